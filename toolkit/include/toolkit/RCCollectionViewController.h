// A screen whose content is one collection view: it keeps the layout it was made with, creates the
// collection view on first use and is its delegate and data source, reloads it before the first
// appearance and clears the selection before every appearance.
//
//   class Grid : public RCCollectionViewController { ... cellForItemAtIndexPath(...) override; };
//   auto grid = std::make_shared<Grid>(RCCollectionViewFlowLayout::init());
//   grid->collectionView()->registerClass(ThumbCell::cls(), "GridCell");
//
// Subclasses answer the data source (the defaults: no items; a cell request raises); the delegate
// operations they override are found from their code (respondsToSelector), registered or not.
#pragma once

#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewLayout.h"
#include "toolkit/RCCollectionViewProtocols.h"

#include <UIKit/UIViewController.h>

#include <memory>

class RCCollectionViewController : public UIViewController, public RCCollectionViewDelegate, public RCCollectionViewDataSource {
public:
    // initWithCollectionViewLayout: — the layout is handed to the collection view when it is made.
    explicit RCCollectionViewController(std::shared_ptr<RCCollectionViewLayout> layout);
    // initWithNibName: loads the registered nib's root view and takes a new flow layout.
    explicit RCCollectionViewController(const std::string& nibName);
    // initWithCoder: the controller's archived keys and a new flow layout.
    explicit RCCollectionViewController(const NSCoder& coder);
    static std::shared_ptr<RCCollectionViewController> initWithCollectionViewLayout(const std::shared_ptr<RCCollectionViewLayout>& layout) {
        return std::make_shared<RCCollectionViewController>(layout);
    }
    // Null when the archive is damaged (coder.error() says why).
    static std::shared_ptr<RCCollectionViewController> initWithCoder(const NSCoder& coder) {
        auto controller = std::make_shared<RCCollectionViewController>(coder);
        return coder.error() ? nullptr : controller;
    }

    // Creates the collection view on first use (screen-sized; placed to fill the view when that is loaded).
    std::shared_ptr<RCCollectionView> collectionView();
    void setCollectionView(const std::shared_ptr<RCCollectionView>& collectionView) { collectionView_ = collectionView; }
    const std::shared_ptr<RCCollectionViewLayout>& layout() const { return layout_; }
    void setLayout(const std::shared_ptr<RCCollectionViewLayout>& layout) { layout_ = layout; }
    bool clearsSelectionOnViewWillAppear() const { return (flags_ & kClearsSelection) != 0; }
    void setClearsSelectionOnViewWillAppear(bool clears) { flags_ = clears ? (flags_ | kClearsSelection) : (flags_ & ~kClearsSelection); }

    void loadView() override;
    void viewDidLoad() override;
    // The first appearance reloads; every appearance clears the selection when asked to.
    void viewWillAppear(bool animated) override;

    NSInteger numberOfItemsInSection(RCCollectionView&, NSInteger) override { return 0; }
    // Raises NSInvalidArgumentException (unrecognized selector): subclasses make their own cells.
    std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(RCCollectionView&, const NSIndexPath&) override;

    static Class objcClass();

private:
    void adopt(const std::shared_ptr<RCCollectionView>& collectionView);
    static constexpr uint32_t kClearsSelection = 1u << 0, kAppearsFirstTime = 1u << 1;
    std::shared_ptr<RCCollectionViewLayout> layout_;
    std::shared_ptr<RCCollectionView> collectionView_;
    uint32_t flags_ = kClearsSelection | kAppearsFirstTime;
    // Reserve that keeps the instance size fixed for the start-up aliasing; never read or written.
    [[maybe_unused]] unsigned char filler_[100] = {};
};
