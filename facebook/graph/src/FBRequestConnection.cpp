/*
 * Builds Graph API calls from queued FBRequest objects, sends them as one HTTP exchange, and
 * routes the answer back through completeWithResponse. addRequest wraps each handler in
 * FBRequestMetadata together with its error-behavior layers. startWithCacheIdentity then checks
 * the state, may queue token-upkeep requests, and builds the URL request through urlRequest, which
 * uses either singleRequest or a multipart batch POST from requestWithBatch. It can answer from
 * the disk cache; otherwise it opens an FBURLConnection that holds this object until the reply.
 * urlStringForSingleRequest records every token it sends in sentTokens_, and cacheKeyURL reads
 * that list, so the URL request must be built before the cache key.
 */
#include "facebook/FBRequestConnection.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "UIKit/UIImage.h"
#include "facebook/FBDataDiskCache.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequestBody.h"
#include "facebook/FBRequestSessionAccess.h"
#include "facebook/FBSession.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// Marked noreturn so callers need no return value after a failed check; the reason text reaches
// whoever catches the exception.
[[noreturn]] void raiseInvalidOperation(const std::string& reason) {
    throw NSException(FBInvalidOperationException, reason);
}

// A video upload goes to its own host: a POST to "<id>/videos".
bool isVideoUpload(const FBRequest& request) {
    // The method is compared upper-cased, so "post" counts; without a graph path there is nothing
    // to match. Example: POST "123/Videos" lowercases to "123/videos", ends in "/videos" and
    // splits into two parts, so it is a video upload; "me/albums/videos" splits into three and is
    // not.
    if (NSString::uppercaseString(request.HTTPMethod()) != "POST" || !request.graphPath()) return false;
    const std::string path = NSString::lowercaseString(*request.graphPath());
    const std::string suffix = "/videos";
    // The length test comes first so the compare never starts before the beginning of a path
    // shorter than "/videos".
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           NSString::componentsSeparatedByString(path, "/").size() == 2;
}

// "me/ns:action" names an Open Graph action, whose "image" objects travel with all their properties.
bool isOpenGraphActionPath(const std::string& path) {
    // rfind with position 0 is a prefix test, so only paths that start with "me/" or "/me/"
    // qualify.
    if (path.rfind("me/", 0) != 0 && path.rfind("/me/", 0) != 0) return false;
    const size_t colon = path.find(':');
    // A colon at position 3 or earlier, as in "me/:x", is rejected, so there must be at least one
    // character after "me/" before the colon.
    if (colon == std::string::npos || colon < 4) return false;
    const size_t question = path.find('?');
    // The colon must sit in the path and not in a query: "me/feed?x=a:b" has its colon after '?',
    // so it is not an action.
    return question == std::string::npos || colon < question;
}

}  // namespace

// ---- Request metadata

std::shared_ptr<FBRequestMetadata> FBRequestMetadata::initWithRequest(const std::shared_ptr<FBRequest>& request,
                                                                      FBRequestHandler handler,
                                                                      const std::shared_ptr<NSDictionary>& batchParameters,
                                                                      NSUInteger behavior) {
    // Builds the queue entry for one request; the handler is wrapped only when the request exists
    // and may close its session on error, otherwise it is stored unchanged.
    auto metadata = std::make_shared<FBRequestMetadata>();
    metadata->request_ = request;
    // The unwrapped handler is kept beside the wrapped one, so the caller's own handler stays
    // reachable whatever layers are added.
    metadata->originalCompletionHandler_ = handler;
    // From the inside out, so a retry is decided first and a retried error reaches neither alert nor repair.
    if (request && request->canCloseSessionOnError()) {
        // Each flag adds one layer around the previous handler, so with all three set the retry
        // layer ends up outermost and sees the result first.
        if (behavior & FBRequestErrorBehaviorReconnect)
            handler = FBRequestHandlerFactory::handlerThatReconnects(std::move(handler), request);
        if (behavior & FBRequestErrorBehaviorAlert)
            handler = FBRequestHandlerFactory::handlerThatAlertsUser(std::move(handler), request);
        if (behavior & FBRequestErrorBehaviorRetry)
            handler = FBRequestHandlerFactory::handlerThatRetries(std::move(handler), request);
    }
    metadata->completionHandler_ = std::move(handler);
    // A mutable copy is stored so that later changes to the caller's dictionary do not alter the
    // batch entry; null stays null.
    metadata->batchParameters_ = batchParameters ? batchParameters->mutableCopy() : nullptr;
    metadata->behavior_ = behavior;
    return metadata;
}

void FBRequestMetadata::invokeCompletionHandlerForConnection(const std::shared_ptr<FBRequestConnection>& connection,
                                                             const Value& result,
                                                             const std::shared_ptr<NSError>& error) const {
    // An empty handler is skipped, so a request queued without a handler completes silently.
    if (completionHandler_) completionHandler_(connection, result, error);
}

