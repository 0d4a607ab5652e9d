/*
 * Keeps one process-wide table that maps nib names to factory functions, and hands out nibs that
 * build their objects by calling the factory registered for their name. A name must be registered
 * before nibWithNibName or initWithCoder looks it up. Both lookups and registration hold the same
 * mutex.
 */
#include "UIKit/UINib.h"

#include <map>
#include <mutex>

namespace {
std::mutex gMutex;
std::map<std::string, UINib::Factory>& factories() {
    // Allocated once and never freed, so the table stays usable during static destruction.
    static auto* m = new std::map<std::string, UINib::Factory>;
    return *m;
}
}  // namespace

void UINib::registerNib(const std::string& name, Factory factory) {
    std::lock_guard lock(gMutex);
    // Registering a name again replaces its factory.
    factories()[name] = std::move(factory);
}

void UINib::unregisterNib(const std::string& name) {
    std::lock_guard lock(gMutex);
    factories().erase(name);
}

std::shared_ptr<UINib> UINib::nibWithNibName(const std::string& name, const std::shared_ptr<NSBundle>&) {
    std::lock_guard lock(gMutex);
    auto it = factories().find(name);
    // The bundle argument is ignored; an unknown name or an empty factory gives null.
    if (it == factories().end() || !it->second) return nullptr;
    return std::make_shared<UINib>(name, it->second);
}

std::vector<std::shared_ptr<NSObject>> UINib::instantiateWithOwner(const std::shared_ptr<NSObject>& owner,
                                                                   const std::shared_ptr<NSDictionary>& options) {
    lastOptions_ = options;
    return factory_(owner, options);
}

void UINib::encodeWithCoder(NSCoder& coder) const { coder.encodeObject(name_, "UINibName"); }

// Only the name is encoded, so decoding works only where that name is registered; otherwise the
// coder is failed and null is returned.
std::shared_ptr<UINib> UINib::initWithCoder(const NSCoder& coder) {
    const std::optional<std::string> name = coder.decodeStringForKey("UINibName");
    std::shared_ptr<UINib> nib = name ? nibWithNibName(*name, nullptr) : nullptr;
    if (!nib) coder.failDamaged("UINibName", "names no nib of this program");
    return nib;
}
