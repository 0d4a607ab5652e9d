// SecItemAdd / CopyMatching / Update / Delete over the keychain store: each call checks its
// dictionaries, then works on the store under its lock.
#include "Security/SecItem.h"

#include "KeychainStore.h"

// Callers use these names and values as dictionary keys and values; parse compares what a
// dictionary holds against them.
const CFStringRef kSecClass = "class";
const CFStringRef kSecAttrService = "svce";
const CFStringRef kSecAttrAccount = "acct";
const CFStringRef kSecAttrGeneric = "gena";
const CFStringRef kSecAttrAccessGroup = "agrp";
const CFStringRef kSecAttrAccessible = "pdmn";
const CFStringRef kSecValueData = "v_Data";
const CFStringRef kSecReturnData = "r_Data";
const CFStringRef kSecMatchLimit = "m_Limit";
const CFStringRef kSecClassGenericPassword = "genp";
const CFStringRef kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "cku";
const CFStringRef kSecMatchLimitOne = "m_LimitOne";

namespace {

using vb::keychain::Bytes;
using vb::keychain::Item;
using vb::keychain::SecretBytes;
using vb::keychain::Store;

// Which attributes a dictionary holds, or which a call takes.
enum Attribute : unsigned {
    // Each attribute is one bit, so the keys a dictionary named and the keys a call takes are both
    // masks tested with &.
    kClass = 1 << 0,
    kService = 1 << 1,
    kAccount = 1 << 2,
    kGeneric = 1 << 3,
    kGroup = 1 << 4,
    kAccessible = 1 << 5,
    kValue = 1 << 6,
    kReturnData = 1 << 7,
    kMatchLimit = 1 << 8,
};
// kIdentity holds the same four fields that sameIdentity compares, without the class, since parse
// admits only generic passwords; kFilter adds class and accessible and is the set a query may
// name.
constexpr unsigned kIdentity = kService | kAccount | kGeneric | kGroup;
constexpr unsigned kFilter = kClass | kIdentity | kAccessible;

// present records which keys the dictionary named, so an attribute given as an empty string is
// told apart from one left out; matches and SecItemUpdate check it before reading item.
struct Attributes {
    unsigned present = 0;
    Item item;  // the attributes, as an item would hold them
    bool returnData = false;
};

// Writes out only when v is a string, and reports whether it was.
bool readText(const Value& v, std::string& out) {
    const std::string* s = v.string();
    if (s) out = *s;
    return s != nullptr;
}

// Fills out from dict; errSecParam for a missing dictionary, a key the call does not take, a value of
// the wrong type, or (when required) a missing class.
OSStatus parse(CFDictionaryRef dict, unsigned allowed, bool classRequired, Attributes& out) {
    if (dict == nullptr) return errSecParam;
    for (const auto& [key, value] : *dict) {
        unsigned attribute = 0;
        bool ok = false;
        if (key == kSecClass) {
            attribute = kClass;
            const std::string* s = value.string();
            ok = s && *s == kSecClassGenericPassword;  // the only class this keychain keeps
        } else if (key == kSecAttrService) {
            attribute = kService;
            ok = readText(value, out.item.service);
        } else if (key == kSecAttrAccount) {
            attribute = kAccount;
            ok = readText(value, out.item.account);
        } else if (key == kSecAttrAccessGroup) {
            attribute = kGroup;
            ok = readText(value, out.item.accessGroup);
        } else if (key == kSecAttrGeneric) {
            // Callers pass the generic attribute as data or as text; both are kept as bytes.
            attribute = kGeneric;
            if (const std::string* s = value.string()) {
                out.item.generic = Bytes(s->begin(), s->end());
                ok = true;
            } else if (auto d = value.data()) {
                out.item.generic = d->vector();
                ok = true;
            }
        } else if (key == kSecAttrAccessible) {
            attribute = kAccessible;
            // Only the after-first-unlock-this-device-only level is accepted; any other text fails
            // with errSecParam.
            ok = readText(value, out.item.accessible) && out.item.accessible == kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly;
        } else if (key == kSecValueData) {
            attribute = kValue;
            if (auto d = value.data()) {
                out.item.value = SecretBytes(d->vector());
                ok = true;
            }
        } else if (key == kSecReturnData) {
            attribute = kReturnData;
            if (auto n = value.number()) {
                out.returnData = n->boolValue();
                ok = true;
            }
        } else if (key == kSecMatchLimit) {
            attribute = kMatchLimit;
            const std::string* s = value.string();
            // Only kSecMatchLimitOne is taken; SecItemCopyMatching hands back a single item either
            // way.
            ok = s && *s == kSecMatchLimitOne;
        }
        // A key outside allowed fails even when its value is well formed, e.g. kSecValueData in a
        // SecItemCopyMatching query; an unknown key leaves attribute at 0 and fails the same way.
        if (!ok || (attribute & allowed) == 0) return errSecParam;
        out.present |= attribute;
    }
    if (classRequired && (out.present & kClass) == 0) return errSecParam;
    return errSecSuccess;
}

// Attributes the query did not name match anything: a query naming only service "s" matches items
// of every account under "s". The class is not compared.
bool matches(const Item& item, const Attributes& query) {
    const unsigned p = query.present;
    const Item& q = query.item;
    return (!(p & kService) || item.service == q.service) && (!(p & kAccount) || item.account == q.account) &&
           (!(p & kGeneric) || item.generic == q.generic) && (!(p & kGroup) || item.accessGroup == q.accessGroup) &&
           (!(p & kAccessible) || item.accessible == q.accessible);
}

// Compares every pair, so the cost grows with the square of the item count.
bool hasDuplicateIdentity(const std::vector<Item>& items) {
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            if (items[i].sameIdentity(items[j])) return true;
    return false;
}

// A null result slot is allowed and skipped; without kSecReturnData the slot gets an empty Value.
void setResult(CFTypeRef* result, const Item& item, bool returnData) {
    if (result == nullptr) return;
    *result = returnData ? Value(NSData::dataWithVector(item.value.bytes())) : Value();
}

}  // namespace

