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

// Null-safe description of any object ("(null)" for none).
std::string NSObjectDescription(const NSObject* object);