std::string FBRequestMetadata::description() const {
    // Prints addresses rather than contents for this object and its handler; a null request shows
    // as "(null)".
    return NSString::stringWithFormat("<%@: %p, batchParameters: %@, completionHandler: %p, request: %@>",
                                      std::string("FBRequestMetadata"), static_cast<const void*>(this),
                                      Value(batchParameters_),
                                      static_cast<const void*>(completionHandler_ ? &completionHandler_ : nullptr),
                                      request_ ? request_->description() : std::string("(null)"));
}

// ---- Creating and queueing

FBRequestConnection::FBRequestConnection(double timeout)
    : timeout_(timeout), logger_(FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests)) {}

// With no open exchange there is nothing to tear down.
FBRequestConnection::~FBRequestConnection() {
    if (!connection_) return;
    // The delegate is cleared before cancelling, so the cancelled connection no longer reports
    // progress to an object being destroyed.
    connection_->setDelegate(nullptr);
    connection_->cancel();
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::initWithTimeout(double timeout) {
    return std::make_shared<FBRequestConnection>(timeout);
}

// Replaces the whole queue with entries whose handlers are already wrapped; no error behavior is
// applied again here.
std::shared_ptr<FBRequestConnection> FBRequestConnection::initWithMetadata(
    const std::vector<std::shared_ptr<FBRequestMetadata>>& metadata) {
    auto connection = init();
    connection->requests_ = metadata;
    return connection;
}

// Every addRequest overload funnels into the four-argument form; the shorter ones fill in no batch
// name and the connection's errorBehavior_.
void FBRequestConnection::addRequest(const std::shared_ptr<FBRequest>& request, FBRequestHandler handler) {
    addRequest(request, std::move(handler), std::optional<std::string>());
}

void FBRequestConnection::addRequest(const std::shared_ptr<FBRequest>& request, FBRequestHandler handler,
                                     const std::optional<std::string>& batchEntryName) {
    // A batch entry name becomes the batch parameter {"name": value}; without a name no batch
    // parameters are sent.
    addRequest(request, std::move(handler), batchEntryName ? NSDictionary::with({{"name", *batchEntryName}}) : nullptr,
               errorBehavior_);
}

void FBRequestConnection::addRequest(const std::shared_ptr<FBRequest>& request, FBRequestHandler handler,
                                     const std::shared_ptr<NSDictionary>& batchParameters) {
    addRequest(request, std::move(handler), batchParameters, errorBehavior_);
}

void FBRequestConnection::addRequest(const std::shared_ptr<FBRequest>& request, FBRequestHandler handler,
                                     const std::shared_ptr<NSDictionary>& batchParameters, NSUInteger behavior) {
    // Queue order is batch order: the first request added becomes the first entry of the batch
    // array.
    requests_.push_back(FBRequestMetadata::initWithRequest(request, std::move(handler), batchParameters, behavior));
}

// ---- Sending

void FBRequestConnection::startWithCacheIdentity(const std::optional<std::string>& cacheIdentity,
                                                 bool skipRoundtripIfCached) {
    // A second start would deliver every answer twice.
    if (state_ != FBRequestConnectionStateCreated && state_ != FBRequestConnectionStateUrlRequestSet)
        raiseInvalidOperation("FBRequestConnection: a connection can be started only once.");
    // A strong reference to this object, captured by the exchange's callback below so the
    // connection outlives the caller's handles until the reply.
    auto self = this->self<FBRequestConnection>();
    // Decided on the caller's own requests: upkeep added below must not take an older delegate's answer away.
    if (requests_.size() == 1 && requests_[0]->request() && requests_[0]->request()->delegate()) {
        deprecatedRequest_ = requests_[0]->request();
        deprecatedRequest_->setState(kFBRequestStateLoading);
    }
    // A REST-method request anywhere in the queue disables token upkeep for the whole connection.
    const bool hasRestRequest = std::any_of(requests_.begin(), requests_.end(), [](const auto& metadata) {
        return metadata->request() && metadata->request()->restMethod();
    });
    // Upkeep requests are added only when the body is built here, no cache identity is given, no
    // REST method is queued and some app ID is known from a session or the defaults.
    if (!internalUrlRequest_ && !cacheIdentity && !hasRestRequest && !getBatchAppID(requests_).empty())
        addPiggybackRequests();

    std::shared_ptr<NSMutableURLRequest> request;
    std::shared_ptr<NSURL> cacheKey;
    std::shared_ptr<NSData> cached;
    std::shared_ptr<NSError> refused;
    try {
        if (cacheIdentity) {
            request = urlRequest();
            cacheKey = cacheKeyURL(*cacheIdentity, request);
            if (skipRoundtripIfCached && cacheKey) cached = FBDataDiskCache::sharedCache()->dataForURL(cacheKey);
        }
        if (!request) request = urlRequest();
    } catch (const NSException& e) {
        // A body that cannot be carried safely is refused before anything is sent; the handlers hear why.
        if (e.name() != NSInvalidArgumentException) throw;
        refused = NSError::errorWithDomain(FacebookSDKDomain, FBErrorInvalid,
                                           NSDictionary::with({{NSLocalizedDescriptionKey, e.reason()},
                                                               {NSLocalizedFailureReasonErrorKey, e.reason()}}));
    }
    // The state becomes Started even for a refused or cached result, so a later start raises
    // instead of delivering the answers again.
    state_ = FBRequestConnectionStateStarted;
    requestStartTime_ = FBUtility::currentTimeInMilliseconds();

    if (refused) {
        // A refused body is delivered as an error with no response and no data; nothing is sent
        // over the network.
        completeWithResponse(nullptr, nullptr, refused);
        return;
    }
    if (cached) {
        // A cache hit skips the network, and the delegate is told the load comes from cache (true)
        // before the stored data is handed on as the reply.
        isResultFromCache_ = true;
        if (auto d = delegate()) d->requestConnectionWillBeginLoading(*this, true);
        completeWithResponse(nullptr, cached, nullptr);
        return;
    }
    // The legacy delegate hears about loading only when a real exchange follows, never for a
    // refused or cached result.
    if (deprecatedRequest_)
        if (auto legacy = deprecatedRequest_->delegate()) legacy->requestLoading(*deprecatedRequest_);

    // The exchange holds this connection until it ends, as the platform's connections hold their delegates.
    connection_ = newFBURLConnection(
        request, false,
        [self, cacheKey](const std::shared_ptr<FBURLConnection>&, const std::shared_ptr<NSError>& error,
                         const std::shared_ptr<NSURLResponse>& response, const std::shared_ptr<NSData>& data) {
            // Only an HTTP 200 reply with data is cached; with no cache identity cacheKey is null
            // and nothing is written.
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            if (cacheKey && http && http->statusCode() == 200 && data)
                FBDataDiskCache::sharedCache()->setData(data, cacheKey);
            // Every outcome, whether success, HTTP error or transport error, takes the same
            // completeWithResponse path.
            self->completeWithResponse(response, data, error);
        });
    // The delegate link delivers upload progress through facebookURLConnection; it is set only
    // when a connection was created.
    if (connection_) connection_->setDelegate(std::static_pointer_cast<FBURLConnectionDelegate>(self));
    if (auto d = delegate()) d->requestConnectionWillBeginLoading(*this, false);
}

// Only forwards its arguments; start always passes false here because the cache lookup has already
// been done through FBDataDiskCache.
std::shared_ptr<FBURLConnection> FBRequestConnection::newFBURLConnection(const std::shared_ptr<NSURLRequest>& request,
                                                                         bool skipRoundTripIfCached,
                                                                         FBURLConnection::FBURLConnectionHandler handler) {
    return FBURLConnection::initWithRequest(request, skipRoundTripIfCached, std::move(handler));
}

void FBRequestConnection::cancel() {
    // Keeps this object alive to the end of the call even if cancelling drops the last other
    // reference to it.
    auto keepAlive = this->self<FBRequestConnection>();
    state_ = FBRequestConnectionStateCancelled;
    // connection_ is cleared before cancel runs, so a second cancel or the destructor finds
    // nothing left to cancel.
    if (auto running = std::exchange(connection_, nullptr)) running->cancel();
}

void FBRequestConnection::overrideVersionPartWith(const std::string& version) {
    // Setting the same value again is a no-op; the value is used only when a batch URL is built.
    if (overrideVersionPart_ != version) overrideVersionPart_ = version;
}

std::shared_ptr<NSMutableURLRequest> FBRequestConnection::urlRequest() {
    // Without a preset request the body is rebuilt from the queue on each call, which also resets
    // sentTokens_.
    if (!internalUrlRequest_) return requestWithBatch(requests_, timeout_);
    // A preset request is sent as given except for the User-Agent header, and it is logged with no
    // body size or body details.
    internalUrlRequest_->setValue(userAgent(), "User-Agent");
    logRequest(internalUrlRequest_, 0, nullptr, nullptr);
    return internalUrlRequest_;
}

void FBRequestConnection::setUrlRequest(const std::shared_ptr<NSMutableURLRequest>& request) {
    // The UrlRequestSet state is still accepted by start; a preset request also turns off token
    // upkeep there.
    state_ = FBRequestConnectionStateUrlRequestSet;
    internalUrlRequest_ = request;
}

std::shared_ptr<NSURL> FBRequestConnection::cacheKeyURL(const std::string& identity,
                                                        const std::shared_ptr<NSURLRequest>& request) const {
    // Without a request or URL there is no key, and start then neither reads nor writes the cache.
    if (!request || !request->URL()) return nullptr;
    // The answer is found again by the same request; the token itself never reaches the index on disk.
    std::string text = request->URL()->absoluteString();
    for (const auto& token : sentTokens_)
        text = NSString::stringByReplacingOccurrencesOfString(
            text, "access_token=" + FBUtility::stringByURLEncodingString(token),
            "access_token=" + FBDataDiskCache::cacheKeyTokenText(token));
    return NSURL::URLWithString("FBRequestCache://" + identity + "/" + text);
}

// ---- Building the URL request

std::shared_ptr<NSMutableURLRequest> FBRequestConnection::requestWithBatch(
    const std::vector<std::shared_ptr<FBRequestMetadata>>& requests, double timeout) {
    // An empty queue is an error, checked before any state is touched.
    if (requests.empty())
        raiseInvalidOperation("FBRequestConnection: Must have at least one request or urlRequest not specified.");
    // Cleared on each build, so the cache key only masks the tokens of the request being sent now.
    sentTokens_.clear();
    // A lone request goes to its own URL with its own method instead of the batch endpoint.
    if (requests.size() == 1) return singleRequest(requests.front(), timeout);

    // The first app ID among the queued sessions, or the default; a batch cannot be sent without
    // one.
    const std::string appID = getBatchAppID(requests);
    if (appID.empty())
        raiseInvalidOperation("FBRequestConnection: At least one request in a batch must have an open FBSession, or "
                              "a default app ID must be specified.");
    auto body = FBRequestBody::init();
    // The two loggers collect the body text and the attachment list separately so logRequest can
    // print each under its own key.
    auto bodyLogger = FBLogger::initWithLoggingBehavior(logger_->loggingBehavior());
    auto attachmentLogger = FBLogger::initWithLoggingBehavior(logger_->loggingBehavior());
    body->appendWithKey("batch_app_id", appID, bodyLogger);

    auto attachments = NSDictionary::dictionary();
    auto batch = NSArray::array();
    for (const auto& metadata : requests) {
        const auto& request = metadata->request();
        // The entry starts from the caller's batch parameters such as "name", and relative_url and
        // method then overwrite any keys of the same name.
        auto entry = metadata->batchParameters() ? metadata->batchParameters()->mutableCopy() : NSDictionary::dictionary();
        std::shared_ptr<NSDictionary> sent;
        // In batch mode the URL is relative, either the graph path or "method/<name>", with the
        // parameters serialized into it.
        const std::string relativeURL = urlStringForSingleRequest(request, true, &sent);
        entry->setObject(relativeURL, "relative_url");
        entry->setObject(request->HTTPMethod(), "method");
        std::vector<std::string> names;
        // Attachment names are numbered across the whole batch: two images in the first entry
        // become file0 and file1, and one in the next entry becomes file2.
        for (const auto& [key, value] : *sent) {
            if (!isAttachment(value)) continue;
            names.push_back(NSString::stringWithFormat("file%lu", static_cast<unsigned long>(attachments->count())));
            attachments->setObject(value, names.back());
        }
        if (request->graphObject()) {
            std::string form;
            // Graph object fields are joined as a form body, for example {"message": "hi"} gives
            // "message=hi", each value URL-encoded and joined with "&".
            processGraphObject(request->graphObject(), relativeURL, [&form](const std::string& k, const std::string& v) {
                form += (form.empty() ? "" : "&") + k + "=" + FBUtility::stringByURLEncodingString(v);
            });
            entry->setObject(form, "body");
        }
        // Lists the entry's own attachment names, such as "file0,file1", so each entry is matched
        // with its binary parts.
        if (!names.empty()) entry->setObject(NSString::componentsJoinedByString(names, ","), "attached_files");
        batch->addObject(entry);
    }
    const auto batchJSON = FBUtility::simpleJSONEncode(batch);
    // Batch parameters are the caller's: one JSON cannot hold must not turn into an empty batch.
    if (!batchJSON)
        throw NSException(NSInvalidArgumentException, "FBRequestConnection: the batch entries cannot be written as JSON");
    body->appendWithKey("batch", *batchJSON, bodyLogger);
    // addFormData is false because string parameters already travel inside each relative_url; only
    // images and data become parts of the body.
    appendAttachments(attachments, *body, false, attachmentLogger);

    // The batch is posted to the graph root with no path, under the connection's override version
    // part when one is set.
    const std::string url = FBUtility::buildFacebookUrlWithPre(FBUtility::serviceConfiguration().graphURLPrefix,
                                                               std::nullopt, overrideVersionPart_);
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalCacheData,
                                                       timeout);
    request->setHTTPMethod("POST");
    request->setHTTPBody(body->data());
    request->setValue(userAgent(), "User-Agent");
    request->setValue(FBRequestBody::mimeContentType(), "Content-Type");
    // The size is in whole kilobytes by integer division: a 1500-byte body logs as 1 kB and
    // anything under 1024 bytes logs no size.
    logRequest(request, static_cast<unsigned long>(body->data()->length() / 1024), bodyLogger, attachmentLogger);
    return request;
}

