// The answer of a request connection: one item per request, the client's errors, the response log and
// the delivery of each result on the main queue, with the session steps an error asks for.
#include <limits>

#include "Foundation/NSString.h"
#include "dispatch/dispatch.h"
#include "facebook/FBError.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBRequestSessionAccess.h"
#include "facebook/FBSession.h"
#include "facebook/FBSettings.h"
#include "facebook/FBSystemAccountStoreAdapter.h"
#include "facebook/FBTask.h"
#include "facebook/FBUtility.h"

namespace {

constexpr const char* kNonTextMimeTypeMessage =
    "Response is a non-text MIME type; endpoints that return images and other binary data should be fetched using "
    "NSURLRequest and NSURLConnection";

// The body as UTF-8 text; a byte that does not belong to a valid sequence becomes U+FFFD, so an answer
// that is not text still reaches its handler as text rather than as nothing.
std::string lossyUTF8(const std::shared_ptr<NSData>& data) {
    if (!data) return {};
    const uint8_t* p = data->bytes();
    const size_t n = data->length();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) valid = (p[i + k] & 0xC0) == 0x80;
        if (valid && length > 1) {
            uint32_t cp = c & (0xFF >> (length + 1));
            for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
            // Overlong forms, surrogates and values beyond U+10FFFF are not text either.
            static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= minimum[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p + i), length);
        i += length;
    }
    return out;
}

bool hasKey(const Value& item, const char* key) {
    auto dictionary = item.dictionary();
    return dictionary && dictionary->containsKey(key);
}

void collectTokens(const Value& value, size_t depth) {
    if (depth > kMaxValueNesting) return;
    if (auto dictionary = value.dictionary()) {
        for (const auto& [key, entry] : *dictionary) {
            if (key == "access_token" && entry.string() && !entry.string()->empty())
                FBRequestConnection::registerTokenToOmitFromLog(*entry.string());
            // A batch item carries its answer as JSON text, where a fresh token hides one level down.
            else if (key == "body" && entry.string() && entry.string()->find("access_token") != std::string::npos)
                collectTokens(Value::fromJSON(*entry.string()), depth + 1);
            collectTokens(entry, depth + 1);
        }
    } else if (auto array = value.array()) {
        for (const Value& entry : *array) collectTokens(entry, depth + 1);
    }
}

// A chain step that passes a cancellation on, so a cancelled chain stays cancelled to its end.
std::shared_ptr<FBTask> then(const std::shared_ptr<FBTask>& chain, std::function<Value(const std::shared_ptr<FBTask>&)> step) {
    return chain->dependentTaskWithBlock(
        [step = std::move(step)](const std::shared_ptr<FBTask>& previous) -> Value {
            if (previous->isCancelled()) return Value(FBTask::cancelledTask());
            return step(previous);
        },
        dispatch_get_main_queue());
}

bool finishedWithoutError(const std::shared_ptr<FBTask>& task) {
    return !task->error() && !task->exception() && !task->isCancelled();
}

}  // namespace

void FBRequestConnection::registerTokensInAnswer(const Value& answer) {
    if (FBSettings::loggingBehavior().empty()) return;  // nothing is written, so nothing to hide
    collectTokens(answer, 0);
}

// ---- Completing the exchange

