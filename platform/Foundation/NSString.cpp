// The printf-style formatter and the string helpers.
#include "Foundation/NSString.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Foundation/NSException.h"

namespace {

// Throws NSInvalidArgumentException with the reason followed by the quoted format; a null format
// is quoted as empty.
[[noreturn]] void formatError(const std::string& why, const char* format) {
    throw NSException(NSInvalidArgumentException, why + " in format \"" + std::string(format ? format : "") + "\"");
}

// Doubles are truncated toward zero (3.9 gives 3) and pointers give their address. Text has no
// integer value, so it falls out of the switch and throws.
int64_t asSigned(const NSFormatArg& a, const char* format) {
    switch (a.kind) {
        case NSFormatArg::Signed: return a.i;
        case NSFormatArg::Unsigned: return static_cast<int64_t>(a.u);
        case NSFormatArg::Double: return static_cast<int64_t>(a.d);
        case NSFormatArg::Pointer: return static_cast<int64_t>(reinterpret_cast<uintptr_t>(a.p));
        case NSFormatArg::Text: break;
    }
    formatError("text given for an integer conversion", format);
}

uint64_t asUnsigned(const NSFormatArg& a, const char* format) {
    // Narrow arguments are cut to their own byte width, so a 4-byte Signed -1 becomes 4294967295
    // rather than 18446744073709551615. At 8 bytes the mask is skipped, because shifting a 64-bit
    // value by 64 is undefined.
    uint64_t v = a.kind == NSFormatArg::Unsigned ? a.u : static_cast<uint64_t>(asSigned(a, format));
    if (a.kind != NSFormatArg::Double && a.bytes < 8) v &= (uint64_t(1) << (a.bytes * 8)) - 1;
    return v;
}

// Only the three number kinds convert; Pointer and Text throw.
double asDouble(const NSFormatArg& a, const char* format) {
    switch (a.kind) {
        case NSFormatArg::Double: return a.d;
        case NSFormatArg::Signed: return static_cast<double>(a.i);
        case NSFormatArg::Unsigned: return static_cast<double>(a.u);
        default: break;
    }
    formatError("non-number given for a floating-point conversion", format);
}

// Formats one value with one conversion spec. snprintf returns the full length without the
// terminator, so a result of 128 or more is formatted a second time into a buffer of n+1, which is
// then trimmed. A negative return gives an empty string.
std::string printfOne(const std::string& spec, auto value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return {};
    if (n < static_cast<int>(sizeof small)) return std::string(small, n);
    std::string big(n + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(n);
    return big;
}

}  // namespace

// Walks the format one byte at a time, copying literal text. Each directive is parsed into flags,
// width and precision, its length modifier is dropped, and a spec is rebuilt around the widest C
// type for the conversion. Arguments are used strictly in order; extra ones are ignored.
std::string NSString::formatWithArguments(const char* format, const std::vector<NSFormatArg>& args) {
    if (!format) throw NSException(NSInvalidArgumentException, "nil format string");
    std::string out;
    size_t next = 0;
    // Checks the count before indexing, so a format asking for more values than given throws
    // instead of reading past the vector.
    auto take = [&]() -> const NSFormatArg& {
        if (next >= args.size()) formatError("too few arguments", format);
        return args[next++];
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // A lone '%' at the end steps onto the terminator, and that directive is rejected as
        // incomplete further down.
        ++p;
        if (*p == '%') {
            out += '%';
            continue;
        }
        std::string flags, width, precision;
        while (*p && std::strchr("-+ #0'", *p)) flags += *p++;
        // A '*' width uses up an argument before the value itself and is written into the spec as
        // decimal text. A negative width such as -5 thus becomes "-5", which printf reads as
        // left-justify.
        if (*p == '*') {
            width = std::to_string(asSigned(take(), format));
            ++p;
        } else {
            while (std::isdigit(static_cast<unsigned char>(*p))) width += *p++;
        }
        bool hasPrecision = false;
        if (*p == '.') {
            hasPrecision = true;
            ++p;
            if (*p == '*') {
                precision = std::to_string(asSigned(take(), format));
                ++p;
            } else {
                while (std::isdigit(static_cast<unsigned char>(*p))) precision += *p++;
            }
        }
        while (*p && std::strchr("hlqLjzt", *p)) ++p;  // every argument already carries its own width
        if (!*p) formatError("incomplete conversion", format);
        const char conv = *p;
        // For "%-8.3ld" the flags are "-", the width "8" and the precision "3", and the 'l' is
        // skipped. That gives "%-8.3", to which a case below appends "lld".
        std::string spec = "%" + flags + width + (hasPrecision ? "." + precision : std::string());
        switch (conv) {
            case 'd':
            case 'i':
                // Any signed length prints through long long, since asSigned already widened the
                // value.
                out += printfOne(spec + "lld", static_cast<long long>(asSigned(take(), format)));
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                // The conversion letter is kept, so x, X and o keep their base and case. A 2-byte
                // Signed -1 under %x prints "ffff" because of the width mask.
                out += printfOne(spec + "ll" + conv, static_cast<unsigned long long>(asUnsigned(take(), format)));
                break;
            case 'c':
            case 'C':
                // The value goes to %c as an int, so only its low byte is printed, for %C as well.
                out += printfOne(spec + "c", static_cast<int>(asSigned(take(), format)));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // The letter passes through unchanged, with the value always as a double.
                out += printfOne(spec + conv, asDouble(take(), format));
                break;
            case 's':
            case 'S':
            case '@': {
                const NSFormatArg& a = take();
                std::string text;
                // Text and Pointer arguments both use their text field. Only %@ also takes
                // numbers: doubles through %.17g, enough digits to read back the same double, and
                // integers in plain decimal. %s and %S with a number throw.
                if (a.kind == NSFormatArg::Text || a.kind == NSFormatArg::Pointer)
                    text = a.text;
                else if (conv == '@' && a.kind == NSFormatArg::Double)
                    text = printfOne("%.17g", a.d);
                else if (conv == '@' && a.kind == NSFormatArg::Signed)
                    text = std::to_string(a.i);
                else if (conv == '@' && a.kind == NSFormatArg::Unsigned)
                    text = std::to_string(a.u);
                else
                    formatError("non-text given for %s", format);
                // The text goes through %s so that width and precision still apply; "%.3@" with
                // "hello" gives "hel".
                out += printfOne(spec + "s", text.c_str());
                break;
            }
            case 'p': {
                const NSFormatArg& a = take();
                const void* ptr = a.p;
                // Integer arguments are turned into an address, so a number can be printed as a
                // pointer.
                if (a.kind == NSFormatArg::Signed || a.kind == NSFormatArg::Unsigned)
                    ptr = reinterpret_cast<const void*>(static_cast<uintptr_t>(a.kind == NSFormatArg::Signed ? a.i : a.u));
                out += printfOne(spec + "p", ptr);
                break;
            }
            // Any other letter, %n among them, throws and names the letter, for example "unknown
            // conversion '%k'".
            default: formatError(std::string("unknown conversion '%") + conv + "'", format);
        }
    }
    return out;
}

NSRange NSString::rangeOfString(std::string_view s, std::string_view search, NSUInteger options) {
    // An empty search never matches and returns NSNotFound with length 0.
    if (search.empty()) return {static_cast<NSUInteger>(NSNotFound), 0};
    std::string hay(s), needle(search);
    if (options & NSCaseInsensitiveSearch) {
        // Lowercasing keeps the byte count, so offsets found in the copies hold for the original
        // string.
        hay = lowercaseString(hay);
        needle = lowercaseString(needle);
    }
    // Backwards search returns the last match; "a.b.c" searched backwards for "." gives {3, 1}.
    size_t at = (options & NSBackwardsSearch) ? hay.rfind(needle) : hay.find(needle);
    if (at == std::string::npos) return {static_cast<NSUInteger>(NSNotFound), 0};
    return {at, needle.size()};
}

// Compares byte by byte, optionally case-folded. With NSNumericSearch, facing runs of digits are
// compared as numbers: once leading zeros are stripped the longer run is larger, and runs of equal
// length compare by their digits. "file9" sorts before "file10" (1 digit against 2), and "a007"
// equals "a7".
NSComparisonResult NSString::compare(std::string_view a, std::string_view b, NSUInteger options) {
    size_t i = 0, j = 0;
    auto fold = [&](char c) {
        return (options & NSCaseInsensitiveSearch) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    };
    while (i < a.size() && j < b.size()) {
        if ((options & NSNumericSearch) && std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            while (da.size() > 1 && da[0] == '0') da.remove_prefix(1);
            while (db.size() > 1 && db[0] == '0') db.remove_prefix(1);
            if (da.size() != db.size()) return da.size() < db.size() ? NSOrderedAscending : NSOrderedDescending;
            if (int c = da.compare(db)) return c < 0 ? NSOrderedAscending : NSOrderedDescending;
            i = ei;
            j = ej;
            continue;
        }
        char ca = fold(a[i]), cb = fold(b[j]);
        // Bytes compare as unsigned, so UTF-8 bytes of 0x80 and above sort after ASCII.
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? NSOrderedAscending : NSOrderedDescending;
        ++i;
        ++j;
    }
    // When one side runs out, the shorter prefix sorts first: "ab" comes before "abc".
    if (i < a.size()) return NSOrderedDescending;
    if (j < b.size()) return NSOrderedAscending;
    return NSOrderedSame;
}

// Skips leading whitespace, takes one optional sign, then reads decimal digits up to the first
// non-digit. No digits gives 0.
NSInteger NSString::integerValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        int d = s[i] - '0';
        // The test runs before v*10+d can overflow. With v = 922337203685477580, d = 7 passes,
        // giving INT64_MAX exactly, while d = 8 fails. "-9223372036854775808" therefore lands on
        // INT64_MIN.
        if (v > (INT64_MAX - d) / 10) return negative ? INT64_MIN : INT64_MAX;  // saturates as the platform does
        v = v * 10 + d;
    }
    return negative ? -v : v;
}