std::shared_ptr<NSMutableURLRequest> FBRequestConnection::singleRequest(const std::shared_ptr<FBRequestMetadata>& metadata,
                                                                        double timeout) {
    const auto& fbRequest = metadata->request();
    auto body = FBRequestBody::init();
    auto bodyLogger = FBLogger::initWithLoggingBehavior(logger_->loggingBehavior());
    auto attachmentLogger = FBLogger::initWithLoggingBehavior(logger_->loggingBehavior());

    std::shared_ptr<NSDictionary> sent;
    const auto url = NSURL::URLWithString(urlStringForSingleRequest(fbRequest, false, &sent));
    auto request = NSMutableURLRequest::requestWithURL(url, NSURLRequestReloadIgnoringLocalCacheData, timeout);
    // The method is upper-cased once and used both for the request and for the POST test below.
    const std::string method = NSString::uppercaseString(fbRequest->HTTPMethod());
    request->setHTTPMethod(method);
    // For POST, string parameters are also written into the multipart body as form fields; other
    // methods only receive the binary parts.
    appendAttachments(sent, *body, method == "POST", attachmentLogger);
    // The URL's path decides whether image objects are sent by value; without a URL the path is
    // empty and never matches an action.
    if (fbRequest->graphObject())
        processGraphObject(fbRequest->graphObject(), url ? url->path() : std::string(),
                           [&](const std::string& key, const std::string& value) {
                               body->appendWithKey(key, value, bodyLogger);
                           });
    request->setHTTPBody(body->data());
    request->setValue(userAgent(), "User-Agent");
    request->setValue(FBRequestBody::mimeContentType(), "Content-Type");
    logRequest(request, static_cast<unsigned long>(body->data()->length() / 1024), bodyLogger, attachmentLogger);
    return request;
}