void FBRequestConnection::completeWithResponse(const std::shared_ptr<NSURLResponse>& response,
                                               const std::shared_ptr<NSData>& data,
                                               const std::shared_ptr<NSError>& error) {
    // Holds a strong reference to the connection for the whole call, because the handlers and
    // delegate callbacks reached from here may drop the last other reference to it.
    auto keepAlive = this->self<FBRequestConnection>();
    connectionError_ = error;
    // A cancelled connection keeps its cancelled state; any other connection is marked completed
    // before its results are delivered.
    if (state_ != FBRequestConnectionStateCancelled) state_ = FBRequestConnectionStateCompleted;

    std::shared_ptr<NSError> failure = error;
    // Without an HTTP response, for example an answer served from the answer cache, the status is
    // taken as 200.
    NSInteger statusCode = 200;
    if (response) {
        urlResponse_ = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        if (urlResponse_) statusCode = urlResponse_->statusCode();
        // The check is a prefix test on the MIME type, so both "image/png" and "image/jpeg" fail
        // here unless a transport error is already set.
        if (!failure && response->MIMEType().rfind("image", 0) == 0)
            failure = errorWithCode(FBErrorNonTextMimeTypeReturned, 0, Value(), nullptr, std::string(kNonTextMimeTypeMessage));
    }

    Value results;
    // Parsing is skipped once a failure exists, so results stays empty and count below is 0.
    if (!failure) results = parseJSONResponse(data, &failure, statusCode);
    // An answer from the answer cache has no response and was a 200 when it was kept.
    if (!(!response && data)) failure = checkConnectionError(failure, statusCode, results);
    // Only a batch can differ here, because a single request is always wrapped into a one-item
    // array; for example 3 requests answered by a 2-element array become a protocol mismatch error
    // that carries the parsed results.
    const size_t count = results.array() ? results.array()->count() : 0;
    if (!failure && count != requests_.size()) {
        FBLogger::singleShotLogEntry(FBLoggingBehaviorFBRequests, "Expected %lu results, got %lu",
                                     static_cast<unsigned long>(requests_.size()), static_cast<unsigned long>(count));
        failure = errorWithCode(FBErrorProtocolMismatch, statusCode, results, nullptr, std::nullopt);
    }

    // Tokens must be registered before the log entry is written, so the log can leave them out of
    // the response body it records.
    registerTokensInAnswer(results);
    if (failure) {
        logger_->appendFormat("Response <#%lu> <Error>:\n%@\n%@\n", static_cast<unsigned long>(logger_->loggerSerialNumber()),
                              failure->localizedDescription(), Value(failure->userInfo()));
    } else {
        const uint64_t now = FBUtility::currentTimeInMilliseconds();
        logger_->appendFormat("Response <#%lu>\nDuration: %lu msec\nSize: %lu kB\nResponse Body:\n%@\n\n",
                              static_cast<unsigned long>(logger_->loggerSerialNumber()),
                              static_cast<unsigned long>(now >= requestStartTime_ ? now - requestStartTime_ : 0),
                              static_cast<unsigned long>((data ? data->length() : 0) / 1024), results);
    }
    logger_->emitToNSLog();

    // A connection made for a deprecated request reports to that request's delegate; any other
    // connection delivers to each request's completion handler.
    if (deprecatedRequest_)
        completeDeprecatedWithData(data, results, failure);
    else
        completeWithResults(results, failure);

    connection_.reset();
    urlResponse_ = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
}

Value FBRequestConnection::parseJSONResponse(const std::shared_ptr<NSData>& data, std::shared_ptr<NSError>* error,
                                             NSInteger statusCode) {
    // Seeding with the caller's error makes parseJSONOrOtherwise return an empty value at once
    // when a failure is already recorded.
    std::shared_ptr<NSError> parseError = error ? *error : nullptr;
    const Value parsed = parseJSONOrOtherwise(lossyUTF8(data), &parseError);
    if (parseError) {
        if (error) *error = parseError;
        return Value();
    }
    // A single request gets no batch envelope from the server, so the whole parsed body is wrapped
    // as {code: statusCode, body: parsed} inside a one-item array, which is the same shape a batch
    // item has.
    if (requests_.size() == 1)
        return Value(NSArray::with({Value(NSDictionary::with({{"code", statusCode}, {"body", parsed}}))}));

    // A batch answer must be a JSON array. Anything else is a protocol mismatch and yields an
    // empty value.
    auto items = parsed.array();
    if (!items) {
        if (error) *error = errorWithCode(FBErrorProtocolMismatch, statusCode, Value(), nullptr, std::nullopt);
        return Value();
    }
    auto results = NSArray::array();
    for (const Value& element : *items) {
        auto dictionary = element.dictionary();
        // Elements that are not dictionaries are kept as they are; deliver later turns each of
        // them into an error for its request.
        if (!dictionary) {
            results->addObject(element);
            continue;
        }
        auto item = NSDictionary::dictionary();
        for (const auto& [key, value] : *dictionary) {
            // Null entries are dropped, so an item holding "error": null does not count as an
            // error in errorFromResult, which only tests whether a key is present.
            if (value.isNull()) continue;
            // Each item's body arrives as JSON text and is decoded here. Text that is not JSON
            // becomes a wrapper dictionary instead of failing the batch.
            if (key == "body" && value.string()) {
                std::shared_ptr<NSError> bodyError;
                item->setObject(parseJSONOrOtherwise(*value.string(), &bodyError), key);
                if (bodyError && error) *error = bodyError;
            } else {
                item->setObject(value, key);
            }
        }
        results->addObject(item);
    }
    return Value(results);
}

