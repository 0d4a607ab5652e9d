// The error behaviours of a request connection: the wrappers that record what should happen to a failed
// request, and the retry manager that carries it out once every handler of the delivery has run.
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "UIKit/UIAlertView.h"
#include "dispatch/dispatch.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBRequestSessionAccess.h"
#include "facebook/FBSession.h"
#include "facebook/FBSystemAccountStoreAdapter.h"
#include "facebook/FBUtility.h"

// Turns the alert's dismissal into a callback on the main queue.
class FBRequestConnectionRetryManagerAlertViewHelper : public NSObject, public UIAlertViewDelegate {
public:
    void show(const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
              std::function<void()> handler) {
        callback_ = std::move(handler);
        auto self = this->self<FBRequestConnectionRetryManagerAlertViewHelper>();
        // The captured self keeps the helper alive until the alert is shown and set as its
        // delegate. Title, message and button text are copied into the block.
        dispatch_async(dispatch_get_main_queue(), [self, title, message, cancelButtonTitle] {
            UIAlertView::initWithTitle(title, message, self, cancelButtonTitle, {})->show();
        });
    }
    bool alertViewDidDismissWithButtonIndex(UIAlertView&, NSInteger) override {
        // Taken, not copied: the callback holds the connection, which must be let go of afterwards.
        if (auto callback = std::exchange(callback_, nullptr)) dispatch_async(dispatch_get_main_queue(), callback);
        return true;
    }

private:
    std::function<void()> callback_;
};

namespace {

// The request's record on the delivering connection, holding the first answer any wrapper saw.
std::shared_ptr<FBRequestMetadata> recordFirstAnswer(const std::shared_ptr<FBRequestConnection>& connection,
                                                     const std::shared_ptr<FBRequest>& request, const Value& result,
                                                     const std::shared_ptr<NSError>& error) {
    // Each field is set only while it is still empty, so a retried request keeps the first error
    // and result for a later abort or failed repair.
    auto metadata = connection ? connection->getRequestMetadata(request) : nullptr;
    if (!metadata) return nullptr;
    if (!metadata->originalError()) metadata->setOriginalError(error);
    if (!metadata->originalResult()) metadata->setOriginalResult(result);
    return metadata;
}

void logBehaviorEvent(const std::string& name, bool handled, const std::shared_ptr<FBRequest>& request,
                      const std::optional<std::string>& reason = std::nullopt) {
    // handled is recorded as "1" or "0", and a request without a graph path is logged with an
    // empty path.
    auto parameters = NSDictionary::with(
        {{"handled", std::string(handled ? "1" : "0")}, {"request_path", request->graphPath().value_or("")}});
    if (reason) parameters->setObject(*reason, "reason");
    FBAppEvents::logImplicitEvent(name, std::nullopt, parameters, request->session());
}

bool aborting(const std::shared_ptr<FBRequestConnection>& connection) {
    auto manager = connection ? connection->retryManager() : nullptr;
    // A missing manager counts as aborting, so a wrapper then just passes the answer on.
    return !manager || manager->state() == FBRequestConnectionRetryManager::Abort;
}

}  // namespace

// ---- Wrappers

FBRequestHandler FBRequestHandlerFactory::handlerThatRetries(FBRequestHandler handler,
                                                             const std::shared_ptr<FBRequest>& request) {
    return [handler = std::move(handler), request](const std::shared_ptr<FBRequestConnection>& connection,
                                                   const Value& result, const std::shared_ptr<NSError>& error) {
        auto metadata = recordFirstAnswer(connection, request, result, error);
        // A retryable error is retried only once (retryCount < 1). The request is queued in the
        // retry manager and its handler is held back; the second failure reaches the handler.
        if (metadata && !aborting(connection) && error &&
            FBErrorUtility::errorCategoryForError(error) == FBErrorCategoryRetryable && metadata->retryCount() < 1) {
            metadata->setRetryCount(metadata->retryCount() + 1);
            connection->retryManager()->addRequestMetadata(metadata);
            logBehaviorEvent("fb_request_errorbehavior_retry", true, request);
            return;
        }
        // An unhandled error is logged even when the manager is aborting.
        if (error) logBehaviorEvent("fb_request_errorbehavior_retry", false, request);
        if (handler) handler(connection, result, error);
    };
}

