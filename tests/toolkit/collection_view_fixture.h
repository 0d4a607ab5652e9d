// A 320 x 480 collection view over a list layout (rows 100 high, full width), with a recording data
// source and delegate, for the collection view's own tests.
#pragma once

#include "toolkit/RCCollectionView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Writes a path as "section.item", for example section 0 item 3 as "0.3", the form used in the
// delegate's log.
inline std::string pathText(const NSIndexPath& p) {
    return std::to_string(p.section()) + "." + std::to_string(p.item());
}
// The section defaults to 0, since most fixture tests use a single section.
inline NSIndexPath itemPath(NSInteger item, NSInteger section = 0) { return NSIndexPath::indexPathForItem(item, section); }

// Counts what the collection view does to it.
class TestCell : public RCCollectionViewCell {
public:
    using RCCollectionViewCell::RCCollectionViewCell;
    // Counts the reuse before running the base reset, so the cell's own state is cleared as for
    // any cell.
    void prepareForReuse() override {
        ++reuses;
        RCCollectionViewCell::prepareForReuse();
    }
    int reuses = 0;
    // Registers TestCell as a view class under RCCollectionViewCell and returns the class for
    // registerClass calls on a collection view.
    static Class cls() { return RCRegisterViewClass<TestCell>("TestCell", RCCollectionViewCell::objcClass()); }
};

// Every item a row of `rowHeight` across the width; sections follow each other. Optional initial and
// final attributes for batch updates are taken from the tables when set.
class ListLayout : public RCCollectionViewLayout {
public:
    CGFloat rowHeight = 100;
    // Snapshots the item count of each section from the collection view and the width it was
    // prepared for; with no collection view the counts stay empty and the prepare counter does not
    // move.
    void prepareLayout() override {
        counts.clear();
        const auto cv = collectionView();
        if (!cv) return;
        for (NSInteger s = 0; s < cv->numberOfSections(); ++s) counts.push_back(cv->numberOfItemsInSection(s));
        preparedWidth = cv->bounds().size.width;
        ++prepared;
    }
    // Rows span the width, so only a width change needs a new layout.
    bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) override { return newBounds.size.width != preparedWidth; }
    // Content is 320 wide and one row per item high across all sections, for example 20 items at
    // 100 give 2000.
    CGSize collectionViewContentSize() override {
        NSInteger total = 0;
        for (auto c : counts) total += c;
        return CGSizeMake(320, static_cast<CGFloat>(total) * rowHeight);
    }
    std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const NSIndexPath& path) override {
        // Paths outside the counts from the last prepare get no attributes, so the layout never
        // reports an item the collection view did not have then.
        if (path.section() < 0 || path.section() >= static_cast<NSInteger>(counts.size())) return nullptr;
        if (path.item() < 0 || path.item() >= counts[static_cast<size_t>(path.section())]) return nullptr;
        // g is the item's row across all sections: counts {3, 4} and path 1.2 give g = 2 + 3 = 5,
        // so the row's top is 500.
        NSInteger g = path.item();
        for (NSInteger s = 0; s < path.section(); ++s) g += counts[static_cast<size_t>(s)];
        auto a = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(path);
        a->setFrame(CGRectMake(0, static_cast<CGFloat>(g) * rowHeight, 320, rowHeight));
        // fadedItem is compared with that global row, so it names a row across sections rather
        // than an item within one.
        if (g == fadedItem) a->setAlpha(0);
        return a;
    }
    // With headers on, each section's first row also carries a "Header" view in front of it.
    std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                              const NSIndexPath& path) override {
        // Without headers turned on, or for any other kind, there is no supplementary view; an
        // empty section has no first row and so no header.
        if (!headers || kind != "Header") return nullptr;
        const auto row = layoutAttributesForItemAtIndexPath(itemPath(0, path.section()));
        if (!row) return nullptr;
        auto a = RCCollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(kind, itemPath(0, path.section()));
        a->setFrame(row->frame());
        // zIndex 1 places the header in front of the first row, which shares its frame.
        a->setZIndex(1);
        return a;
    }
    std::shared_ptr<RCLayoutAttributesArray> layoutAttributesForElementsInRect(CGRect rect) override {
        auto list = std::make_shared<RCLayoutAttributesArray>();
        for (NSInteger s = 0; s < static_cast<NSInteger>(counts.size()); ++s) {
            // Each section's header, when present and intersecting the rect, is listed before that
            // section's rows.
            if (auto header = layoutAttributesForSupplementaryViewOfKind("Header", itemPath(0, s));
                header && CGRectIntersectsRect(header->frame(), rect)) {
                list->push_back(header);
            }
            for (NSInteger i = 0; i < counts[static_cast<size_t>(s)]; ++i) {
                // The loop stays inside the counts, so the row attributes here are never null.
                auto a = layoutAttributesForItemAtIndexPath(itemPath(i, s));
                if (CGRectIntersectsRect(a->frame(), rect)) list->push_back(a);
            }
        }
        return list;
    }
    // Keeps what a batch update shows the layout.
    void prepareForCollectionViewUpdates(const std::vector<std::shared_ptr<RCCollectionViewUpdateItem>>& items) override {
        // Records the collection view's current update and the items before handing them to the
        // base class, so tests can check what a batch update exposed to the layout.
        if (const auto cv = collectionView()) seenUpdate = cv->currentUpdate();
        seenItems = items;
        RCCollectionViewLayout::prepareForCollectionViewUpdates(items);
    }
    // Counts from the last prepareLayout, which every other method reads; they stay stale until
    // the next prepare.
    std::vector<NSInteger> counts;
    bool headers = false;
    NSInteger fadedItem = -1;  // laid out at alpha 0
    CGFloat preparedWidth = 0;
    // Number of prepares that had a collection view, so tests can tell when the collection view
    // asked for a new layout.
    int prepared = 0;
    std::shared_ptr<const RCCollectionViewUpdate> seenUpdate;
    std::vector<std::shared_ptr<RCCollectionViewUpdateItem>> seenItems;
};

