// Layout attribute records: geometry kept consistent, copy, identity and getters reached by name.
#include "toolkit/RCCollectionViewLayoutAttributes.h"

#include "text_forms.h"

#include <Foundation/NSException.h>
#include <Foundation/NSString.h>

#include <functional>

// Every cell record and every cell key carries this kind, so a key built from a cell index path
// matches cell attributes only through this shared value.
const std::string UICollectionElementKindCell = "UICollectionElementKindCell";

Class RCCollectionViewLayoutAttributes::objcClass() {
    static Class cls = objc_registerNativeClass<RCCollectionViewLayoutAttributes>(
        "RCCollectionViewLayoutAttributes", NSObject::objcClass());
    return cls;
}

namespace {

std::shared_ptr<RCCollectionViewLayoutAttributes> make(RCLayoutAttributesClass cls, RCCollectionViewItemType category,
                                                      const std::string& kind, const NSIndexPath& indexPath) {
    // The class is registered before any record is built; the static in objcClass makes this
    // register once, on first use.
    RCCollectionViewLayoutAttributes::objcClass();
    // cls, when given, is called as a factory so a subclass record can be made; otherwise a base
    // record is built.
    auto attributes = cls ? cls() : RCCollectionViewLayoutAttributes::init();
    attributes->setElementCategory(category);
    attributes->setElementKind(kind);
    attributes->setIndexPath(indexPath);
    return attributes;
}

}  // namespace

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
    const NSIndexPath& indexPath, RCLayoutAttributesClass cls) {
    return make(cls, RCCollectionViewItemTypeCell, UICollectionElementKindCell, indexPath);
}

std::shared_ptr<RCCollectionViewLayoutAttributes>
RCCollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                           const NSIndexPath& indexPath,
                                                                           RCLayoutAttributesClass cls) {
    return make(cls, RCCollectionViewItemTypeSupplementaryView, kind, indexPath);
}

std::shared_ptr<RCCollectionViewLayoutAttributes>
RCCollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                        const NSIndexPath& indexPath,
                                                                        RCLayoutAttributesClass cls) {
    return make(cls, RCCollectionViewItemTypeDecorationView, kind, indexPath);
}

