// What the in-app login dialog reports to the session that showed it.
//
//   class Session : public FBLoginDialogDelegate {
//       bool fbDialogLogin(const std::string& token, const std::optional<NSDate>& expires,
//                          const std::shared_ptr<NSDictionary>& params) override { ...; return true; }
//   };
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSDictionary.h"

class FBLoginDialog;

// Both operations are optional: the default bodies do nothing and answer NO.
class FBLoginDialogDelegate {
public:
    virtual ~FBLoginDialogDelegate() = default;
    // The login succeeded with token, valid until expirationDate (none: not said).
    virtual bool fbDialogLogin(const std::string& accessToken, const std::optional<NSDate>& expirationDate,
                               const std::shared_ptr<NSDictionary>& params) {
        (void)accessToken, (void)expirationDate, (void)params;
        return false;
    }
    // Cancelled by the user (YES), or the page failed (NO).
    virtual bool fbDialogNotLogin(bool cancelled) {
        (void)cancelled;
        return false;
    }
};
