/*
 * Turns an NSError's domain_, code_ and optional userInfo_ dictionary into text. It prefers the
 * NSLocalizedDescriptionKey string when there is one. Errors compare by domain, code and userInfo
 * contents.
 */
#include "Foundation/NSError.h"

// Without userInfo, or when the description key does not hold a string, falls back to a generic
// sentence. For domain D and code 2 it ends in "(D error 2.)".
std::string NSError::localizedDescription() const {
    if (userInfo_) {
        Value v = userInfo_->objectForKey(NSLocalizedDescriptionKey);
        if (v.isString()) return *v.string();
    }
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string NSError::localizedFailureReason() const {
    if (!userInfo_) return {};
    return userInfo_->objectForKey(NSLocalizedFailureReasonErrorKey).stringValue();
}

std::string NSError::description() const {
    std::string text = "Error Domain=" + domain_ + " Code=" + std::to_string(code_);
    if (userInfo_ && userInfo_->count()) {
        text += " \"" + localizedDescription() + "\" UserInfo={";
        bool first = true;
        for (const auto& [key, value] : *userInfo_) {
            text += (first ? "" : ", ") + key + "=" + value.description();
            first = false;
        }
        text += "}";
    }
    return text;
}

bool NSError::isEqual(const NSObject& other) const {
    auto* e = dynamic_cast<const NSError*>(&other);
    if (!e) return false;
    if (domain_ != e->domain_ || code_ != e->code_) return false;
    auto empty = [](const std::shared_ptr<NSDictionary>& d) { return !d || d->count() == 0; };
    // A null userInfo and an empty one count as equal. Otherwise both must be non-empty and
    // isEqual.
    if (empty(userInfo_) || empty(e->userInfo_)) return empty(userInfo_) && empty(e->userInfo_);
    return userInfo_->isEqual(*e->userInfo_);
}