class RecordingSource : public NSObject, public RCCollectionViewDataSource {
public:
    explicit RecordingSource(std::vector<NSInteger> counts = {}) : counts(std::move(counts)) {}
    NSInteger numberOfItemsInSection(RCCollectionView&, NSInteger section) override {
        // Sections beyond the list report zero items instead of reading past the vector.
        return section < static_cast<NSInteger>(counts.size()) ? counts[static_cast<size_t>(section)] : 0;
    }
    std::optional<NSInteger> numberOfSectionsInCollectionView(RCCollectionView&) override {
        return static_cast<NSInteger>(counts.size());
    }
    std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(RCCollectionView& cv, const NSIndexPath& path) override {
        ++cellRequests;
        // Dequeues with identifier "Cell", which the fixture registers for TestCell before setting
        // this source.
        return cv.dequeueReusableCellWithReuseIdentifier("Cell", path);
    }
    std::vector<NSInteger> counts;
    int cellRequests = 0;
    static void registerClass() {
        objc_registerNativeClass<RecordingSource>("RecordingSource", NSObject::objcClass());
    }
};

// The same source, making supplementary views too.
class HeaderSource : public RecordingSource {
public:
    using RecordingSource::RecordingSource;
    std::shared_ptr<RCCollectionReusableView> viewForSupplementaryElementOfKind(RCCollectionView& cv, const std::string& kind,
                                                                             const NSIndexPath& path) override {
        // Dequeues a supplementary view of the requested kind under identifier "H", which has to
        // be registered before headers are shown.
        return cv.dequeueReusableSupplementaryViewOfKind(kind, "H", path);
    }
    static void registerClass() {
        objc_registerNativeClass<HeaderSource>("HeaderSource", NSObject::objcClass());
    }
};