std::string FBRequestConnection::urlStringForSingleRequest(const std::shared_ptr<FBRequest>& request, bool forBatch,
                                                           std::shared_ptr<NSDictionary>* sentParameters) {
    // The caller's request keeps its own parameters: what is added for sending goes to a copy.
    auto parameters = request->parameters()->mutableCopy();
    // format and sdk are always set and overwrite any caller values under those keys.
    parameters->setObject("json", "format");
    parameters->setObject("ios", "sdk");
    if (FBSettings::restrictedTreatment() == FBRestrictedTreatmentYES)
        parameters->setObject(std::to_string(static_cast<int64_t>(FBRestrictedTreatmentYES)), "restricted_treatment");
    // A token, when found, goes into the parameters, is masked in logs and is recorded for
    // cacheKeyURL.
    if (const auto token = accessTokenWithRequest(request)) {
        parameters->setObject(*token, "access_token");
        registerTokenToOmitFromLog(*token);
        sentTokens_.push_back(*token);
    }

    std::string base;
    const auto& configuration = FBUtility::serviceConfiguration();
    if (request->restMethod()) {
        // REST calls use "method/<name>" inside a batch, and on their own the API prefix plus
        // "/method/" and the request's version part.
        base = forBatch ? "method/" + *request->restMethod()
                        : FBUtility::buildFacebookUrlWithPre(configuration.apiURLPrefix, std::string("/method/"),
                                                             request->versionPart()) +
                              *request->restMethod();
    } else if (forBatch) {
        // Inside a batch only the bare graph path is used; a missing path gives an empty string.
        base = request->graphPath().value_or("");
    } else {
        // Single graph calls use the video host for POSTs to "<id>/videos" and the normal graph
        // host otherwise.
        const std::string& prefix = isVideoUpload(*request) ? configuration.graphVideoURLPrefix : configuration.graphURLPrefix;
        base = FBUtility::buildFacebookUrlWithPre(prefix, std::string("/"), request->versionPart()) +
               request->graphPath().value_or("");
    }
    // Callers get the complete parameter set, token included, which they scan for attachments.
    if (sentParameters) *sentParameters = parameters;
    return FBRequest::serializeURL(base, parameters, request->HTTPMethod());
}

