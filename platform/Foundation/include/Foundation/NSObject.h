// Root of every reference object: identity, description, class identity and optional-operation queries.
//
//   class Photos : public NSObject, public RCCollectionViewDelegate { bool didSelectItemAtIndexPath(...) override; };
//   photos->respondsToSelector("collectionView:didSelectItemAtIndexPath:");   // true: the override is found
//   inline const bool kDeclared = objc_declareOptionalOperation<&RCCollectionViewDelegate::didSelectItemAtIndexPath>("collectionView:didSelectItemAtIndexPath:");
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>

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
    // Found from the object's code: a declared operation when its class implements it (an optional one
    // overridden, see objc_declareOptionalOperation), whether or not the class registers, and the same
    // before and after it does; otherwise what the runtime holds for its class (implementations added
    // with class_addMethod, members stated with class_addSelector).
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

// ---- Declaring a protocol's operations, so that respondsToSelector finds them on any object from its
// code. An optional operation is implemented when the object's class overrides the protocol's default
// body; a required operation or a plain member is implemented by every instance of its class.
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
// Whether some class between a protocol and an object overrides one of the protocol's virtual operations
// is read from the vtables, as laid out by the Itanium C++ ABI that GCC and clang use on Linux: a pointer
// to a virtual member function holds the operation's byte offset in the vtable (plus 1 on x86, where the
// low bit of the pointer marks it virtual; ARM keeps that mark in the adjustment instead), and the
// object's protocol subobject starts with its vtable pointer. The protocol's own body is the entry in
// the vtable of a class that derives from the protocol and overrides nothing.
static_assert(sizeof(void (NSObject::*)()) == 2 * sizeof(void*), "an Itanium C++ ABI member-function pointer");
template <class Member>
size_t vtableSlot(Member operation) {
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof rep == sizeof operation);
    std::memcpy(&rep, &operation, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
    return (rep.adj & 1) ? rep.ptr / sizeof(void*) : SIZE_MAX;
#else
    return (rep.ptr & 1) ? (rep.ptr - 1) / sizeof(void*) : SIZE_MAX;
#endif
}
inline const void* const* vtableOf(const void* subobject) {
    const void* const* vtable;
    std::memcpy(&vtable, subobject, sizeof vtable);
    return vtable;
}
// A protocol may be abstract, so the probe is never constructed: its destructor, run on blank storage,
// sees the vtable pointer its class installs for the destructor body and keeps it. Protocols hold no
// state, so nothing else is touched. (The sanitizer's object check would see the blank storage.)
template <class Protocol>
struct OwnVtableProbe : Protocol {
    static inline const void* const* vtable = nullptr;
    ~OwnVtableProbe() override { vtable = vtableOf(this); }
};
template <class Protocol>
__attribute__((no_sanitize("vptr"))) const void* const* ownVtable() {
    alignas(OwnVtableProbe<Protocol>) unsigned char storage[sizeof(OwnVtableProbe<Protocol>)] = {};
    reinterpret_cast<OwnVtableProbe<Protocol>*>(storage)->OwnVtableProbe<Protocol>::~OwnVtableProbe();
    return OwnVtableProbe<Protocol>::vtable;
}
template <auto Operation>
bool overrides(const NSObject& object) {
    using Protocol = typename MemberOf<decltype(Operation)>::type;
    static const size_t slot = vtableSlot(Operation);
    static const void* const* own = ownVtable<Protocol>();
    auto* p = dynamic_cast<const Protocol*>(&object);
    if (!p || slot == SIZE_MAX) return false;
    return vtableOf(p)[slot] != own[slot];
}
template <class C>
bool isInstance(const NSObject& object) {
    return dynamic_cast<const C*>(&object) != nullptr;
}
}  // namespace vb::detail

// Throws std::logic_error for a member that is not virtual: no override of it could be found.
template <auto Operation>
bool objc_declareOptionalOperation(const std::string& selector) {
    using Protocol = typename vb::detail::MemberOf<decltype(Operation)>::type;
    if (vb::detail::vtableSlot(Operation) == SIZE_MAX)
        throw std::logic_error("\"" + selector + "\" names a member that is not virtual: no override can be found");
    return objc_declareOperation(selector, &vb::detail::overrides<Operation>, typeid(Protocol));
}
template <class C>
bool objc_declareRequiredOperation(const std::string& selector) {
    return objc_declareOperation(selector, &vb::detail::isInstance<C>, typeid(C));
}

// Null-safe description of any object ("(null)" for none).
std::string NSObjectDescription(const NSObject* object);
