// Layout constraints, recorded without a solver: the items, attributes, relation, multiplier and a
// changeable constant, held by the view they are added to. Frames stay what the code sets.
//
//   auto pin = NSLayoutConstraint::constraintWithItem(slider, NSLayoutAttributeBottom, NSLayoutRelationEqual,
//                                                     view, NSLayoutAttributeBottom, 1, -44);
//   view->addConstraint(pin);  pin->setConstant(0);   // marks view for layout
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIView.h>

#include <memory>
#include <string>

enum NSLayoutAttribute : NSInteger {
    NSLayoutAttributeNotAnAttribute = 0,
    NSLayoutAttributeLeft = 1,
    NSLayoutAttributeRight = 2,
    NSLayoutAttributeTop = 3,
    NSLayoutAttributeBottom = 4,
    NSLayoutAttributeLeading = 5,
    NSLayoutAttributeTrailing = 6,
    NSLayoutAttributeWidth = 7,
    NSLayoutAttributeHeight = 8,
    NSLayoutAttributeCenterX = 9,
    NSLayoutAttributeCenterY = 10,
    NSLayoutAttributeBaseline = 11,
};
enum NSLayoutRelation : NSInteger { NSLayoutRelationLessThanOrEqual = -1, NSLayoutRelationEqual = 0, NSLayoutRelationGreaterThanOrEqual = 1 };
typedef float UILayoutPriority;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;

class NSLayoutConstraint : public NSObject {
public:
    // A null first item raises NSInvalidArgumentException; so does a second attribute without a second item.
    static std::shared_ptr<NSLayoutConstraint> constraintWithItem(const std::shared_ptr<UIView>& view1, NSLayoutAttribute attr1,
                                                                  NSLayoutRelation relation, const std::shared_ptr<UIView>& view2,
                                                                  NSLayoutAttribute attr2, CGFloat multiplier, CGFloat constant);

    // Items are not retained (the views hold their constraints).
    std::shared_ptr<UIView> firstItem() const { return first_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttr_; }
    NSLayoutRelation relation() const { return relation_; }
    std::shared_ptr<UIView> secondItem() const { return second_.lock(); }
    NSLayoutAttribute secondAttribute() const { return secondAttr_; }
    CGFloat multiplier() const { return multiplier_; }
    CGFloat constant() const { return constant_; }
    // Marks the view holding the constraint for layout.
    void setConstant(CGFloat c);
    UILayoutPriority priority() const { return priority_; }
    void setPriority(UILayoutPriority p) { priority_ = p; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(const std::string& id) { identifier_ = id; }
    // Whether a view holds it; activating adds it to the first item's superview (the item itself
    // when it has none).
    bool isActive() const { return !holder_.expired(); }
    void setActive(bool active);

private:
    friend class UIView;
    std::weak_ptr<UIView> first_, second_, holder_;
    NSLayoutAttribute firstAttr_ = NSLayoutAttributeNotAnAttribute, secondAttr_ = NSLayoutAttributeNotAnAttribute;
    NSLayoutRelation relation_ = NSLayoutRelationEqual;
    CGFloat multiplier_ = 1, constant_ = 0;
    UILayoutPriority priority_ = UILayoutPriorityRequired;
    std::string identifier_;
};