std::optional<std::string> FBRequestConnection::accessTokenWithRequest(const std::shared_ptr<FBRequest>& request) {
    auto sessions = FBRequestSessionAccess::shared();
    // The first source wins: the session's token, then a string "access_token" parameter, then an
    // app token.
    if (auto token = sessions->accessToken(request->session())) return token;
    const Value parameter = request->parameters()->objectForKey("access_token");
    if (parameter.string()) return *parameter.string();
    // Requests that skip client tokens get no token at all when neither the session nor the
    // parameters provide one.
    if (request->skipClientToken()) return std::nullopt;
    const std::string appID = getBatchAppID(requests_);
    const std::string clientToken = FBSettings::clientToken();
    if (appID.empty() || clientToken.empty()) return std::nullopt;
    // The app token is "appID|clientToken", for example "123|abc"; the app ID comes from the whole
    // queue, not only this request.
    return appID + "|" + clientToken;
}

// Queue order decides: the first request whose session reports a non-empty app ID wins, and the
// default app ID is used otherwise, which may be empty.
std::string FBRequestConnection::getBatchAppID(const std::vector<std::shared_ptr<FBRequestMetadata>>& requests) {
    auto sessions = FBRequestSessionAccess::shared();
    for (const auto& metadata : requests) {
        if (!metadata->request() || !metadata->request()->session()) continue;
        std::string appID = sessions->appID(metadata->request()->session());
        if (!appID.empty()) return appID;
    }
    return FBSettings::defaultAppID();
}

std::shared_ptr<FBRequestMetadata> FBRequestConnection::getRequestMetadata(const std::shared_ptr<FBRequest>& request) const {
    // Matches by pointer identity and returns the first entry holding this exact request, or null
    // when none does.
    for (const auto& metadata : requests_)
        if (metadata->request() == request) return metadata;
    return nullptr;
}

