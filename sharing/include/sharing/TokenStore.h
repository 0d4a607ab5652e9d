// The sharers' sign-in tokens, kept as keychain items (service: the bundle identifier; account: the
// token's name) and never in the user defaults. A value an older version left under a defaults key of
// the same name is moved into the keychain once and removed from the defaults.
//
//   sharing::storeToken("InstagramOAuthToken", token);
//   std::optional<std::string> t = sharing::storedToken("InstagramOAuthToken");   // migrates first
//   sharing::forgetToken("InstagramOAuthToken");
#pragma once

#include <optional>
#include <string>

namespace sharing {

// The token, or nullopt when none is stored (an empty stored value is a value).
std::optional<std::string> storedToken(const std::string& name);
// False (with the reason logged, never the value) when the keychain could not keep it.
bool storeToken(const std::string& name, const std::string& value);
// Removes the keychain item and any defaults entry of that name.
void forgetToken(const std::string& name);

}  // namespace sharing