FBRequestHandler FBRequestHandlerFactory::handlerThatAlertsUser(FBRequestHandler handler,
                                                                const std::shared_ptr<FBRequest>& request) {
    return [handler = std::move(handler), request](const std::shared_ptr<FBRequestConnection>& connection,
                                                   const Value& result, const std::shared_ptr<NSError>& error) {
        recordFirstAnswer(connection, request, result, error);
        const std::string message = FBErrorUtility::userMessageForError(error).value_or("");
        // Setting the message makes performRetries show an alert before it does anything else. The
        // handler is still called right away.
        if (!aborting(connection) && !message.empty()) {
            logBehaviorEvent("fb_request_errorbehavior_alert", true, request);
            connection->retryManager()->setAlertMessage(message);
        }
        if (error) logBehaviorEvent("fb_request_errorbehavior_alert", false, request);
        if (handler) handler(connection, result, error);
    };
}

FBRequestHandler FBRequestHandlerFactory::handlerThatReconnects(FBRequestHandler handler,
                                                                const std::shared_ptr<FBRequest>& request) {
    // This stops deliver from closing the session itself, so this wrapper decides about
    // reconnecting first. The permission is restored before the handler is finally called.
    request->setCanCloseSessionOnError(false);
    return [handler = std::move(handler), request](const std::shared_ptr<FBRequestConnection>& connection,
                                                   const Value& result, const std::shared_ptr<NSError>& error) {
        auto metadata = recordFirstAnswer(connection, request, result, error);
        auto sessions = FBRequestSessionAccess::shared();
        const auto& session = request->session();
        const bool asksForReconnect = error && FBErrorUtility::errorCategoryForError(error) == FBErrorCategoryReconnect;
        std::string reason = "category";
        if (metadata && !aborting(connection) && asksForReconnect) {
            auto manager = connection->retryManager();
            int code = 0, subcode = 0;
            FBErrorUtility::fberrorGetCodeValueForError(error, 0, &code, &subcode);
            // Subcodes 458 and 464 are never repaired; they fall through with the reason
            // "subcode".
            if (subcode == 458 || subcode == 464) {
                reason = "subcode";
            } else if (sessions->isOpen(session)) {
                // The first open session to ask claims the manager, and only requests on that same
                // session join the repair.
                if (!manager->sessionToReconnect()) manager->setSessionToReconnect(session);
                // A system-account session that cannot request access without UI is not repaired.
                if (sessions->loginType(session) == FBSessionLoginTypeSystemAccount &&
                    !FBSystemAccountStoreAdapter::sharedInstance()->canRequestAccessWithoutUI()) {
                    reason = "ios_disabled";
                } else if (manager->sessionToReconnect() == session) {
                    logBehaviorEvent("fb_request_errorbehavior_reconnect", true, request);
                    manager->addRequestMetadata(metadata);
                    // Putting the manager in the Repair state and returning holds back the handler
                    // until the repair ends.
                    manager->setState(FBRequestConnectionRetryManager::Repair);
                    return;
                } else {
                    reason = "different_session";
                }
            }
        }
        if (error) logBehaviorEvent("fb_request_errorbehavior_reconnect", false, request, reason);
        if (!handler) return;
        // Once reconnection is passed over, the session closes as usual: it is cleared here when
        // the category asks for a reconnect.
        request->setCanCloseSessionOnError(true);
        if (asksForReconnect) sessions->closeAndClearTokenInformation(session, error);
        handler(connection, result, error);
    };
}

// ---- Retry manager

std::shared_ptr<FBRequestConnectionRetryManager> FBRequestConnectionRetryManager::initWithFBRequestConnection(
    const std::shared_ptr<FBRequestConnection>& connection) {
    auto manager = std::make_shared<FBRequestConnectionRetryManager>();
    // The connection is held weakly, so every manager step does nothing once the connection is
    // gone.
    manager->requestConnection_ = connection;
    manager->alertViewHelper_ = std::make_shared<FBRequestConnectionRetryManagerAlertViewHelper>();
    return manager;
}

