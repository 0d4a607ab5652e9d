// Sends one or more Graph requests in one HTTP exchange and hands each request's answer to the handler
// queued with it. One request is sent as a plain Graph call; the answer is parsed into one item per
// request, turned into a result or an error each, and delivered in queue order on the main queue.
//
//   auto connection = FBRequestConnection::init();
//   connection->addRequest(FBRequest::requestForMe(), [](auto connection, const Value& me, auto error) { ... });
//   connection->start();            // a second start raises the invalid-operation exception
//   connection->cancel();           // every handler gets com.facebook.sdk code 1
//
// Threads: a connection is started, and its exchange completed and parsed, on one thread whose run loop
// is pumped (the main thread in practice); handlers, session steps and the retry manager run on the main
// queue. Access tokens travel in the query, as the service expects, and never reach a log or the answer
// cache in the clear: logs show "ACCESS_TOKEN_REMOVED" and cache keys carry a SHA-256 of the token.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSHTTPURLResponse.h"
#include "Foundation/NSMutableURLRequest.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"
#include "facebook/FBRequest.h"
#include "facebook/FBURLConnection.h"

class FBGraphObject;
class FBLogger;
class FBRequestBody;
class FBRequestConnection;
class FBSession;
class FBTask;
class UIImage;

enum FBRequestConnectionState : NSUInteger {
    FBRequestConnectionStateCreated = 0,
    FBRequestConnectionStateUrlRequestSet = 1,
    FBRequestConnectionStateStarted = 2,
    FBRequestConnectionStateCompleted = 3,
    FBRequestConnectionStateCancelled = 4,
};

// Errors the client may deal with itself before (or instead of) calling a request's handler.
enum FBRequestErrorBehavior : NSUInteger {
    FBRequestErrorBehaviorNone = 0,
    FBRequestErrorBehaviorRetry = 1,
    FBRequestErrorBehaviorAlert = 2,
    FBRequestErrorBehaviorReconnect = 4,
};

inline constexpr const char* FBNonJSONResponseProperty = "FACEBOOK_NON_JSON_RESULT";

// What a connection tells its delegate; every operation is optional (the default answers "not implemented").
class FBRequestConnectionDelegate {
public:
    virtual ~FBRequestConnectionDelegate() = default;
    virtual bool requestConnectionWillBeginLoading(FBRequestConnection&, bool /*fromCache*/) { return false; }
    virtual bool requestConnectionDidFinishLoading(FBRequestConnection&, bool /*fromCache*/) { return false; }
    // requestConnection:didFailWithError:
    virtual bool requestConnection(FBRequestConnection&, const std::shared_ptr<NSError>& /*error*/) { return false; }
    // requestConnection:willRetryWithRequestConnection:
    virtual bool requestConnection(FBRequestConnection&, const std::shared_ptr<FBRequestConnection>& /*retry*/) {
        return false;
    }
    // requestConnection:didSendBodyData:totalBytesWritten:totalBytesExpectedToWrite:
    virtual bool requestConnection(FBRequestConnection&, int64_t /*bytesWritten*/, int64_t /*totalBytesWritten*/,
                                   int64_t /*totalBytesExpectedToWrite*/) {
        return false;
    }
};

// The record of one queued request.
class FBRequestMetadata : public NSObject {
public:
    static std::shared_ptr<FBRequestMetadata> initWithRequest(const std::shared_ptr<FBRequest>& request,
                                                              FBRequestHandler handler,
                                                              const std::shared_ptr<NSDictionary>& batchParameters,
                                                              NSUInteger behavior);
    // Calls completionHandler when there is one.
    void invokeCompletionHandlerForConnection(const std::shared_ptr<FBRequestConnection>& connection,
                                              const Value& result, const std::shared_ptr<NSError>& error) const;