Value FBRequestConnection::parseJSONOrOtherwise(const std::string& utf8, std::shared_ptr<NSError>* error) {
    // Once an error has been recorded, nothing is parsed and an empty value is returned.
    if (error && *error) return Value();
    std::shared_ptr<NSError> decodeError;
    Value parsed = FBUtility::simpleJSONDecode(utf8, &decodeError);
    // When decoding fails, the decode error is discarded and the text itself becomes the answer.
    if (parsed) return parsed;
    // The text itself becomes the answer; it is valid UTF-8 here, so the wrapper always encodes.
    return Value(NSDictionary::with({{FBNonJSONResponseProperty, utf8}}));
}

// Returns the session only when every request that has a session uses the same one. For example A,
// A and one with no session give A; A and B give null; no sessions at all also give null.
std::shared_ptr<NSDictionary> FBRequestConnection::errorSessionEntry() const {
    std::shared_ptr<FBSession> shared;
    for (const auto& metadata : requests_) {
        const auto& session = metadata->request() ? metadata->request()->session() : nullptr;
        if (!session) continue;
        if (shared && shared != session) return nullptr;
        shared = session;
    }
    return shared ? NSDictionary::with({{FBErrorSessionKey, Value(shared)}}) : nullptr;
}

std::shared_ptr<NSError> FBRequestConnection::errorWithCode(NSInteger code, NSInteger statusCode,
                                                            const Value& parsedJSONResponse,
                                                            const std::shared_ptr<NSError>& innerError,
                                                            const std::optional<std::string>& message) const {
    // The HTTP status code is always recorded in the error. The parsed response, inner error and
    // message are added only when they are present.
    auto info = NSDictionary::with({{FBErrorHTTPStatusCodeKey, statusCode}});
    if (parsedJSONResponse) info->setObject(parsedJSONResponse, FBErrorParsedJSONResponseKey);
    if (innerError) info->setObject(Value(innerError), FBErrorInnerErrorKey);
    // One message fills both the failure reason and the localized description.
    if (message) {
        info->setObject(*message, NSLocalizedFailureReasonErrorKey);
        info->setObject(*message, NSLocalizedDescriptionKey);
    }
    if (auto session = errorSessionEntry()) info->addEntriesFromDictionary(*session);
    return NSError::errorWithDomain(FacebookSDKDomain, code, info);
}

std::shared_ptr<NSError> FBRequestConnection::checkConnectionError(const std::shared_ptr<NSError>& error,
                                                                   NSInteger statusCode,
                                                                   const Value& parsedJSONResponse) const {
    // An error already in the SDK domain passes through unchanged, so an error built earlier is
    // never wrapped a second time.
    if (error && error->domain() == FacebookSDKDomain) return error;
    // For example, status 500 with no error, or a network error under status 200, both become an
    // HTTP error, and the original error is kept as the inner error.
    if (!error && statusCode >= 200 && statusCode <= 299) return nullptr;
    FBLogger::singleShotLogEntry(FBLoggingBehaviorFBRequests, "Error: HTTP status code: %lu",
                                 static_cast<unsigned long>(statusCode));
    return errorWithCode(FBErrorHTTPError, statusCode, parsedJSONResponse, error, std::nullopt);
}

std::shared_ptr<NSError> FBRequestConnection::errorFromResult(const Value& item) const {
    if (!item.dictionary()) return nullptr;
    // Any one of the four error keys makes an API error whose status is set to 200, whatever the
    // item's own code is.
    if (hasKey(item, "error") || hasKey(item, "error_code") || hasKey(item, "error_msg") || hasKey(item, "error_reason"))
        return errorWithCode(FBErrorRequestConnectionApi, 200, item, nullptr, std::nullopt);
    // Without error keys the item's code decides: 200 gives null and 400 gives an HTTP error
    // holding the item.
    if (hasKey(item, "code")) return checkConnectionError(nullptr, item["code"].integerValue(), item);
    return nullptr;
}

