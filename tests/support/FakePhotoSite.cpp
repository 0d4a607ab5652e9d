/*
 * Plays an OAuth 1.0 photo-site API on a loopback server. Five paths are routed to answer(), which
 * parses the arguments from the query, url-encoded form or multipart body, checks the signature
 * and records the request as a Call. It then returns a reply scripted for that endpoint, or else
 * the built-in behaviour. The built-in flow gives out the request-token answer and remembers
 * oauth_callback. It shows an authorise page whose Allow form submits back to that callback with
 * the verifier, and exchanges request token and verifier for the access-token answer. calls_,
 * scripted_ and callback_ are shared by connection threads under mutex_.
 */
#include "support/FakePhotoSite.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cctype>

namespace vb::test {

namespace {

// The client's OAuth escaping, written again here so the check does not lean on the code under test:
// only letters, digits, ".", "_" and "-" stay; every other byte is %XX in upper case.
std::string escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Works on unsigned bytes, so every byte above 127 is escaped as %XX. Example: "a b" gives
    // "a%20b".
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Percent decoding without turning '+' into a space; an incomplete or non-hex escape is copied as
// it is. Example: "a%2b+c" gives "a++c".
std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits on '&' and on each piece's first '='. A key without '=' maps to an empty string, and a
// later duplicate overwrites an earlier one.
std::map<std::string, std::string> parseForm(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        size_t eq = piece.find('=');
        if (!piece.empty()) out[decode(piece.substr(0, eq))] = eq == std::string::npos ? "" : decode(piece.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

// Sized for EVP_EncodeBlock: 4 characters per started 3-byte group plus the NUL it writes, then
// trimmed to the count it returns. Example: a 20-byte HMAC-SHA1 gives 4 * 7 = 28 characters.
std::string base64(const unsigned char* bytes, size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
    out.resize(static_cast<size_t>(written));
    return out;
}

// Lower-case hex of the MD5 digest, two characters per byte, 32 in all.
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Escapes only &, < and "; > and ' pass through unchanged.
std::string escapeHTML(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Returns the value of the first key="..." in the block, up to the next quote; it is empty when
// the key is absent or the value is unterminated.
std::string quoted(const std::string& headers, const std::string& key) {
    size_t at = headers.find(key + "=\"");
    if (at == std::string::npos) return "";
    size_t start = at + key.size() + 2, end = headers.find('"', start);
    return end == std::string::npos ? "" : headers.substr(start, end - start);
}

}  // namespace

// Each route handler captures this and runs on a server connection thread, which is why answer()
// takes mutex_ before touching shared state. Paths match exactly, with the query ignored.
FakePhotoSite::FakePhotoSite(std::string consumerKey, std::string consumerSecret, LoopbackServer::Options options)
    : key_(std::move(consumerKey)), secret_(std::move(consumerSecret)), server_(options) {
    auto route = [this](const std::string& path, Endpoint endpoint) {
        server_.route(path, [this, endpoint](const RecordedRequest& r) { return answer(endpoint, r); });
    };
    route("/services/oauth/request_token", Endpoint::RequestToken);
    route("/services/oauth/authorize", Endpoint::Authorize);
    route("/services/oauth/access_token", Endpoint::AccessToken);
    route("/services/rest/", Endpoint::REST);
    route("/services/upload/", Endpoint::Upload);
}

// A scripted reply replaces the built-in answer for that endpoint on every later call until it is
// cleared with std::nullopt. Calls are still inspected and recorded.
void FakePhotoSite::script(Endpoint endpoint, std::optional<Reply> reply) {
    std::lock_guard lock(mutex_);
    if (reply) scripted_[endpoint] = *reply;
    else scripted_.erase(endpoint);
}

// Wraps innerXML, inserted as given, in an ok rsp envelope.
Reply FakePhotoSite::ok(const std::string& innerXML) {
    return Reply::text("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">" + innerXML + "</rsp>", 200, "text/xml");
}

// Failures still use HTTP 200 and carry the error in the XML; message goes into the msg attribute
// as given.
Reply FakePhotoSite::fail(int code, const std::string& message) {
    return Reply::text("<rsp stat=\"fail\"><err code=\"" + std::to_string(code) + "\" msg=\"" + message + "\"/></rsp>", 200,
                       "text/xml");
}

// A fail response whose err element has no code attribute.
Reply FakePhotoSite::failWithoutCode() { return Reply::text("<rsp stat=\"fail\"><err msg=\"no code\"/></rsp>", 200, "text/xml"); }

// HTML cut short with status 200, so the body is not the expected XML.
Reply FakePhotoSite::notXML() { return Reply::text("<html>oops", 200, "text/html"); }

// The page a person sees: what the application asks for, and Allow, which returns to the application's
// callback with the verifier as the site does.
Reply FakePhotoSite::authorizePage(const std::string& token, const std::string& perms) const {
    // Every interpolated value is HTML-escaped, and an empty perms shows as read. callback_ is the
    // oauth_callback from the latest request-token call handled by the built-in flow, or empty;
    // this runs from answer() with mutex_ held.
    return Reply::text("<html><head><title>Photo site: allow access</title></head><body>"
                       "<h1>Vindlebarr would like to use your photo site account</h1>"
                       "<p>It asks for permission to <b>" + escapeHTML(perms.empty() ? "read" : perms) +
                       "</b>: to upload photos and to change their titles and descriptions.</p>"
                       "<p>You are signed in as jo.</p>"
                       "<form action=\"" + escapeHTML(callback_) + "\">"
                       "<input type=hidden name=oauth_token value=\"" + escapeHTML(token) + "\">"
                       "<input type=hidden name=oauth_verifier value=\"" + escapeHTML(verifier) + "\">"
                       "<button>Allow</button></form>"
                       "<p><a href=\"/services/oauth/deny\">No thanks</a></p></body></html>",
                       200, "text/html");
}

// The server waits this long before sending headers, capped at its 30-second maximum and cut short
// by stop().
Reply FakePhotoSite::delayed(Reply reply, double seconds) {
    reply.stallBeforeHeaders = seconds;
    return reply;
}

// declaredLength replaces the real body size in Content-Length, and the connection closes after
// the body. A declaredLength above firstBytes.size() leaves the client short of bytes.
Reply FakePhotoSite::cutMidBody(const std::string& firstBytes, size_t declaredLength) {
    Reply reply = Reply::text(firstBytes, 200, "text/xml");
    reply.declaredLength = declaredLength;
    reply.closeAfterBody = true;
    return reply;
}

// Returns a copy, so the caller can read it while more requests arrive.
std::vector<FakePhotoSite::Call> FakePhotoSite::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// False when nothing has been recorded, so a test that made no request cannot pass this check;
// Authorize calls always count as valid.
bool FakePhotoSite::everySignatureValid() const {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) return false;
    return std::all_of(calls_.begin(), calls_.end(), [](const Call& c) { return c.signatureValid; });
}

// Collects arguments from the query string first, then from the body, so a url-encoded body
// overrides query arguments of the same name. For multipart bodies, each part without a filename
// becomes an argument, while every part is kept in parts. multipartWellFormed becomes true only
// when parsing reaches the closing delimiter with nothing after it, not even CRLF.
FakePhotoSite::Call FakePhotoSite::inspect(Endpoint endpoint, const RecordedRequest& request) {
    Call call{endpoint, request, {}, {}, false, false, ""};
    size_t q = request.target.find('?');
    if (q != std::string::npos) call.arguments = parseForm(request.target.substr(q + 1));
    std::string type = request.header("Content-Type").value_or("");
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
        for (auto& [k, v] : parseForm(request.body)) call.arguments[k] = v;
    } else if (type.rfind("multipart/form-data", 0) == 0) {
        size_t b = type.find("boundary=");
        std::string delimiter = "--" + (b == std::string::npos ? "" : type.substr(b + 9));
        const std::string& body = request.body;
        // pos starts just past the opening delimiter and its CRLF; ok is false unless the body
        // begins with them.
        size_t pos = delimiter.size() + 2;
        bool ok = body.rfind(delimiter + "\r\n", 0) == 0;
        while (ok) {
            size_t end = body.find("\r\n" + delimiter, pos);
            if (end == std::string::npos) {
                ok = false;
                break;
            }
            std::string raw = body.substr(pos, end - pos);
            size_t split = raw.find("\r\n\r\n");
            Part part;
            // The + 2 keeps the CRLF that ends the last header line, so every line of headerBlock
            // ends in CRLF.
            part.headerBlock = raw.substr(0, split == std::string::npos ? raw.size() : split + 2);
            part.value = split == std::string::npos ? "" : raw.substr(split + 4);
            part.name = quoted(part.headerBlock, "name");
            // hasFilename needs the exact "; filename=\"" spelling, while quoted() reads the
            // value.
            part.hasFilename = part.headerBlock.find("; filename=\"") != std::string::npos;
            part.filename = quoted(part.headerBlock, "filename");
            if (size_t ct = part.headerBlock.find("Content-Type: "); ct != std::string::npos)
                part.contentType = part.headerBlock.substr(ct + 14, part.headerBlock.find("\r\n", ct) - ct - 14);
            if (!part.hasFilename) call.arguments[part.name] = part.value;
            call.parts.push_back(part);
            // after points just past CRLF plus delimiter; "--" there marks the closing delimiter
            // and CRLF marks another part.
            size_t after = end + 2 + delimiter.size();
            if (body.compare(after, 2, "--") == 0) {
                call.multipartWellFormed = after + 2 == body.size();
                break;
            }
            if (body.compare(after, 2, "\r\n") != 0) ok = false;
            pos = after + 2;
        }
    }
    return call;
}

void FakePhotoSite::checkSignature(Call& call) const {
    auto& args = call.arguments;
    auto problem = [&](const std::string& text) { call.signatureProblem = text; };
    if (args.count("oauth_signature")) {
        if (args["oauth_consumer_key"] != key_) return problem("wrong consumer key");
        if (args["oauth_signature_method"] != "HMAC-SHA1" || args["oauth_version"] != "1.0") return problem("wrong method");
        if (args["oauth_nonce"].empty() || args["oauth_timestamp"].empty()) return problem("no nonce or timestamp");
        std::string tokenSecret;
        // Without oauth_token the token secret is empty, as at the request-token step; a token
        // matching neither known token is rejected.
        if (args.count("oauth_token")) {
            const std::string& token = args["oauth_token"];
            if (token == requestToken) tokenSecret = requestTokenSecret;
            else if (token == accessToken) tokenSecret = accessTokenSecret;
            else return problem("unknown token");
        }
        std::vector<std::string> pairs;
        for (const auto& [k, v] : args)  // std::map: sorted by byte order
            if (k != "oauth_signature") pairs.push_back(k + "=" + escape(v));
        std::string p;
        // The pairs are joined with '&' and escaped again as a whole. Example: a=1 and b="x y"
        // give "a=1&b=x%20y", which enters the base string as a%3D1%26b%3Dx%2520y.
        for (size_t i = 0; i < pairs.size(); ++i) p += (i ? "&" : "") + pairs[i];
        std::string base = call.request.method + "&" + escape(server_.url(call.request.path())) + "&" + escape(p);
        // The '&' stays even when the token secret is empty.
        std::string signingKey = secret_ + "&" + tokenSecret;
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        HMAC(EVP_sha1(), signingKey.data(), static_cast<int>(signingKey.size()),
             reinterpret_cast<const unsigned char*>(base.data()), base.size(), mac, &len);
        // The comparison is on base64 text, so padding must match too.
        if (base64(mac, len) != args["oauth_signature"]) return problem("HMAC-SHA1 signature does not match");
        call.signatureValid = true;
        return;
    }
    // MD5 in lower-case hex of the secret followed by every other key and value, in key order.
    // Example: secret s, api_key k and method m give md5("sapi_keykmethodm").
    if (args.count("api_sig")) {
        if (args["api_key"] != key_) return problem("wrong api_key");
        std::string text = secret_;
        for (const auto& [k, v] : args)
            if (k != "api_sig") text += k + v;
        if (md5Hex(text) != args["api_sig"]) return problem("api_sig does not match");
        call.signatureValid = true;
        return;
    }
    // Reached when neither signature argument is present.
    problem("unsigned");
}

// Inspection and signature checks run before mutex_ is taken. Every request is recorded, whether
// or not a scripted reply answers it.
Reply FakePhotoSite::answer(Endpoint endpoint, const RecordedRequest& request) {
    Call call = inspect(endpoint, request);
    if (endpoint != Endpoint::Authorize) checkSignature(call);
    else call.signatureValid = true;  // a page the person opens in a browser: nothing to sign

    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    // A scripted reply bypasses all the built-in checks below.
    if (auto it = scripted_.find(endpoint); it != scripted_.end()) return it->second;

    auto& args = call.arguments;
    switch (endpoint) {
    case Endpoint::Authorize:
        return authorizePage(args["oauth_token"], args["perms"]);
    case Endpoint::RequestToken:
        if (!call.signatureValid) return Reply::text("oauth_problem=signature_invalid", 401);
        // Becomes the authorise page's form action; a later request-token call replaces it.
        callback_ = args["oauth_callback"];
        return Reply::text(requestTokenAnswer);
    case Endpoint::AccessToken:
        if (!call.signatureValid) return Reply::text("oauth_problem=signature_invalid", 401);
        // Both must equal the fixed values. Nothing is consumed, so the same request token can be
        // exchanged again.
        if (args["oauth_token"] != requestToken || args["oauth_verifier"] != verifier)
            return Reply::text("oauth_problem=token_rejected", 401);
        return Reply::text(accessTokenAnswer);
    case Endpoint::REST:
    case Endpoint::Upload: {
        if (!call.signatureValid) return fail(96, "Invalid signature");
        // An oauth_token must be the access token; without one, auth_token must be the legacy
        // token. The REST echo method is let through without authorisation, though it still needs
        // a valid signature.
        bool authorised = args.count("oauth_token") ? args["oauth_token"] == accessToken : args["auth_token"] == legacyAuthToken;
        if (!authorised && !(endpoint == Endpoint::REST && args["method"] == "flickr.test.echo"))
            return fail(98, "Invalid auth token");
        if (endpoint == Endpoint::Upload) {
            // Upload needs a multipart body ending in a clean closing delimiter; any other body
            // fails here even when signed.
            if (!call.multipartWellFormed) return fail(5, "Filetype was not recognised");
            return ok("<photoid>123</photoid>");
        }
        return ok();
    }
    }
    // Reached for any endpoint the switch does not return for.
    return Reply::text("", 404);
}

}  // namespace vb::test
