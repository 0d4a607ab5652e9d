// Where a challenge comes from: host, port, protocol, realm and authentication method.
//
//   const auto& space = challenge->protectionSpace();
//   if (space->authenticationMethod() == NSURLAuthenticationMethodHTTPBasic && space->receivesCredentialSecurely()) ...
#pragma once

#include <string>
#include <utility>

#include "Foundation/NSObject.h"

// Protocols and methods are compared as plain text, so any string with the same characters matches
// these.
inline constexpr const char* NSURLProtectionSpaceHTTP = "http";
inline constexpr const char* NSURLProtectionSpaceHTTPS = "https";
inline constexpr const char* NSURLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr const char* NSURLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
inline constexpr const char* NSURLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
inline constexpr const char* NSURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

// Nothing changes after construction, so the references the accessors return stay valid as long as
// the object does.
class NSURLProtectionSpace : public NSObject {
public:
    // The port is kept as given; no default is derived from the protocol.
    NSURLProtectionSpace(std::string host, NSInteger port, std::string protocol, std::string realm, std::string method)
        : host_(std::move(host)), port_(port), protocol_(std::move(protocol)), realm_(std::move(realm)),
          method_(std::move(method)) {}
    const std::string& host() const { return host_; }
    NSInteger port() const { return port_; }
    const std::string& protocol() const { return protocol_; }  // "http" or "https"
    const std::string& realm() const { return realm_; }
    const std::string& authenticationMethod() const { return method_; }
    // Only an exact "https" answers true: the comparison is case-sensitive, so "HTTPS", "http" or
    // "" answer false.
    bool receivesCredentialSecurely() const { return protocol_ == NSURLProtectionSpaceHTTPS; }

private:
    std::string host_;
    NSInteger port_;
    std::string protocol_, realm_, method_;
};
