// Root of every reference object: identity, description, class identity and optional-operation queries.
//
//   class Photos : public NSObject, public RCCollectionViewDelegate { bool didSelectItemAtIndexPath(...) override; };
//   photos->respondsToSelector("collectionView:didSelectItemAtIndexPath:");   // true: the override is found
//   inline const bool kDeclared = objc_declareOptionalOperation<&RCCollectionViewDelegate::didSelectItemAtIndexPath>("collectionView:didSelectItemAtIndexPath:");
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/runtime.h"

typedef int64_t NSInteger;
typedef uint64_t NSUInteger;
typedef double NSTimeInterval;
constexpr NSInteger NSIntegerMax = INT64_MAX;
constexpr NSInteger NSNotFound = NSIntegerMax;

enum NSComparisonResult : NSInteger { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

// Reference objects live in std::shared_ptr; copying one by value makes no sense and is deleted.
class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject();

    // "<ClassName: 0x...>" unless a class says more.
    virtual std::string description() const;
    // Identity unless a class compares values.
    virtual bool isEqual(const NSObject& other) const { return this == &other; }
    virtual size_t hash() const { return std::hash<const void*>()(this); }

    // The class registered for this object's dynamic C++ type, else for its nearest registered C++ base
    // class (so an unregistered subclass is a kind of everything its base is), else NSObject's.
    Class getClass() const;
    std::string className() const;
    bool isKindOfClass(Class cls) const;
    bool isMemberOfClass(Class cls) const;
    // A registered class answers from the selectors it and its ancestors registered: the registration is
    // the whole truth. An unregistered class answers as its nearest registered ancestor does, and also
    // for every declared operation it implements (an overridden optional operation, see
    // objc_declareOptionalOperation), so an author who forgets to register still gets called.
    virtual bool respondsToSelector(const std::string& selector) const;
    static Class objcClass();  // the NSObject class itself

    // shared_from_this as the caller's type; null when the object is not held by a shared_ptr yet.
    template <class T = NSObject>
    std::shared_ptr<T> self() {
        std::shared_ptr<NSObject> s = weak_from_this().lock();
        return std::dynamic_pointer_cast<T>(s);
    }
    template <class T = NSObject>
    std::shared_ptr<const T> self() const {
        std::shared_ptr<const NSObject> s = weak_from_this().lock();
        return std::dynamic_pointer_cast<const T>(s);
    }

    // ---- Key-value observing: observers hear the changes an object announces with didChangeValueForKey
    // (its setters call will/didChange, when automaticallyNotifiesObserversForKey allows). Handlers run
    // synchronously on the changing thread, in registration order.
    using KeyObserver = std::function<void(const std::string& keyPath, NSObject& object)>;
    void addObserver(const NSObject* observer, const std::string& keyPath, KeyObserver handler);
    // Every registration of observer for keyPath (empty: for any key).
    void removeObserver(const NSObject* observer, const std::string& keyPath);
    void willChangeValueForKey(const std::string& key);
    void didChangeValueForKey(const std::string& key);
    virtual bool automaticallyNotifiesObserversForKey(const std::string&) const { return true; }

    // @synchronized(object): a recursive mutex that belongs to this object for its lifetime.
    std::recursive_mutex& synchronizationMutex() const;

    // Runs block on the current thread's run loop after delay seconds of the clock (performSelector:
    // withObject:afterDelay:). The request is tied to this object for cancelPreviousPerformRequests.
    void performSelector(std::function<void()> block, NSTimeInterval afterDelay);
    // Cancels every pending delayed perform of target on the current thread's run loop.
    static void cancelPreviousPerformRequestsWithTarget(const NSObject* target);
    // Posts block to the main run loop; with wait, blocks until it ran (runs inline on main).
    void performSelectorOnMainThread(std::function<void()> block, bool waitUntilDone);
    void performSelectorInBackground(std::function<void()> block);
};

// ---- Declaring a protocol's operations, so that respondsToSelector finds them on unregistered classes.
// An optional operation is implemented when the object's class overrides the protocol's default body;
// a required operation or a plain member is implemented by every instance of its class.
//
//   inline const bool kPhotoSourceOperations =
//       objc_declareOptionalOperation<&PhotoSource::thumbnailForPhoto>("photoSource:thumbnailForPhoto:") &&
//       objc_declareRequiredOperation<PhotoSource>("numberOfPhotosInPhotoSource:");
//
// An overloaded operation names its overload: &PhotoSource::f becomes
// static_cast<bool (PhotoSource::*)(int)>(&PhotoSource::f).
namespace vb::detail {
template <class>
struct MemberOf;
template <class C, class S>
struct MemberOf<S C::*> {
    using type = C;
};
#if defined(__GNUC__) && !defined(__clang__)
// GCC can read the function a virtual call would reach; a different one than the protocol's own body
// means some class between the protocol and the object overrides it.
// (Built with -Wno-pmf-conversions, set by the runtime library for everything that uses it.)
template <auto Operation>
bool overrides(const NSObject& object) {
    using Protocol = typename MemberOf<decltype(Operation)>::type;
    using Function = void (*)();
    auto* p = dynamic_cast<const Protocol*>(&object);
    if (!p) return false;
    return reinterpret_cast<Function>(const_cast<Protocol*>(p)->*Operation) != reinterpret_cast<Function>(Operation);
}
#else
// Other compilers cannot tell an override from the default body: only registrations answer.
template <auto Operation>
bool overrides(const NSObject&) {
    return false;
}
#endif
template <class C>
bool isInstance(const NSObject& object) {
    return dynamic_cast<const C*>(&object) != nullptr;
}
}  // namespace vb::detail

template <auto Operation>
bool objc_declareOptionalOperation(const std::string& selector) {
    return objc_declareOperation(selector, &vb::detail::overrides<Operation>);
}
template <class C>
bool objc_declareRequiredOperation(const std::string& selector) {
    return objc_declareOperation(selector, &vb::detail::isInstance<C>);
}

// Null-safe description of any object ("(null)" for none).
std::string NSObjectDescription(const NSObject* object);
