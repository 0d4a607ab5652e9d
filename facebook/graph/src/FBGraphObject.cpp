/*
 * Wraps key-value dictionaries and arrays as graph objects, and turns dictionaries and arrays
 * nested inside them into graph objects lazily, on first access. Accessor-shaped selectors are
 * answered from the dictionary itself: a selector with no colon reads the entry of that name, a
 * one-colon "setX:" selector writes key "x", and any other selector raises. Protocol descriptors
 * are static and compared by address. Conformance comes either from adoption through
 * FBGraphObjectProtocolDescriptor or from every required selector having a getter or setter shape.
 * The post flag is an ordinary entry, so it travels with the object's other entries.
 */
#include "facebook/FBGraphObject.h"

#include <algorithm>
#include <cctype>

#include "Foundation/NSException.h"

// Returning a reference to a function-local static gives the same address on every call, which is
// what adopts() compares.
const FBGraphObjectProtocol& NSObjectProtocolDescriptor() {
    static const FBGraphObjectProtocol protocol{
        "NSObject",
        {"isEqual:", "hash", "superclass", "class", "self", "performSelector:", "isProxy", "isKindOfClass:",
         "isMemberOfClass:", "conformsToProtocol:", "respondsToSelector:", "retain", "release", "autorelease",
         "retainCount", "zone", "description"},
        {"debugDescription"},
        {}};
    return protocol;
}

// Lists the NSObject descriptor as adopted, so anything that adopts this protocol also counts as
// adopting NSObject.
const FBGraphObjectProtocol& FBGraphObjectProtocolDescriptor() {
    static const FBGraphObjectProtocol protocol{
        "FBGraphObject",
        {"count", "objectForKey:", "keyEnumerator", "removeObjectForKey:", "setObject:forKey:"},
        {"provisionedForPost", "setProvisionedForPost:"},
        {&NSObjectProtocolDescriptor()}};
    return protocol;
}

namespace {

constexpr const char* kProvisionedForPostKey = "fbsdk:create_object";

// Walks the adoption graph depth first and skips null entries. For example, adopts(FBGraphObject,
// NSObject) fails the address test, then succeeds on its one adopted entry.
bool adopts(const FBGraphObjectProtocol& protocol, const FBGraphObjectProtocol& target) {
    if (&protocol == &target) return true;
    for (const FBGraphObjectProtocol* adopted : protocol.adoptedProtocols)
        if (adopted && adopts(*adopted, target)) return true;
    return false;
}

}  // namespace

std::shared_ptr<FBGraphObject> FBGraphObject::graphObject() { return std::make_shared<FBGraphObject>(); }

std::shared_ptr<FBGraphObject> FBGraphObject::graphObjectWrappingDictionary(
    const std::shared_ptr<NSDictionary>& dictionary) {
    return initWrappingDictionary(dictionary);
}

// Null yields null, and an existing graph object is returned as the same instance. Any other
// dictionary has its entries added to a fresh graph object, so a plain dictionary is never
// returned as is.
std::shared_ptr<FBGraphObject> FBGraphObject::initWrappingDictionary(const std::shared_ptr<NSDictionary>& dictionary) {
    if (!dictionary) return nullptr;
    if (auto existing = std::dynamic_pointer_cast<FBGraphObject>(dictionary)) return existing;
    auto object = graphObject();
    object->addEntriesFromDictionary(*dictionary);
    return object;
}

// Only the outer container is converted here. Values nested inside stay raw until
// graphObjectifyAtKey or graphObjectifyAtIndex reaches them, and scalars pass through unchanged.
Value FBGraphObject::graphObjectWrappingObject(const Value& object) {
    if (auto dictionary = object.dictionary()) return Value(initWrappingDictionary(dictionary));
    if (auto array = object.array()) return Value(FBGraphObjectArray::initWrappingArray(array));
    return object;
}

std::shared_ptr<FBGraphObject> FBGraphObject::openGraphActionForPost() { return graphObject(); }

std::shared_ptr<FBGraphObject> FBGraphObject::openGraphObjectForPost() {
    return openGraphObjectForPostWithType(Value(), Value(), Value(), Value(), Value());
}

