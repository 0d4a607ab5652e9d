/*
 * Shares an image into one of the person's Facebook albums and signs in and out. A share stores
 * the image and completion, then opens a fresh session, first closing any open one. On login,
 * loginStep checks for publish permission and asks for it if missing. publishPhoto then loads the
 * album list, and albumsFromGraphAnswer keeps the usable entries. The album picker, with this
 * sharer as its delegate, ends in okButtonClicked (upload) or cancelButtonClicked. Each path ends
 * in finish, which clears the share's state and calls the completion. signIn runs the same login
 * and permission steps without publishing.
 */
#include "sharing/FacebookPhotoSharer.h"

#include <Foundation/NSLog.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIColor.h>
#include <facebook/FBRequest.h>
#include <facebook/FBRequestConnection.h>
#include <facebook/FBSettings.h>

#include "sharing/FlickrPhotoSharer.h"
#include "sharing/SharingSupport.h"

namespace {

// The permission checked for in the session and asked for when it is missing.
constexpr const char* kPublishPermission = "publish_actions";

// The "(null)" text stands in for a missing error in the log lines.
std::string describe(const std::shared_ptr<NSError>& error) { return error ? error->description() : std::string("(null)"); }

void askForPublishPermission(const std::shared_ptr<FBSession>& session, FBSessionRequestPermissionResultHandler handler) {
    auto permissions = NSArray::with({kPublishPermission});
    // Permission is asked for only on an open session with no reauthorisation under way; in any
    // other case the handler is called at once with a login error.
    if (session && session->isOpen() && !session->reauthorizeHandler())
        session->requestNewPublishPermissions(permissions, FBSessionDefaultAudienceEveryone, std::move(handler));
    // The session would refuse by raising; the share ends with an error instead.
    else if (handler)
        handler(session, session ? session->errorLoginFailedWithReason(FBErrorReauthorizeFailedReasonSessionClosed, "", nullptr)
                                 : NSError::errorWithDomain(FacebookSDKDomain, FBErrorLoginFailedOrCancelled));
}

// False when there is no session or it has no permission list.
bool holdsPublishPermission(const std::shared_ptr<FBSession>& session) {
    auto permissions = session ? session->permissions() : nullptr;
    return permissions && permissions->containsObject(kPublishPermission);
}

}  // namespace

namespace sharing {

// For example, {"data":[{"id":"1","name":"Trip"},{"id":"2"}]} gives one album. A "data" with no
// usable entries gives the no-albums error, and no "data" array gives the bad-list error. The
// error pointer may be null.
std::shared_ptr<NSArray> albumsFromGraphAnswer(const Value& answer, std::shared_ptr<NSError>* error) {
    auto data = answer["data"].array();
    if (!data) {
        if (error) *error = sharingError(kSharingErrorBadAlbumList, "The album list could not be read.");
        return nullptr;
    }
    auto albums = NSArray::array();
    // The picker shows "name" and reports "id": an element without both is of no use.
    for (const Value& album : *data)
        if (album["id"].string() && album["name"].string()) albums->addObject(album);
    if (albums->count() == 0) {
        if (error) *error = sharingError(kSharingErrorNoAlbums, "There is no photo album to share into.");
        return nullptr;
    }
    return albums;
}

}  // namespace sharing

Class FacebookPhotoSharer::objcClass() {
    // The function-local static registers the class once, under PhotoSharer's class.
    static Class cls = objc_registerNativeClass<FacebookPhotoSharer>("FacebookPhotoSharer", PhotoSharer::objcClass());
    return cls;
}

// Calling objcClass here makes sure the class is registered before an instance is used.
FacebookPhotoSharer::FacebookPhotoSharer() { objcClass(); }

void FacebookPhotoSharer::SharePhoto(const std::shared_ptr<UIImage>& image, const std::string&, InitBlock initBlock,
                                     CompletionBlock completionBlock) {
    // The completion is kept until finish takes it out.
    sharingCompletionBlock_ = std::move(completionBlock);
    imageToShare_ = image;
    if (initBlock) initBlock();
    // False means a share: a successful login goes on to publishing.
    openFreshSession(false);
}

// Signing in runs the login and permission steps but never publishes or calls a share's
// completion.
void FacebookPhotoSharer::signIn() { openFreshSession(true); }

