// The five-row share menu of the editor's share button: pushed on phones (where it pops itself before
// reporting), shown in a 320 x 225 popover on iPad (where the editor closes the popover).
//
//   auto menu = std::make_shared<SharePhotoTableViewController>();
//   menu->setDelegate(editor);  nav->pushViewController(menu, true);
#pragma once

#include <UIKit/UITableViewController.h>

#include <memory>
#include <string>

class SharePhotoControllerDelegate {
public:
    virtual ~SharePhotoControllerDelegate() = default;
    virtual void shareOnFlickr() = 0;
    virtual void shareOnFacebook() = 0;
    virtual void shareOnTwitter() = 0;
    virtual void shareOnInstagram() = 0;
    virtual void openInOtherApp() = 0;
};

inline const bool kSharePhotoControllerDelegateOperations =
    objc_declareRequiredOperation<SharePhotoControllerDelegate>("shareOnFlickr") &&
    objc_declareRequiredOperation<SharePhotoControllerDelegate>("shareOnFacebook") &&
    objc_declareRequiredOperation<SharePhotoControllerDelegate>("shareOnTwitter") &&
    objc_declareRequiredOperation<SharePhotoControllerDelegate>("shareOnInstagram") &&
    objc_declareRequiredOperation<SharePhotoControllerDelegate>("openInOtherApp");

class SharePhotoTableViewController : public UITableViewController {
public:
    static Class objcClass();  // "SharePhotoTableViewController"
    explicit SharePhotoTableViewController(UITableViewStyle style = UITableViewStylePlain);

    std::weak_ptr<SharePhotoControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<SharePhotoControllerDelegate>& d) { delegate_ = d; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override;
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    bool didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

private:
    std::weak_ptr<SharePhotoControllerDelegate> delegate_;
};
