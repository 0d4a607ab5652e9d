// The browser's texts, looked up in the main bundle's default table with the English text as key.
#pragma once

#include <Foundation/NSBundle.h>

#include <string>

namespace browser_detail {

inline std::string L(const std::string& english) { return NSLocalizedString(english, ""); }

}  // namespace browser_detail
