// URLs: parsed once into scheme, authority, path, query and fragment; invalid text gives null.
//
//   auto url = NSURL::URLWithString("https://graph.localhost:8443/v2.1/me/albums?limit=25");  // null if invalid
//   url->host();  url->port();  url->pathComponents();   // {"/", "v2.1", "me", "albums"}
//   auto file = NSURL::fileURLWithPath("/tmp/my photo.jpg");  // file:///tmp/my%20photo.jpg
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"

class NSURL : public NSObject {
public:
    // Null when text is empty or holds characters a URL cannot (spaces, quotes, <>, {}, |, \, ^, `,
    // controls, non-ASCII), a bad percent escape, a second '#', or a non-numeric port.
    static std::shared_ptr<NSURL> URLWithString(const std::string& text);
    // text resolved against base (RFC 3986); null when text is invalid.
    static std::shared_ptr<NSURL> URLWithString(const std::string& text, const std::shared_ptr<NSURL>& base);
    // A file URL for a path (made absolute against the working folder), escaping what a URL cannot hold.
    static std::shared_ptr<NSURL> fileURLWithPath(const std::string& path);
    // scheme://host/path; null when path does not start with "/" or the result is invalid.
    static std::shared_ptr<NSURL> URLWithScheme(const std::string& scheme, const std::string& host, const std::string& path);

    const std::string& absoluteString() const { return text_; }
    const std::string& scheme() const { return scheme_; }  // "" for a relative reference
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // Percent escapes decoded; "" when the URL has no path.
    std::string path() const;
    // The path's components with escapes decoded: "/" first for an absolute path.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    const std::string& query() const { return query_; }        // as written, without "?"
    const std::string& fragment() const { return fragment_; }  // as written, without "#"
    // Everything after "scheme:".
    std::string resourceSpecifier() const;
    bool isFileURL() const { return scheme_ == "file"; }
    // A reference URL names a file by identity ("file:///.file/id=<device>.<inode>"); null unless this is a
    // file URL of an existing file.
    std::shared_ptr<NSURL> fileReferenceURL() const;
    bool isFileReferenceURL() const;
    // The path form: this URL for a plain file URL, the file's path for a reference URL (null when that
    // file is gone or moved), null for other schemes.
    std::shared_ptr<NSURL> filePathURL() const;

    std::shared_ptr<NSURL> URLByAppendingPathComponent(const std::string& component) const;
    std::shared_ptr<NSURL> URLByDeletingLastPathComponent() const;

    bool isEqual(const NSObject& other) const override;
    size_t hash() const override { return std::hash<std::string>()(text_); }
    std::string description() const override { return text_; }

private:
    bool parse(const std::string& text);
    std::string text_, scheme_, user_, password_, host_, rawPath_, query_, fragment_;
    std::optional<int> port_;
    bool hasAuthority_ = false;
};
