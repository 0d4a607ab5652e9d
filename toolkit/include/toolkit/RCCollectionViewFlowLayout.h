// The flow layout: items flow into rows across the view's width (vertical scrolling) or into columns
// down its height (horizontal), section after section, each with an optional header and footer.
//
//   auto layout = RCCollectionViewFlowLayout::init();            // 50x50 items, spacings 10, justified rows
//   layout->setSectionInset(UIEdgeInsetsMake(4, 4, 4, 4));
//   auto cv = RCCollectionView::initWithFrame(CGRectMake(0, 0, 320, 480), layout);
//   auto visible = layout->layoutAttributesForElementsInRect(cv->bounds());
//
// Sizes, spacings and insets come from the properties or, per section and item, from the collection
// view's delegate when it implements RCFlowLayoutSizingDelegate. The model is rebuilt in prepareLayout,
// which runs after an invalidation; scrolling along the scroll axis never invalidates.
#pragma once

#include "toolkit/RCCollectionViewLayout.h"
#include "toolkit/RCCollectionViewProtocols.h"
#include "toolkit/RCGridLayoutInfo.h"

#include <UIKit/UIGeometry.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class RCCollectionViewFlowLayout;

extern const std::string UICollectionElementKindSectionHeader;
extern const std::string UICollectionElementKindSectionFooter;

using RCCollectionViewScrollDirection = NSInteger;
inline constexpr RCCollectionViewScrollDirection RCCollectionViewScrollDirectionVertical = 0;
inline constexpr RCCollectionViewScrollDirection RCCollectionViewScrollDirectionHorizontal = 1;

// Per-section and per-item answers a collection view's delegate may give the flow layout; each is asked
// only when the delegate responds to the selector (collectionView:layout:sizeForItemAtIndexPath: and so
// on), and an answer of std::nullopt falls back to the layout's property.
class RCFlowLayoutSizingDelegate : public RCCollectionViewDelegate {
public:
    virtual std::optional<CGSize> sizeForItemAtIndexPath(RCCollectionView&, RCCollectionViewLayout&, const NSIndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<UIEdgeInsets> insetForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger) {
        return std::nullopt;
    }
    virtual std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&, NSInteger) {
        return std::nullopt;
    }
    virtual std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(RCCollectionView&, RCCollectionViewLayout&,
                                                                            NSInteger) {
        return std::nullopt;
    }
    virtual std::optional<CGSize> referenceSizeForHeaderInSection(RCCollectionView&, RCCollectionViewLayout&, NSInteger) {
        return std::nullopt;
    }
    virtual std::optional<CGSize> referenceSizeForFooterInSection(RCCollectionView&, RCCollectionViewLayout&, NSInteger) {
        return std::nullopt;
    }
};