std::shared_ptr<NSError> FBRequestConnection::unpackIndividualJSONResponseError(const std::shared_ptr<NSError>& error) const {
    if (!error || !error->userInfo()) return error;
    // Only an error whose parsed response is an array is rebuilt; any other error is returned as
    // it is.
    auto items = (*error->userInfo())[FBErrorParsedJSONResponseKey].array();
    if (!items) return error;
    const auto& info = *error->userInfo();
    std::optional<std::string> message;
    const Value description = info[NSLocalizedDescriptionKey];
    const Value reason = info[NSLocalizedFailureReasonErrorKey];
    // The localized description wins over the failure reason when both are strings.
    if (description.string())
        message = *description.string();
    else if (reason.string())
        message = *reason.string();
    // The rebuilt error keeps the code, status and inner error. Its parsed response is narrowed to
    // the first array element, or left out when the array is empty.
    return errorWithCode(error->code(), info[FBErrorHTTPStatusCodeKey].integerValue(),
                         items->count() ? items->objectAtIndex(0) : Value(), info[FBErrorInnerErrorKey].objectAs<NSError>(),
                         message);
}

// ---- Delivering

void FBRequestConnection::completeWithResults(const Value& results, const std::shared_ptr<NSError>& error) {
    auto self = this->self<FBRequestConnection>();
    // A fresh retry manager is set before any handler runs, because the error-behaviour wrappers
    // read it through connection->retryManager() while they run.
    retryManager_ = FBRequestConnectionRetryManager::initWithFBRequestConnection(self);
    std::vector<std::shared_ptr<FBTask>> chains;
    for (size_t i = 0; i < requests_.size(); ++i) deliver(i, results, error, chains);
    // performRetries runs on the main queue only after every request's chain has finished, so all
    // handlers have added their decisions first.
    FBTask::taskDependentOnTasks(chains)->dependentTaskWithBlock(
        [self](const std::shared_ptr<FBTask>&) -> Value {
            if (self->retryManager_) self->retryManager_->performRetries();
            return Value();
        },
        dispatch_get_main_queue());
}

