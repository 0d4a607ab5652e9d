// The abstract layout: says where each element of a collection view goes. Concrete layouts override
// prepareLayout, the attribute queries and collectionViewContentSize; this base answers null or zero.
//
//   class MyLayout : public RCCollectionViewLayout { ... };
//   cv->setCollectionViewLayout(std::make_shared<MyLayout>());   // the view sets itself as collectionView
//
// The layout does not own its collection view (the view owns the layout).
#pragma once

#include "toolkit/RCCollectionViewItemKey.h"
#include "toolkit/RCCollectionViewLayoutAttributes.h"
#include "toolkit/RCCollectionViewUpdateItem.h"

#include <Foundation/NSCoder.h>
#include <Foundation/NSIndexPath.h>
#include <Foundation/NSIndexSet.h>
#include <Foundation/NSObject.h>
#include <CoreGraphics/CGGeometry.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class RCCollectionView;

using RCLayoutAttributesArray = std::vector<std::shared_ptr<RCCollectionViewLayoutAttributes>>;
using RCLayoutAttributesByKey =
    std::unordered_map<RCCollectionViewItemKey, std::shared_ptr<RCCollectionViewLayoutAttributes>>;
// Section numbers.
using RCIndexSet = NSMutableIndexSet;

class RCCollectionViewLayout : public NSObject, public NSCoding {
public:
    RCCollectionViewLayout() = default;
    ~RCCollectionViewLayout() override = default;
    static std::shared_ptr<RCCollectionViewLayout> init() { return std::make_shared<RCCollectionViewLayout>(); }

    // Archiving: the base layout has no keys of its own.
    std::string classNameForCoder() const override { return "RCCollectionViewLayout"; }
    void encodeWithCoder(NSCoder&) const override {}

    std::shared_ptr<RCCollectionView> collectionView() const { return collectionView_.lock(); }
    // Stores the view (not owned) when it differs from the current one.
    void setCollectionView(const std::shared_ptr<RCCollectionView>& collectionView);
    CGSize collectionViewBoundsSize() const { return collectionViewBoundsSize_; }
    void setCollectionViewBoundsSize(CGSize size) { collectionViewBoundsSize_ = size; }

    // Invalidates the view's data object and marks the view as needing layout.
    virtual void invalidateLayout();
    // True when the new bounds' size differs from the view's current bounds size.
    virtual bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds);
    // The class of the records this layout makes.
    virtual RCLayoutAttributesClass layoutAttributesClass() const;

    virtual void prepareLayout() {}
    // Null: a bare layout shows nothing.
    virtual std::shared_ptr<RCLayoutAttributesArray> layoutAttributesForElementsInRect(CGRect rect);
    virtual std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const NSIndexPath& indexPath);
    virtual std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath);
    virtual std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath);
    // The proposed offset unchanged.
    virtual CGPoint targetContentOffsetForProposedContentOffset(CGPoint proposedContentOffset, CGPoint velocity);
    virtual CGSize collectionViewContentSize() { return CGSizeZero; }

    // Start and end attributes of an animated batch update; the items come in the view's order
    // (deletes, then inserts, reloads and moves). Reads the view's current update, visible views and
    // data object.
    virtual void prepareForCollectionViewUpdates(const std::vector<std::shared_ptr<RCCollectionViewUpdateItem>>& updateItems);
    // The stored start attributes of a cell (a copy with alpha 0 when its section is being inserted);
    // null when none were stored.
    virtual std::shared_ptr<RCCollectionViewLayoutAttributes> initialLayoutAttributesForAppearingItemAtIndexPath(
        const NSIndexPath& indexPath);
    // The stored end attributes of a cell (a copy with alpha 0 when its section is being deleted).
    virtual std::shared_ptr<RCCollectionViewLayoutAttributes> finalLayoutAttributesForDisappearingItemAtIndexPath(
        const NSIndexPath& indexPath);
    // Looked up under the supplementary key (kind as identifier) of the path.
    virtual std::shared_ptr<RCCollectionViewLayoutAttributes> initialLayoutAttributesForInsertedSupplementaryElementOfKind(
        const std::string& kind, const NSIndexPath& indexPath);
    virtual std::shared_ptr<RCCollectionViewLayoutAttributes> finalLayoutAttributesForDeletedSupplementaryElementOfKind(
        const std::string& kind, const NSIndexPath& indexPath);
    // Empties both animation dictionaries and both section sets.
    virtual void finalizeCollectionViewUpdates();

    const RCLayoutAttributesByKey& initialAnimationLayoutAttributesDict() const { return initialAnimationLayoutAttributesDict_; }
    const RCLayoutAttributesByKey& finalAnimationLayoutAttributesDict() const { return finalAnimationLayoutAttributesDict_; }
    const RCIndexSet& deletedSectionsSet() const { return deletedSectionsSet_; }
    const RCIndexSet& insertedSectionsSet() const { return insertedSectionsSet_; }

    // Decoration views: kind -> class, nib or nib external objects. The registry only grows.
    using ViewClass = Class;
    using Nib = std::shared_ptr<NSObject>;
    void registerClass(ViewClass viewClass, const std::string& decorationViewKind);
    void registerNib(const Nib& nib, const std::string& decorationViewKind);
    const std::map<std::string, ViewClass>& decorationViewClassDict() const { return decorationViewClassDict_; }
    const std::map<std::string, Nib>& decorationViewNibDict() const { return decorationViewNibDict_; }
    const std::map<std::string, std::shared_ptr<NSObject>>& decorationViewExternalObjectsTables() const {
        return decorationViewExternalObjectsTables_;
    }

    static Class objcClass();

private:
    std::weak_ptr<RCCollectionView> collectionView_;
    CGSize collectionViewBoundsSize_{};
    RCLayoutAttributesByKey initialAnimationLayoutAttributesDict_;
    RCLayoutAttributesByKey finalAnimationLayoutAttributesDict_;
    RCIndexSet deletedSectionsSet_;
    RCIndexSet insertedSectionsSet_;
    std::map<std::string, ViewClass> decorationViewClassDict_;
    std::map<std::string, Nib> decorationViewNibDict_;
    std::map<std::string, std::shared_ptr<NSObject>> decorationViewExternalObjectsTables_;
};
