// A fake of the photo-sharing site on the loopback server: OAuth token endpoints, the authorisation page,
// REST calls and multipart uploads. Every call's signature is checked here with OpenSSL (HMAC-SHA1 for
// OAuth, MD5 for the legacy "api_sig"), independently of the client's own code, and kept with the call.
//
//   vb::test::FakePhotoSite site("KEY", "SECRET");
//   context->setRESTAPIEndpoint(site.restEndpoint());  context->setUploadEndpoint(site.uploadEndpoint());
//   context->setAuthEndpoint(site.authEndpoint());
//   site.script(FakePhotoSite::Endpoint::Upload, FakePhotoSite::fail(98, "Invalid auth token"));
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace vb::test {

class FakePhotoSite {
public:
    enum class Endpoint { RequestToken, Authorize, AccessToken, REST, Upload };

    struct Part {
        std::string name, filename, contentType, value;
        bool hasFilename = false;
        std::string headerBlock;  // the part's header lines as sent, CR LF included
    };

    struct Call {
        Endpoint endpoint;
        RecordedRequest request;
        std::map<std::string, std::string> arguments;  // decoded (query, form body or multipart fields)
        std::vector<Part> parts;                        // multipart bodies only
        bool multipartWellFormed = false;               // "--B" parts and "\r\n--B--" at the very end
        bool signatureValid = false;
        std::string signatureProblem;
    };

    FakePhotoSite(std::string consumerKey, std::string consumerSecret, LoopbackServer::Options options = {});

    // Endpoints in the form the client's context takes.
    std::string restEndpoint() const { return server_.url("/services/rest/"); }
    std::string uploadEndpoint() const { return server_.url("/services/upload/"); }
    std::string authEndpoint() const { return server_.url("/services/oauth/"); }
    LoopbackServer& server() { return server_; }

    // The tokens it issues. The request token's secret signs the access-token fetch; the access token's
    // secret signs every later call.
    std::string requestToken = "RT", requestTokenSecret = "RS", verifier = "V1ER";
    std::string accessToken = "AT", accessTokenSecret = "AS";
    // Answers of the token endpoints (form-style, as the service sends them).
    std::string requestTokenAnswer = "oauth_callback_confirmed=true&oauth_token=RT&oauth_token_secret=RS";
    std::string accessTokenAnswer = "fullname=Jo%20Doe&oauth_token=AT&oauth_token_secret=AS&user_nsid=1%40N00&username=jo";
    // The legacy token that "auth_token" must carry.
    std::string legacyAuthToken = "LEGACY";

    // Replaces the answer of one endpoint (until scripted again); nullopt returns to the default answer.
    void script(Endpoint endpoint, std::optional<Reply> reply);

    // Ready-made answers.
    static Reply ok(const std::string& innerXML = "");
    static Reply fail(int code, const std::string& message);
    static Reply failWithoutCode();
    static Reply notXML();
    static Reply delayed(Reply reply, double seconds);
    static Reply cutMidBody(const std::string& firstBytes, size_t declaredLength);

    std::vector<Call> calls() const;
    // True when every call seen so far carried a valid signature (and there was at least one).
    bool everySignatureValid() const;
    // A request read as the site reads it: its arguments from the query and a form or multipart body, and
    // a multipart body's parts (the signature is not checked here).
    static Call inspect(Endpoint endpoint, const RecordedRequest& request);

private:
    Reply answer(Endpoint endpoint, const RecordedRequest& request);
    Reply authorizePage(const std::string& token, const std::string& perms) const;
    void checkSignature(Call& call) const;

    std::string key_, secret_;
    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<Endpoint, Reply> scripted_;
    std::string callback_;  // the client's oauth_callback, where the page's Allow leads
};

}  // namespace vb::test
