// One Graph API call waiting to be sent: the session whose token it carries, the path, the parameters
// (in insertion order), the method and, for posts, a graph object that becomes the body. It does no
// networking itself: startWithCompletionHandler hands it to a new FBRequestConnection.
//
//   auto request = FBRequest::requestForUploadPhoto(image);          // POST me/photos, picture=image
//   request->startWithCompletionHandler([](auto connection, const Value& result, auto error) { ... });
//   std::string url = FBRequest::serializeURL("https://host/dialog", params);   // base?k=v&...
//
// Threads: build and start on one thread (the main thread in practice); the handler runs on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLResponse.h"

class FBGraphObject;
class FBRequest;
class FBRequestConnection;
class FBSession;
class UIImage;

// The completion of one queued request: always called on the main queue, with the answer wrapped as a
// graph object (or nil) and the error (or null).
using FBRequestHandler = std::function<void(const std::shared_ptr<FBRequestConnection>& connection,
                                            const Value& result, const std::shared_ptr<NSError>& error)>;

// A point on the earth in degrees.
struct CLLocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;
};

// The older callback interface of a request; every operation is optional.
class FBRequestDelegate {
public:
    virtual ~FBRequestDelegate() = default;
    virtual bool requestLoading(FBRequest&) { return false; }
    // request:didReceiveResponse:, request:didLoadRawResponse:, request:didLoad:, request:didFailWithError:
    virtual bool request(FBRequest&, const std::shared_ptr<NSURLResponse>&) { return false; }
    virtual bool request(FBRequest&, const std::shared_ptr<NSData>&) { return false; }
    virtual bool request(FBRequest&, const Value&) { return false; }
    virtual bool request(FBRequest&, const std::shared_ptr<NSError>&) { return false; }
};

enum FBRequestState : NSUInteger {
    kFBRequestStateReady = 0,
    kFBRequestStateLoading = 1,
    kFBRequestStateComplete = 2,
    kFBRequestStateError = 3,
};

class FBRequest : public NSObject {
public:
    // ---- Initialisers (all end in the designated one)
    static std::shared_ptr<FBRequest> init();
    static std::shared_ptr<FBRequest> initWithSession(const std::shared_ptr<FBSession>& session,
                                                      const std::optional<std::string>& graphPath);
    // Designated: the parameters' entries are copied in (the dictionary itself is not kept); a nullopt
    // method means "GET".
    static std::shared_ptr<FBRequest> initWithSession(const std::shared_ptr<FBSession>& session,
                                                      const std::optional<std::string>& graphPath,
                                                      const std::shared_ptr<NSDictionary>& parameters,
                                                      const std::optional<std::string>& HTTPMethod);
    static std::shared_ptr<FBRequest> initForPostWithSession(const std::shared_ptr<FBSession>& session,
                                                             const std::string& graphPath,
                                                             const std::shared_ptr<FBGraphObject>& graphObject);
    // initWithSession:restMethod:parameters:HTTPMethod: (a legacy REST call; no graph path).
    static std::shared_ptr<FBRequest> initWithSessionRestMethod(const std::shared_ptr<FBSession>& session,
                                                                const std::string& restMethod,
                                                                const std::shared_ptr<NSDictionary>& parameters,
                                                                const std::optional<std::string>& HTTPMethod);

    // ---- Class constructors; each takes the active session when it is open.
    static std::shared_ptr<FBRequest> requestForMe();
    static std::shared_ptr<FBRequest> requestForMyFriends();
    static std::shared_ptr<FBRequest> requestForUploadPhoto(const std::shared_ptr<UIImage>& photo);
    static std::shared_ptr<FBRequest> requestForGraphPath(const std::string& graphPath);
    static std::shared_ptr<FBRequest> requestForDeleteObject(const Value& object);
    static std::shared_ptr<FBRequest> requestForPostWithGraphPath(const std::string& graphPath,
                                                                  const std::shared_ptr<FBGraphObject>& graphObject);
    static std::shared_ptr<FBRequest> requestWithGraphPath(const std::string& graphPath,
                                                           const std::shared_ptr<NSDictionary>& parameters,
                                                           const std::optional<std::string>& HTTPMethod);
    static std::shared_ptr<FBRequest> requestForPostStatusUpdate(const std::string& message);
    // place: an id text or a graph object with "id" (nil: none); tags likewise, joined by "," when any.
    static std::shared_ptr<FBRequest> requestForPostStatusUpdate(const std::string& message, const Value& place,
                                                                 const std::vector<Value>& tags);
    static std::shared_ptr<FBRequest> requestForPlacesSearchAtCoordinate(CLLocationCoordinate2D coordinate,
                                                                         NSInteger radiusInMeters,
                                                                         NSInteger resultsLimit,
                                                                         const std::string& searchText);
    // The app events' request for the session events go to (null when none can be made).
    static std::shared_ptr<FBRequest> requestForCustomAudienceThirdPartyID(const std::shared_ptr<FBSession>& session);
    // The Open Graph constructors answer null for a null object.
    static std::shared_ptr<FBRequest> requestForPostOpenGraphObject(const std::shared_ptr<FBGraphObject>& object);
    static std::shared_ptr<FBRequest> requestForPostOpenGraphObjectWithType(
        const Value& type, const Value& title, const Value& image, const Value& url, const Value& description,
        const std::shared_ptr<NSDictionary>& objectProperties);
    static std::shared_ptr<FBRequest> requestForUpdateOpenGraphObject(const std::shared_ptr<FBGraphObject>& object);
    static std::shared_ptr<FBRequest> requestForUpdateOpenGraphObjectWithId(const Value& objectId,
                                                                            const std::shared_ptr<FBGraphObject>& graphObject);
    // The object properties are attached under "data", as the post constructor does.
    static std::shared_ptr<FBRequest> requestForUpdateOpenGraphObjectWithId(
        const Value& objectId, const Value& title, const Value& image, const Value& url, const Value& description,
        const std::shared_ptr<NSDictionary>& objectProperties);
    static std::shared_ptr<FBRequest> requestForUploadStagingResourceWithImage(const std::shared_ptr<UIImage>& photo);

