// Where one element of a collection view goes: a cell, a supplementary view or a decoration view.
//
//   auto a = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(path);
//   a->setFrame(CGRectMake(0, 0, 50, 50));       // also sets size and center
//   auto b = a->copy();                          // same class, every field
//   bool same = a->isEqual(*b);                  // identity: category, kind and index path only
#pragma once

#include <Foundation/NSIndexPath.h>
#include <Foundation/NSObject.h>
#include <CoreGraphics/CGGeometry.h>
#include <QuartzCore/CATransform3D.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

// Element categories, shared with the item keys.
using RCCollectionViewItemType = uint64_t;
inline constexpr RCCollectionViewItemType RCCollectionViewItemTypeCell = 0;
inline constexpr RCCollectionViewItemType RCCollectionViewItemTypeSupplementaryView = 1;
inline constexpr RCCollectionViewItemType RCCollectionViewItemTypeDecorationView = 2;

// The element kind of every cell.
extern const std::string UICollectionElementKindCell;

class RCCollectionViewLayoutAttributes;
// An attributes class, as a layout names it: makes a new, default record of that class.
using RCLayoutAttributesClass = std::shared_ptr<RCCollectionViewLayoutAttributes> (*)();
template <class T>
std::shared_ptr<RCCollectionViewLayoutAttributes> RCLayoutAttributesClassOf() {
    return std::make_shared<T>();
}

// What a getter answers when it is reached by name (see perform).
using RCAttributeValue = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, CGRect,
                                      CGPoint, CGSize, CATransform3D, NSIndexPath>;

class RCCollectionViewLayoutAttributes : public NSObject {
public:
    RCCollectionViewLayoutAttributes() = default;
    ~RCCollectionViewLayoutAttributes() override = default;

    static std::shared_ptr<RCCollectionViewLayoutAttributes> init() {
        return std::make_shared<RCCollectionViewLayoutAttributes>();
    }

    // New records of `cls` (this class by default) with category, kind and index path set and the
    // geometry at its defaults.
    static std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForCellWithIndexPath(
        const NSIndexPath& indexPath, RCLayoutAttributesClass cls = &RCLayoutAttributesClassOf<RCCollectionViewLayoutAttributes>);
    static std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath,
        RCLayoutAttributesClass cls = &RCLayoutAttributesClassOf<RCCollectionViewLayoutAttributes>);
    static std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath,
        RCLayoutAttributesClass cls = &RCLayoutAttributesClassOf<RCCollectionViewLayoutAttributes>);

    RCCollectionViewItemType elementCategory() const { return elementCategory_; }
    RCCollectionViewItemType representedElementCategory() const { return elementCategory_; }
    void setElementCategory(RCCollectionViewItemType category) { elementCategory_ = category; }
    // Empty stands for no kind.
    const std::string& elementKind() const { return elementKind_; }
    const std::string& representedElementKind() const { return elementKind_; }
    void setElementKind(const std::string& kind) { elementKind_ = kind; }

    CGRect frame() const { return frame_; }
    // Stores the rect and sets size and center from it.
    void setFrame(CGRect frame);
    CGPoint center() const { return center_; }
    // Moves the frame so that its middle is the point; the size stays.
    void setCenter(CGPoint center);
    CGSize size() const { return size_; }
    // Replaces the frame's size and keeps its origin; center is left as it was.
    void setSize(CGSize size);
    CATransform3D transform3D() const { return transform3D_; }
    void setTransform3D(const CATransform3D& transform) { transform3D_ = transform; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    int64_t zIndex() const { return zIndex_; }
    void setZIndex(int64_t zIndex) { zIndex_ = zIndex; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    // Null until set.
    const std::optional<NSIndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(const std::optional<NSIndexPath>& indexPath) { indexPath_ = indexPath; }

    bool isCell() const { return elementCategory_ == RCCollectionViewItemTypeCell; }
    bool isSupplementaryView() const { return elementCategory_ == RCCollectionViewItemTypeSupplementaryView; }
    bool isDecorationView() const { return elementCategory_ == RCCollectionViewItemTypeDecorationView; }

    // A new record of this record's class (see newInstance) with every property as stored here.
    // Subclasses with fields of their own extend it.
    virtual std::shared_ptr<RCCollectionViewLayoutAttributes> copy() const;
    // Same category, kind and index path, and `other` is of this record's class or a subclass of it.
    // Geometry, alpha, z-index and hidden do not take part.
    bool isEqual(const NSObject& other) const override;
    // hash(elementKind) * 31 + hash(indexPath), wrapping.
    size_t hash() const override;
    // "<Class: 0x... frame:{{x, y}, {w, h}} indexPath:... elementKind:...>"
    std::string description() const override;
    // The registered class of these records (registered on first use).
    static Class objcClass();

    // Reaches a getter by name; "_name" answers as "name" when "name" is a getter here. Any other name
    // raises NSInvalidArgumentException ("unrecognized selector"). The table is fixed, so no data can
    // name arbitrary code.
    RCAttributeValue perform(const std::string& selector) const;

protected:
    // A default record of this record's own class; subclasses answer their own type.
    virtual std::shared_ptr<RCCollectionViewLayoutAttributes> newInstance() const { return init(); }
    // True when `other` is of this record's class or a subclass; subclasses test their own type.
    virtual bool acceptsAsSameClass(const RCCollectionViewLayoutAttributes& other) const;
    // Subclasses extend the getter table by answering more names here; nullopt when unknown.
    virtual std::optional<RCAttributeValue> valueForGetter(const std::string& name) const;

private:
    RCCollectionViewItemType elementCategory_ = RCCollectionViewItemTypeCell;
    std::string elementKind_;
    CGRect frame_{};
    CGPoint center_{};
    CGSize size_{};
    CATransform3D transform3D_{};
    double alpha_ = 1.0;
    int64_t zIndex_ = 0;
    bool hidden_ = false;
    std::optional<NSIndexPath> indexPath_;
};
