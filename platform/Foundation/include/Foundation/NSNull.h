// The null object ([NSNull null]), distinct from nil (an absent value).
//
//   Value v = NSNull::null();
//   if (v.isNull()) ...   // a JSON null or a property-list placeholder, not a missing key
#pragma once

#include <string>

// The null object ([NSNull null]), distinct from nil (an absent value).
struct NSNull {
    static NSNull null() { return {}; }
    bool operator==(const NSNull&) const { return true; }
    std::string description() const { return "<null>"; }
};
