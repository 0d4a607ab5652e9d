/*
 * Shows a three-row settings list (Facebook, Flickr and Instagram) in which a checkmark marks each
 * service the app is signed in to, and a tap signs in or out. Each cell asks signedIn() for its
 * row when it is built. Taps go to signIn() or signOut(), which create or reuse the per-service
 * sharers held in the controller's members. While the view is on screen the controller listens for
 * the Flickr authorization notification and passes it to the Flickr sharer that a sign-in created.
 */
#include "sharing/SocialSettingsDetailViewController.h"

#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UINavigationController.h>
#include <facebook/FBSettings.h>

#include "sharing/DarkListStyle.h"
#include "sharing/FlickrAccount.h"
#include "sharing/SharingSupport.h"

namespace {

// Looked up by row index when a cell is built, so this order is the order of the rows' labels.
const char* const kRowNames[] = {"Facebook", "Flickr", "Instagram"};

}  // namespace

Class SocialSettingsDetailViewController::objcClass() {
    static Class cls = objc_registerNativeClass<SocialSettingsDetailViewController>("SocialSettingsDetailViewController",
                                                                                    sharing::platformClass("UIViewController"));
    return cls;
}

SocialSettingsDetailViewController::SocialSettingsDetailViewController() : DetailListController(kNibName) { objcClass(); }

void SocialSettingsDetailViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    prepareList();
}

void SocialSettingsDetailViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    std::weak_ptr<SocialSettingsDetailViewController> weak = self<SocialSettingsDetailViewController>();
    // The block captures only a weak pointer, so the registration does not keep the controller
    // alive, and a notification that arrives after it is gone does nothing.
    NSNotificationCenter::defaultCenter()->addObserver(this, [weak](const NSNotification& n) {
        if (auto me = weak.lock()) me->FlickrAuthorized(n);
    }, kFlickrUserAuthorizedNotification, nullptr);
}

void SocialSettingsDetailViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Undoes the registration made in viewWillAppear, so the next appearance starts again from
    // none.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

void SocialSettingsDetailViewController::FlickrAuthorized(const NSNotification&) {
    // Without a Flickr sign-in started from this screen there is no sharer, and the notification
    // is ignored.
    if (sharePhotosFlickr_) sharePhotosFlickr_->FlickrAuthorized(false);
}

void SocialSettingsDetailViewController::BackButtonClicked(const std::shared_ptr<UIView>&) {
    // The popover is set back to 290 by 351 before the pop, which is not animated.
    if (auto popover = parentPopOverController()) popover->setPopoverContentSize(CGSizeMake(290, 351), true);
    if (auto nav = navigationController()) nav->popViewControllerAnimated(false);
}

std::optional<std::string> SocialSettingsDetailViewController::titleForHeaderInSection(UITableView&, NSInteger section) {
    if (section == 0) return title();
    return std::nullopt;
}

bool SocialSettingsDetailViewController::signedIn(NSInteger row) {
    switch (row) {
    case FacebookRow: {
        // Without an application id there is no session to ask (making one would raise).
        if (!FBSession::activeSessionIfExists() && FBSettings::defaultAppID().empty()) return false;
        auto session = FBSession::activeSession();
        // A cached token opens without any login screen.
        if (!session->isOpen() && session->state() == FBSessionStateCreatedTokenLoaded) FBSession::openActiveSessionWithAllowLoginUI(false);
        // Reads the session again, since the silent open may have changed it.
        return FBSession::activeSession()->isOpen();
    }
    case FlickrRow: {
        auto account = FlickrAppDelegate::sharedDelegate();
        auto context = account ? account->flickrContext() : nullptr;
        // Signed in means the shared account's context holds a non-empty OAuth token; a missing
        // account or context counts as signed out.
        return context && context->OAuthToken() && !context->OAuthToken()->empty();
    }
    case InstagramRow:
        // Every call for this row replaces sharePhotosInstagram_ with a new sharer and reports
        // that sharer's login state.
        sharePhotosInstagram_ = std::make_shared<InstagramPhotoSharer>();
        sharePhotosInstagram_->setParentController(self<UIViewController>());
        return sharePhotosInstagram_->isLoggedIn();
    default:
        return false;
    }
}

std::shared_ptr<UITableViewCell> SocialSettingsDetailViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    // A new cell is made for each call rather than taken from the table's reuse queue.
    auto cell = UITableViewCell::initWithStyle(UITableViewCellStyleSubtitle, "TableCell");
    const NSInteger row = indexPath.row();
    // Rows outside 0 to 2 get no label text.
    if (row >= 0 && row < 3) cell->textLabel()->setText(kRowNames[row]);
    if (signedIn(row)) cell->setAccessoryView(sharing::checkmarkView());
    sharing::applyDarkListCellStyle(*cell, 1);
    return cell;
}

bool SocialSettingsDetailViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
    auto cell = table.cellForRowAtIndexPath(indexPath);
    // With no cell to read the mark from, the tap does nothing.
    if (!cell) return true;
    const NSInteger row = indexPath.row();
    // The mark shows the tap's intent at once; the sign-in or sign-out finishes later, or fails.
    if (cell->accessoryView()) {
        signOut(row);
        cell->setAccessoryView(nullptr);
    } else {
        signIn(row);
        cell->setAccessoryView(sharing::checkmarkView());
    }
    return true;
}

void SocialSettingsDetailViewController::signOut(NSInteger row) {
    auto me = self<UIViewController>();
    switch (row) {
    case FacebookRow:
        // Facebook and Instagram sign out through the existing sharer when there is one, or
        // through a new one tied to this controller.
        if (!sharePhotosFB_) {
            sharePhotosFB_ = std::make_shared<FacebookPhotoSharer>();
            sharePhotosFB_->setParentController(me);
        }
        sharePhotosFB_->signOut();
        break;
    case FlickrRow:
        // Flickr has no sharer here; it signs out by clearing the shared account's stored auth
        // token.
        if (auto account = FlickrAppDelegate::sharedDelegate()) account->setAndStoreFlickrAuthToken(std::nullopt, std::nullopt);
        break;
    case InstagramRow:
        if (!sharePhotosInstagram_) {
            sharePhotosInstagram_ = std::make_shared<InstagramPhotoSharer>();
            sharePhotosInstagram_->setParentController(me);
        }
        sharePhotosInstagram_->signOut();
        break;
    default:
        break;
    }
}

void SocialSettingsDetailViewController::signIn(NSInteger row) {
    auto me = self<UIViewController>();
    switch (row) {
    case FacebookRow:
        // Sign-in always starts on a fresh sharer and replaces any earlier one; the Flickr one is
        // kept in sharePhotosFlickr_ so that FlickrAuthorized can reach it when the notification
        // arrives.
        sharePhotosFB_ = std::make_shared<FacebookPhotoSharer>();
        sharePhotosFB_->setParentController(me);
        sharePhotosFB_->signIn();
        break;
    case FlickrRow:
        sharePhotosFlickr_ = std::make_shared<FlickrPhotoSharer>();
        sharePhotosFlickr_->setParentController(me);
        sharePhotosFlickr_->signIn();
        break;
    case InstagramRow:
        sharePhotosInstagram_ = std::make_shared<InstagramPhotoSharer>();
        sharePhotosInstagram_->setParentController(me);
        sharePhotosInstagram_->signIn();
        break;
    default:
        break;
    }
}