double NSString::doubleValue(std::string_view s) {
    // The view is copied because strtod needs a NUL-terminated buffer; text with no number gives
    // 0.0.
    std::string copy(s);
    return std::strtod(copy.c_str(), nullptr);
}

// After whitespace, one sign and any zeros, the next byte decides. Y, y, T, t or 1 to 9 mean true,
// so "+007" and "yes" are true, while "0", "000" and "no" are false.
bool NSString::boolValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Adjacent and trailing separators give empty pieces, so "a,,b," split on "," is ["a", "", "b",
// ""]. Empty input gives one empty string.
std::vector<std::string> NSString::componentsSeparatedByString(std::string_view s, std::string_view separator) {
    std::vector<std::string> parts;
    // With an empty separator the whole string is the only element.
    if (separator.empty()) return {std::string(s)};
    size_t start = 0;
    for (size_t at; (at = s.find(separator, start)) != std::string_view::npos; start = at + separator.size())
        parts.emplace_back(s.substr(start, at - start));
    parts.emplace_back(s.substr(start));
    return parts;
}

std::string NSString::componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        // The separator goes only between parts, so an empty vector joins to "".
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

NSUInteger NSString::codePointCount(std::string_view s) {
    NSUInteger n = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (C3 A9) counts
    // once.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string NSString::stringByTrimmingWhitespace(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    // A string that is all whitespace trims to "".
    return std::string(s.substr(b, e - b));
}

std::string NSString::stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target,
                                                           std::string_view replacement) {
    // The empty-target check stops the loop, since find would match an empty target at every
    // position without advancing.
    if (target.empty()) return std::string(s);
    std::string out;
    size_t start = 0;
    // Matches are replaced left to right without overlap, and the search resumes after each one,
    // so "aaa" with "aa" → "b" gives "ba".
    for (size_t at; (at = s.find(target, start)) != std::string_view::npos; start = at + target.size()) {
        out += s.substr(start, at - start);
        out += replacement;
    }
    out += s.substr(start);
    return out;
}