    const std::shared_ptr<FBRequest>& request() const { return request_; }
    const FBRequestHandler& completionHandler() const { return completionHandler_; }
    void setCompletionHandler(FBRequestHandler handler) { completionHandler_ = std::move(handler); }
    const FBRequestHandler& originalCompletionHandler() const { return originalCompletionHandler_; }
    const std::shared_ptr<NSDictionary>& batchParameters() const { return batchParameters_; }
    NSUInteger behavior() const { return behavior_; }
    int32_t retryCount() const { return retryCount_; }
    void setRetryCount(int32_t count) { retryCount_ = count; }
    const Value& originalResult() const { return originalResult_; }
    void setOriginalResult(Value result) { originalResult_ = std::move(result); }
    const std::shared_ptr<NSError>& originalError() const { return originalError_; }
    void setOriginalError(std::shared_ptr<NSError> error) { originalError_ = std::move(error); }

    std::string description() const override;

private:
    std::shared_ptr<FBRequest> request_;
    FBRequestHandler completionHandler_;
    FBRequestHandler originalCompletionHandler_;
    std::shared_ptr<NSDictionary> batchParameters_;
    NSUInteger behavior_ = 0;
    int32_t retryCount_ = 0;
    Value originalResult_;
    std::shared_ptr<NSError> originalError_;
};

// The error-behaviour wrappers around a request's handler. They only record decisions in the connection's
// retry manager (retry once, alert the user, repair the session) and report each error as an app event;
// the manager carries the decisions out once every handler of the delivery has run.
class FBRequestHandlerFactory {
public:
    FBRequestHandlerFactory() = delete;
    static FBRequestHandler handlerThatRetries(FBRequestHandler handler, const std::shared_ptr<FBRequest>& request);
    static FBRequestHandler handlerThatAlertsUser(FBRequestHandler handler, const std::shared_ptr<FBRequest>& request);
    // Also stops the connection itself from closing the request's session: this wrapper decides instead.
    static FBRequestHandler handlerThatReconnects(FBRequestHandler handler, const std::shared_ptr<FBRequest>& request);
};

class FBRequestConnectionRetryManagerAlertViewHelper;

// Carries out, after every handler of a delivery has run, what the error behaviours decided: an alert
// first, then a retry on a new connection, a repair of the session, or the first answers handed back;
// then tells the connection how the delivery ended.
class FBRequestConnectionRetryManager : public NSObject {
public:
    // Nothing sets Abort at present; it is kept so that every state the manager knows is carried out.
    enum State : NSUInteger { Retry = 0, Abort = 1, Repair = 2 };

    static std::shared_ptr<FBRequestConnectionRetryManager> initWithFBRequestConnection(
        const std::shared_ptr<FBRequestConnection>& connection);

    void addRequestMetadata(const std::shared_ptr<FBRequestMetadata>& metadata) { requestMetadatas_.push_back(metadata); }
    void performRetries();
    void repairSuccess();
    void repairFailed();

    State state() const { return state_; }
    void setState(State state) { state_ = state; }
    const std::shared_ptr<FBSession>& sessionToReconnect() const { return sessionToReconnect_; }
    void setSessionToReconnect(std::shared_ptr<FBSession> session) { sessionToReconnect_ = std::move(session); }
    const std::string& alertMessage() const { return alertMessage_; }
    void setAlertMessage(std::string message) { alertMessage_ = std::move(message); }
    const std::vector<std::shared_ptr<FBRequestMetadata>>& requestMetadatas() const { return requestMetadatas_; }
    std::shared_ptr<FBRequestConnection> requestConnection() const { return requestConnection_.lock(); }

private:
    std::weak_ptr<FBRequestConnection> requestConnection_;
    State state_ = Retry;
    std::shared_ptr<FBSession> sessionToReconnect_;
    std::string alertMessage_;
    std::vector<std::shared_ptr<FBRequestMetadata>> requestMetadatas_;
    std::shared_ptr<FBRequestConnectionRetryManagerAlertViewHelper> alertViewHelper_;
};

class FBRequestConnection : public NSObject, public FBURLConnectionDelegate {
public:
    static constexpr double kDefaultTimeout = 180.0;

    // ---- Creating
    static std::shared_ptr<FBRequestConnection> init() { return initWithTimeout(kDefaultTimeout); }
    static std::shared_ptr<FBRequestConnection> initWithTimeout(double timeout);
    // Reissues requests together with their existing records.
    static std::shared_ptr<FBRequestConnection> initWithMetadata(
        const std::vector<std::shared_ptr<FBRequestMetadata>>& metadata);

