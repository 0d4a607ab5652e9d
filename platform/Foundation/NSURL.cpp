// URL parsing, building and resolution.
#include "Foundation/NSURL.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "Foundation/NSString.h"

namespace {

// Rejects control bytes, space, DEL, every byte from 0x80 up, and then the listed delimiters.
// Because c is above 0x20 by this point, strchr never matches the terminating null.
bool allowedInURL(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f) return false;
    return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

// Each '%' must be followed by two hex digits: "%4g" and a trailing "%4" fail, while "%41" passes.
// After a good escape the loop skips its two digits.
bool validEscapes(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (i + 2 >= s.size()) return false;
        if (!std::isxdigit(static_cast<unsigned char>(s[i + 1])) || !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
            return false;
        i += 2;
    }
    return true;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string in) {
    // Moves whole segments from in to out, dropping "." segments; a ".." segment removes the last
    // segment already in out. For example, "/b/c/../g" builds out as "/b" then "/b/c", the ".."
    // trims it back to "/b", and the result is "/b/g".
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.replace(0, 3, "/");
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in == "/.." ? "/" : in.substr(3);
            size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // A segment runs from its own leading slash to the next slash; when there is no
            // further slash, the rest of in is taken.
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            out += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return out;
}

// Characters kept as they are in a path built from file names.
std::string escapePathPart(const std::string& s) {
    // "/" is passed as the set left unescaped and "?#;%[]" as extra characters to escape. A file
    // name holding '#' or '%' therefore cannot be read back as a fragment or an escape.
    return CFURLCreateStringByAddingPercentEscapes(s, "/", "?#;%[]");
}

}  // namespace