// Only images and raw data count as attachments; strings and numbers stay in the URL or form
// fields.
bool FBRequestConnection::isAttachment(const Value& value) { return value.objectAs<UIImage>() || value.data(); }

void FBRequestConnection::appendAttachments(const std::shared_ptr<NSDictionary>& attachments, FBRequestBody& body,
                                            bool addFormData, const std::shared_ptr<FBLogger>& logger) {
    // A null dictionary appends nothing.
    if (!attachments) return;
    // Two passes put the string form fields before all file parts; values that are neither
    // strings, images nor data are skipped in both.
    if (addFormData)
        for (const auto& [key, value] : *attachments)
            if (const auto* text = value.string()) body.appendWithKey(key, *text, logger);
    for (const auto& [key, value] : *attachments) {
        if (auto image = value.objectAs<UIImage>())
            body.appendWithKey(key, image, logger);
        else if (auto data = value.data())
            body.appendWithKey(key, data, logger);
    }
}

void FBRequestConnection::registerTokenToOmitFromLog(const std::string& token) {
    // When access-token logging is turned on the token is left visible in the logs.
    if (FBSettings::loggingBehavior().count(FBLoggingBehaviorAccessTokens)) return;
    FBLogger::registerStringToReplace(token, std::string("ACCESS_TOKEN_REMOVED"));
    // Logged URLs carry it escaped: "appid|clienttoken" shows as "appid%7Cclienttoken".
    const std::string escaped = FBUtility::stringByURLEncodingString(token);
    // Registering the escaped form as well covers logged URLs; it is skipped when escaping leaves
    // the token unchanged.
    if (escaped != token) FBLogger::registerStringToReplace(escaped, std::string("ACCESS_TOKEN_REMOVED"));
}

void FBRequestConnection::logRequest(const std::shared_ptr<NSURLRequest>& request, unsigned long bodyLength,
                                     const std::shared_ptr<FBLogger>& bodyLogger,
                                     const std::shared_ptr<FBLogger>& attachmentLogger) {
    // Nothing is formatted while the logger is inactive.
    if (!logger_->isActive() || !request) return;
    logger_->appendFormat("Request <#%lu>:\n", static_cast<unsigned long>(logger_->loggerSerialNumber()));
    logger_->appendKey("URL", request->URL() ? request->URL()->absoluteString() : std::string());
    logger_->appendKey("Method", request->HTTPMethod());
    logger_->appendKey("UserAgent", request->valueForHTTPHeaderField("User-Agent").value_or(""));
    logger_->appendKey("MIME", request->valueForHTTPHeaderField("Content-Type").value_or(""));
    if (bodyLength != 0) logger_->appendKey("Body Size", NSString::stringWithFormat("%lu kB", bodyLength));
    if (bodyLogger) logger_->appendKey("Body (w/o attachments)", bodyLogger->contents());
    if (attachmentLogger) logger_->appendKey("Attachments", attachmentLogger->contents());
    logger_->appendString("\n");
    logger_->emitToNSLog();
}

void FBRequestConnection::processGraphObject(
    const std::shared_ptr<FBGraphObject>& object, const std::string& path,
    const std::function<void(const std::string& key, const std::string& value)>& action) {
    if (!object) return;
    // Only the top-level "image" key of an Open Graph action is sent by value; every other key
    // uses the reference rules.
    const bool isOpenGraphAction = isOpenGraphActionPath(path);
    for (const std::string& key : object->keyEnumerator())
        processGraphObjectPropertyKey(key, object->objectForKey(key), action, isOpenGraphAction && key == "image");
}

void FBRequestConnection::processGraphObjectPropertyKey(
    const std::string& key, const Value& value, const std::function<void(const std::string&, const std::string&)>& action,
    bool passByValue) {
    // A dictionary value is sent as whole JSON when provisioned for post, flattened when passed by
    // value, and otherwise reduced to its "id", then its "url", and is dropped when it has
    // neither.
    if (auto dictionary = value.dictionary()) {
        auto object = FBGraphObject::graphObjectWrappingDictionary(dictionary);
        if (object->provisionedForPost()) {
            // If the dictionary cannot be written as JSON, nothing is sent for that key.
            if (auto json = FBUtility::simpleJSONEncode(Value(dictionary))) action(key, *json);
        } else if (passByValue) {
            // Flattening goes one level deep: {"url": "u", "user_generated": true} under "image"
            // gives image[url] and image[user_generated], with nested objects reduced to id or
            // url.
            for (const std::string& property : object->keyEnumerator())
                processGraphObjectPropertyKey(key + "[" + property + "]", object->objectForKey(property), action, false);
        } else if (const Value id = object->objectForKey("id")) {
            action(key, id.stringValue());
        } else if (const Value url = object->objectForKey("url")) {
            action(key, url.stringValue());
        }
    } else if (value.isString() || value.isNumber()) {
        action(key, value.stringValue());
    } else if (auto array = value.array()) {
        // Array items become key[0], key[1] and so on, keeping the by-value choice of their
        // parent.
        for (NSUInteger i = 0; i < array->count(); ++i)
            processGraphObjectPropertyKey(NSString::stringWithFormat("%@[%lu]", key, static_cast<unsigned long>(i)),
                                          array->objectAtIndex(i), action, passByValue);
    } else {
        // Values of any other type are left out of the request and only logged as a developer
        // error.
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                     "FBRequestConnection: cannot serialize %@ for graph request", value);
    }
}