    // ---- Queueing
    void addRequest(const std::shared_ptr<FBRequest>& request, FBRequestHandler handler);
    void addRequest(const std::shared_ptr<FBRequest>& request, FBRequestHandler handler,
                    const std::optional<std::string>& batchEntryName);
    void addRequest(const std::shared_ptr<FBRequest>& request, FBRequestHandler handler,
                    const std::shared_ptr<NSDictionary>& batchParameters);
    void addRequest(const std::shared_ptr<FBRequest>& request, FBRequestHandler handler,
                    const std::shared_ptr<NSDictionary>& batchParameters, NSUInteger behavior);

    // ---- Sending and stopping
    void start() { startWithCacheIdentity(std::nullopt, false); }
    // With an identity, a 200 answer is kept in the shared data cache under a key of that identity, and
    // with skipRoundtripIfCached a kept answer is delivered without the network. A connection starts once:
    // a second start raises "com.facebook.sdk:InvalidOperationException".
    void startWithCacheIdentity(const std::optional<std::string>& cacheIdentity, bool skipRoundtripIfCached);
    void cancel();
    void overrideVersionPartWith(const std::string& version);
    // The request this connection sends: a supplied one (User-Agent set), else built afresh from the queue.
    // Raises the invalid-operation exception for an empty queue, and NSInvalidArgumentException for a form
    // key or value the multipart body cannot carry.
    std::shared_ptr<NSMutableURLRequest> urlRequest();
    void setUrlRequest(const std::shared_ptr<NSMutableURLRequest>& request);

    // ---- Properties
    const std::vector<std::shared_ptr<FBRequestMetadata>>& requests() const { return requests_; }
    double timeout() const { return timeout_; }
    FBRequestConnectionState state() const { return state_; }
    NSUInteger errorBehavior() const { return errorBehavior_; }
    void setErrorBehavior(NSUInteger behavior) { errorBehavior_ = behavior; }
    std::shared_ptr<FBRequestConnectionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<FBRequestConnectionDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<FBURLConnection>& connection() const { return connection_; }
    const std::shared_ptr<NSHTTPURLResponse>& urlResponse() const { return urlResponse_; }
    const std::optional<std::string>& overrideVersionPart() const { return overrideVersionPart_; }
    bool isResultFromCache() const { return isResultFromCache_; }
    const std::shared_ptr<FBRequestConnectionRetryManager>& retryManager() const { return retryManager_; }
    const std::shared_ptr<NSError>& connectionError() const { return connectionError_; }
    const std::shared_ptr<FBLogger>& logger() const { return logger_; }
    uint64_t requestStartTime() const { return requestStartTime_; }
    const std::shared_ptr<FBRequest>& deprecatedRequest() const { return deprecatedRequest_; }

