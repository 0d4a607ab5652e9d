// Notifications: delivered synchronously on the poster's thread, to observers in registration order.
//
//   auto token = NSNotificationCenter::defaultCenter()->addObserverForName("FlickrUserAuthorizedNotification",
//                    nullptr, [](const NSNotification& n) { refresh(); });
//   NSNotificationCenter::defaultCenter()->postNotificationName("FlickrUserAuthorizedNotification", appDelegate);
//   NSNotificationCenter::defaultCenter()->removeObserver(token.get());
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSNotification.h"

class NSNotificationCenter : public NSObject {
public:
    using Handler = std::function<void(const NSNotification&)>;
    static std::shared_ptr<NSNotificationCenter> defaultCenter();

    // addObserver:selector:name:object: — observer identifies the registration for removal; an empty
    // name means every name, a null object every sender. The observer is not retained; an NSObject that
    // dies is removed from the default center by its destructor.
    void addObserver(const NSObject* observer, Handler handler, const std::string& name, const NSObject* object);
    // Block form; the returned token is the observer to remove.
    std::shared_ptr<NSObject> addObserverForName(const std::string& name, const NSObject* object, Handler handler);
    // Every registration of observer, or those matching name (empty: any) and object (null: any).
    void removeObserver(const NSObject* observer);
    void removeObserver(const NSObject* observer, const std::string& name, const NSObject* object);

    // Calls the matching observers now, on this thread, in registration order. Observers added during
    // delivery wait for the next post; observers removed during delivery are not called any more.
    void postNotification(const NSNotification& notification);
    void postNotificationName(const std::string& name, std::shared_ptr<NSObject> object,
                              std::shared_ptr<NSDictionary> userInfo = nullptr);

    size_t observerCount() const;

private:
    struct Registration;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
};