void RCCollectionViewLayoutAttributes::setFrame(CGRect frame) {
    // Setting the frame keeps size and centre in step: frame (10, 20, 100, 40) gives centre (60,
    // 40).
    frame_ = frame;
    size_ = frame.size;
    center_ = CGPointMake(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
}

void RCCollectionViewLayoutAttributes::setCenter(CGPoint center) {
    center_ = center;
    // The origin moves so that the current size stays centred on the point; frame size and size_
    // are not changed.
    frame_.origin = CGPointMake(center.x - frame_.size.width / 2, center.y - frame_.size.height / 2);
}

void RCCollectionViewLayoutAttributes::setSize(CGSize size) {
    // The origin stays where it is, so the centre is not recomputed: frame (0, 0, 10, 10) with
    // centre (5, 5) given size (20, 20) keeps centre (5, 5) while the frame's middle is (10, 10).
    size_ = size;
    frame_.size = size;
}

std::shared_ptr<RCCollectionViewLayoutAttributes> RCCollectionViewLayoutAttributes::copy() const {
    auto c = newInstance();
    // Fields are copied as stored: going through setFrame and setCenter would move the copy's frame
    // whenever setSize has left center and frame apart.
    c->indexPath_ = indexPath_;
    c->elementKind_ = elementKind_;
    c->elementCategory_ = elementCategory_;
    c->frame_ = frame_;
    c->center_ = center_;
    c->size_ = size_;
    c->transform3D_ = transform3D_;
    c->alpha_ = alpha_;
    c->zIndex_ = zIndex_;
    c->hidden_ = hidden_;
    return c;
}

// Hook called by isEqual after the type check; the base accepts any attributes record passed to
// it.
bool RCCollectionViewLayoutAttributes::acceptsAsSameClass(const RCCollectionViewLayoutAttributes&) const {
    return true;
}

bool RCCollectionViewLayoutAttributes::isEqual(const NSObject& other) const {
    const auto* o = dynamic_cast<const RCCollectionViewLayoutAttributes*>(&other);
    if (!o || !acceptsAsSameClass(*o)) return false;
    // Identity is category, kind and index path only, so two records that differ in frame, alpha
    // or zIndex still compare equal.
    return elementCategory_ == o->elementCategory_ && elementKind_ == o->elementKind_ && indexPath_ == o->indexPath_;
}

size_t RCCollectionViewLayoutAttributes::hash() const {
    // Category is left out of the hash, which still agrees with isEqual because equal records
    // always share kind and path; e.g. kind hash 2 and path hash 5 give 2 * 31 + 5 = 67.
    const uint64_t kindHash = elementKind_.empty() ? 0 : std::hash<std::string>()(elementKind_);
    const uint64_t pathHash = indexPath_ ? indexPath_->hash() : 0;
    return static_cast<size_t>(kindHash * 31u + pathHash);
}

std::string RCCollectionViewLayoutAttributes::description() const {
    // Registers the class before className() is read for the text.
    objcClass();
    return NSString::stringWithFormat("<%@: %p frame:%@ indexPath:%@ elementKind:%@>", className(), static_cast<const void*>(this),
                                      RCTextOfRect(frame_), indexPath_ ? indexPath_->description() : "(null)",
                                      elementKind_.empty() ? "(null)" : elementKind_);
}

std::optional<RCAttributeValue> RCCollectionViewLayoutAttributes::valueForGetter(const std::string& name) const {
    using Getter = RCAttributeValue (*)(const RCCollectionViewLayoutAttributes&);
    // Built once, on first call; each name maps to a getter, and both the plain and the
    // represented names for category and kind are listed.
    static const std::map<std::string, Getter> table = {
        {"elementCategory", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.elementCategory(); }},
        {"representedElementCategory",
         [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.representedElementCategory(); }},
        {"elementKind", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.elementKind(); }},
        {"representedElementKind",
         [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.representedElementKind(); }},
        {"frame", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.frame(); }},
        {"center", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.center(); }},
        {"size", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.size(); }},
        {"transform3D", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.transform3D(); }},
        {"alpha", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.alpha(); }},
        {"zIndex", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.zIndex(); }},
        {"isHidden", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.isHidden(); }},
        {"indexPath",
         [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue {
             // A record without an index path gives an empty value rather than failing.
             return a.indexPath() ? RCAttributeValue(*a.indexPath()) : RCAttributeValue();
         }},
        {"isCell", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.isCell(); }},
        {"isSupplementaryView",
         [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.isSupplementaryView(); }},
        {"isDecorationView", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.isDecorationView(); }},
        {"description", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return a.description(); }},
        {"hash", [](const RCCollectionViewLayoutAttributes& a) -> RCAttributeValue { return static_cast<uint64_t>(a.hash()); }},
    };
    const auto it = table.find(name);
    // Unknown names give no value here; perform decides whether that is an error.
    if (it == table.end()) return std::nullopt;
    return it->second(*this);
}

RCAttributeValue RCCollectionViewLayoutAttributes::perform(const std::string& selector) const {
    if (auto value = valueForGetter(selector)) return *value;
    // A name with one leading underscore falls back to the same getter without it, e.g. "_frame"
    // reads frame; a lone "_" is not stripped.
    if (selector.size() > 1 && selector[0] == '_') {
        if (auto value = valueForGetter(selector.substr(1))) return *value;
    }
    // A name found neither way raises an invalid-argument exception instead of returning a value.
    NSException::raise(NSInvalidArgumentException, "-[%@ %@]: unrecognized selector sent to instance %p",
                       className(), selector, static_cast<const void*>(this));
}