extern "C" OSStatus SecItemAdd(CFDictionaryRef attributes, CFTypeRef* result) {
    Attributes add;
    // Add takes the value and kReturnData besides the filter keys, but not kMatchLimit; attributes
    // left out stay empty in the new item.
    if (OSStatus s = parse(attributes, kFilter | kValue | kReturnData, true, add)) return s;
    Store& store = Store::shared();
    Store::Access access(store);
    // Works on a copy, so a failed commit leaves the store as it was.
    std::vector<Item> items = store.items();
    for (const Item& item : items)
        if (item.sameIdentity(add.item)) return errSecDuplicateItem;
    items.push_back(add.item);
    if (OSStatus s = store.commit(std::move(items))) return s;
    // The result is set only after the commit succeeded.
    setResult(result, add.item, add.returnData);
    return errSecSuccess;
}

extern "C" OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result) {
    Attributes q;
    if (OSStatus s = parse(query, kFilter | kReturnData | kMatchLimit, true, q)) return s;
    Store& store = Store::shared();
    Store::Access access(store);
    // Hands back the first match in store order.
    for (const Item& item : store.items()) {
        if (!matches(item, q)) continue;
        setResult(result, item, q.returnData);
        return errSecSuccess;
    }
    return errSecItemNotFound;
}

extern "C" OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate) {
    Attributes q, change;
    if (OSStatus s = parse(query, kFilter, true, q)) return s;
    // The change need not name a class; any attribute it leaves out keeps each item's current
    // value.
    if (OSStatus s = parse(attributesToUpdate, kIdentity | kAccessible | kValue, false, change)) return s;
    Store& store = Store::shared();
    Store::Access access(store);
    std::vector<Item> items = store.items();
    bool found = false;
    const unsigned p = change.present;
    // Every match gets the same change, so changing an identity field on several matches can
    // collide: two items under service "a" with accounts "x" and "y", set to account "z", both
    // become ("a", "z"), and the call answers errSecDuplicateItem before committing anything.
    for (Item& item : items) {
        if (!matches(item, q)) continue;
        found = true;
        if (p & kService) item.service = change.item.service;
        if (p & kAccount) item.account = change.item.account;
        if (p & kGeneric) item.generic = change.item.generic;
        if (p & kGroup) item.accessGroup = change.item.accessGroup;
        if (p & kAccessible) item.accessible = change.item.accessible;
        if (p & kValue) item.value = change.item.value;
    }
    if (!found) return errSecItemNotFound;
    if (hasDuplicateIdentity(items)) return errSecDuplicateItem;
    return store.commit(std::move(items));
}

extern "C" OSStatus SecItemDelete(CFDictionaryRef query) {
    Attributes q;
    if (OSStatus s = parse(query, kFilter, true, q)) return s;
    Store& store = Store::shared();
    Store::Access access(store);
    std::vector<Item> items = store.items();
    const size_t before = items.size();
    // Removes every match; a query naming only the class removes all items.
    std::erase_if(items, [&](const Item& item) { return matches(item, q); });
    if (items.size() == before) return errSecItemNotFound;
    return store.commit(std::move(items));
}