std::string NSString::lowercaseString(std::string_view s) {
    std::string out(s);
    // Case is mapped one byte at a time through std::tolower, and uppercaseString does the same
    // through std::toupper.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string NSString::uppercaseString(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A leading slash becomes a "/" component, repeated slashes give nothing, and a trailing slash
// adds a final "/". "/usr//lib/" gives ["/", "usr", "lib", "/"], and "/" alone gives ["/"].
std::vector<std::string> NSString::pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path[0] == '/') parts.emplace_back("/");
    for (const std::string& p : componentsSeparatedByString(path, "/"))
        if (!p.empty()) parts.push_back(p);
    if (path.size() > 1 && path.back() == '/') parts.emplace_back("/");
    return parts;
}

std::string NSString::lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    // The size check keeps the root: "/" returns "/", while "a/b/" returns "b".
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string NSString::pathExtension(std::string_view path) {
    std::string last = lastPathComponent(path);
    size_t dot = last.rfind('.');
    // A dot at position 0 marks a hidden name, not an extension, so ".profile" has none;
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

// An empty base returns the component as it is. Otherwise exactly one slash joins them, and none
// is added after the root, so "/tmp/" + "/x" gives "/tmp/x" and "/" + "x" gives "/x".
std::string NSString::stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    if (path.empty()) return std::string(component);
    std::string out(path);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    if (out != "/") out += '/';
    out += component;
    return out;
}