inline const bool kRCFlowLayoutSizingDelegateOperations =
    objc_declareOptionalOperation<&RCFlowLayoutSizingDelegate::sizeForItemAtIndexPath>("collectionView:layout:sizeForItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCFlowLayoutSizingDelegate::insetForSectionAtIndex>("collectionView:layout:insetForSectionAtIndex:") &&
    objc_declareOptionalOperation<&RCFlowLayoutSizingDelegate::minimumLineSpacingForSectionAtIndex>(
        "collectionView:layout:minimumLineSpacingForSectionAtIndex:") &&
    objc_declareOptionalOperation<&RCFlowLayoutSizingDelegate::minimumInteritemSpacingForSectionAtIndex>(
        "collectionView:layout:minimumInteritemSpacingForSectionAtIndex:") &&
    objc_declareOptionalOperation<&RCFlowLayoutSizingDelegate::referenceSizeForHeaderInSection>(
        "collectionView:layout:referenceSizeForHeaderInSection:") &&
    objc_declareOptionalOperation<&RCFlowLayoutSizingDelegate::referenceSizeForFooterInSection>(
        "collectionView:layout:referenceSizeForFooterInSection:");

class RCCollectionViewFlowLayout : public RCCollectionViewLayout {
public:
    // Defaults plus the alignment options (common 3, last 3, vertical 1); subclasses start the same way.
    RCCollectionViewFlowLayout();
    ~RCCollectionViewFlowLayout() override = default;
    static std::shared_ptr<RCCollectionViewFlowLayout> init();
    // Defaults, then each archived value that is present through its setter ("UIItemSize",
    // "UIInteritemSpacing", "UILineSpacing", "UIFooterReferenceSize", "UIHeaderReferenceSize", "UISectionInset",
    // "UIScrollDirection"); no alignment options, so every row aligns to its start until options are assigned.
    // Null, with the coder failed, when a present value is damaged.
    static std::shared_ptr<RCCollectionViewFlowLayout> initWithCoder(const NSCoder& coder);
    std::string classNameForCoder() const override { return "RCCollectionViewFlowLayout"; }
    // The base's keys (none), then the seven values: sizes and insets as geometry text, spacings as 32-bit
    // floats, the direction as an integer.
    void encodeWithCoder(NSCoder& coder) const override;
    // 50x50 items, both spacings 10, zero inset, vertical, zero header and footer.
    void commonInit();

    CGSize itemSize() const { return itemSize_; }
    void setItemSize(CGSize size) { itemSize_ = size; }
    CGFloat minimumLineSpacing() const { return _lineSpacing; }
    void setMinimumLineSpacing(CGFloat spacing) { _lineSpacing = spacing; }
    CGFloat minimumInteritemSpacing() const { return _interitemSpacing; }
    void setMinimumInteritemSpacing(CGFloat spacing) { _interitemSpacing = spacing; }
    UIEdgeInsets sectionInset() const { return sectionInset_; }
    // Stores and invalidates only when an edge differs.
    void setSectionInset(UIEdgeInsets inset);
    RCCollectionViewScrollDirection scrollDirection() const { return scrollDirection_; }
    void setScrollDirection(RCCollectionViewScrollDirection direction) { scrollDirection_ = direction; }
    CGSize headerReferenceSize() const { return headerReferenceSize_; }
    void setHeaderReferenceSize(CGSize size) { headerReferenceSize_ = size; }
    CGSize footerReferenceSize() const { return footerReferenceSize_; }
    void setFooterReferenceSize(CGSize size) { footerReferenceSize_ = size; }
    const RCRowAlignmentOptionsRef& rowAlignmentOptions() const { return _rowAlignmentsOptionsDictionary; }
    void setRowAlignmentOptions(RCRowAlignmentOptionsRef options) { _rowAlignmentsOptionsDictionary = std::move(options); }

    // Builds the model from the view's counts, the properties and the delegate's answers.
    void prepareLayout() override;
    // getSizingInfos, then updateItemsLayout.
    void fetchItemsInfo();
    void getSizingInfos();
    void updateItemsLayout();

    CGSize collectionViewContentSize() override;
    // Header, cells in row order and footer of each section that meets the rect.
    std::shared_ptr<RCLayoutAttributesArray> layoutAttributesForElementsInRect(CGRect rect) override;
    // Null for a section the model does not hold.
    std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const NSIndexPath& indexPath) override;
    // Header or footer at (item 0, section); null outside the model, for other kinds and for empty rects.
    std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath) override;
    std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForDecorationViewWithReuseIdentifier(
        const std::string&, const NSIndexPath&) {
        return nullptr;
    }

    // The base's invalidation, then the model and the item-rect cache are dropped.
    void invalidateLayout() override;
    // Only a change across the scroll axis (width when vertical, height when horizontal) invalidates;
    // then the view's current bounds become visibleBounds.
    bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) override;

    CGRect visibleBounds() const { return visibleBounds_; }
    // The model; null until prepared and after invalidation.
    const std::shared_ptr<RCGridLayoutInfo>& data() const { return data_; }

    static Class objcClass();

private:
    void prepareIfNeeded();
    // Item rects of a fixed-size section's first row, and of its last row when that differs.
    struct RowRectCache {
        std::vector<CGRect> firstRow;
        std::vector<CGRect> lastRow;
    };
    const RowRectCache* fixedRowRects(NSInteger sectionIndex, RCGridLayoutSection& section);
    // The run [first, end) of the section's rows that may meet the rect.
    std::pair<size_t, size_t> rowsNearRect(const RCGridLayoutSection& section, CGRect rect) const;

    CGSize itemSize_{};
    CGFloat _lineSpacing = 0;
    CGFloat _interitemSpacing = 0;
    UIEdgeInsets sectionInset_{};
    RCCollectionViewScrollDirection scrollDirection_ = RCCollectionViewScrollDirectionVertical;
    CGSize headerReferenceSize_{};
    CGSize footerReferenceSize_{};
    RCRowAlignmentOptionsRef _rowAlignmentsOptionsDictionary;

    std::shared_ptr<RCGridLayoutInfo> data_;
    CGRect visibleBounds_{};
    // Section number -> cached row rects; exists only between prepareLayout and invalidateLayout.
    std::unique_ptr<std::map<NSInteger, RowRectCache>> itemRectCache_;
};