void FBRequestConnectionRetryManager::performRetries() {
    auto connection = requestConnection_.lock();
    if (!connection) return;
    auto self = this->self<FBRequestConnectionRetryManager>();
    // The alert is shown only when a message is set. Dismissing it clears the message and reruns
    // this method, which then handles the queued requests.
    if (!alertMessage_.empty()) {
        // The alert comes first; whatever else was decided waits for the user to dismiss it.
        alertViewHelper_->show("", alertMessage_, FBUtility::localizedStringForKey("FBE:AlertMessageButton", "OK"),
                               [self, connection] {
                                   self->alertMessage_.clear();
                                   self->performRetries();
                               });
        return;
    }
    // Nothing queued means every request was answered, and the connection reports to its delegate.
    if (requestMetadatas_.empty()) {
        connection->retryManagerDidFinishWithNoRetries(*this);
        return;
    }
    switch (state_) {
        case Retry: {
            // The queued requests are sent again on a new connection, and the delegate is told
            // about it before it starts.
            auto retry = FBRequestConnection::initWithMetadata(requestMetadatas_);
            connection->retryManager(*this, retry);
            retry->start();
            return;
        }
        case Abort:
            // On abort, each queued request gets the first answer it recorded.
            for (const auto& metadata : requestMetadatas_)
                metadata->invokeCompletionHandlerForConnection(connection, metadata->originalResult(),
                                                               metadata->originalError());
            connection->retryManagerDidFinishAbortingRetries(*this);
            return;
        case Repair: {
            auto session = sessionToReconnect_;
            // Repair needs the session that claimed it; without one, repair fails at once.
            if (!session) {
                repairFailed();
                return;
            }
            auto thread = session->affinitizedThread();
            // The repair runs on the session's affinitized thread's run loop, or on the main run
            // loop when there is none.
            auto loop = thread ? thread->runLoop() : NSRunLoop::mainRunLoop();
            loop->performBlock([self, connection, session] {
                FBRequestSessionAccess::shared()->repair(session, [self, connection, session](const std::shared_ptr<NSError>& error) {
                    // Repair counts as successful only when it returns no error and the session is
                    // open afterwards.
                    if (!error && FBRequestSessionAccess::shared()->isOpen(session))
                        self->repairSuccess();
                    else
                        self->repairFailed();
                });
            });
            return;
        }
    }
}

void FBRequestConnectionRetryManager::repairSuccess() {
    auto connection = requestConnection_.lock();
    if (!connection || requestMetadatas_.empty()) return;
    auto retry = FBRequestConnection::init();
    // The retry connection drops the alert and reconnect behaviours, so the repaired requests
    // cannot alert or repair again. For example Retry|Alert|Reconnect becomes Retry.
    retry->setErrorBehavior(connection->errorBehavior() & ~NSUInteger(FBRequestErrorBehaviorAlert | FBRequestErrorBehaviorReconnect));
    for (const auto& metadata : requestMetadatas_) {
        // The permission cleared by handlerThatReconnects is restored, so a further session error
        // can close the session again.
        metadata->request()->setCanCloseSessionOnError(true);
        // The requests are re-added with their original completion handlers and batch parameters.
        retry->addRequest(metadata->request(), metadata->originalCompletionHandler(), metadata->batchParameters());
    }
    connection->retryManager(*this, retry);
    retry->start();
}

void FBRequestConnectionRetryManager::repairFailed() {
    auto connection = requestConnection_.lock();
    if (!connection || requestMetadatas_.empty()) return;
    auto sessions = FBRequestSessionAccess::shared();
    for (const auto& metadata : requestMetadatas_) {
        const auto& session = metadata->request()->session();
        // Only sessions that are still open and not being repaired are closed, each recorded with
        // its request's first error, before the original handler gets the first answer.
        if (sessions->isOpen(session) && !sessions->isRepairing(session))
            sessions->closeAndClearTokenInformation(session, metadata->originalError());
        if (const auto& handler = metadata->originalCompletionHandler())
            handler(connection, metadata->originalResult(), metadata->originalError());
    }
    connection->retryManagerDidFinishAbortingRetries(*this);
}
