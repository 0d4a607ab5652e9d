// The collection view's set-up, data source and delegate, scroll-event forwarding, registration,
// dequeueing and reloading.
#include "toolkit/RCCollectionView.h"

#include "toolkit/RCCollectionViewFlowLayout.h"

#include <Foundation/NSException.h>

namespace {

// Key of the companion object among the view's associated objects.
const char kExtVarsKey = 0;

// Resizing mask that makes the background view follow the collection view's bounds in both width
// and height; setBackgroundView applies it.
constexpr NSUInteger kFlexibleSize = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;  // 18

// The class to instantiate for a registered one: the platform's own class (when it exists under
// platformName) is replaced by the toolkit's.
Class substitutePlatformClass(Class registered, const char* platformName, Class toolkitClass) {
    // When the runtime has no class under platformName, platform is null and the registered class
    // is returned unchanged.
    Class platform = NSClassFromString(platformName);
    return platform && registered == platform ? toolkitClass : registered;
}

// Supplementary views are registered and dequeued under this joined key, for example kind "header"
// and identifier "title" give "header/title"; registration and dequeueing must build it the same
// way to find each other.
std::string reuseKey(const std::string& kind, const std::string& identifier) { return kind + "/" + identifier; }

// What an archive may hold under "UICollectionLayout" (the flow layout, also under the platform's name) and in
// the nib dictionaries.
const NSCodingClasses& archivedLayoutClasses() {
    // Built once on first use; both archived names decode into the toolkit's flow layout, so a
    // layout archived under the platform's name still comes back as an RCCollectionViewFlowLayout.
    static const NSCodingClasses classes{{"RCCollectionViewFlowLayout", &RCCollectionViewFlowLayout::initWithCoder},
                                         {"UICollectionViewFlowLayout", &RCCollectionViewFlowLayout::initWithCoder}};
    return classes;
}

const NSCodingClasses& archivedNibClasses() {
    static const NSCodingClasses classes{{"UINib", &UINib::initWithCoder}};
    return classes;
}

// A dictionary of external-objects dictionaries (empty when absent; the coder failed when it is not one).
std::map<std::string, std::shared_ptr<NSDictionary>> externalObjectsOf(const NSCoder& coder, const std::string& key) {
    std::map<std::string, std::shared_ptr<NSDictionary>> tables;
    const Value archived = coder.decodeObjectForKey(key);
    // A missing key is not an error and yields an empty map.
    if (archived.isNil()) return tables;
    const std::shared_ptr<NSDictionary> entries = archived.dictionary();
    if (!entries) {
        // The coder is marked failed and nothing is returned, so a partly read table is never
        // kept; initWithCoder then returns null.
        coder.failDamaged(key, "is not a dictionary");
        return {};
    }
    for (const auto& [name, table] : *entries) {
        if (!table.dictionary()) {
            coder.failDamaged(key, "holds an entry that is not a dictionary");
            return {};
        }
        tables[name] = table.dictionary();
    }
    return tables;
}

// The static cast relies on the decoder admitting only the classes in archivedNibClasses, which
// lists UINib alone.
std::map<std::string, RCNib> nibsOf(const NSCoder& coder, const std::string& key) {
    std::map<std::string, RCNib> nibs;
    for (auto& [name, nib] : coder.decodeDictionaryOfObjectsOfClasses(archivedNibClasses(), key))
        nibs[name] = std::static_pointer_cast<UINib>(nib);
    return nibs;
}

}  // namespace

Class RCCollectionView::objcClass() {
    // Registered once, lazily; the superclass is UIScrollView when the runtime has it, otherwise
    // UIView.
    static Class cls = [] {
        Class scrollView = NSClassFromString("UIScrollView");
        return objc_registerNativeClass<RCCollectionView>("RCCollectionView", scrollView ? scrollView : UIView::objcClass());
    }();
    return cls;
}

RCCollectionView::RCCollectionView(CGRect frame) : UIScrollView(frame) {
    // Ensures the runtime class exists before the associated object is attached to this instance.
    objcClass();
    commonSetup();
}

RCCollectionView::~RCCollectionView() = default;