void FacebookPhotoSharer::openFreshSession(bool signInOnly) {
    // Every share and sign-in logs in afresh, forgetting the cached token.
    if (auto old = FBSession::activeSessionIfExists(); old && old->isOpen()) {
        old->closeAndClearTokenInformation();
        old->close();
        FBSession::setActiveSession(nullptr);
    }
    NSLog("### Running FB client version: %@", FBSettings::sdkVersion());
    // A build without the application id cannot make a session at all: a failed login, not a crash.
    if (FBSettings::defaultAppID().empty()) {
        // On a share this ends it with the error; on a sign-in it is only logged.
        loginStep(NSError::errorWithDomain(FacebookSDKDomain, FBErrorLoginFailedOrCancelled,
                                           NSDictionary::with({{NSLocalizedDescriptionKey, "No application id is configured"}})),
                  signInOnly);
        return;
    }

    // The login asks only for read permissions; publishing is asked for later, in loginStep.
    auto session = FBSession::initWithPermissions(NSArray::with({"public_profile", "user_photos"}));
    FBSession::setActiveSession(session);
    // The session keeps its handler until it closes; only the first call counts, and only that call
    // keeps this sharer alive.
    auto pending = std::make_shared<std::shared_ptr<FacebookPhotoSharer>>(self<FacebookPhotoSharer>());
    session->openWithBehavior(FBSessionLoginBehaviorSystemAccountFirst,
                              [pending, signInOnly](std::shared_ptr<FBSession> s, FBSessionState state, std::shared_ptr<NSError> error) {
                                  // On a sign-in, any state other than a failed login makes the
                                  // answering session the active one.
                                  if (signInOnly && s && state != FBSessionStateClosedLoginFailed) FBSession::setActiveSession(s);
                                  // The first call takes the sharer out and leaves null behind, so
                                  // later calls of the same handler find nothing to report to.
                                  auto me = std::move(*pending);
                                  *pending = nullptr;
                                  // A login that ends closed without saying why has still failed.
                                  if (!error && !(s && s->isOpen()))
                                      error = NSError::errorWithDomain(FacebookSDKDomain, FBErrorLoginFailedOrCancelled);
                                  if (me) me->loginStep(error, signInOnly);
                              });
}

void FacebookPhotoSharer::loginStep(const std::shared_ptr<NSError>& error, bool signInOnly) {
    // A failed sign-in is only logged, while a failed share ends with the error.
    if (error) {
        NSLog("Login to Facebook failed: %@", describe(error));
        if (!signInOnly) finish(error);
        return;
    }
    NSLog("Login to Facebook successful");
    // This is the session set in openFreshSession, or the one the login handler made active again.
    auto session = FBSession::activeSession();
    if (holdsPublishPermission(session)) {
        if (!signInOnly) publishPhoto(imageToShare_);
        return;
    }
    NSLog("Facebook will need to request additional permissions");
    // The handler holds the sharer strongly, so it stays alive until the permission answer comes.
    auto me = self<FacebookPhotoSharer>();
    askForPublishPermission(session, [me, signInOnly](std::shared_ptr<FBSession>, std::shared_ptr<NSError> error) {
        if (error) {
            // The alert appears for a refused sign-in as well as a refused share.
            me->showPermissionDenied();
            if (!signInOnly) me->finish(error);
            return;
        }
        NSLog("Facebook granted us additional permissions");
        if (!signInOnly) me->publishPhoto(me->imageToShare_);
    });
}

void FacebookPhotoSharer::showPermissionDenied() {
    UIAlertView::initWithTitle("Permission denied", "Unable to get permission to post", nullptr, "OK", {})->show();
}

void FacebookPhotoSharer::publishPhoto(const std::shared_ptr<UIImage>&) {
    auto me = self<FacebookPhotoSharer>();
    // The upload needs an album, so the album list is loaded first and the picker follows.
    FBRequest::requestForGraphPath("me/albums")->startWithCompletionHandler(
        [me](const std::shared_ptr<FBRequestConnection>&, const Value& result, const std::shared_ptr<NSError>& error) {
            if (error) {
                NSLog("Cannot get albums list: %@", describe(error));
                me->finish(error);
                return;
            }
            // Filled by albumsFromGraphAnswer only when it returns null.
            std::shared_ptr<NSError> unusable;
            auto albums = sharing::albumsFromGraphAnswer(result, &unusable);
            if (!albums) {
                NSLog("Cannot get albums list: %@", describe(unusable));
                me->finish(unusable);
                return;
            }
            for (const Value& album : *albums) NSLog("%@  %@", album["name"], album["id"]);
            me->showSelectAlbumPopUp(albums);
        });
}