// Splits the text in order: the fragment at the first '#', a scheme before a colon that comes
// ahead of any '/' or '?', the query at the first '?', then a "//" authority with user:password@,
// host and port. What remains is kept as the still-escaped path.
bool NSURL::parse(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!allowedInURL(c) && c != '[' && c != ']') return false;
    if (!validEscapes(text)) return false;
    // text_ keeps the whole input; resourceSpecifier, the authority rebuilders and isEqual read it
    // later.
    text_ = text;
    std::string rest = text;
    size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        fragment_ = rest.substr(hash + 1);
        // A second '#' after the first makes the whole text invalid.
        if (fragment_.find('#') != std::string::npos) return false;
        rest.erase(hash);
    }
    size_t colon = rest.find(':');
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        bool schemeChars = true;
        for (size_t i = 0; i < colon; ++i) {
            unsigned char c = rest[i];
            schemeChars = schemeChars && (std::isalnum(c) || c == '+' || c == '-' || c == '.');
        }
        size_t firstSlash = rest.find_first_of("/?");
        // A colon after the first '/' or '?' belongs to the path or query, so "a/b:c" has no
        // scheme and stays relative.
        if (schemeChars && (firstSlash == std::string::npos || colon < firstSlash)) {
            scheme_ = rest.substr(0, colon);
            rest.erase(0, colon + 1);
        }
    }
    size_t q = rest.find('?');
    if (q != std::string::npos) {
        query_ = rest.substr(q + 1);
        rest.erase(q);
    }
    if (rest.rfind("//", 0) == 0) {
        hasAuthority_ = true;
        size_t end = rest.find('/', 2);
        std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        rest = end == std::string::npos ? "" : rest.substr(end);
        // The last '@' splits off the user info, so an '@' inside the password stays with it.
        size_t at = authority.rfind('@');
        if (at != std::string::npos) {
            std::string info = authority.substr(0, at);
            authority.erase(0, at + 1);
            size_t c = info.find(':');
            user_ = info.substr(0, c);
            if (c != std::string::npos) password_ = info.substr(c + 1);
        }
        size_t portColon = authority.rfind(':');
        // A colon inside "[...]" belongs to an IPv6 literal, so only a colon after the closing
        // bracket starts a port. "[::1]:80" gives host "[::1]" and port 80.
        size_t bracket = authority.rfind(']');
        if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
            std::string port = authority.substr(portColon + 1);
            authority.erase(portColon);
            // An empty port, as in "host:", is accepted and leaves port_ unset. More than five
            // digits, or a value above 65535, fails.
            if (!port.empty()) {
                if (port.size() > 5) return false;
                for (char c : port)
                    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
                int value = std::stoi(port);
                if (value > 65535) return false;
                port_ = value;
            }
        }
        host_ = authority;
    }
    rawPath_ = rest;
    return true;
}

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text) {
    auto url = std::make_shared<NSURL>();
    if (!url->parse(text)) return nullptr;
    return url;
}

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text, const std::shared_ptr<NSURL>& base) {
    if (!base) return URLWithString(text);
    auto ref = std::make_shared<NSURL>();
    // parse rejects empty text, so an empty reference is parsed as "#" and its fragment is cleared
    // again. The result is a reference to the base itself.
    if (!ref->parse(text.empty() ? "#" : text)) return nullptr;
    if (text.empty()) ref->fragment_.clear();
    // A reference with its own scheme is already absolute and is returned unresolved.
    if (!ref->scheme_.empty()) return ref;

    std::string authority, path, query = ref->query_;
    auto authorityOf = [](const NSURL& u) {
        if (!u.hasAuthority_) return std::string();
        std::string s = u.scheme_.empty() ? u.text_.substr(2) : u.text_.substr(u.scheme_.size() + 3);
        return "//" + s.substr(0, s.find_first_of("/?#"));
    };
    if (ref->hasAuthority_) {
        authority = authorityOf(*ref);
        path = removeDotSegments(ref->rawPath_);
    } else {
        authority = authorityOf(*base);
        if (ref->rawPath_.empty()) {
            path = base->rawPath_;
            // The base's query is kept only when the reference has no path and no '?'. A bare "?"
            // replaces the base's query with an empty one.
            if (ref->query_.empty() && text.find('?') == std::string::npos) query = base->query_;
        } else if (ref->rawPath_[0] == '/') {
            path = removeDotSegments(ref->rawPath_);
        } else {
            // A relative path replaces the base's last segment: base "/b/c/d" with "../g" merges
            // to "/b/c/../g", which resolves to "/b/g". Under an authority with an empty path, the
            // reference is rooted at "/".
            std::string merged;
            if (base->hasAuthority_ && base->rawPath_.empty())
                merged = "/" + ref->rawPath_;
            else
                merged = base->rawPath_.substr(0, base->rawPath_.rfind('/') + 1) + ref->rawPath_;
            path = removeDotSegments(merged);
        }
    }
    std::string resolved = base->scheme_ + ":" + authority + path;
    if (!query.empty() || (ref->rawPath_.empty() && text.find('?') != std::string::npos)) resolved += "?" + query;
    if (!ref->fragment_.empty()) resolved += "#" + ref->fragment_;
    // The joined text is parsed again, so the result passes through every check in parse.
    return URLWithString(resolved);
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(const std::string& path) {
    std::string absolute = path;
    // A relative or empty path is joined to the working directory, or to "/" when getcwd fails.
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[4096];
        std::string base = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
        absolute = NSString::stringByAppendingPathComponent(base, absolute);
    }
    return URLWithString("file://" + escapePathPart(absolute));
}

std::shared_ptr<NSURL> NSURL::URLWithScheme(const std::string& scheme, const std::string& host, const std::string& path) {
    // The path must be empty or absolute; otherwise it would run straight into the host name.
    if (!path.empty() && path[0] != '/') return nullptr;
    return URLWithString(scheme + "://" + host + path);
}

std::string NSURL::path() const {
    // Escapes are decoded and trailing slashes are stripped, but never below one character.
    // "/a/b%20c//" gives "/a/b c", and "/" stays "/".
    std::string p = NSString::stringByReplacingPercentEscapes(rawPath_);
    while (p.size() > 1 && p.back() == '/') p.pop_back();  // the platform drops a trailing slash
    return p;
}

std::vector<std::string> NSURL::pathComponents() const {
    std::vector<std::string> parts;
    if (rawPath_.empty()) return parts;
    // An absolute path starts with a "/" component. Empty segments from doubled or trailing
    // slashes are skipped, so "/a//b/" gives "/", "a", "b".
    if (rawPath_[0] == '/') parts.emplace_back("/");
    for (const std::string& p : NSString::componentsSeparatedByString(rawPath_, "/"))
        if (!p.empty()) parts.push_back(NSString::stringByReplacingPercentEscapes(p));
    return parts;
}