// ---- Token upkeep

void FBRequestConnection::addPiggybackRequests() {
    // Passed to the helpers so their requests join this same connection's queue.
    auto self = this->self<FBRequestConnection>();
    std::vector<std::shared_ptr<FBSession>> sessions;
    // Sessions are de-duplicated by address and visited in first-seen order.
    std::set<const FBSession*> seen;
    for (const auto& metadata : requests_) {
        const auto& session = metadata->request() ? metadata->request()->session() : nullptr;
        if (session && seen.insert(session.get()).second) sessions.push_back(session);
    }
    auto access = FBRequestSessionAccess::shared();
    for (const auto& session : sessions) {
        // The queue is capped at 50 entries. With 49 queued, an extend request makes 50, the
        // permissions check is then skipped, and the next session stops the loop.
        if (requests_.size() > 49) return;
        if (access->shouldExtendAccessToken(session)) addRequestToExtendTokenForSession(session, self);
        if (requests_.size() >= 50 || !access->shouldRefreshPermissions(session)) continue;
        // No second permissions request is added for a session that already has one queued,
        // whether the caller queued it or this loop did.
        const bool queued = std::any_of(requests_.begin(), requests_.end(), [&](const auto& metadata) {
            return isPermissionsRequest(metadata->request()) && metadata->request()->session() == session;
        });
        if (!queued) addRequestToRefreshPermissionsSession(session, self);
    }
}

void FBRequestConnection::addRequestToExtendTokenForSession(const std::shared_ptr<FBSession>& session,
                                                            const std::shared_ptr<FBRequestConnection>& connection) {
    // The extend request carries grant_type fb_extend_sso_token to "oauth/access_token".
    auto request = FBRequest::initWithSession(session, "oauth/access_token",
                                              NSDictionary::with({{"grant_type", "fb_extend_sso_token"}}), std::nullopt);
    // Pinned to this version part whatever the connection's override is.
    request->overrideVersionPartWith("v2.0");
    connection->addRequest(request, [session](const std::shared_ptr<FBRequestConnection>&, const Value& result,
                                              const std::shared_ptr<NSError>&) {
        auto access = FBRequestSessionAccess::shared();
        // The reply is ignored if the session was closed while the request was in flight.
        if (!access->isOpen(session)) return;
        const Value token = result["access_token"];
        const Value expiresAt = result["expires_at"];
        // Needs a non-null expires_at, and a token, if present and not null, must be a string; the
        // error argument is unused, so a failed call fails these checks.
        if (!expiresAt || expiresAt.isNull() || (token && !token.isNull() && !token.isString())) return;
        const double seconds = expiresAt.doubleValue();
        // A zero expiry means no usable date and is ignored.
        if (seconds == 0) return;
        // Without a new token string the current token is kept and only its expiry moves to the
        // returned time.
        const std::string fresh = token.isString() ? *token.string() : access->accessToken(session).value_or("");
        // The new token is a secret from the moment it arrives.
        if (token.isString()) registerTokenToOmitFromLog(fresh);
        access->refreshAccessToken(session, fresh, NSDate::dateWithTimeIntervalSince1970(seconds));
    });
}

void FBRequestConnection::addRequestToRefreshPermissionsSession(const std::shared_ptr<FBSession>& session,
                                                                const std::shared_ptr<FBRequestConnection>& connection) {
    auto request = FBRequest::initWithSession(session, "me/permissions");
    // Marked non-closing, so initWithRequest adds no retry, alert or reconnect layers for it.
    request->setCanCloseSessionOnError(false);
    connection->addRequest(request, [session](const std::shared_ptr<FBRequestConnection>&, const Value& result,
                                              const std::shared_ptr<NSError>& error) {
        // Errors are ignored; the session keeps its current permissions.
        if (!error) FBRequestSessionAccess::shared()->handleRefreshPermissions(session, result);
    });
}

bool FBRequestConnection::isPermissionsRequest(const std::shared_ptr<FBRequest>& request) {
    // Exact text match: "/me/permissions" or a path carrying a query does not count.
    return request && request->graphPath() == std::optional<std::string>("me/permissions");
}

