// HTTP answers: MIME type, encoding and expected length read from the header fields.
#include "Foundation/NSHTTPURLResponse.h"

#include <strings.h>

#include <cctype>
#include <unordered_map>

#include "Foundation/NSString.h"

namespace {

std::string trim(std::string_view s) { return NSString::stringByTrimmingWhitespace(s); }

// "text/html; charset=UTF-8" -> ("text/html", "UTF-8"); quotes around the charset are dropped.
std::pair<std::string, std::string> splitContentType(const std::string& value) {
    // "text/HTML; Charset=\"utf-8\"" gives ("text/html", "utf-8"). The MIME type is lowercased
    // while the charset keeps its case, and the last charset parameter wins.
    auto parts = NSString::componentsSeparatedByString(value, ";");
    std::string mime = NSString::lowercaseString(trim(parts.empty() ? "" : parts[0]));
    std::string charset;
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string p = trim(parts[i]);
        if (strncasecmp(p.c_str(), "charset=", 8) != 0) continue;
        charset = trim(p.substr(8));
        if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') charset = charset.substr(1, charset.size() - 2);
    }
    return {mime, charset};
}

// Matches names case-insensitively and joins repeated fields with ", " in order. A missing field
// gives nullopt, which stays distinct from an empty value.
std::optional<std::string> fieldValue(const NSHTTPURLResponse::Fields& fields, const std::string& name) {
    std::optional<std::string> out;
    for (const auto& [n, v] : fields) {
        if (strcasecmp(n.c_str(), name.c_str()) != 0) continue;
        out = out ? *out + ", " + v : v;
    }
    return out;
}

// Any Transfer-Encoding makes the length unknown. Content-Length must be 1 to 18 digits, which
// keeps it below 10^18 so stoll cannot throw. Repeated fields join to "12, 12", which has
// non-digits and also gives unknown.
long long contentLength(const NSHTTPURLResponse::Fields& fields) {
    if (fieldValue(fields, "Transfer-Encoding")) return NSURLResponseUnknownLength;
    auto v = fieldValue(fields, "Content-Length");
    if (!v || v->empty() || v->size() > 18) return NSURLResponseUnknownLength;
    for (char c : *v)
        if (!std::isdigit(static_cast<unsigned char>(c))) return NSURLResponseUnknownLength;
    return std::stoll(*v);
}

}  // namespace

std::shared_ptr<NSHTTPURLResponse> NSHTTPURLResponse::initWithURL(std::shared_ptr<NSURL> url, NSInteger statusCode,
                                                                  std::string HTTPVersion, Fields headerFields) {
    return std::make_shared<NSHTTPURLResponse>(std::move(url), statusCode, std::move(HTTPVersion), std::move(headerFields));
}

// The base-class initializer parses Content-Type twice, once for the MIME type and once for the
// charset. The fields are stored with their original case and order.
NSHTTPURLResponse::NSHTTPURLResponse(std::shared_ptr<NSURL> url, NSInteger statusCode, std::string version, Fields fields)
    : NSURLResponse(std::move(url), splitContentType(fieldValue(fields, "Content-Type").value_or("")).first,
                    contentLength(fields), splitContentType(fieldValue(fields, "Content-Type").value_or("")).second),
      status_(statusCode), version_(std::move(version)), fields_(std::move(fields)) {}

// Merges same-named fields case-insensitively under the spelling seen first, in order of first
// appearance. "Set-Cookie: a" and "set-cookie: b" give {"Set-Cookie": "a, b"}.
std::shared_ptr<NSDictionary> NSHTTPURLResponse::allHeaderFields() const {
    auto d = NSDictionary::dictionary();
    std::unordered_map<std::string, std::string> joined;  // lower-case name -> value
    std::vector<std::pair<std::string, std::string>> order;  // (lower-case name, name as first seen)
    for (const auto& [name, value] : fields_) {
        std::string key = NSString::lowercaseString(name);
        auto [it, fresh] = joined.try_emplace(key, value);
        if (fresh)
            order.emplace_back(key, name);
        else
            it->second += ", " + value;
    }
    for (const auto& [key, name] : order) d->setObject(joined[key], name);
    return d;
}

std::optional<std::string> NSHTTPURLResponse::valueForHTTPHeaderField(const std::string& field) const {
    return fieldValue(fields_, field);
}

// Gives fixed texts for the listed codes and otherwise goes by range: 418 gives "client error",
// and 599 and 999 give "server error". A code below 100 reaches the < 300 test and gives
// "success".
std::string NSHTTPURLResponse::localizedStringForStatusCode(NSInteger statusCode) {
    switch (statusCode) {
    case 200: return "no error";
    case 201: return "created";
    case 204: return "no content";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 307: return "temporarily redirected";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not found";
    case 500: return "internal server error";
    case 503: return "service unavailable";
    default: break;
    }
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode < 300) return "success";
    if (statusCode < 400) return "redirected";
    if (statusCode < 500) return "client error";
    return "server error";
}