std::string NSURL::lastPathComponent() const {
    auto parts = pathComponents();
    return parts.empty() ? std::string() : parts.back();
}

std::string NSURL::pathExtension() const { return NSString::pathExtension(lastPathComponent()); }

std::string NSURL::resourceSpecifier() const {
    return scheme_.empty() ? text_ : text_.substr(scheme_.size() + 1);
}

std::shared_ptr<NSURL> NSURL::URLByAppendingPathComponent(const std::string& component) const {
    std::string base = scheme_.empty() ? "" : scheme_ + ":";
    if (hasAuthority_) {
        std::string s = text_.substr(base.size() + 2);
        base += "//" + s.substr(0, s.find_first_of("/?#"));
    }
    std::string path = rawPath_;
    if (path.empty() || path.back() != '/') path += "/";
    path += escapePathPart(component);
    std::string out = base + path;
    if (!query_.empty()) out += "?" + query_;
    if (!fragment_.empty()) out += "#" + fragment_;
    return URLWithString(out);
}

// Resolving "./" against this URL drops the last segment: "/a/b" merges to "/a/./", which removes
// dot segments to "/a/". The query and fragment are not carried over.
std::shared_ptr<NSURL> NSURL::URLByDeletingLastPathComponent() const { return URLWithString("./", URLWithString(text_)); }

bool NSURL::isEqual(const NSObject& other) const {
    auto* u = dynamic_cast<const NSURL*>(&other);
    // Compares the exact text, so URLs that differ only in case or escaping are unequal.
    return u && u->text_ == text_;
}

namespace {

// A reference URL has the path "/.file/id=<device>.<inode>".
constexpr const char* kReferencePrefix = "/.file/id=";

// Paths of the files that reference URLs were made for, by (device, inode).
std::mutex referenceMutex;
std::map<std::pair<uint64_t, uint64_t>, std::string>& referencedPaths() {
    // The map is allocated and never freed, so lookups still work during static destruction.
    // Entries are never removed.
    static auto* paths = new std::map<std::pair<uint64_t, uint64_t>, std::string>;
    return *paths;
}

}  // namespace

bool NSURL::isFileReferenceURL() const { return isFileURL() && rawPath_.rfind(kReferencePrefix, 0) == 0; }

// Records the current path under the file's device and inode, overwriting any older path for that
// id. It returns a URL that names the id, not the path.
std::shared_ptr<NSURL> NSURL::fileReferenceURL() const {
    if (!isFileURL()) return nullptr;
    if (isFileReferenceURL()) return URLWithString(text_);
    std::string p = path();
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return nullptr;
    auto id = std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    {
        std::lock_guard lock(referenceMutex);
        referencedPaths()[id] = p;
    }
    return URLWithString(std::string("file://") + kReferencePrefix + std::to_string(id.first) + "." + std::to_string(id.second));
}

std::shared_ptr<NSURL> NSURL::filePathURL() const {
    if (!isFileURL()) return nullptr;
    if (!isFileReferenceURL()) return URLWithString(text_);
    unsigned long long dev = 0, ino = 0;
    // Reads the two numbers after the prefix; anything that does not parse as "<n>.<n>" gives
    // null.
    if (std::sscanf(rawPath_.c_str() + std::strlen(kReferencePrefix), "%llu.%llu", &dev, &ino) != 2) return nullptr;
    std::string p;
    {
        std::lock_guard lock(referenceMutex);
        auto it = referencedPaths().find({dev, ino});
        // Only ids made by fileReferenceURL in this process resolve.
        if (it == referencedPaths().end()) return nullptr;
        p = it->second;
    }
    struct stat st {};
    // The stored path must still name the same device and inode. A file moved or replaced since
    // its reference was made gives null rather than some other file.
    if (::stat(p.c_str(), &st) != 0 || st.st_dev != dev || st.st_ino != ino) return nullptr;
    return fileURLWithPath(p);
}