void RCCollectionView::commonSetup() {
    setFlag(kAllowsSelection, true);
    // The key is the address of kExtVarsKey, not its value; extVars reads the companion back with
    // the same address.
    objc_setAssociatedObject(this, &kExtVarsKey, std::make_shared<RCCollectionViewExt>(),
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

std::shared_ptr<RCCollectionView> RCCollectionView::initWithFrame(CGRect frame,
                                                                  const std::shared_ptr<RCCollectionViewLayout>& layout) {
    auto cv = std::make_shared<RCCollectionView>(frame);
    // The view is its own scroll-view delegate, so scrolling events reach the overrides below,
    // which pass them on to the collection delegate.
    cv->UIScrollView::setDelegate(cv);
    cv->setCollectionViewLayout(layout);
    cv->collectionViewData_ = RCCollectionViewData::initWithCollectionView(cv, layout);
    return cv;
}

std::shared_ptr<RCCollectionView> RCCollectionView::initWithCoder(const NSCoder& coder) {
    auto cv = std::make_shared<RCCollectionView>();
    cv->didInitWithCoder(coder);
    cv->UIScrollView::setDelegate(cv);
    cv->decodeNibKeys(coder);
    // Any decoding failure, such as a damaged external-objects table, discards the new view and
    // returns null.
    return coder.error() ? nullptr : cv;
}

void RCCollectionView::decodeNibKeys(const NSCoder& coder) {
    const auto ext = extVars();
    // The decoded layout is parked on the companion and only installed by awakeFromNib.
    ext->nibLayout = std::static_pointer_cast<RCCollectionViewLayout>(
        coder.decodeObjectOfClasses(archivedLayoutClasses(), "UICollectionLayout"));
    ext->nibCellsExternalObjects = externalObjectsOf(coder, "UICollectionViewCellPrototypeNibExternalObjects");
    // Decoded nibs are merged into the registries; an identifier already present is overwritten.
    for (auto& [identifier, nib] : nibsOf(coder, "UICollectionViewCellNibDict")) _cellNibDict[identifier] = nib;
    ext->supplementaryViewsExternalObjects =
        externalObjectsOf(coder, "UICollectionViewSupplementaryViewPrototypeNibExternalObjects");
    for (auto& [key, nib] : nibsOf(coder, "UICollectionViewSupplementaryViewNibDict")) _supplementaryViewNibDict[key] = nib;
}

void RCCollectionView::awakeFromNib() {
    UIScrollView::awakeFromNib();
    const auto ext = extVars();
    if (ext && ext->nibLayout) {
        // The parked layout is installed once and then released, so a later awakeFromNib does not
        // reapply it.
        setCollectionViewLayout(ext->nibLayout);
        ext->nibLayout = nullptr;
    }
}

std::shared_ptr<RCCollectionViewExt> RCCollectionView::extVars() const {
    // May return null when nothing is associated; callers check for that.
    return objc_getAssociatedObject<RCCollectionViewExt>(this, &kExtVarsKey);
}

// ---- Delegate and data source

std::shared_ptr<RCCollectionViewDelegate> RCCollectionView::delegate() const {
    const auto ext = extVars();
    // The delegate is held weakly, so this returns null once the delegate object has been freed.
    return ext ? ext->collectionViewDelegate.lock() : nullptr;
}

void RCCollectionView::setDelegate(const std::shared_ptr<RCCollectionViewDelegate>& delegate) {
    if (const auto ext = extVars()) ext->collectionViewDelegate = delegate;
    const auto* d = delegate.get();
    // Asked once, in this order; later calls test the bits (an object's answers hold for its life).
    const std::pair<const char*, Flag> questions[] = {
        {"collectionView:shouldSelectItemAtIndexPath:", kDelegateShouldSelect},
        {"collectionView:didSelectItemAtIndexPath:", kDelegateDidSelect},
        {"collectionView:shouldDeselectItemAtIndexPath:", kDelegateShouldDeselect},
        {"collectionView:didDeselectItemAtIndexPath:", kDelegateDidDeselect},
        {"collectionView:shouldHighlightItemAtIndexPath:", kDelegateShouldHighlight},
        {"collectionView:didHighlightItemAtIndexPath:", kDelegateDidHighlight},
        {"collectionView:didUnhighlightItemAtIndexPath:", kDelegateDidUnhighlight},
        {"collectionView:didEndDisplayingCell:forItemAtIndexPath:", kDelegateDidEndDisplayingCell},
        {"collectionView:didEndDisplayingSupplementaryView:forElementOfKind:atIndexPath:",
         kDelegateDidEndDisplayingSupplementaryView},
        {"collectionView:shouldShowMenuForItemAtIndexPath:", kDelegateSupportsMenus},
    };
    // Every bit is rewritten on each call, so replacing the delegate clears the bits for methods
    // the new one lacks.
    for (const auto& [selector, bit] : questions) setFlag(bit, RCRespondsToSelector(d, selector));
}

void RCCollectionView::setDataSource(const std::shared_ptr<RCCollectionViewDataSource>& dataSource) {
    // Setting the same object again returns early and the capability flags are not recomputed.
    if (dataSource_.lock() == dataSource) return;
    dataSource_ = dataSource;
    setFlag(kDataSourceNumberOfSections, RCRespondsToSelector(dataSource.get(), "numberOfSectionsInCollectionView:"));
    setFlag(kDataSourceViewForSupplementaryElement,
            RCRespondsToSelector(dataSource.get(), "collectionView:viewForSupplementaryElementOfKind:atIndexPath:"));
}

std::shared_ptr<RCCollectionViewDelegate> RCCollectionView::notifiedDelegate(bool notify, Flag f) const {
    // Returns the delegate only when the caller wants a notification and the cached bit says it
    // answers; with notify true but kDelegateDidSelect clear, the result is null.
    if (!notify || !flag(f)) return nullptr;
    return delegate();
}

NSInteger RCCollectionView::numberOfSections() const {
    return collectionViewData_ ? collectionViewData_->numberOfSections() : 0;
}

NSInteger RCCollectionView::numberOfItemsInSection(NSInteger section) const {
    return collectionViewData_ ? collectionViewData_->numberOfItemsInSection(section) : 0;
}

void RCCollectionView::invalidateLayout() {
    // Both the layout's and the data's cached state are dropped, so the next layout pass
    // recomputes counts and positions.
    if (_layout) _layout->invalidateLayout();
    if (collectionViewData_) collectionViewData_->invalidate();
}

void RCCollectionView::setBackgroundView(const std::shared_ptr<UIView>& view) {
    // Setting the current view again does nothing; an old view is removed before the new one is
    // added.
    if (view == _backgroundView) return;
    if (_backgroundView) _backgroundView->removeFromSuperview();
    _backgroundView = view;
    if (!view) return;
    const CGPoint offset = contentOffset();
    const CGSize size = bounds().size;
    // The frame covers the visible rectangle at the current scroll position; with offset (0,200)
    // and bounds 320×480 it becomes (0,200,320,480).
    view->setFrame(CGRectMake(offset.x, offset.y, size.width, size.height));
    view->setAutoresizingMask(kFlexibleSize);
    addSubview(view);
    // Sent behind all other subviews so cells draw on top of it.
    sendSubviewToBack(view);
}

void RCCollectionView::setAllowsMultipleSelection(bool allows) {
    setFlag(kAllowsMultipleSelection, allows);
    if (allows) return;
    // Keep one: deselect from the walk's start while more than one is left.
    const auto selected = _indexPathsForSelectedItems;
    for (const auto& path : selected) {
        if (_indexPathsForSelectedItems.size() <= 1) break;
        deselectItemAtIndexPath(path, true, true);
    }
}

std::string RCCollectionView::description() const {
    // Prints "(null)" for the layout part when no layout is set.
    return NSString::stringWithFormat("%@ collection view layout: %@", UIScrollView::description(),
                                      _layout ? _layout->description() : std::string("(null)"));
}

// ---- Scroll-view events

bool RCCollectionView::delegateForwards(const char* selector) const {
    const auto d = delegate();
    if (!d) return false;
    // When the collection delegate is this view itself, forwarding would call the same method
    // again without end, so it is refused.
    if (dynamic_cast<const RCCollectionView*>(d.get()) == this) return false;
    return RCRespondsToSelector(d.get(), selector);
}

bool RCCollectionView::scrollViewDidScroll(UIScrollView& sv) {
    if (delegateForwards("scrollViewDidScroll:")) delegate()->scrollViewDidScroll(sv);
    return true;
}

bool RCCollectionView::scrollViewDidZoom(UIScrollView& sv) {
    if (delegateForwards("scrollViewDidZoom:")) delegate()->scrollViewDidZoom(sv);
    return true;
}

bool RCCollectionView::scrollViewWillBeginDragging(UIScrollView& sv) {
    if (delegateForwards("scrollViewWillBeginDragging:")) delegate()->scrollViewWillBeginDragging(sv);
    return true;
}

bool RCCollectionView::scrollViewWillEndDragging(UIScrollView& sv, CGPoint velocity, CGPoint* targetContentOffset) {
    // The layout picks the resting offset whether or not anyone else hears of it.
    if (targetContentOffset && _layout) {
        *targetContentOffset = _layout->targetContentOffsetForProposedContentOffset(*targetContentOffset, velocity);
    }
    if (delegateForwards("scrollViewWillEndDragging:withVelocity:targetContentOffset:")) {
        delegate()->scrollViewWillEndDragging(sv, velocity, targetContentOffset);
    }
    return true;
}

bool RCCollectionView::scrollViewDidEndDragging(UIScrollView& sv, bool decelerate) {
    if (delegateForwards("scrollViewDidEndDragging:willDecelerate:")) delegate()->scrollViewDidEndDragging(sv, decelerate);
    const auto ext = extVars();
    // Ending a drag cancels any cell touch still in progress, after the delegate has heard of the
    // drag ending.
    if (ext && ext->touchingIndexPath) cellTouchCancelled();
    return true;
}

bool RCCollectionView::scrollViewWillBeginDecelerating(UIScrollView& sv) {
    if (delegateForwards("scrollViewWillBeginDecelerating:")) delegate()->scrollViewWillBeginDecelerating(sv);
    return true;
}

bool RCCollectionView::scrollViewDidEndDecelerating(UIScrollView& sv) {
    if (delegateForwards("scrollViewDidEndDecelerating:")) delegate()->scrollViewDidEndDecelerating(sv);
    return true;
}

bool RCCollectionView::scrollViewDidEndScrollingAnimation(UIScrollView& sv) {
    if (delegateForwards("scrollViewDidEndScrollingAnimation:")) delegate()->scrollViewDidEndScrollingAnimation(sv);
    return true;
}

std::optional<std::shared_ptr<UIView>> RCCollectionView::viewForZoomingInScrollView(UIScrollView& sv) {
    if (delegateForwards("viewForZoomingInScrollView:")) {
        if (auto view = delegate()->viewForZoomingInScrollView(sv)) return view;
    }
    // Without a delegate view this yields a present optional holding an empty pointer.
    return std::shared_ptr<UIView>();
}

bool RCCollectionView::scrollViewWillBeginZooming(UIScrollView& sv, const std::shared_ptr<UIView>& view) {
    if (delegateForwards("scrollViewWillBeginZooming:withView:")) delegate()->scrollViewWillBeginZooming(sv, view);
    return true;
}

bool RCCollectionView::scrollViewDidEndZooming(UIScrollView& sv, const std::shared_ptr<UIView>& view, CGFloat scale) {
    if (delegateForwards("scrollViewDidEndZooming:withView:atScale:")) delegate()->scrollViewDidEndZooming(sv, view, scale);
    return true;
}

bool RCCollectionView::scrollViewShouldScrollToTop(UIScrollView& sv) {
    if (delegateForwards("scrollViewShouldScrollToTop:")) {
        // Scrolling to the top is allowed unless a responding delegate gives an answer other than
        // true.
        if (auto answer = delegate()->scrollViewShouldScrollToTop(sv)) return *answer;
    }
    return true;
}

void RCCollectionView::scrollViewDidScrollToTop(UIScrollView& sv) {
    if (delegateForwards("scrollViewDidScrollToTop:")) delegate()->scrollViewDidScrollToTop(sv);
}

// ---- Registration and dequeueing

void RCCollectionView::registerClass(Class cellClass, const std::string& identifier) { _cellClassDict[identifier] = cellClass; }

void RCCollectionView::registerClass(Class viewClass, const std::string& elementKind, const std::string& identifier) {
    // Calling again with the same kind and identifier replaces the earlier class.
    _supplementaryViewClassDict[reuseKey(elementKind, identifier)] = viewClass;
}

void RCCollectionView::registerNib(const RCNib& nib, const std::string& identifier) { _cellNibDict[identifier] = nib; }

void RCCollectionView::registerNib(const RCNib& nib, const std::string& elementKind, const std::string& identifier) {
    _supplementaryViewNibDict[reuseKey(elementKind, identifier)] = nib;
}

std::shared_ptr<NSObject> RCCollectionView::instantiateNib(const RCNib& nib, const std::shared_ptr<NSDictionary>& externalObjects) {
    // The view is the nib's owner and external objects go in under UINibExternalObjects; only the
    // first top-level object is returned, and an empty result or a null nib gives null.
    if (!nib) return nullptr;
    const auto options = externalObjects ? NSDictionary::with({{UINibExternalObjects, externalObjects}}) : nullptr;
    const auto objects = nib->instantiateWithOwner(self<NSObject>(), options);
    return objects.empty() ? nullptr : objects.front();
}

namespace {

// The mapped type must be constructible from nullptr, so this suits maps of pointers only.
template <class Map>
typename Map::mapped_type entryOrNull(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

std::shared_ptr<RCCollectionReusableView> popLast(std::unordered_map<std::string, std::vector<std::shared_ptr<RCCollectionReusableView>>>& queues,
                                                  const std::string& key) {
    const auto it = queues.find(key);
    if (it == queues.end() || it->second.empty()) return nullptr;
    auto view = it->second.back();  // last in, first out
    it->second.pop_back();
    return view;
}

}  // namespace

std::shared_ptr<RCCollectionViewCell> RCCollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                                              const NSIndexPath& indexPath) {
    // The queue is indexed only after count finds it, so the check never inserts an empty queue.
    const bool queued = _cellReuseQueues.count(identifier) && !_cellReuseQueues[identifier].empty();
    const auto nibIt = _cellNibDict.find(identifier);
    const auto classIt = _cellClassDict.find(identifier);
    // The exception is raised only when nothing is queued and neither a nib nor a non-null class
    // is registered; a class registered as null counts as absent.
    if (!queued && nibIt == _cellNibDict.end() && (classIt == _cellClassDict.end() || !classIt->second)) {
        NSException::raise(NSInvalidArgumentException, "Class not registered for identifier %@", identifier);
    }
    // Fetched before dequeueing so reused cells get fresh attributes too; with no layout it stays
    // null and a class-built cell starts at CGRectZero.
    const auto attributes = _layout ? _layout->layoutAttributesForItemAtIndexPath(indexPath) : nullptr;
    std::shared_ptr<RCCollectionReusableView> view = popLast(_cellReuseQueues, identifier);
    if (!view) {
        // A registered nib wins over a registered class for the same identifier.
        if (nibIt != _cellNibDict.end()) {
            const auto ext = extVars();
            const auto external = ext ? entryOrNull(ext->nibCellsExternalObjects, identifier) : nullptr;
            view = std::dynamic_pointer_cast<RCCollectionReusableView>(instantiateNib(nibIt->second, external));
        } else {
            const Class cls = substitutePlatformClass(classIt->second, "UICollectionViewCell", RCCollectionViewCell::objcClass());
            view = RCCreateViewOfClass(cls, attributes ? attributes->frame() : CGRectZero);
        }
        // Only newly made views are given the collection view and identifier; queued ones already
        // carry them.
        if (view) {
            view->setCollectionView(self<RCCollectionView>());
            view->setReuseIdentifier(identifier);
        }
    }
    // A view that is not an RCCollectionViewCell, such as a nib whose first object is something
    // else, results in null.
    auto cell = std::dynamic_pointer_cast<RCCollectionViewCell>(view);
    if (cell) cell->applyLayoutAttributes(attributes);
    return cell;
}

std::shared_ptr<RCCollectionReusableView> RCCollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& elementKind, const std::string& identifier, const NSIndexPath& indexPath) {
    const std::string key = reuseKey(elementKind, identifier);
    // A queued view is returned as it is; unlike cells, no layout attributes are applied to it
    // here.
    if (auto view = popLast(_supplementaryViewReuseQueues, key)) return view;
    std::shared_ptr<RCCollectionReusableView> view;
    const auto nibIt = _supplementaryViewNibDict.find(key);
    if (nibIt != _supplementaryViewNibDict.end()) {
        const auto ext = extVars();
        const auto external = ext ? entryOrNull(ext->supplementaryViewsExternalObjects, key) : nullptr;
        view = std::dynamic_pointer_cast<RCCollectionReusableView>(instantiateNib(nibIt->second, external));
    } else {
        const auto classIt = _supplementaryViewClassDict.find(key);
        // Checked only after the queue and the nib registry came up empty.
        if (classIt == _supplementaryViewClassDict.end() || !classIt->second) {
            NSException::raise(NSInvalidArgumentException, "Class not registered for kind/identifier %@", key);
        }
        const Class cls = substitutePlatformClass(classIt->second, "UICollectionReusableView", RCCollectionReusableView::objcClass());
        if (!_layout) {
            view = RCCreateViewOfClass(cls, CGRectZero);
        } else {
            const auto attributes = _layout->layoutAttributesForSupplementaryViewOfKind(elementKind, indexPath);
            // When the layout has no attributes for this kind and index path, no view is created
            // and null is returned.
            if (!attributes) return nullptr;
            view = RCCreateViewOfClass(cls, attributes->frame());
        }
    }
    if (view) {
        view->setCollectionView(self<RCCollectionView>());
        view->setReuseIdentifier(identifier);
    }
    return view;
}

// Decoration registrations live on the layout and are keyed by kind alone, which also serves as
// the reuse identifier.
std::shared_ptr<RCCollectionReusableView> RCCollectionView::dequeueReusableOrCreateDecorationViewOfKind(
    const std::string& elementKind, const NSIndexPath& indexPath) {
    const bool queued = _decorationViewReuseQueues.count(elementKind) && !_decorationViewReuseQueues[elementKind].empty();
    Class cls = nullptr;
    RCNib nib;
    std::shared_ptr<NSDictionary> external;
    if (_layout) {
        // The dynamic casts turn entries of any other type into null, which then count as not
        // registered.
        nib = std::dynamic_pointer_cast<UINib>(entryOrNull(_layout->decorationViewNibDict(), elementKind));
        external = std::dynamic_pointer_cast<NSDictionary>(entryOrNull(_layout->decorationViewExternalObjectsTables(), elementKind));
        const auto& classes = _layout->decorationViewClassDict();
        const auto it = classes.find(elementKind);
        if (it != classes.end()) cls = it->second;
    }
    // Raised only when nothing is queued and the layout supplies neither a nib nor a class for
    // this kind.
    if (!queued && !nib && !cls) {
        NSException::raise(NSInvalidArgumentException, "Class not registered for identifier %@", elementKind);
    }
    const auto attributes = _layout ? _layout->layoutAttributesForDecorationViewOfKind(elementKind, indexPath) : nullptr;
    auto view = popLast(_decorationViewReuseQueues, elementKind);
    if (!view) {
        if (nib) {
            view = std::dynamic_pointer_cast<RCCollectionReusableView>(instantiateNib(nib, external));
        } else {
            cls = substitutePlatformClass(cls, "UICollectionReusableView", RCCollectionReusableView::objcClass());
            view = RCCreateViewOfClass(cls, attributes ? attributes->frame() : CGRectZero);
        }
        if (view) {
            view->setCollectionView(self<RCCollectionView>());
            view->setReuseIdentifier(elementKind);
        }
    }
    // Unlike supplementary views, attributes are applied to reused and new views alike.
    if (view) view->applyLayoutAttributes(attributes);
    return view;
}

// ---- Reloading

void RCCollectionView::reloadData() {
    if (_reloadingSuspendedCount != 0) return;  // dropped, not replayed on resume
    invalidateLayout();
    // Dropped outright: not queued, and the delegate is not told they ended displaying.
    for (const auto& [key, view] : _allVisibleViewsDict) {
        if (view) view->removeFromSuperview();
    }
    _allVisibleViewsDict.clear();
    // Selection and highlight are cleared as well, so no index path survives a reload.
    _indexPathsForSelectedItems.clear();
    _indexPathsForHighlightedItems.clear();
    // Visible views are rebuilt by the next layout pass rather than here.
    setNeedsLayout();
}
