// One notification as observers receive it: a name, the sender and optional user info.
//
//   auto note = NSNotification::notificationWithName("FlickrUserAuthorizedNotification", appDelegate);
//   NSNotificationCenter::defaultCenter()->postNotification(*note);
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Foundation/NSDictionary.h"

class NSNotification : public NSObject {
public:
    NSNotification(std::string name, std::shared_ptr<NSObject> object, std::shared_ptr<NSDictionary> userInfo)
        : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}
    static std::shared_ptr<NSNotification> notificationWithName(std::string name, std::shared_ptr<NSObject> object,
                                                                std::shared_ptr<NSDictionary> userInfo = nullptr) {
        return std::make_shared<NSNotification>(std::move(name), std::move(object), std::move(userInfo));
    }
    const std::string& name() const { return name_; }
    // The sender; may be null.
    const std::shared_ptr<NSObject>& object() const { return object_; }
    // May be null.
    const std::shared_ptr<NSDictionary>& userInfo() const { return userInfo_; }

private:
    std::string name_;
    std::shared_ptr<NSObject> object_;
    std::shared_ptr<NSDictionary> userInfo_;
};
