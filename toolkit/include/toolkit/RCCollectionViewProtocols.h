// The collection view's data source and delegate.
//
//   class Photos : public NSObject, public RCCollectionViewDataSource { ... };
//   photos->respondsToSelector("numberOfSectionsInCollectionView:");   // true when Photos overrides it
//
// Naming: an operation whose selector starts with the sender ("collectionView:") is named after its
// second keyword part and takes the sender first (collectionView:numberOfItemsInSection: ->
// numberOfItemsInSection(collectionView, section)). Optional operations answer std::nullopt (or false
// when they return nothing) unless overridden; whether one is implemented is asked with
// respondsToSelector on the object, under the selector's full name. The operations are declared to the
// runtime below, so an override is found from the code, whether and whenever its class registers.
#pragma once

#include <Foundation/NSIndexPath.h>
#include <Foundation/NSObject.h>
#include <UIKit/UIScrollView.h>

#include <memory>
#include <optional>
#include <string>

class RCCollectionView;
class RCCollectionViewCell;
class RCCollectionReusableView;

class RCCollectionViewDataSource {
public:
    virtual ~RCCollectionViewDataSource() = default;

    // collectionView:numberOfItemsInSection:
    virtual NSInteger numberOfItemsInSection(RCCollectionView& collectionView, NSInteger section) = 0;
    // collectionView:cellForItemAtIndexPath: — normally a dequeued cell.
    virtual std::shared_ptr<RCCollectionViewCell> cellForItemAtIndexPath(RCCollectionView& collectionView,
                                                                         const NSIndexPath& indexPath) = 0;
    // numberOfSectionsInCollectionView: (optional)
    virtual std::optional<NSInteger> numberOfSectionsInCollectionView(RCCollectionView&) { return std::nullopt; }
    // collectionView:viewForSupplementaryElementOfKind:atIndexPath: (optional)
    virtual std::shared_ptr<RCCollectionReusableView> viewForSupplementaryElementOfKind(RCCollectionView&,
                                                                                     const std::string&,
                                                                                     const NSIndexPath&) {
        return nullptr;
    }
};

// Every operation optional. Scroll-view events reach it through the collection view, which answers
// them only for operations this object implements (respondsToSelector).
class RCCollectionViewDelegate : public UIScrollViewDelegate {
public:
    ~RCCollectionViewDelegate() override = default;

    // scrollViewShouldScrollToTop: and scrollViewDidScrollToTop:
    virtual std::optional<bool> scrollViewShouldScrollToTop(UIScrollView&) { return std::nullopt; }
    virtual bool scrollViewDidScrollToTop(UIScrollView&) { return false; }

    virtual std::optional<bool> shouldHighlightItemAtIndexPath(RCCollectionView&, const NSIndexPath&) { return std::nullopt; }
    virtual bool didHighlightItemAtIndexPath(RCCollectionView&, const NSIndexPath&) { return false; }
    virtual bool didUnhighlightItemAtIndexPath(RCCollectionView&, const NSIndexPath&) { return false; }
    virtual std::optional<bool> shouldSelectItemAtIndexPath(RCCollectionView&, const NSIndexPath&) { return std::nullopt; }
    virtual std::optional<bool> shouldDeselectItemAtIndexPath(RCCollectionView&, const NSIndexPath&) { return std::nullopt; }
    virtual bool didSelectItemAtIndexPath(RCCollectionView&, const NSIndexPath&) { return false; }
    virtual bool didDeselectItemAtIndexPath(RCCollectionView&, const NSIndexPath&) { return false; }
    virtual bool didEndDisplayingCell(RCCollectionView&, const std::shared_ptr<RCCollectionViewCell>&, const NSIndexPath&) {
        return false;
    }
    virtual bool didEndDisplayingSupplementaryView(RCCollectionView&, const std::shared_ptr<RCCollectionReusableView>&,
                                                   const std::string& /*kind*/, const NSIndexPath&) {
        return false;
    }
    virtual std::optional<bool> shouldShowMenuForItemAtIndexPath(RCCollectionView&, const NSIndexPath&) { return std::nullopt; }
    virtual std::optional<bool> canPerformAction(RCCollectionView&, const std::string& /*action*/, const NSIndexPath&,
                                                 const std::shared_ptr<NSObject>& /*sender*/) {
        return std::nullopt;
    }
    virtual bool performAction(RCCollectionView&, const std::string& /*action*/, const NSIndexPath&,
                               const std::shared_ptr<NSObject>& /*sender*/) {
        return false;
    }
};

inline const bool kRCCollectionViewDataSourceOperations =
    objc_declareRequiredOperation<RCCollectionViewDataSource>("collectionView:numberOfItemsInSection:") &&
    objc_declareRequiredOperation<RCCollectionViewDataSource>("collectionView:cellForItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDataSource::numberOfSectionsInCollectionView>("numberOfSectionsInCollectionView:") &&
    objc_declareOptionalOperation<&RCCollectionViewDataSource::viewForSupplementaryElementOfKind>(
        "collectionView:viewForSupplementaryElementOfKind:atIndexPath:");

inline const bool kRCCollectionViewDelegateOperations =
    objc_declareOptionalOperation<&RCCollectionViewDelegate::scrollViewShouldScrollToTop>("scrollViewShouldScrollToTop:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::scrollViewDidScrollToTop>("scrollViewDidScrollToTop:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::shouldHighlightItemAtIndexPath>("collectionView:shouldHighlightItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::didHighlightItemAtIndexPath>("collectionView:didHighlightItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::didUnhighlightItemAtIndexPath>("collectionView:didUnhighlightItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::shouldSelectItemAtIndexPath>("collectionView:shouldSelectItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::shouldDeselectItemAtIndexPath>("collectionView:shouldDeselectItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::didSelectItemAtIndexPath>("collectionView:didSelectItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::didDeselectItemAtIndexPath>("collectionView:didDeselectItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::didEndDisplayingCell>("collectionView:didEndDisplayingCell:forItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::didEndDisplayingSupplementaryView>(
        "collectionView:didEndDisplayingSupplementaryView:forElementOfKind:atIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::shouldShowMenuForItemAtIndexPath>("collectionView:shouldShowMenuForItemAtIndexPath:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::canPerformAction>("collectionView:canPerformAction:forItemAtIndexPath:withSender:") &&
    objc_declareOptionalOperation<&RCCollectionViewDelegate::performAction>("collectionView:performAction:forItemAtIndexPath:withSender:");

// True when `object` is an NSObject that implements the selector (null answers false).
template <class Protocol>
bool RCRespondsToSelector(const Protocol* object, const char* selector) {
    const auto* o = dynamic_cast<const NSObject*>(object);
    return o && o->respondsToSelector(selector);
}