// Logs every call as "name section.item"; the should... answers are settable.
class RecordingDelegate : public NSObject, public RCCollectionViewDelegate {
public:
    // Logs the question before answering with the settable flag, so a refused highlight still
    // appears in the log.
    std::optional<bool> shouldHighlightItemAtIndexPath(RCCollectionView&, const NSIndexPath& p) override {
        log.push_back("shouldHighlight " + pathText(p));
        return allowHighlight;
    }
    bool didHighlightItemAtIndexPath(RCCollectionView&, const NSIndexPath& p) override { return note("didHighlight", p); }
    bool didUnhighlightItemAtIndexPath(RCCollectionView&, const NSIndexPath& p) override { return note("didUnhighlight", p); }
    std::optional<bool> shouldSelectItemAtIndexPath(RCCollectionView&, const NSIndexPath& p) override {
        log.push_back("shouldSelect " + pathText(p));
        return allowSelect;
    }
    std::optional<bool> shouldDeselectItemAtIndexPath(RCCollectionView&, const NSIndexPath& p) override {
        log.push_back("shouldDeselect " + pathText(p));
        return allowDeselect;
    }
    bool didSelectItemAtIndexPath(RCCollectionView&, const NSIndexPath& p) override { return note("didSelect", p); }
    bool didDeselectItemAtIndexPath(RCCollectionView&, const NSIndexPath& p) override { return note("didDeselect", p); }
    bool didEndDisplayingCell(RCCollectionView&, const std::shared_ptr<RCCollectionViewCell>&, const NSIndexPath& p) override {
        return note("didEndDisplaying", p);
    }
    // Logged without a path because scrolling has none.
    bool scrollViewDidScroll(UIScrollView&) override {
        log.push_back("didScroll");
        return true;
    }
    // Keeps the proposed target offset for tests to read; it reads through the pointer, so it
    // expects a non-null target.
    bool scrollViewWillEndDragging(UIScrollView&, CGPoint, CGPoint* target) override {
        seenTarget = *target;
        return true;
    }
    // Appends "name section.item" and returns true, giving the did... operations a one-line body.
    bool note(const char* name, const NSIndexPath& p) {
        log.push_back(std::string(name) + " " + pathText(p));
        return true;
    }
    bool allowHighlight = true, allowSelect = true, allowDeselect = true;
    CGPoint seenTarget = CGPointZero;
    std::vector<std::string> log;
    static void registerClass() {
        objc_registerNativeClass<RecordingDelegate>("RecordingDelegate", NSObject::objcClass());
    }
};

struct CollectionFixture {
    // Registers the source and delegate classes, builds a 320 x 480 view over a fresh ListLayout,
    // registers TestCell as "Cell", attaches source and delegate, then lays out once so the
    // visible rows already have cells.
    explicit CollectionFixture(std::vector<NSInteger> counts = {20}) {
        RecordingSource::registerClass();
        RecordingDelegate::registerClass();
        source = std::make_shared<RecordingSource>(std::move(counts));
        delegate = std::make_shared<RecordingDelegate>();
        layout = std::make_shared<ListLayout>();
        cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), layout);
        cv->registerClass(TestCell::cls(), "Cell");
        cv->setDataSource(source);
        cv->setDelegate(delegate);
        cv->layoutIfNeeded();
    }
    // Sets the offset and then lays out, so cells for the newly visible rows exist when the call
    // returns.
    void scrollTo(CGFloat y) {
        cv->setContentOffset(CGPointMake(0, y));
        cv->layoutIfNeeded();
    }
    // Returns null when the item has no visible cell or the cell is not a TestCell.
    std::shared_ptr<TestCell> cell(NSInteger item, NSInteger section = 0) const {
        return std::dynamic_pointer_cast<TestCell>(cv->cellForItemAtIndexPath(itemPath(item, section)));
    }
    // Returns the log so far and empties it, so each check sees only calls made since the last
    // take.
    std::vector<std::string> takeLog() {
        auto log = delegate->log;
        delegate->log.clear();
        return log;
    }

    std::shared_ptr<RecordingSource> source;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<ListLayout> layout;
    std::shared_ptr<RCCollectionView> cv;
};