std::string NSString::stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
    std::string out(path);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    // The dot is added even for an empty extension; "a/" + "txt" gives "a.txt".
    return out + "." + std::string(extension);
}

std::string NSString::stringByDeletingLastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/a/b/" gives "/a", "/a" gives "/", and "/" also gives "/" because its slash is at 0. "a"
    // has no slash and gives "".
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string NSString::stringByDeletingPathExtension(std::string_view path) {
    std::string ext = pathExtension(path);
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (ext.empty()) return p;
    // The extension came from the last component, which ends the trimmed path, so cutting its
    // length plus the dot removes exactly that suffix: "dir/a.tar.gz" gives "dir/a.tar".
    return p.substr(0, p.size() - ext.size() - 1);
}

namespace {

// Alphanumerics plus - _ . ~ form the RFC 3986 unreserved set.
bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

// The set the platform's plain escaping keeps: unreserved plus the reserved delimiters.
bool keptByPlainEscaping(unsigned char c) {
    return isUnreserved(c) || std::strchr("!*'();:@&=+$,/?#[]", c) != nullptr;
}

std::string escape(std::string_view s, auto keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // NUL is tested first because strchr on byte 0 finds the terminator, so
        // keptByPlainEscaping would keep it; here it always becomes "%00".
        if (c != 0 && keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Each escaped byte becomes its high and low nibble in uppercase hex: space gives
            // "%20", 0xC3 gives "%C3".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string NSString::stringByAddingPercentEscapes(std::string_view s) {
    // '%' is not in the kept set, so an existing "%20" turns into "%2520".
    return escape(s, [](unsigned char c) { return keptByPlainEscaping(c); });
}

std::string NSString::stringByReplacingPercentEscapes(std::string_view s) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Either hex case is decoded. A '%' not followed by two hex digits is copied as it is, and
        // decoded output is not scanned again, so "%2541" gives "%41".
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string CFURLCreateStringByAddingPercentEscapes(std::string_view s, std::string_view leaveUnescaped,
                                                   std::string_view legalToEscape) {
    // leaveUnescaped wins over legalToEscape, which wins over the plain set, and '%' is escaped
    // unless listed in leaveUnescaped. With "/" as legalToEscape, "a/b" gives "a%2Fb".
    return escape(s, [&](unsigned char c) {
        if (leaveUnescaped.find(static_cast<char>(c)) != std::string_view::npos) return true;
        if (legalToEscape.find(static_cast<char>(c)) != std::string_view::npos) return false;
        return keptByPlainEscaping(c) && c != '%';
    });
}
