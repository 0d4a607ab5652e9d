// Strings are UTF-8 std::string; NSString gathers the platform's string operations as static functions,
// with the printf-style formatter that also knows %@ (any value or object with a description).
//
//   std::string s = NSString::stringWithFormat("Aligning source images: %d%%", 42);
//   std::string t = NSString::stringWithFormat("%@/photos", albumId);          // Value, object or string
//   if (NSString::compare(version, "8.3", NSNumericSearch) != NSOrderedAscending) ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Foundation/NSObject.h"

struct NSRange {
    NSUInteger location = 0;
    NSUInteger length = 0;
    bool operator==(const NSRange&) const = default;
};
inline NSRange NSMakeRange(NSUInteger location, NSUInteger length) { return {location, length}; }

enum NSStringCompareOptions : NSUInteger {
    NSCaseInsensitiveSearch = 1,
    NSLiteralSearch = 2,
    NSBackwardsSearch = 4,
    NSNumericSearch = 64,
};
enum NSStringEncoding : NSUInteger { NSASCIIStringEncoding = 1, NSUTF8StringEncoding = 4 };

// One formatter argument, reduced to what a conversion needs.
struct NSFormatArg {
    enum Kind { Signed, Unsigned, Double, Text, Pointer } kind = Signed;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string text;
    const void* p = nullptr;
    int bytes = 8;  // width of the original integer, so %x of a 32-bit -1 prints ffffffff
};

namespace vb::detail {
template <class T, class = void>
struct HasDescription : std::false_type {};
template <class T>
struct HasDescription<T, std::void_t<decltype(std::declval<const T&>().description())>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
}  // namespace vb::detail

template <class T>
NSFormatArg NSMakeFormatArg(const T& v) {
    NSFormatArg a;
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        a.kind = NSFormatArg::Signed;
        a.i = v ? 1 : 0;
        a.bytes = 1;
    } else if constexpr (std::is_enum_v<U>) {
        return NSMakeFormatArg(static_cast<std::underlying_type_t<U>>(v));
    } else if constexpr (std::is_integral_v<U>) {
        if constexpr (std::is_signed_v<U>) {
            a.kind = NSFormatArg::Signed;
            a.i = static_cast<int64_t>(v);
        } else {
            a.kind = NSFormatArg::Unsigned;
            a.u = static_cast<uint64_t>(v);
        }
        a.bytes = sizeof(U);
    } else if constexpr (std::is_floating_point_v<U>) {
        a.kind = NSFormatArg::Double;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_array_v<T>) {
        a.kind = NSFormatArg::Text;
        a.text = std::string(v);
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        a.kind = NSFormatArg::Text;
        a.text = v ? std::string(v) : std::string("(null)");
        a.p = v;
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        a.kind = NSFormatArg::Text;
        a.text = std::string(std::string_view(v));
    } else if constexpr (vb::detail::HasDescription<U>::value) {
        a.kind = NSFormatArg::Text;
        a.text = v.description();
    } else if constexpr (vb::detail::IsSharedPtr<U>::value) {
        a.kind = NSFormatArg::Text;
        a.text = v ? v->description() : std::string("(null)");
        a.p = v.get();
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        a.kind = NSFormatArg::Text;
        a.text = "(null)";
    } else if constexpr (std::is_pointer_v<U>) {
        a.kind = NSFormatArg::Pointer;
        a.p = static_cast<const void*>(v);
        if constexpr (vb::detail::HasDescription<std::remove_cv_t<std::remove_pointer_t<U>>>::value)
            a.text = v ? v->description() : std::string("(null)");
        else
            a.text = "(null)";
    } else {
        static_assert(sizeof(U) == 0, "type cannot be formatted");
    }
    return a;
}

class NSString {
public:
    NSString() = delete;

    // printf-style formatting: %d %i %u %x %X %o %c %s %f %e %g %a %p %@ %% with flags, width, precision
    // (also '*') and any length modifier. Throws NSInvalidArgumentException when arguments run out or a
    // conversion is unknown.
    template <class... Args>
    static std::string stringWithFormat(const char* format, const Args&... args) {
        const std::vector<NSFormatArg> list{NSMakeFormatArg(args)...};
        return formatWithArguments(format, list);
    }
    static std::string formatWithArguments(const char* format, const std::vector<NSFormatArg>& args);

    // Location of the first (or, with NSBackwardsSearch, last) occurrence; {NSNotFound, 0} when absent.
    static NSRange rangeOfString(std::string_view s, std::string_view search, NSUInteger options = 0);
    // NSNumericSearch compares runs of digits by value ("8.10" > "8.9"); NSCaseInsensitiveSearch folds ASCII.
    static NSComparisonResult compare(std::string_view a, std::string_view b, NSUInteger options = 0);

    // Leading-number parsing as the platform does it: whitespace, sign, digits; 0 when there are none.
    static NSInteger integerValue(std::string_view s);
    static double doubleValue(std::string_view s);
    // YES for a leading Y, y, T, t or non-zero digit after whitespace, sign and zeros.
    static bool boolValue(std::string_view s);

    static std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator);
    static std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator);
    static std::string stringByTrimmingWhitespace(std::string_view s);
    // Characters as UTF-8 code points (the stand-in's text measure; not the platform's UTF-16 length).
    static NSUInteger codePointCount(std::string_view s);
    static std::string stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target,
                                                            std::string_view replacement);
    static std::string lowercaseString(std::string_view s);
    static std::string uppercaseString(std::string_view s);

    // Path helpers ("/" separated).
    static std::vector<std::string> pathComponents(std::string_view path);  // "/a/b" -> "/", "a", "b"
    static std::string lastPathComponent(std::string_view path);
    static std::string pathExtension(std::string_view path);
    static std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
    static std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);
    static std::string stringByDeletingLastPathComponent(std::string_view path);
    static std::string stringByDeletingPathExtension(std::string_view path);

    // Percent escaping as stringByAddingPercentEscapesUsingEncoding: does it: everything outside the
    // unreserved and reserved URL characters (so "&", "=", "+", "/", "?" stay) and "%" itself.
    static std::string stringByAddingPercentEscapes(std::string_view s);
    // Decodes %XX sequences; a malformed sequence is kept as it is.
    static std::string stringByReplacingPercentEscapes(std::string_view s);
};

// CFURLCreateStringByAddingPercentEscapes: escapes as above, never the characters in
// leaveUnescaped, and always the characters in legalToEscape (e.g. "!*'();:@&=+$,/?%#[]").
std::string CFURLCreateStringByAddingPercentEscapes(std::string_view s, std::string_view leaveUnescaped,
                                                   std::string_view legalToEscape);