void FBRequestConnection::deliver(size_t index, const Value& results, const std::shared_ptr<NSError>& error,
                                  std::vector<std::shared_ptr<FBTask>>& chains) {
    auto self = this->self<FBRequestConnection>();
    const auto metadata = requests_[index];
    const Value item = results[index];
    Value result;
    std::shared_ptr<NSError> itemError = error;
    // A connection-level error goes unchanged to every request. Without one, each request is
    // judged by its own item.
    if (!error) {
        itemError = errorFromResult(item);
        // The result is set only for a dictionary item without an error, and it wraps the item's
        // body as a graph object.
        if (!itemError && item.dictionary()) result = FBGraphObject::graphObjectWrappingObject(item["body"]);
        // An item that is not a dictionary answers nothing: its handler must not take that for success.
        if (!itemError && !item.dictionary())
            itemError = errorWithCode(FBErrorProtocolMismatch, urlResponse_ ? urlResponse_->statusCode() : 200, item,
                                      nullptr,
                                      NSString::stringWithFormat("The answer holds no result for request %lu",
                                                                 static_cast<unsigned long>(index)));
    }
    // delivered is what the handler sees and what a session close records. itemError stays
    // unchanged for the code lookups below.
    const auto delivered = unpackIndividualJSONResponseError(itemError);
    // An error shared by the whole connection is looked up at this request's index. An error built
    // here from this one item is looked up at index 0.
    const NSUInteger k = itemError == error ? index : 0;
    logDeveloperError(delivered, metadata->request());

    auto sessions = FBRequestSessionAccess::shared();
    const auto session = metadata->request() ? metadata->request()->session() : nullptr;
    const bool systemAccount = session && sessions->loginType(session) == FBSessionLoginTypeSystemAccount;
    // The chain starts as an already-finished task, and each branch below appends steps before the
    // final handler call.
    auto chain = FBTask::taskWithResult(Value());
    auto renew = [](const std::shared_ptr<FBTask>&) -> Value {
        return Value(FBSystemAccountStoreAdapter::sharedInstance()->renewSystemAuthorizationAsTask());
    };

    // A system-account session that gets code 200 renews its system authorization before the
    // handler runs.
    if (systemAccount && isInsufficientPermissionError(error, k)) {
        chain = then(chain, renew);
    } else if (isInvalidSessionError(itemError, k)) {
        if (systemAccount) {
            auto adapter = FBSystemAccountStoreAdapter::sharedInstance();
            // An expired token (subcode 463) that can be renewed without UI tries a silent renewal
            // and token fetch. When that succeeds, the handler gets a retry error and the chain is
            // cancelled.
            if (isExpiredTokenError(itemError, k) && adapter->canRequestAccessWithoutUI()) {
                chain = then(chain, renew);
                chain = then(chain, [self, metadata, session, result, delivered](const std::shared_ptr<FBTask>& renewal) -> Value {
                    // The renewal counts as successful only when it finishes cleanly with a
                    // numeric result of 0. Otherwise an empty value lets the chain go on to the
                    // session close and the normal handler call.
                    if (!finishedWithoutError(renewal) || !renewal->result().number() ||
                        renewal->result().integerValue() != 0)
                        return Value();
                    auto access = FBSystemAccountStoreAdapter::sharedInstance()->requestAccessToFacebookAccountStoreAsTask(session);
                    return Value(access->dependentTaskWithBlock(
                        [self, metadata, session, result, delivered](const std::shared_ptr<FBTask>& fetched) -> Value {
                            const Value answer = fetched->result();
                            const auto* token = answer.string();
                            // Without a token string the chain also goes on to the close step and
                            // the normal handler call.
                            if (!finishedWithoutError(fetched) || !token) return Value();
                            FBRequestSessionAccess::shared()->refreshAccessToken(session, *token, NSDate::distantFuture());
                            metadata->invokeCompletionHandlerForConnection(self, result,
                                                                           FBErrorUtility::fberrorForRetry(delivered));
                            // Returning a cancelled task makes then skip every later step, so the
                            // handler is not called a second time and the session is not closed.
                            return Value(FBTask::cancelledTask());
                        },
                        dispatch_get_main_queue()));
                });
            } else if (isPasswordChangeError(itemError, k)) {
                // For subcode 460 no renewal step is queued; the adapter is only told to force a
                // blocking renew.
                adapter->setForceBlockingRenew(true);
            } else {
                chain = then(chain, renew);
            }
        }
        // The session is closed only when the request allows it and the session is not being
        // repaired. handlerThatReconnects clears that permission, so a request it wraps is left
        // open at this point.
        chain = then(chain, [metadata, session, delivered](const std::shared_ptr<FBTask>&) -> Value {
            if (shouldCloseRequestSession(metadata->request()))
                FBRequestSessionAccess::shared()->closeAndClearTokenInformation(session, delivered);
            return Value();
        });
    } else if (sessions->shouldExtendAccessToken(session)) {
        // Connections that carried no upkeep (a cache identity, a REST call, no app id) extend on their own.
        chain = then(chain, [session](const std::shared_ptr<FBTask>&) -> Value {
            // The extension runs as a separate connection that is started and not waited for.
            auto extension = FBRequestConnection::init();
            addRequestToExtendTokenForSession(session, extension);
            extension->start();
            return Value();
        });
    }
    // This final step is reached unless an earlier step cancelled the chain.
    chain = then(chain, [self, metadata, result, delivered](const std::shared_ptr<FBTask>&) -> Value {
        metadata->invokeCompletionHandlerForConnection(self, result, delivered);
        return Value();
    });
    chains.push_back(chain);
}

void FBRequestConnection::completeDeprecatedWithData(const std::shared_ptr<NSData>& data, const Value& results,
                                                     const std::shared_ptr<NSError>& error) {
    auto request = deprecatedRequest_;
    auto legacy = request->delegate();
    // A dictionary item is unwrapped to its body, so the delegate and errorFromResult see the same
    // value a single request was given.
    Value first = results[0];
    if (first.dictionary()) first = first["body"];
    std::shared_ptr<NSError> failure = error;
    // On success the delegate receives the response, then the raw data, then the parsed body, in
    // that order. A connection error skips all three.
    if (!failure) {
        if (legacy) {
            legacy->request(*request, std::static_pointer_cast<NSURLResponse>(urlResponse_));
            legacy->request(*request, data);
        }
        failure = errorFromResult(first);
        if (!failure) {
            if (legacy) legacy->request(*request, first);
            request->setState(kFBRequestStateComplete);
            return;
        }
    }
    // The index 0 lookup assumes one request. An invalid session is marked as expired on the
    // request and closed before the delegate is told of the error.
    if (isInvalidSessionError(failure, 0)) {
        request->setSessionDidExpire(true);
        FBRequestSessionAccess::shared()->close(request->session());
    }
    request->setError(failure);
    if (legacy) legacy->request(*request, failure);
    request->setState(kFBRequestStateComplete);
}

