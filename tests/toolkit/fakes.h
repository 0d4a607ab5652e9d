// Small recording stand-ins for a collection view's data source, delegate and layout.
#pragma once

#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewFlowLayout.h"

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

// Answers fixed item counts per section, and not the sections question: it has no such operation.
class SectionlessDataSource : public NSObject, public RCCollectionViewDataSource {
public:
    explicit SectionlessDataSource(std::vector<NSInteger> counts = {}) : counts(std::move(counts)) {}
    NSInteger numberOfItemsInSection(RCCollectionView&, NSInteger section) override {
        ++itemQuestions;
        return section < static_cast<NSInteger>(counts.size()) ? counts[static_cast<size_t>(section)] : 0;
    }
    std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(RCCollectionView&, const NSIndexPath&) override {
        return nullptr;
    }
    std::vector<NSInteger> counts;
    int itemQuestions = 0;
};

// The same counts, with as many sections as it has counts.
class FakeDataSource : public SectionlessDataSource {
public:
    using SectionlessDataSource::SectionlessDataSource;
    std::optional<NSInteger> numberOfSectionsInCollectionView(RCCollectionView&) override {
        return static_cast<NSInteger>(counts.size());
    }
};

inline void registerFakeClasses() {
    objc_registerNativeClass<FakeDataSource>("FakeDataSource", NSObject::objcClass());
    objc_registerNativeClass<SectionlessDataSource>("SectionlessDataSource", NSObject::objcClass());
}

// A layout that counts how often it is prepared and asked for a rect's elements.
class CountingLayout : public RCCollectionViewLayout {
public:
    void prepareLayout() override { ++prepared; }
    CGSize collectionViewContentSize() override { return CGSizeMake(320, 1000); }
    std::shared_ptr<RCLayoutAttributesArray> layoutAttributesForElementsInRect(CGRect) override {
        ++asked;
        auto list = std::make_shared<RCLayoutAttributesArray>();
        list->push_back(RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
            NSIndexPath::indexPathForItem(0, 0)));
        auto odd = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(NSIndexPath::indexPathForItem(1, 0));
        odd->setElementCategory(7);  // not an element category: dropped by the data object
        list->push_back(odd);
        return list;
    }
    int prepared = 0;
    int asked = 0;
};

// A collection view whose batch-update state and visible views a test can set.
class TestCollectionView : public RCCollectionView {
public:
    static std::shared_ptr<TestCollectionView> make(CGRect frame, const std::shared_ptr<RCCollectionViewLayout>& layout) {
        auto cv = std::make_shared<TestCollectionView>();
        cv->setFrame(frame);
        cv->setCollectionViewLayout(layout);
        return cv;
    }
    void setUpdate(std::shared_ptr<const RCCollectionViewUpdate> update) { _update = std::move(update); }
    RCVisibleViewsDict& visibleViews() { return _allVisibleViewsDict; }
};

// Answers every sizing question from its fields.
class FakeSizingDelegate : public NSObject, public RCFlowLayoutSizingDelegate {
public:
    std::optional<CGSize> sizeForItemAtIndexPath(RCCollectionView&, RCCollectionViewLayout&, const NSIndexPath& p) override {
        ++sizeQuestions;
        return sizeOf ? sizeOf(p) : itemSize;
    }
    std::optional<UIEdgeInsets> insetForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger s) override {
        return s < static_cast<NSInteger>(insets.size()) ? insets[static_cast<size_t>(s)] : UIEdgeInsetsZero;
    }
    std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger) override {
        return lineSpacing;
    }
    std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&,
                                                                    NSInteger) override {
        return interitemSpacing;
    }
    std::optional<CGSize> referenceSizeForHeaderInSection(RCCollectionView&, RCCollectionViewLayout&, NSInteger) override {
        return headerSize;
    }
    std::optional<CGSize> referenceSizeForFooterInSection(RCCollectionView&, RCCollectionViewLayout&, NSInteger) override {
        return footerSize;
    }
    CGSize itemSize{75, 75};
    std::function<CGSize(const NSIndexPath&)> sizeOf;
    std::vector<UIEdgeInsets> insets;
    CGFloat lineSpacing = 4;
    CGFloat interitemSpacing = 4;
    CGSize headerSize{};
    CGSize footerSize{};
    int sizeQuestions = 0;
};

// Implements none of the sizing operations: the layout takes its own values.
class SilentSizingDelegate : public NSObject, public RCFlowLayoutSizingDelegate {};

inline void registerSizingClasses() {
    objc_registerNativeClass<FakeSizingDelegate>("FakeSizingDelegate", NSObject::objcClass());
    objc_registerNativeClass<SilentSizingDelegate>("SilentSizingDelegate", NSObject::objcClass());
}

// A collection view of the given width and height showing `counts` through a flow layout.
struct FlowFixture {
    std::shared_ptr<FakeDataSource> dataSource;
    std::shared_ptr<RCCollectionViewFlowLayout> layout;
    std::shared_ptr<RCCollectionView> cv;

    FlowFixture(std::vector<NSInteger> counts, std::shared_ptr<RCCollectionViewFlowLayout> flow = RCCollectionViewFlowLayout::init(),
                CGSize size = CGSizeMake(320, 480)) {
        registerFakeClasses();
        registerSizingClasses();
        dataSource = std::make_shared<FakeDataSource>(std::move(counts));
        layout = std::move(flow);
        cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, size.width, size.height), layout);
        cv->setDataSource(dataSource);
    }
    // Cells of the rect query, in the layout's order.
    std::vector<std::shared_ptr<RCCollectionViewLayoutAttributes>> cells(CGRect rect) {
        std::vector<std::shared_ptr<RCCollectionViewLayoutAttributes>> out;
        const auto list = layout->layoutAttributesForElementsInRect(rect);
        for (const auto& a : *list)
            if (a->isCell()) out.push_back(a);
        return out;
    }
    std::vector<std::shared_ptr<RCCollectionViewLayoutAttributes>> all() {
        return cells(CGRectMake(0, 0, 100000, 100000));
    }
};

// Readable failure messages for geometry values.
inline void PrintTo(const CGPoint& p, std::ostream* os) { *os << "{" << p.x << ", " << p.y << "}"; }
inline void PrintTo(const CGSize& s, std::ostream* os) { *os << "{" << s.width << ", " << s.height << "}"; }
inline void PrintTo(const CGRect& r, std::ostream* os) {
    *os << "{{" << r.origin.x << ", " << r.origin.y << "}, {" << r.size.width << ", " << r.size.height << "}}";
}