std::shared_ptr<FBGraphObject> FBGraphObject::openGraphObjectForPostWithType(const Value& type, const Value& title,
                                                                            const Value& image, const Value& url,
                                                                            const Value& description) {
    // The flag and an empty nested "data" object are set first, so an object built with no
    // arguments, as openGraphObjectForPost builds it, still carries both. Each property is written
    // only when its Value tests true. The setters go through forwardInvocation, so "setTitle:"
    // lands under key "title".
    auto object = graphObject();
    object->setProvisionedForPost(true);
    object->setObject(Value(graphObject()), "data");
    if (type) object->forwardInvocation("setType:", type);
    if (title) object->forwardInvocation("setTitle:", title);
    if (image) object->forwardInvocation("setImage:", image);
    if (url) object->forwardInvocation("setUrl:", url);
    if (description) object->setObjectDescription(description);
    return object;
}

// The same non-null underlying object is a match. Otherwise both sides must be dictionaries whose
// "id" is a string: {"id":"42"} and {"id":"42"} match, while a numeric id on either side gives
// false. Two empty Values do not match, because first must be non-null.
bool FBGraphObject::isGraphObjectID(const Value& anID, const Value& anotherID) {
    const auto first = anID.object();
    if (first && first == anotherID.object()) return true;
    const Value firstID = anID.dictionary() ? anID["id"] : Value();
    const Value secondID = anotherID.dictionary() ? anotherID["id"] : Value();
    return firstID.string() && secondID.string() && *firstID.string() == *secondID.string();
}

// Classifies by shape only. "count" is a getter and "setName:" a setter, while "set:" (size 4),
// "objectForKey:" (no "set" prefix) and any selector with two or more colons are unknown.
FBGraphObjectImplType FBGraphObject::inferredImplTypeForSelector(const std::string& selector) {
    const auto colons = std::count(selector.begin(), selector.end(), ':');
    if (colons == 0) return FBGraphObjectImplTypeGetter;
    if (colons == 1 && selector.rfind("set", 0) == 0 && selector.size() > 4) return FBGraphObjectImplTypeSetter;
    return FBGraphObjectImplTypeUnknown;
}

// Non-setters give an empty key. A setter loses its three-letter prefix and last character and has
// its first letter lowercased: "setTitle:" gives substr(3, 5) = "Title", then "title".
std::string FBGraphObject::keyForSetter(const std::string& selector) {
    if (inferredImplTypeForSelector(selector) != FBGraphObjectImplTypeSetter) return {};
    // "set" ... ":" — the colon is the last character of a one-argument selector.
    std::string key = selector.substr(3, selector.size() - 4);
    if (!key.empty()) key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    return key;
}

bool FBGraphObject::isProtocolImplementationInferable(const FBGraphObjectProtocol& protocol,
                                                      bool checkFBGraphObjectAdoption) {
    const FBGraphObjectProtocol& graphProtocol = FBGraphObjectProtocolDescriptor();
    if (checkFBGraphObjectAdoption && !adopts(protocol, graphProtocol)) return false;
    // The graph protocol's own required selectors, such as "objectForKey:", are not getter- or
    // setter-shaped. Without this early return they would fail every protocol that adopts it.
    if (&protocol == &graphProtocol) return true;
    // Optional selectors cannot be inferred, so any optional entry rules the protocol out.
    if (!protocol.optionalInstanceSelectors.empty()) return false;
    for (const std::string& selector : protocol.requiredInstanceSelectors)
        if (inferredImplTypeForSelector(selector) == FBGraphObjectImplTypeUnknown) return false;
    // Adopted protocols are checked without the adoption test, since the outer call has already
    // made it.
    for (const FBGraphObjectProtocol* adopted : protocol.adoptedProtocols)
        if (!adopted || !isProtocolImplementationInferable(*adopted, false)) return false;
    return true;
}

// The base-qualified calls read and write the raw table, and the const_cast lets a const read
// store the wrapper. Later reads then get the same instance back instead of a new wrapper each
// time. Scalars and already-wrapped values compare equal and are not rewritten.
Value FBGraphObject::graphObjectifyAtKey(const std::string& key) const {
    const Value stored = NSDictionary::objectForKey(key);
    const Value wrapped = graphObjectWrappingObject(stored);
    if (wrapped.object() != stored.object())
        // Replacing keeps the key's place; the wrapper stands for the same entry from now on.
        const_cast<FBGraphObject*>(this)->NSDictionary::setObject(wrapped, key);
    return wrapped;
}

