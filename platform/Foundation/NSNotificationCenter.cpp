// The notification center.
#include "Foundation/NSNotificationCenter.h"

#include <atomic>

#include "Foundation/NSException.h"

// One observer entry. A shared pointer to it can outlive its removal from the list, which is why
// removed is atomic and checked while posting.
struct NSNotificationCenter::Registration {
    const NSObject* observer;
    std::string name;
    const NSObject* object;
    Handler handler;
    std::shared_ptr<NSObject> token;  // block form: the center keeps the token until it is removed
    std::atomic<bool> removed{false};
};

namespace {

// Registrations alive in the default center, so NSObject's destructor can skip the lookup.
std::atomic<size_t> gDefaultRegistrations{0};

}  // namespace

namespace vb::detail {
// Called by NSObject's destructor.
void removeDeadObserver(const NSObject* object) {
    // With no registrations in the default center, object teardown skips taking the center's lock.
    if (gDefaultRegistrations.load() == 0) return;
    NSNotificationCenter::defaultCenter()->removeObserver(object);
}
}  // namespace vb::detail

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
    // The shared pointer is heap-allocated and never freed, so the center still exists when
    // objects are destroyed during exit.
    static auto* center = new std::shared_ptr<NSNotificationCenter>(std::make_shared<NSNotificationCenter>());
    return *center;
}

void NSNotificationCenter::addObserver(const NSObject* observer, Handler handler, const std::string& name,
                                       const NSObject* object) {
    if (!observer) throw NSException(NSInvalidArgumentException, "addObserver: nil observer");
    if (!handler) throw NSException(NSInvalidArgumentException, "addObserver: nil handler");
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    r->name = name;
    r->object = object;
    r->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    registrations_.push_back(std::move(r));
    // The counter tracks the default center only, since removeDeadObserver consults only that
    // center.
    if (this == defaultCenter().get()) ++gDefaultRegistrations;
}

std::shared_ptr<NSObject> NSNotificationCenter::addObserverForName(const std::string& name, const NSObject* object,
                                                                   Handler handler) {
    auto token = std::make_shared<NSObject>();
    // The token doubles as the observer, so passing it to removeObserver drops this entry.
    addObserver(token.get(), std::move(handler), name, object);
    std::lock_guard lock(mutex_);
    registrations_.back()->token = token;
    return token;
}

// An empty name and a null object match every entry of the observer.
void NSNotificationCenter::removeObserver(const NSObject* observer) { removeObserver(observer, "", nullptr); }

void NSNotificationCenter::removeObserver(const NSObject* observer, const std::string& name, const NSObject* object) {
    std::vector<std::shared_ptr<Registration>> dropped;  // handlers die outside the lock
    std::lock_guard lock(mutex_);
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        Registration& r = **it;
        // Name and object narrow the match only when given; the observer pointer must always be
        // equal.
        if (r.observer == observer && (name.empty() || r.name == name) && (!object || r.object == object)) {
            // Marks the entry so that a post already holding a snapshot skips it.
            r.removed = true;
            dropped.push_back(*it);
            it = registrations_.erase(it);
            if (this == defaultCenter().get()) --gDefaultRegistrations;
        } else {
            ++it;
        }
    }
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
        std::lock_guard lock(mutex_);
        // Handlers run on a copy of the list, outside the lock, so they may add or remove
        // observers while the post goes on.
        snapshot = registrations_;
    }
    const NSObject* sender = notification.object().get();
    for (const auto& r : snapshot) {
        if (r->removed) continue;
        // An empty registered name matches every notification, and a null registered object
        // matches any sender.
        if (!r->name.empty() && r->name != notification.name()) continue;
        if (r->object && r->object != sender) continue;
        r->handler(notification);
    }
}

void NSNotificationCenter::postNotificationName(const std::string& name, std::shared_ptr<NSObject> object,
                                                std::shared_ptr<NSDictionary> userInfo) {
    postNotification(NSNotification(name, std::move(object), std::move(userInfo)));
}

size_t NSNotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    // Counts registrations of every observer, not distinct observers.
    return registrations_.size();
}
