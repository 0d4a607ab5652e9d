// The start-up aliasing of the collection classes on the runtime's class registry.
#include "toolkit/RCCollectionViewAliases.h"

#include "toolkit/RCCollectionReusableView.h"
#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewController.h"
#include "toolkit/RCCollectionViewFlowLayout.h"
#include "toolkit/RCCollectionViewLayout.h"
#include "toolkit/RCCollectionViewLayoutAttributes.h"

#include <Foundation/NSLog.h>

#include <cstddef>
#include <functional>

namespace {

using Init = std::function<std::shared_ptr<NSObject>()>;
using InitWithFrame = std::function<std::shared_ptr<NSObject>(CGRect)>;

// A registered subclass of superclass without members of its own; the existing one when already there.
Class intermediateClass(const std::string& name, Class superclass) {
    // A class already registered under the name is reused, so repeated calls return the same
    // class.
    if (Class existing = objc_getClass(name)) return existing;
    Class cls = objc_allocateClassPair(superclass, name, 0);
    // Allocation yields null when it fails; callers skip rows whose class is null.
    if (cls) objc_registerClassPair(cls);
    return cls;
}

// Factories, so that a class found by name can make instances.
void addFactories() {
    // The factories are installed as methods so that RCInstantiateClass can find initWithFrame: or
    // init on a class looked up by name.
    class_replaceMethod(RCCollectionView::objcClass(), "initWithFrame:",
                        InitWithFrame([](CGRect frame) { return RCCollectionView::initWithFrame(frame); }));
    class_replaceMethod(RCCollectionViewLayout::objcClass(), "init", Init([] { return RCCollectionViewLayout::init(); }));
    class_replaceMethod(RCCollectionViewFlowLayout::objcClass(), "init", Init([] { return RCCollectionViewFlowLayout::init(); }));
    class_replaceMethod(RCCollectionViewLayoutAttributes::objcClass(), "init",
                        Init([] { return RCCollectionViewLayoutAttributes::init(); }));
    class_replaceMethod(RCCollectionViewController::objcClass(), "init", Init([] {
                            // A controller made by plain init gets a new flow layout.
                            return RCCollectionViewController::initWithCollectionViewLayout(RCCollectionViewFlowLayout::init());
                        }));
}

}  // namespace

const std::vector<RCCollectionViewAliasRow>& RCCollectionViewAliasRows() {
    // Built once; the factories are installed inside the same one-time initialisation, before any
    // row's class is created.
    static const std::vector<RCCollectionViewAliasRow> rows = [] {
        addFactories();
        return std::vector<RCCollectionViewAliasRow>{
            {"UICollectionView", intermediateClass("RCUICollectionView_", RCCollectionView::objcClass()), "RCUICollectionView"},
            {"UICollectionViewCell", intermediateClass("RCUICollectionViewCell_", RCCollectionViewCell::objcClass()),
             "RCUICollectionViewCell"},
            {"UICollectionReusableView", intermediateClass("RCUICollectionReusableView_", RCCollectionReusableView::objcClass()),
             "RCUICollectionReusableView"},
            {"UICollectionViewLayout", intermediateClass("RCUICollectionViewLayout_", RCCollectionViewLayout::objcClass()),
             "RCUICollectionViewLayout"},
            {"UICollectionViewFlowLayout", intermediateClass("RCUICollectionViewFlowLayout_", RCCollectionViewFlowLayout::objcClass()),
             "RCUICollectionViewFlowLayout"},
            {"UICollectionViewLayoutAttributes",
             intermediateClass("RCUICollectionViewLayoutAttributes_", RCCollectionViewLayoutAttributes::objcClass()),
             "RCUICollectionViewLayoutAttributes"},
            {"UICollectionViewController", intermediateClass("RCUICollectionViewController_", RCCollectionViewController::objcClass()),
             "RCUICollectionViewController"},
        };
    }();
    return rows;
}

void RCReparentOrCreateClass(const std::string& platformName, Class intermediate) {
    if (!intermediate) return;
    // When the runtime already has the platform class, the intermediate class is re-parented under
    // it; otherwise a class with the platform's name is created below the intermediate so lookups
    // by that name find the toolkit's class.
    if (Class platform = NSClassFromString(platformName)) {
        // Signed: a smaller platform class must pass, not wrap around.
        const auto difference = static_cast<std::ptrdiff_t>(class_getInstanceSize(platform)) -
                                static_cast<std::ptrdiff_t>(class_getInstanceSize(intermediate));
        // Re-parenting is allowed only when the platform instance is no larger; with a platform
        // size of 200 and an intermediate size of 240 the difference is -40 and it proceeds, while
        // 260 against 240 gives 20 and only the warning is logged.
        if (difference < 1) {
            class_setSuperclass(intermediate, platform);
        } else {
            NSLog("Warning! ivar size mismatch in %@ - can't change the superclass.", std::string(class_getName(intermediate)));
        }
        return;
    }
    if (Class cls = objc_allocateClassPair(intermediate, platformName, 0)) objc_registerClassPair(cls);
}

void RCRegisterCollectionViewAliases(const std::vector<RCCollectionViewAliasRow>& rows, const std::string& sentinelName) {
    // A class already registered under the sentinel name makes the whole registration a no-op.
    if (objc_getClass(sentinelName)) return;
    for (const auto& row : rows) RCReparentOrCreateClass(row.platformName, row.intermediate);
    // Aliases are created only after every row has been re-parented or created, so each alias
    // inherits the final hierarchy.
    for (const auto& row : rows) {
        if (!row.intermediate) continue;
        if (Class alias = objc_allocateClassPair(row.intermediate, row.aliasName, 0)) objc_registerClassPair(alias);
    }
}

void RCRegisterCollectionViewAliases() {
    // The static makes the registration run at most once per process.
    static const bool done = [] {
        RCRegisterCollectionViewAliases(RCCollectionViewAliasRows(), RCCollectionViewAliasSentinelName);
        return true;
    }();
    (void)done;
}

std::shared_ptr<NSObject> RCInstantiateClass(Class cls, CGRect frame) {
    // initWithFrame: is preferred, then init; a class with neither gives null.
    if (auto withFrame = class_getMethod<std::shared_ptr<NSObject>(CGRect)>(cls, "initWithFrame:")) return withFrame(frame);
    if (auto plain = class_getMethod<std::shared_ptr<NSObject>()>(cls, "init")) return plain();
    return nullptr;
}