    // ---- Class operations
    // "FBiOSSDK.3.19".
    static const std::string& userAgent();
    static std::shared_ptr<FBRequestConnection> startForMeWithCompletionHandler(FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForMyFriendsWithCompletionHandler(FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForUploadPhoto(const std::shared_ptr<UIImage>& photo,
                                                                    FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForPostStatusUpdate(const std::string& message,
                                                                         FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForPostStatusUpdate(const std::string& message, const Value& place,
                                                                         const std::vector<Value>& tags,
                                                                         FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForPlacesSearchAtCoordinate(CLLocationCoordinate2D coordinate,
                                                                                 NSInteger radiusInMeters,
                                                                                 NSInteger resultsLimit,
                                                                                 const std::string& searchText,
                                                                                 FBRequestHandler handler);
    // Null, with the handler never called, when no request can be made (see FBAppEvents).
    static std::shared_ptr<FBRequestConnection> startForCustomAudienceThirdPartyID(const std::shared_ptr<FBSession>& session,
                                                                                   FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startWithGraphPath(const std::string& graphPath, FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startWithGraphPath(const std::string& graphPath,
                                                                   const std::shared_ptr<NSDictionary>& parameters,
                                                                   const std::optional<std::string>& HTTPMethod,
                                                                   FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForDeleteObject(const Value& object, FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForPostWithGraphPath(const std::string& graphPath,
                                                                          const std::shared_ptr<FBGraphObject>& graphObject,
                                                                          FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForPostOpenGraphObject(const std::shared_ptr<FBGraphObject>& object,
                                                                            FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForPostOpenGraphObjectWithType(
        const Value& type, const Value& title, const Value& image, const Value& url, const Value& description,
        const std::shared_ptr<NSDictionary>& objectProperties, FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForUpdateOpenGraphObject(const std::shared_ptr<FBGraphObject>& object,
                                                                              FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForUpdateOpenGraphObjectWithId(
        const Value& objectId, const Value& title, const Value& image, const Value& url, const Value& description,
        const std::shared_ptr<NSDictionary>& objectProperties, FBRequestHandler handler);
    static std::shared_ptr<FBRequestConnection> startForUploadStagingResourceWithImage(
        const std::shared_ptr<UIImage>& photo, FBRequestHandler handler);

    // ---- Building the request (used by the batch form and the delivery as well)
    std::shared_ptr<NSMutableURLRequest> requestWithBatch(const std::vector<std::shared_ptr<FBRequestMetadata>>& requests,
                                                          double timeout);
    // The URL text of one request. The format, sdk, restricted-treatment and token parameters are added to
    // a copy of the request's parameters, which *sentParameters receives when asked; the request keeps its own.
    std::string urlStringForSingleRequest(const std::shared_ptr<FBRequest>& request, bool forBatch,
                                          std::shared_ptr<NSDictionary>* sentParameters = nullptr);
    // Session token, else the request's "access_token", else (unless skipClientToken) "appid|clienttoken".
    std::optional<std::string> accessTokenWithRequest(const std::shared_ptr<FBRequest>& request);
    static std::string getBatchAppID(const std::vector<std::shared_ptr<FBRequestMetadata>>& requests);
    // The record of that very request object, or null.
    std::shared_ptr<FBRequestMetadata> getRequestMetadata(const std::shared_ptr<FBRequest>& request) const;
    static bool isAttachment(const Value& value);
    static void appendAttachments(const std::shared_ptr<NSDictionary>& attachments, FBRequestBody& body,
                                  bool addFormData, const std::shared_ptr<FBLogger>& logger);
    // Unless "include_access_tokens" is enabled, logs show "ACCESS_TOKEN_REMOVED" in the token's place.
    static void registerTokenToOmitFromLog(const std::string& token);
    void logRequest(const std::shared_ptr<NSURLRequest>& request, unsigned long bodyLength,
                    const std::shared_ptr<FBLogger>& bodyLogger, const std::shared_ptr<FBLogger>& attachmentLogger);
    // Form pairs of a graph object's properties (nested objects by id or url, arrays as key[i]).
    static void processGraphObject(const std::shared_ptr<FBGraphObject>& object, const std::string& path,
                                   const std::function<void(const std::string& key, const std::string& value)>& action);
    static void processGraphObjectPropertyKey(const std::string& key, const Value& value,
                                              const std::function<void(const std::string&, const std::string&)>& action,
                                              bool passByValue);

    // ---- Token upkeep riding along: for each session of the queue, a token extension and a permissions
    // refresh when the session asks for them, while the batch stays within 50 requests.
    void addPiggybackRequests();
    static void addRequestToExtendTokenForSession(const std::shared_ptr<FBSession>& session,
                                                  const std::shared_ptr<FBRequestConnection>& connection);
    static void addRequestToRefreshPermissionsSession(const std::shared_ptr<FBSession>& session,
                                                      const std::shared_ptr<FBRequestConnection>& connection);
    static bool isPermissionsRequest(const std::shared_ptr<FBRequest>& request);

    // ---- The answer
    // Completion of the exchange: parses, builds the errors, logs the response and delivers.
    void completeWithResponse(const std::shared_ptr<NSURLResponse>& response, const std::shared_ptr<NSData>& data,
                              const std::shared_ptr<NSError>& error);
    // One item {"code": status, "body": parsed} per request; null (with *error) when the answer does not fit.
    Value parseJSONResponse(const std::shared_ptr<NSData>& data, std::shared_ptr<NSError>* error, NSInteger statusCode);
    // JSON, else {"FACEBOOK_NON_JSON_RESULT": text}; nil when *error is already set.
    static Value parseJSONOrOtherwise(const std::string& utf8, std::shared_ptr<NSError>* error);
    std::shared_ptr<NSError> errorWithCode(NSInteger code, NSInteger statusCode, const Value& parsedJSONResponse,
                                           const std::shared_ptr<NSError>& innerError,
                                           const std::optional<std::string>& message) const;
    std::shared_ptr<NSError> checkConnectionError(const std::shared_ptr<NSError>& error, NSInteger statusCode,
                                                  const Value& parsedJSONResponse) const;
    std::shared_ptr<NSError> errorFromResult(const Value& item) const;
    std::shared_ptr<NSError> unpackIndividualJSONResponseError(const std::shared_ptr<NSError>& error) const;
    void completeWithResults(const Value& results, const std::shared_ptr<NSError>& error);
    void completeDeprecatedWithData(const std::shared_ptr<NSData>& data, const Value& results,
                                    const std::shared_ptr<NSError>& error);
    static bool shouldCloseRequestSession(const std::shared_ptr<FBRequest>& request);
    static void logDeveloperError(const std::shared_ptr<NSError>& error, const std::shared_ptr<FBRequest>& request);
    static bool isInsufficientPermissionError(const std::shared_ptr<NSError>& error, NSUInteger resultIndex);
    static bool isInvalidSessionError(const std::shared_ptr<NSError>& error, NSUInteger resultIndex);
    static bool isPasswordChangeError(const std::shared_ptr<NSError>& error, NSUInteger resultIndex);
    static bool isExpiredTokenError(const std::shared_ptr<NSError>& error, NSUInteger resultIndex);
    // Every "access_token" text found in an answer, at any depth, is kept out of the logs from now on.
    static void registerTokensInAnswer(const Value& answer);

    // ---- Retry-manager reports
    void retryManagerDidFinishWithNoRetries(FBRequestConnectionRetryManager& manager);
    void retryManagerDidFinishAbortingRetries(FBRequestConnectionRetryManager& manager);
    void retryManager(FBRequestConnectionRetryManager& manager, const std::shared_ptr<FBRequestConnection>& retry);

    // FBURLConnectionDelegate
    bool facebookURLConnection(FBURLConnection&, int64_t bytesWritten, int64_t totalBytesWritten,
                               int64_t totalBytesExpectedToWrite) override;

    std::string description() const override;

    explicit FBRequestConnection(double timeout);
    ~FBRequestConnection() override;

protected:
    // The one place the exchange is made: an FBURLConnection started on this thread.
    virtual std::shared_ptr<FBURLConnection> newFBURLConnection(const std::shared_ptr<NSURLRequest>& request,
                                                                bool skipRoundTripIfCached,
                                                                FBURLConnection::FBURLConnectionHandler handler);

private:
    std::shared_ptr<NSMutableURLRequest> singleRequest(const std::shared_ptr<FBRequestMetadata>& metadata,
                                                       double timeout);
    std::shared_ptr<NSURL> cacheKeyURL(const std::string& identity, const std::shared_ptr<NSURLRequest>& request) const;
    std::shared_ptr<NSDictionary> errorSessionEntry() const;
    void deliver(size_t index, const Value& results, const std::shared_ptr<NSError>& error,
                 std::vector<std::shared_ptr<FBTask>>& chains);

    std::vector<std::shared_ptr<FBRequestMetadata>> requests_;
    double timeout_;
    FBRequestConnectionState state_ = FBRequestConnectionStateCreated;
    NSUInteger errorBehavior_ = 0;
    std::weak_ptr<FBRequestConnectionDelegate> delegate_;
    std::shared_ptr<FBURLConnection> connection_;
    std::shared_ptr<NSHTTPURLResponse> urlResponse_;
    std::shared_ptr<NSMutableURLRequest> internalUrlRequest_;
    std::optional<std::string> overrideVersionPart_;
    std::shared_ptr<FBRequest> deprecatedRequest_;
    std::shared_ptr<FBLogger> logger_;
    uint64_t requestStartTime_ = 0;
    bool isResultFromCache_ = false;
    std::shared_ptr<FBRequestConnectionRetryManager> retryManager_;
    std::shared_ptr<NSError> connectionError_;
    // Tokens put into the last built request, so its cache key can carry their digests instead.
    std::vector<std::string> sentTokens_;
};
