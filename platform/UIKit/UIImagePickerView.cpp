// The image picker as a person sees it: a navigation bar with Cancel over the library's albums (or, for the
// saved photos, a grid of them), read from the device's photo library each time the picker appears.
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationBar.h>

#include <algorithm>
#include <cmath>

#include "device/FolderPhotoLibrary.h"
#include "device/Presenter.h"

namespace {

constexpr CGFloat kBarHeight = 44;
// An 80-point row around a 70-point poster leaves a 5-point inset on each side.
constexpr CGFloat kRowHeight = 80;
constexpr CGFloat kPosterSide = 70;
// The grid's nominal cell. The column count comes from it, and the actual side then stretches to
// fill the width.
constexpr CGFloat kGridCell = 78;
constexpr CGFloat kGridGap = 2;

// The photo as the library keeps it, upright (its asset orientation is the image orientation's number).
std::shared_ptr<UIImage> photoOf(const device::AssetRecord& asset) {
    auto image = UIImage::imageWithContentsOfFile(asset.imagePath);
    if (!image || !image->CGImage()) return nullptr;
    // Rebuilt at scale 1, so an @2x or @3x scale from the file name is dropped. The asset's
    // orientation number is cast directly to the orientation enum.
    return UIImage::imageWithCGImage(image->CGImage(), 1, static_cast<UIImageOrientation>(asset.orientation));
}

std::shared_ptr<UIImageView> thumbnail(const device::AssetRecord* asset, CGRect frame) {
    auto view = UIImageView::initWithFrame(frame);
    // The light grey shows wherever there is no photo or it fails to load.
    view->setBackgroundColor(UIColor::colorWithWhite(0.9, 1));
    // Aspect fill with clipping covers the square with the photo and cuts off the overflow.
    view->setContentMode(UIViewContentModeScaleAspectFill);
    view->setClipsToBounds(true);
    if (asset) view->setImage(photoOf(*asset));
    return view;
}

std::shared_ptr<UILabel> label(const std::string& text, const std::shared_ptr<UIFont>& font, const std::shared_ptr<UIColor>& color,
                               CGRect frame) {
    auto l = UILabel::initWithFrame(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    return l;
}

// One row per album, the first the whole camera roll: the newest photo, the name and the count.
void listAlbums(UIView& list, device::FolderPhotoLibrary& library) {
    struct Row {
        std::string name;
        std::vector<device::AssetRecord> assets;
    };
    // The first row is the whole library; each album follows in the library's order.
    std::vector<Row> rows{{"Camera Roll", library.assets()}};
    for (const auto& album : library.albums()) rows.push_back({album.name, library.assetsInAlbum(album.id)});
    const CGFloat width = list.bounds().size.width;
    CGFloat y = 0;
    for (const auto& row : rows) {
        const CGFloat inset = (kRowHeight - kPosterSide) / 2;
        // The poster is the row's last asset, the newest given the library's oldest-first order.
        // An empty row gets a blank grey square.
        list.addSubview(thumbnail(row.assets.empty() ? nullptr : &row.assets.back(), CGRectMake(inset, y + inset, kPosterSide, kPosterSide)));
        // Text starts at 70 + 2 x 5 + 6 = 86 points.
        const CGFloat x = kPosterSide + 2 * inset + 6;
        // A long name takes a smaller type rather than running off the row.
        auto font = UIFont::boldSystemFontOfSize(17);
        // Steps down from 16 to 12 while the name's estimated width exceeds the room, the width
        // less x less 8. At 320 wide the room is 226; a 30-character name measures 255 at 17, 240
        // at 16 and 225 at 15, so it takes 15. At 12 it stops even if still too wide.
        for (CGFloat size = 16; size >= 12 && font->widthOfString(row.name) > width - x - 8; --size) font = UIFont::boldSystemFontOfSize(size);
        list.addSubview(label(row.name, font, UIColor::blackColor(), CGRectMake(x, y + 18, width - x - 8, 22)));
        list.addSubview(label(std::to_string(row.assets.size()), UIFont::systemFontOfSize(14), UIColor::grayColor(),
                              CGRectMake(x, y + 42, width - x - 8, 18)));
        y += kRowHeight;
        // The separator sits on the row's bottom line, from the text's start to the right edge.
        auto line = UIView::initWithFrame(CGRectMake(x, y - 1, width - x, 1));
        line->setBackgroundColor(UIColor::colorWithWhite(0.85, 1));
        list.addSubview(line);
    }
}

// The camera roll as a grid, oldest first, as many columns as fit.
void gridOfPhotos(UIView& list, device::FolderPhotoLibrary& library) {
    const CGFloat width = list.bounds().size.width;
    // At least one column: at 320 wide, (320 + 2) / 80 gives 4 columns.
    const int columns = std::max(1, static_cast<int>((width + kGridGap) / (kGridCell + kGridGap)));
    // The side fills the width: floor((320 - 3 x 2) / 4) = floor(78.5) = 78.
    const CGFloat side = std::floor((width - kGridGap * (columns - 1)) / columns);
    const auto assets = library.assets();
    for (size_t i = 0; i < assets.size(); ++i) {
        const auto column = static_cast<CGFloat>(i % static_cast<size_t>(columns));
        const auto row = static_cast<CGFloat>(i / static_cast<size_t>(columns));
        // Columns start flush left, and rows start one gap below the top.
        list.addSubview(thumbnail(&assets[i], CGRectMake(column * (side + kGridGap), kGridGap + row * (side + kGridGap), side, side)));
    }
}

}  // namespace

void UIImagePickerController::loadView() {
    // Full screen, resizing with its superview.
    auto view = UIView::initWithFrame(UIScreen::mainScreen()->bounds());
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(view);
}

void UIImagePickerController::showLibrary() {
    auto root = view();
    // Iterates a copy, since removing views changes the subview list. Every appearance rebuilds
    // the view from scratch.
    for (auto& v : std::vector<std::shared_ptr<UIView>>(root->subviews())) v->removeFromSuperview();
    const bool camera = sourceType_ == UIImagePickerControllerSourceTypeCamera;
    root->setBackgroundColor(camera ? UIColor::blackColor() : UIColor::whiteColor());
    if (camera) return;  // the camera's own screen: nothing of the library

    const CGRect b = root->bounds();
    // The bar sits just under the status bar.
    const CGFloat top = UIApplication::sharedApplication()->statusBarFrame().size.height;
    auto bar = UINavigationBar::initWithFrame(CGRectMake(0, top, b.size.width, kBarHeight));
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto item = UINavigationItem::initWithTitle(sourceType_ == UIImagePickerControllerSourceTypePhotoLibrary ? "Photos" : "Camera Roll");
    std::weak_ptr<UIImagePickerController> weak = self<UIImagePickerController>();
    // Cancel answers the open presentation as the presenter would, so record's answer handler runs
    // the same cancel path.
    item->setRightBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemCancel, this, [weak](UIBarButtonItem&) {
        device::PresentationAnswer cancel;
        cancel.kind = device::PresentationAnswer::Kind::Cancel;
        // The weak reference keeps the button from keeping the picker alive. With no open
        // presentation, the tap does nothing.
        if (auto me = weak.lock(); me && me->presentation_) device::Presenter::shared().answer(me->presentation_, cancel);
    }));
    bar->setItems({item}, false);
    // The list fills the rest of the screen below the bar.
    auto list = UIView::initWithFrame(CGRectMake(0, top + kBarHeight, b.size.width, b.size.height - top - kBarHeight));
    list->setClipsToBounds(true);
    auto& library = device::FolderPhotoLibrary::shared();
    // The library source lists albums; the saved-photos album shows the grid.
    if (sourceType_ == UIImagePickerControllerSourceTypePhotoLibrary) listAlbums(*list, library);
    else gridOfPhotos(*list, library);
    root->addSubview(list);
    // The bar is added last, so it draws above the list.
    root->addSubview(bar);
}
