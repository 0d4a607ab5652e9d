// Posts the photo into one of the person's albums on the social network: a fresh login through the
// client's session (system account first), the publish permission when it is missing, the album list,
// the album picker over the parent screen, then the upload. Also signs in without sharing, and out.
//
//   auto sharer = std::make_shared<FacebookPhotoSharer>();
//   sharer->setParentController(editor);
//   sharer->SharePhoto(image, "Test", [=] { showHUD(); }, [=](const std::shared_ptr<NSError>& e) { hideHUD(); });
//
// The caller need not keep the sharer: the running step keeps it alive until the share ends. Every end
// (login failed, permission refused, albums failed or empty, upload done or failed, Cancel) calls the
// completion block exactly once; then the sharer lets go of the picker and the photo.
#pragma once

#include <facebook/FBSession.h>

#include "sharing/PhotoSharer.h"
#include "sharing/PopUpViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace sharing {
// The albums of a "me/albums" answer, in its order: each element of "data" that has a string "id" and
// "name". Null (with *error set) when the answer has no "data" list, or no usable album in it.
std::shared_ptr<NSArray> albumsFromGraphAnswer(const Value& answer, std::shared_ptr<NSError>* error);
}  // namespace sharing

class FacebookPhotoSharer : public PhotoSharer, public PopUpViewControllerDelegate {
public:
    static Class objcClass();  // "FacebookPhotoSharer"
    FacebookPhotoSharer();

    void SharePhoto(const std::shared_ptr<UIImage>& image, const std::string& description, InitBlock initBlock,
                    CompletionBlock completionBlock) override;
    // Login and the publish permission, nothing published, no block called.
    void signIn();
    // Revokes the application's permissions at the service; on success the session is closed and cleared.
    void signOut();
    // Reads the album list and shows the picker; the photo is the kept one.
    void publishPhoto(const std::shared_ptr<UIImage>& image);
    void showSelectAlbumPopUp(const std::shared_ptr<NSArray>& albums);

    void okButtonClicked(const std::string& albumID) override;
    void cancelButtonClicked() override;

    const CompletionBlock& sharingCompletionBlock() const { return sharingCompletionBlock_; }
    void setSharingCompletionBlock(CompletionBlock block) { sharingCompletionBlock_ = std::move(block); }
    std::shared_ptr<PopUpViewController> albumSelectPopUp() const { return albumSelectPopUp_; }
    std::shared_ptr<UIImage> imageToShare() const { return imageToShare_; }

private:
    void openFreshSession(bool signInOnly);
    void loginStep(const std::shared_ptr<NSError>& error, bool signInOnly);
    void permissionGranted(bool signInOnly);
    void showPermissionDenied();
    // The end of a share: the block once, and the picker and photo let go.
    void finish(const std::shared_ptr<NSError>& error);

    std::shared_ptr<PopUpViewController> albumSelectPopUp_;
    std::shared_ptr<UIImage> imageToShare_;
    CompletionBlock sharingCompletionBlock_;
};