bool FBRequestConnection::facebookURLConnection(FBURLConnection&, int64_t bytesWritten, int64_t totalBytesWritten,
                                                int64_t totalBytesExpectedToWrite) {
    // Upload progress is forwarded to the delegate if one exists; the return value is true either
    // way.
    if (auto d = delegate()) d->requestConnection(*this, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
    return true;
}

std::string FBRequestConnection::description() const {
    std::vector<std::string> lines;
    for (const auto& metadata : requests_)
        lines.push_back(metadata->request() ? metadata->request()->description() : std::string("(null)"));
    // Lists each queued request's description, upkeep requests included, with "(null)" for an
    // empty entry.
    return NSString::stringWithFormat("<%@: %p, %lu request(s): (\n", std::string("FBRequestConnection"),
                                      static_cast<const void*>(this), static_cast<unsigned long>(requests_.size())) +
           NSString::componentsJoinedByString(lines, ",\n") + "\n)>";
}

// ---- Class operations

const std::string& FBRequestConnection::userAgent() {
    // Built once on first use as "FBiOSSDK.<sdkVersion>", with thread-safe initialization of the
    // local static, and shared by every request.
    static const std::string agent = NSString::stringWithFormat("%@.%@", std::string("FBiOSSDK"), FBSettings::sdkVersion());
    return agent;
}

namespace {

std::shared_ptr<FBRequestConnection> startRequest(const std::shared_ptr<FBRequest>& request, FBRequestHandler handler) {
    // A null request gives a null connection and the handler is never called.
    if (!request) return nullptr;
    return request->startWithCompletionHandler(std::move(handler));
}

}  // namespace

// Each start method below builds one request and starts it on a connection of its own through
// startRequest.
std::shared_ptr<FBRequestConnection> FBRequestConnection::startForMeWithCompletionHandler(FBRequestHandler handler) {
    return startRequest(FBRequest::requestForMe(), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForMyFriendsWithCompletionHandler(FBRequestHandler handler) {
    return startRequest(FBRequest::requestForMyFriends(), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForUploadPhoto(const std::shared_ptr<UIImage>& photo,
                                                                              FBRequestHandler handler) {
    return startRequest(FBRequest::requestForUploadPhoto(photo), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForPostStatusUpdate(const std::string& message,
                                                                                   FBRequestHandler handler) {
    return startRequest(FBRequest::requestForPostStatusUpdate(message), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForPostStatusUpdate(const std::string& message,
                                                                                   const Value& place,
                                                                                   const std::vector<Value>& tags,
                                                                                   FBRequestHandler handler) {
    return startRequest(FBRequest::requestForPostStatusUpdate(message, place, tags), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForPlacesSearchAtCoordinate(
    CLLocationCoordinate2D coordinate, NSInteger radiusInMeters, NSInteger resultsLimit, const std::string& searchText,
    FBRequestHandler handler) {
    return startRequest(
        FBRequest::requestForPlacesSearchAtCoordinate(coordinate, radiusInMeters, resultsLimit, searchText),
        std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForCustomAudienceThirdPartyID(
    const std::shared_ptr<FBSession>& session, FBRequestHandler handler) {
    return startRequest(FBRequest::requestForCustomAudienceThirdPartyID(session), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startWithGraphPath(const std::string& graphPath,
                                                                             FBRequestHandler handler) {
    // Sends the graph path with no parameters and no method, leaving those defaults to
    // requestWithGraphPath.
    return startWithGraphPath(graphPath, nullptr, std::nullopt, std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startWithGraphPath(
    const std::string& graphPath, const std::shared_ptr<NSDictionary>& parameters,
    const std::optional<std::string>& HTTPMethod, FBRequestHandler handler) {
    // A null parameters dictionary and an empty method are passed through as given.
    return startRequest(FBRequest::requestWithGraphPath(graphPath, parameters, HTTPMethod), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForDeleteObject(const Value& object,
                                                                               FBRequestHandler handler) {
    return startRequest(FBRequest::requestForDeleteObject(object), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForPostWithGraphPath(
    const std::string& graphPath, const std::shared_ptr<FBGraphObject>& graphObject, FBRequestHandler handler) {
    return startRequest(FBRequest::requestForPostWithGraphPath(graphPath, graphObject), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForPostOpenGraphObject(
    const std::shared_ptr<FBGraphObject>& object, FBRequestHandler handler) {
    return startRequest(FBRequest::requestForPostOpenGraphObject(object), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForPostOpenGraphObjectWithType(
    const Value& type, const Value& title, const Value& image, const Value& url, const Value& description,
    const std::shared_ptr<NSDictionary>& objectProperties, FBRequestHandler handler) {
    return startRequest(
        FBRequest::requestForPostOpenGraphObjectWithType(type, title, image, url, description, objectProperties),
        std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForUpdateOpenGraphObject(
    const std::shared_ptr<FBGraphObject>& object, FBRequestHandler handler) {
    return startRequest(FBRequest::requestForUpdateOpenGraphObject(object), std::move(handler));
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startForUpdateOpenGraphObjectWithId(
    const Value& objectId, const Value& title, const Value& image, const Value& url, const Value& description,
    const std::shared_ptr<NSDictionary>& objectProperties, FBRequestHandler handler) {
    return startRequest(
        FBRequest::requestForUpdateOpenGraphObjectWithId(objectId, title, image, url, description, objectProperties),
        std::move(handler));
}

// Uploads the image as a staging resource through the same single-request path as the other start
// methods.
std::shared_ptr<FBRequestConnection> FBRequestConnection::startForUploadStagingResourceWithImage(
    const std::shared_ptr<UIImage>& photo, FBRequestHandler handler) {
    return startRequest(FBRequest::requestForUploadStagingResourceWithImage(photo), std::move(handler));
}
