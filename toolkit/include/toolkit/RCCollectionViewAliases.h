// Start-up aliasing of the collection classes: each toolkit class gets a second name ("RCUI...") that
// stands for the platform's own collection class where the platform has one that is not larger, and for
// the toolkit class otherwise; platform names the platform lacks are registered as toolkit classes.
//
//   int main() { RCRegisterCollectionViewAliases(); ... }      // once, before anything else
//   auto grid = RCInstantiateClass(NSClassFromString("UICollectionView"), frame);   // an RCCollectionView
//
// A class named "RCCollectionViewDisableForwardToUICollectionViewSentinel" switches the step off.
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <string>
#include <vector>

inline constexpr const char* RCCollectionViewAliasSentinelName = "RCCollectionViewDisableForwardToUICollectionViewSentinel";

// One row: the platform's class name, the toolkit's intermediate class (no members of its own) and the
// alias registered as its subclass.
struct RCCollectionViewAliasRow {
    std::string platformName;
    Class intermediate;
    std::string aliasName;
};

// The seven rows, in order (UICollectionView, ...Cell, ReusableView, Layout, FlowLayout,
// LayoutAttributes, Controller); the intermediate "RCUI..._" classes are registered on first call.
const std::vector<RCCollectionViewAliasRow>& RCCollectionViewAliasRows();

// Makes the platform class the intermediate's superclass when its instances are not larger (sizes
// compared signed), logging "Warning! ivar size mismatch in %@ - can't change the superclass." when they
// are; registers the platform name as a subclass of the intermediate when the platform lacks it.
void RCReparentOrCreateClass(const std::string& platformName, Class intermediate);

// The start-up step over the seven rows; runs once per process (later calls do nothing).
void RCRegisterCollectionViewAliases();
// The same over the given rows and sentinel name, every time it is called. Names already taken are
// skipped silently.
void RCRegisterCollectionViewAliases(const std::vector<RCCollectionViewAliasRow>& rows, const std::string& sentinelName);

// A new instance of cls from its nearest factory: a view's initWithFrame: (with frame) or a plain init.
// Null when no class in the chain has one.
std::shared_ptr<NSObject> RCInstantiateClass(Class cls, CGRect frame = CGRectZero);