void FBGraphObject::graphObjectifyAll() const {
    for (const std::string& key : allKeys()) graphObjectifyAtKey(key);
}

// Every value is wrapped before the keys are returned, so values fetched during enumeration are
// already graph objects.
std::vector<std::string> FBGraphObject::keyEnumerator() const {
    graphObjectifyAll();
    return allKeys();
}

// The flag is stored in the dictionary under kProvisionedForPostKey, so it is sent along with the
// object's entries. Clearing it removes the key rather than storing false.
bool FBGraphObject::provisionedForPost() const { return NSDictionary::objectForKey(kProvisionedForPostKey).boolValue(); }

void FBGraphObject::setProvisionedForPost(bool provisioned) {
    if (provisioned)
        setObject(NSNumber(true), kProvisionedForPostKey);
    else
        removeObjectForKey(kProvisionedForPostKey);
}

// Accepts any getter- or setter-shaped selector on top of what the dictionary base answers, which
// matches what forwardInvocation can handle.
bool FBGraphObject::respondsToSelector(const std::string& selector) const {
    return NSDictionary::respondsToSelector(selector) ||
           inferredImplTypeForSelector(selector) != FBGraphObjectImplTypeUnknown;
}

bool FBGraphObject::conformsToProtocol(const FBGraphObjectProtocol& protocol) const {
    // The class itself adopts the graph-object interface (and with it the root one).
    if (adopts(FBGraphObjectProtocolDescriptor(), protocol)) return true;
    // Otherwise the protocol must adopt the graph protocol and be fully inferable. For example, a
    // protocol adopting it with required "name" and "setName:" conforms.
    return isProtocolImplementationInferable(protocol, true);
}

Value FBGraphObject::forwardInvocation(const std::string& selector, const Value& argument) {
    switch (inferredImplTypeForSelector(selector)) {
    case FBGraphObjectImplTypeGetter:
        // A getter's selector is itself the key, read through objectForKey.
        return objectForKey(selector);
    case FBGraphObjectImplTypeSetter:
        setObject(argument, keyForSetter(selector));
        return Value();
    default:
        // Unknown shapes raise; the return after the switch is reached only if raise returns.
        NSException::raise(NSInvalidArgumentException, "-[FBGraphObject %@]: unrecognized selector sent to instance",
                           selector);
    }
    return Value();
}

// Follows the same rule as initWrappingDictionary: null gives null, an existing wrapper is
// returned as is, and otherwise the elements are added to a fresh array.
std::shared_ptr<FBGraphObjectArray> FBGraphObjectArray::initWrappingArray(const std::shared_ptr<NSArray>& array) {
    if (!array) return nullptr;
    if (auto existing = std::dynamic_pointer_cast<FBGraphObjectArray>(array)) return existing;
    auto wrapper = std::make_shared<FBGraphObjectArray>();
    wrapper->addObjectsFromArray(*array);
    return wrapper;
}

// stored refers into the array, so the wrapper is built and compared before the slot is replaced.
// Replacing a slot keeps the count, which graphObjectifyAll re-reads on each pass.
Value FBGraphObjectArray::graphObjectifyAtIndex(NSUInteger index) const {
    const Value& stored = NSArray::objectAtIndex(index);
    Value wrapped = FBGraphObject::graphObjectWrappingObject(stored);
    if (wrapped.object() != stored.object())
        const_cast<FBGraphObjectArray*>(this)->NSArray::replaceObjectAtIndex(index, wrapped);
    return wrapped;
}

void FBGraphObjectArray::graphObjectifyAll() const {
    for (NSUInteger i = 0; i < count(); ++i) graphObjectifyAtIndex(i);
}

std::vector<Value> FBGraphObjectArray::objectEnumerator() const {
    graphObjectifyAll();
    return vector();
}

// Wraps the elements in place first, then copies them in reverse order; the array itself is not
// reordered.
std::vector<Value> FBGraphObjectArray::reverseObjectEnumerator() const {
    graphObjectifyAll();
    return std::vector<Value>(vector().rbegin(), vector().rend());
}