void FacebookPhotoSharer::showSelectAlbumPopUp(const std::shared_ptr<NSArray>& albums) {
    auto parent = parentController();
    // The pop-up is kept in albumSelectPopUp_ until finish drops it.
    albumSelectPopUp_ = PopUpViewController::initWithAlbums(albums);
    auto popUp = albumSelectPopUp_;
    const bool pad = sharing::deviceIsPad();
    // Without a parent controller the pop-up is made and given its delegate, but it is never added
    // to any view.
    if (parent) {
        parent->addChildViewController(popUp);
        popUp->view()->setFrame(parent->view()->frame());
    }
    // On iPad autoresizing is off, and the four constraints below pin the pop-up to the parent's
    // edges. On a phone the frame copied from the parent sizes it.
    if (pad) popUp->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
    popUp->setDelegate(self<FacebookPhotoSharer>());
    if (!parent) return;
    auto parentView = parent->view();
    parentView->addSubview(popUp->view());
    if (pad) {
        // Each pairing has multiplier 1 and constant 0, so the pop-up's edges sit exactly on the
        // parent's left, right, top and bottom.
        for (auto [mine, theirs] : {std::pair{NSLayoutAttributeLeading, NSLayoutAttributeLeft},
                                    std::pair{NSLayoutAttributeTrailing, NSLayoutAttributeRight},
                                    std::pair{NSLayoutAttributeTop, NSLayoutAttributeTop},
                                    std::pair{NSLayoutAttributeBottom, NSLayoutAttributeBottom}})
            parentView->addConstraint(NSLayoutConstraint::constraintWithItem(popUp->view(), mine, NSLayoutRelationEqual,
                                                                             parentView, theirs, 1, 0));
    }
    popUp->didMoveToParentViewController(parent);
    // White at zero alpha leaves the pop-up's own background clear, so the parent shows around the
    // picker.
    popUp->view()->setBackgroundColor(UIColor::colorWithWhite(1, 0));
}

void FacebookPhotoSharer::okButtonClicked(const std::string& albumID) {
    auto connection = FBRequestConnection::init();
    // An album id of "123" gives the path "123/photos".
    const std::string graphPath = NSString::stringWithFormat("%@/photos", albumID);
    NSLog("FB graphPath = %@", graphPath);
    // The stored image is posted as the "picture" parameter.
    auto request = FBRequest::requestWithGraphPath(graphPath, NSDictionary::with({{"picture", Value(imageToShare_)}}), "POST");
    auto me = self<FacebookPhotoSharer>();
    connection->addRequest(request, [me](const std::shared_ptr<FBRequestConnection>&, const Value&, const std::shared_ptr<NSError>& error) {
        // The completion gets the upload's error, or nil on success.
        me->finish(error);
        if (!error) NSLog("Sharing to Facebook finished successfully!");
        else NSLog("Sharing to Facebook finished with error: '%@'.", error->localizedDescription());
    });
    connection->start();
}

void FacebookPhotoSharer::cancelButtonClicked() {
    NSLog("Sharing to Facebook cancelled");
    // A cancel ends the share without an error, so the completion sees nil, as it does after a
    // successful upload.
    finish(nullptr);
}

void FacebookPhotoSharer::finish(const std::shared_ptr<NSError>& error) {
    // Every piece of state is cleared before the completion runs, so a completion that starts
    // another share begins from an empty sharer.
    auto completion = std::move(sharingCompletionBlock_);
    sharingCompletionBlock_ = nullptr;
    albumSelectPopUp_.reset();
    imageToShare_.reset();
    if (completion) completion(error);
}

void FacebookPhotoSharer::signOut() {
    auto me = self<FacebookPhotoSharer>();
    // The local session is closed and cleared only after the permissions were removed; on an error
    // the person stays signed in.
    FBRequest::requestWithGraphPath("me/permissions/", nullptr, "DELETE")
        ->startWithCompletionHandler([me](const std::shared_ptr<FBRequestConnection>&, const Value&, const std::shared_ptr<NSError>& error) {
            if (error) {
                NSLog("Cannot sign out from FB: %@", describe(error));
                return;
            }
            if (auto session = FBSession::activeSessionIfExists()) session->closeAndClearTokenInformation();
            FBSession::setActiveSession(nullptr);
            NSLog("Signed out from FB successfully");
        });
}