bool FBRequestConnection::shouldCloseRequestSession(const std::shared_ptr<FBRequest>& request) {
    return request && request->canCloseSessionOnError() &&
           !FBRequestSessionAccess::shared()->isRepairing(request->session());
}

void FBRequestConnection::logDeveloperError(const std::shared_ptr<NSError>& error,
                                            const std::shared_ptr<FBRequest>& request) {
    // This only logs: it gives a hint for the codes listed below and does nothing for any other
    // error.
    if (!error || !request || !error->userInfo()) return;
    // The lookup follows the parsed response's body to its "error" object.
    const Value graphError = (*error->userInfo())[FBErrorParsedJSONResponseKey]["body"]["error"];
    const NSInteger code = graphError["code"].integerValue();
    const NSInteger subcode = graphError["error_subcode"].integerValue();
    const char* hint = nullptr;
    if (code == 104 || code == 2500)
        hint = "An open FBSession must be specified for calls to this endpoint.";
    else if (code == 190 && subcode == 463)
        hint = "The access token associated with the active session has expired.";
    else if (code == 190 && subcode == 466)
        hint = "The access token associated with the active session has been invalidated.";
    if (!hint) return;
    FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, "Error for request to endpoint '%@': %@",
                                 request->graphPath().value_or(""), std::string(hint));
}

namespace {

std::pair<int, int> graphCodes(const std::shared_ptr<NSError>& error, NSUInteger index) {
    int code = 0, subcode = 0;
    // Both codes stay 0 when there is no error, so every check below is false for a null error.
    if (error) FBErrorUtility::fberrorGetCodeValueForError(error, index, &code, &subcode);
    return {code, subcode};
}

}  // namespace

bool FBRequestConnection::isInsufficientPermissionError(const std::shared_ptr<NSError>& error, NSUInteger resultIndex) {
    return graphCodes(error, resultIndex).first == 200;
}

bool FBRequestConnection::isInvalidSessionError(const std::shared_ptr<NSError>& error, NSUInteger resultIndex) {
    if (!error) return false;
    const auto [code, subcode] = graphCodes(error, resultIndex);
    return FBErrorUtility::fberrorCategoryFromError(error, code, subcode, nullptr, nullptr) == FBErrorCategoryReconnect;
}

bool FBRequestConnection::isPasswordChangeError(const std::shared_ptr<NSError>& error, NSUInteger resultIndex) {
    return graphCodes(error, resultIndex).second == 460;
}

bool FBRequestConnection::isExpiredTokenError(const std::shared_ptr<NSError>& error, NSUInteger resultIndex) {
    return graphCodes(error, resultIndex).second == 463;
}

// ---- The retry manager's reports

void FBRequestConnection::retryManagerDidFinishWithNoRetries(FBRequestConnectionRetryManager&) {
    auto d = delegate();
    if (!d) return;
    // A connection error is reported to the delegate in place of the finished callback, which
    // otherwise carries whether the result came from the cache.
    if (connectionError_)
        d->requestConnection(*this, connectionError_);
    else
        d->requestConnectionDidFinishLoading(*this, isResultFromCache_);
}

void FBRequestConnection::retryManagerDidFinishAbortingRetries(FBRequestConnectionRetryManager&) {
    // An answer taken from the cache gives the delegate neither an abort report nor a retry
    // report.
    if (isResultFromCache_) return;
    if (auto d = delegate()) d->requestConnection(*this, connectionError_);
}

void FBRequestConnection::retryManager(FBRequestConnectionRetryManager&, const std::shared_ptr<FBRequestConnection>& retry) {
    if (isResultFromCache_) return;
    if (auto d = delegate()) d->requestConnection(*this, retry);
}