    // ---- Sending
    std::shared_ptr<FBRequestConnection> startWithCompletionHandler(FBRequestHandler handler);
    std::shared_ptr<FBRequestConnection> createRequestConnection();
    void overrideVersionPartWith(const std::string& version) { versionPart_ = version; }

    // ---- Properties
    // Shared: a change made through it is the request's. Strings, numbers, images and data.
    const std::shared_ptr<NSDictionary>& parameters() const { return parameters_; }
    const std::shared_ptr<FBSession>& session() const { return session_; }
    void setSession(std::shared_ptr<FBSession> session) { session_ = std::move(session); }
    const std::optional<std::string>& graphPath() const { return graphPath_; }
    void setGraphPath(std::optional<std::string> path) { graphPath_ = std::move(path); }
    const std::string& HTTPMethod() const { return HTTPMethod_; }
    void setHTTPMethod(std::string method) { HTTPMethod_ = std::move(method); }
    const std::shared_ptr<FBGraphObject>& graphObject() const { return graphObject_; }
    // Any object, null included, makes the request a POST.
    void setGraphObject(std::shared_ptr<FBGraphObject> object);
    bool canCloseSessionOnError() const { return canCloseSessionOnError_; }
    void setCanCloseSessionOnError(bool can) { canCloseSessionOnError_ = can; }
    bool skipClientToken() const { return skipClientToken_; }
    void setSkipClientToken(bool skip) { skipClientToken_ = skip; }
    const std::optional<std::string>& versionPart() const { return versionPart_; }
    const std::optional<std::string>& restMethod() const { return restMethod_; }
    void setRestMethod(std::optional<std::string> method) { restMethod_ = std::move(method); }

    // ---- The older interface
    std::shared_ptr<FBRequestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<FBRequestDelegate>& delegate) { delegate_ = delegate; }
    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::string& httpMethod() const { return HTTPMethod_; }
    void setHttpMethod(std::string method) { HTTPMethod_ = std::move(method); }
    const std::shared_ptr<NSDictionary>& params() const { return parameters_; }
    // Replaces the storage (shared, not copied); null leaves an empty dictionary.
    void setParams(std::shared_ptr<NSDictionary> params) { parameters_ = params ? std::move(params) : NSDictionary::dictionary(); }
    const std::shared_ptr<NSURLConnection>& connection() const { return connection_; }
    void setConnection(std::shared_ptr<NSURLConnection> connection) { connection_ = std::move(connection); }
    const std::shared_ptr<NSData>& responseText() const { return responseText_; }
    void setResponseText(std::shared_ptr<NSData> text) { responseText_ = std::move(text); }
    NSUInteger state() const { return state_; }
    void setState(NSUInteger state) { state_ = state; }
    bool sessionDidExpire() const { return sessionDidExpire_; }
    void setSessionDidExpire(bool expired) { sessionDidExpire_ = expired; }
    const std::shared_ptr<NSError>& error() const { return error_; }
    void setError(std::shared_ptr<NSError> error) { error_ = std::move(error); }
    bool loading() const { return state_ == kFBRequestStateLoading; }

    // base + ("?", or "&" when base already has a query) + "k=v" pairs joined by "&": values URL-encoded
    // (numbers as decimal text), keys as they are, images and data left out (logged for a GET).
    static std::string serializeURL(const std::string& baseUrl, const std::shared_ptr<NSDictionary>& params,
                                    const std::string& httpMethod = "GET");

    std::string description() const override;

    FBRequest() : parameters_(NSDictionary::dictionary()) {}

private:
    std::shared_ptr<NSDictionary> parameters_;
    std::shared_ptr<FBSession> session_;
    std::optional<std::string> graphPath_;
    std::string HTTPMethod_ = "GET";
    std::shared_ptr<FBGraphObject> graphObject_;
    bool canCloseSessionOnError_ = true;
    bool skipClientToken_ = false;
    std::optional<std::string> versionPart_;
    std::optional<std::string> restMethod_;

    std::weak_ptr<FBRequestDelegate> delegate_;
    std::string url_;
    std::shared_ptr<NSURLConnection> connection_;
    std::shared_ptr<NSData> responseText_;
    NSUInteger state_ = kFBRequestStateReady;
    bool sessionDidExpire_ = false;
    std::shared_ptr<NSError> error_;
};

