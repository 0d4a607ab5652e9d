// A kind of device account (Facebook here) and whether the user lets this application use it.
//
//   auto type = store->accountTypeWithAccountTypeIdentifier(ACAccountTypeIdentifierFacebook);
//   if (type && type->accessGranted()) ...
#pragma once

#include <string>

#include "Foundation/NSObject.h"

class ACAccountType : public NSObject {
public:
    virtual std::string identifier() const = 0;
    // Whether the user let this application use accounts of the type; asked again by each call.
    virtual bool accessGranted() const = 0;
};
