// Graph answers as objects: FBGraphObject is a dictionary and FBGraphObjectArray an array (each usable
// wherever the plain container is), and reading a nested dictionary or array through them wraps it
// once, storing the wrapper in place of the plain value, so a second read gives the same object and a
// change through it is seen through its parent. Typed access is by property name: a getter is a name
// without ":", a setter "setName:" (one ":", longer than 4), answered from the entries.
//
//   auto me = FBGraphObject::graphObjectWrappingDictionary(parsed.dictionary());
//   Value albums = me->objectForKey("albums");                 // an FBGraphObject, made on first read
//   me->forwardInvocation("setUrl:", "http://127.0.0.1/x");     // writes "url"
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"

// What an inferred operation does, by its selector's name.
enum FBGraphObjectImplType : int {
    FBGraphObjectImplTypeUnknown = 0,
    FBGraphObjectImplTypeGetter = 1,
    FBGraphObjectImplTypeSetter = 2,
};

// An interface of operations, as the runtime would describe it: its required and optional instance
// operations (selectors) and the interfaces it adopts. Descriptors live for the whole run.
struct FBGraphObjectProtocol {
    std::string name;
    std::vector<std::string> requiredInstanceSelectors;
    std::vector<std::string> optionalInstanceSelectors;
    std::vector<const FBGraphObjectProtocol*> adoptedProtocols;
};

// The graph-object interface itself (adopting the root object interface).
const FBGraphObjectProtocol& FBGraphObjectProtocolDescriptor();
// The root object interface.
const FBGraphObjectProtocol& NSObjectProtocolDescriptor();

class FBGraphObject : public NSDictionary {
public:
    FBGraphObject() = default;

    static std::shared_ptr<FBGraphObject> graphObject();
    static std::shared_ptr<FBGraphObject> graphObjectWrappingDictionary(const std::shared_ptr<NSDictionary>& dictionary);
    // A dictionary becomes a graph object and an array a graph object array (a wrapper wraps to itself);
    // anything else comes back as it is.
    static Value graphObjectWrappingObject(const Value& object);
    // The given dictionary when it is already a graph object; else a new one over a shallow copy (later
    // changes to the source do not show). Null for null.
    static std::shared_ptr<FBGraphObject> initWrappingDictionary(const std::shared_ptr<NSDictionary>& dictionary);

    static std::shared_ptr<FBGraphObject> openGraphActionForPost();
    static std::shared_ptr<FBGraphObject> openGraphObjectForPost();
    // Marked for creation on post, with an empty "data" object and each given (non-nil) value set.
    static std::shared_ptr<FBGraphObject> openGraphObjectForPostWithType(const Value& type, const Value& title,
                                                                         const Value& image, const Value& url,
                                                                         const Value& description);
    // YES when both are the same object, else when both have an "id" text and the texts are equal (a
    // number id never matches).
    static bool isGraphObjectID(const Value& anID, const Value& anotherID);

    static FBGraphObjectImplType inferredImplTypeForSelector(const std::string& selector);
    // The entry a setter writes: "setUrl:" -> "url"; "" for a selector that is not a setter.
    static std::string keyForSetter(const std::string& selector);
    // Whether every operation of the interface (and of those it adopts) can be answered from entries.
    static bool isProtocolImplementationInferable(const FBGraphObjectProtocol& protocol, bool checkFBGraphObjectAdoption);

    // Reads wrap the stored value on first read and keep the wrapper (see above). Logically const: the
    // entries' meaning does not change.
    Value objectForKey(const std::string& key) const { return graphObjectifyAtKey(key); }
    Value operator[](const std::string& key) const { return graphObjectifyAtKey(key); }
    Value graphObjectifyAtKey(const std::string& key) const;
    void graphObjectifyAll() const;
    // The keys, after every value has been wrapped (as enumerating the platform's object does).
    std::vector<std::string> keyEnumerator() const;
    // Iteration sees wrapped values only.
    std::vector<Entry>::const_iterator begin() const {
        graphObjectifyAll();
        return NSDictionary::begin();
    }
    std::vector<Entry>::const_iterator end() const { return NSDictionary::end(); }

    // "id", "description" and "fbsdk:create_object" (a boolean; NO removes the entry).
    Value objectID() const { return objectForKey("id"); }
    void setObjectID(const Value& value) { setObject(value, "id"); }
    Value objectDescription() const { return objectForKey("description"); }
    void setObjectDescription(const Value& value) { setObject(value, "description"); }
    bool provisionedForPost() const;
    void setProvisionedForPost(bool provisioned);

    // Equal dictionaries hash alike (the platform's dictionaries hash by their count).
    size_t hash() const override { return count(); }

    // YES for what the class answers and for any getter or setter name.
    bool respondsToSelector(const std::string& selector) const override;
    bool conformsToProtocol(const FBGraphObjectProtocol& protocol) const;
    // Answers a message by name: a getter reads the entry of that name, a setter writes argument under
    // its key (nil removes it) and answers nil; anything else raises NSInvalidArgumentException
    // ("unrecognized selector").
    Value forwardInvocation(const std::string& selector, const Value& argument = Value());
};

class FBGraphObjectArray : public NSArray {
public:
    FBGraphObjectArray() = default;

    // The given array when it is already a graph object array; else a new one over a shallow copy.
    static std::shared_ptr<FBGraphObjectArray> initWrappingArray(const std::shared_ptr<NSArray>& array);

    // The element, wrapped on first read (NSRangeException beyond the end).
    Value objectAtIndex(NSUInteger index) const { return graphObjectifyAtIndex(index); }
    Value operator[](NSUInteger index) const { return graphObjectifyAtIndex(index); }
    Value graphObjectifyAtIndex(NSUInteger index) const;
    void graphObjectifyAll() const;
    Value firstObject() const { return count() ? graphObjectifyAtIndex(0) : Value(); }
    Value lastObject() const { return count() ? graphObjectifyAtIndex(count() - 1) : Value(); }
    std::vector<Value> objectEnumerator() const;
    std::vector<Value> reverseObjectEnumerator() const;
    std::vector<Value>::const_iterator begin() const {
        graphObjectifyAll();
        return NSArray::begin();
    }
    std::vector<Value>::const_iterator end() const { return NSArray::end(); }
};
