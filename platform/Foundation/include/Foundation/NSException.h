// The one exception type: a name, a reason and optional user info.
//
//   if (index >= count) NSException::raise(NSRangeException, "index %lu beyond bounds [0 .. %lu]", index, count - 1);
//   try { ... } catch (const NSException& e) { if (e.name() == NSInvalidArgumentException) ... }
//   throw NSException("CorvantineException", "Out of memory during HDR generation");
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "Foundation/NSString.h"

class NSDictionary;

inline constexpr const char* NSGenericException = "NSGenericException";
inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSMallocException = "NSMallocException";
inline constexpr const char* NSParseErrorException = "NSParseErrorException";

class NSException : public std::exception {
public:
    NSException(std::string name, std::string reason, std::shared_ptr<NSDictionary> userInfo = nullptr);

    static NSException exceptionWithName(std::string name, std::string reason,
                                          std::shared_ptr<NSDictionary> userInfo = nullptr) {
        return NSException(std::move(name), std::move(reason), std::move(userInfo));
    }
    // raise:format: — throws an exception whose reason is the formatted text.
    template <class... Args>
    [[noreturn]] static void raise(const std::string& name, const char* format, const Args&... args) {
        throw NSException(name, NSString::stringWithFormat(format, args...));
    }
    [[noreturn]] void raise() const { throw *this; }

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const std::shared_ptr<NSDictionary>& userInfo() const { return userInfo_; }
    // "name: reason"
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    std::shared_ptr<NSDictionary> userInfo_;
    std::string what_;
};
