/*
 * Loads system libraries and their symbols at run time and caches each result in a run-once Slot.
 * Each library has one Slot holding its dlopen handle, and each exported constant, function or
 * class has its own function-static Slot holding its dlsym address. A symbol's first use therefore
 * opens its library once and looks the symbol up once. Constants and functions go through require,
 * which raises when the address is null, while class lookups return null instead. Every Slot
 * registers itself in a process-wide registry, so resetForTesting can empty them all and the next
 * call resolves again.
 */
#include "facebook/FBDynamicFrameworkLoader.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "Foundation/NSException.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"
#include "runtime/library_paths.h"

namespace {

// Counts the dlsym calls that actually ran: once per symbol Slot fill, again after a reset, and
// never when the library failed to open. Relaxed order is enough because it is only read as a
// total.
std::atomic<size_t> lookups{0};

// A run-once slot: the first caller fills it, racing callers wait for that, later reads take no lock.
class Slot {
public:
    // Registers the new Slot in the registry for good, since nothing removes it; a Slot must
    // therefore live as long as the process, as the library table and the function statics do.
    Slot();
    template <class Init>
    void* get(Init init) {
        // Fast path: this acquire load pairs with the release store below, so a thread that sees
        // done_ true also sees the value_ written before it.
        if (done_.load(std::memory_order_acquire)) return value_;
        std::lock_guard guard(mutex_);
        // Checked again under the lock because another caller may have filled the slot while this
        // one waited; relaxed is enough here since the mutex orders it.
        if (!done_.load(std::memory_order_relaxed)) {
            // init runs with the lock held, so racing callers block until it returns. A null
            // result is stored and counts as done, so a failed dlopen or dlsym is not retried
            // until reset.
            value_ = init();
            done_.store(true, std::memory_order_release);
        }
        return value_;
    }
    // Returns the slot to unfilled so the next get runs its init again.
    void reset() {
        std::lock_guard guard(mutex_);
        value_ = nullptr;
        done_.store(false, std::memory_order_release);
    }

private:
    std::mutex mutex_;
    std::atomic<bool> done_{false};
    void* value_ = nullptr;
};

// Every Slot ever constructed, guarded by its own mutex; resetForTesting walks this list.
struct SlotRegistry {
    std::mutex mutex;
    std::vector<Slot*> slots;
};

SlotRegistry& registry() {
    static auto* r = new SlotRegistry;  // slots are function statics that outlive any reset
    return *r;
}

Slot::Slot() {
    std::lock_guard guard(registry().mutex);
    registry().slots.push_back(this);
}

// Pairs a name passed to vb::libraryPath with the Slot that caches its dlopen handle.
struct Library {
    const char* name;  // the path table's name
    Slot handle;
};

// The enum values index the libraries array, so the two must keep the same order.
enum LibraryId { kSecurity, kAccounts, kAdSupport, kSqlite };
Library libraries[] = {{"Security", {}}, {"Accounts", {}}, {"AdSupport", {}}, {"sqlite3", {}}};

// Returns the library's handle, opening it with RTLD_LAZY on first use. The single init run logs
// the outcome and caches it, null included: a missing sqlite3 path logs one failure, and every
// later call returns null without trying again.
void* openLibrary(LibraryId id) {
    Library& library = libraries[id];
    return library.handle.get([&library]() -> void* {
        const std::string path = vb::libraryPath(library.name);
        void* handle = dlopen(path.c_str(), RTLD_LAZY);
        FBLogger::singleShotLogEntry(FBLoggingBehaviorInformational,
                                     handle ? "Dynamically loaded library at %s" : "Failed to load library at %s",
                                     path.c_str());
        return handle;
    });
}

// Fills the symbol's Slot with its address. The symbol Slot's lock is held while openLibrary takes
// the library Slot's lock, so locks are taken symbol first, library second. A library that fails
// to open leaves a null address and skips the lookup count.
void* resolve(Slot& slot, LibraryId id, const char* symbol) {
    return slot.get([id, symbol]() -> void* {
        void* handle = openLibrary(id);
        if (!handle) return nullptr;
        lookups.fetch_add(1, std::memory_order_relaxed);
        return dlsym(handle, symbol);
    });
}

// Callers expect a usable constant or function every time, so a missing one stops here rather than
// handing out a null pointer.
void* require(Slot& slot, LibraryId id, const char* symbol) {
    // resolve caches null too, so a missing symbol raises on this call and on every later one, not
    // only the first.
    void* address = resolve(slot, id, symbol);
    if (!address) {
        NSException::raise(NSInternalInconsistencyException, "The symbol %s could not be loaded from the %s library.",
                           symbol, libraries[id].name);
    }
    return address;
}

// dlsym gives the exported variable's address, and the value stored there is read on each call.
// For kSecAttrAccount, for example, the address of a CFStringRef yields the string itself.
template <class T>
T constant(Slot& slot, LibraryId id, const char* symbol) {
    return *static_cast<const T*>(require(slot, id, symbol));
}

// Casts the address to F; with F taken from decltype of the real declaration, each forwarded call
// is checked against that signature.
template <class F>
F function(Slot& slot, LibraryId id, const char* symbol) {
    return reinterpret_cast<F>(require(slot, id, symbol));
}

}  // namespace

// Defines FBDynamicFrameworkLoader::load<name> and uses the stringized name as the symbol to look
// up, so each function name must match the exported symbol exactly.
#define FB_SECURITY_CONSTANT(type, name)                          \
    type FBDynamicFrameworkLoader::load##name() {                 \
        static Slot slot;                                         \
        return constant<type>(slot, kSecurity, #name);            \
    }
FB_SECURITY_CONSTANT(SecRandomRef, kSecRandomDefault)
FB_SECURITY_CONSTANT(CFStringRef, kSecAttrAccessible)
FB_SECURITY_CONSTANT(CFStringRef, kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly)
FB_SECURITY_CONSTANT(CFStringRef, kSecAttrAccount)
FB_SECURITY_CONSTANT(CFStringRef, kSecAttrService)
FB_SECURITY_CONSTANT(CFStringRef, kSecAttrGeneric)
FB_SECURITY_CONSTANT(CFStringRef, kSecValueData)
FB_SECURITY_CONSTANT(CFStringRef, kSecClassGenericPassword)
FB_SECURITY_CONSTANT(CFStringRef, kSecAttrAccessGroup)
FB_SECURITY_CONSTANT(CFStringRef, kSecMatchLimitOne)
FB_SECURITY_CONSTANT(CFStringRef, kSecMatchLimit)
FB_SECURITY_CONSTANT(CFStringRef, kSecReturnData)
FB_SECURITY_CONSTANT(CFStringRef, kSecClass)
#undef FB_SECURITY_CONSTANT

void FBDynamicFrameworkLoader::resetForTesting() {
    // Holding the registry lock keeps new Slots from registering mid-walk. Library-handle and
    // symbol Slots are both emptied, so the next call to any loader opens the library and looks
    // the symbol up anew.
    std::lock_guard guard(registry().mutex);
    for (Slot* slot : registry().slots) slot->reset();
}

// Returns the running total of dlsym calls since process start; resetForTesting does not zero it.
size_t FBDynamicFrameworkLoader::symbolLookupCount() { return lookups.load(std::memory_order_relaxed); }

// These return the cached handles and give null when a library could not be opened, rather than
// raising.
void* FBDynamicFrameworkLibraryHandleSecurity() { return openLibrary(kSecurity); }
void* FBDynamicFrameworkLibraryHandleAccounts() { return openLibrary(kAccounts); }
void* FBDynamicFrameworkLibraryHandleAdSupport() { return openLibrary(kAdSupport); }
void* FBDynamicFrameworkLibraryHandleSqlite() { return openLibrary(kSqlite); }

// A wrapper forwards its arguments to the function it names, resolved on the first call.
#define FB_FORWARD(library, symbol, ...)                                       \
    static Slot slot;                                                          \
    return function<decltype(&symbol)>(slot, library, #symbol)(__VA_ARGS__)

// Each wrapper owns its Slot, so its function is looked up once, and every later call goes through
// the cached address.
int FBDynamicSecRandomCopyBytes(SecRandomRef rnd, size_t count, void* bytes) {
    FB_FORWARD(kSecurity, SecRandomCopyBytes, rnd, count, bytes);
}
OSStatus FBDynamicSecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate) {
    FB_FORWARD(kSecurity, SecItemUpdate, query, attributesToUpdate);
}
OSStatus FBDynamicSecItemAdd(CFDictionaryRef attributes, CFTypeRef* result) {
    FB_FORWARD(kSecurity, SecItemAdd, attributes, result);
}
OSStatus FBDynamicSecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result) {
    FB_FORWARD(kSecurity, SecItemCopyMatching, query, result);
}
OSStatus FBDynamicSecItemDelete(CFDictionaryRef query) { FB_FORWARD(kSecurity, SecItemDelete, query); }

const char* FBDynamicSqlite3ErrMsg(sqlite3* db) { FB_FORWARD(kSqlite, sqlite3_errmsg, db); }
int FBDynamicSqlite3PrepareV2(sqlite3* db, const char* sql, int nByte, sqlite3_stmt** statement, const char** tail) {
    FB_FORWARD(kSqlite, sqlite3_prepare_v2, db, sql, nByte, statement, tail);
}
int FBDynamicSqlite3Reset(sqlite3_stmt* statement) { FB_FORWARD(kSqlite, sqlite3_reset, statement); }
int FBDynamicSqlite3Finalize(sqlite3_stmt* statement) { FB_FORWARD(kSqlite, sqlite3_finalize, statement); }
int FBDynamicSqlite3OpenV2(const char* filename, sqlite3** db, int flags, const char* vfs) {
    FB_FORWARD(kSqlite, sqlite3_open_v2, filename, db, flags, vfs);
}
int FBDynamicSqlite3Exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument,
                         char** errorMessage) {
    FB_FORWARD(kSqlite, sqlite3_exec, db, sql, callback, argument, errorMessage);
}
int FBDynamicSqlite3Close(sqlite3* db) { FB_FORWARD(kSqlite, sqlite3_close, db); }
int FBDynamicSqlite3BindDouble(sqlite3_stmt* statement, int index, double value) {
    FB_FORWARD(kSqlite, sqlite3_bind_double, statement, index, value);
}
int FBDynamicSqlite3BindInt(sqlite3_stmt* statement, int index, int value) {
    FB_FORWARD(kSqlite, sqlite3_bind_int, statement, index, value);
}
int FBDynamicSqlite3BindText(sqlite3_stmt* statement, int index, const char* value, int n, void (*destructor)(void*)) {
    FB_FORWARD(kSqlite, sqlite3_bind_text, statement, index, value, n, destructor);
}
int FBDynamicSqlite3Step(sqlite3_stmt* statement) { FB_FORWARD(kSqlite, sqlite3_step, statement); }
double FBDynamicSqlite3ColumnDouble(sqlite3_stmt* statement, int column) {
    FB_FORWARD(kSqlite, sqlite3_column_double, statement, column);
}
int FBDynamicSqlite3ColumnInt(sqlite3_stmt* statement, int column) {
    FB_FORWARD(kSqlite, sqlite3_column_int, statement, column);
}
const unsigned char* FBDynamicSqlite3ColumnText(sqlite3_stmt* statement, int column) {
    FB_FORWARD(kSqlite, sqlite3_column_text, statement, column);
}
#undef FB_FORWARD

// A class symbol is the runtime's class object itself.
Class FBDynamicASIdentifierManagerClass() {
    // Uses resolve, not require: a missing library or class gives a null Class instead of raising.
    static Slot slot;
    return static_cast<Class>(resolve(slot, kAdSupport, "ASIdentifierManager"));
}

Class FBDynamicACAccountStoreClass() {
    static Slot slot;
    return static_cast<Class>(resolve(slot, kAccounts, "ACAccountStore"));
}

// Same pattern as the Security constants, but the generated function is FBDynamic<name> and reads
// from the Accounts library.
#define FB_ACCOUNTS_CONSTANT(name)                             \
    CFStringRef FBDynamic##name() {                            \
        static Slot slot;                                      \
        return constant<CFStringRef>(slot, kAccounts, #name);  \
    }
FB_ACCOUNTS_CONSTANT(ACFacebookAppIdKey)
FB_ACCOUNTS_CONSTANT(ACFacebookAudienceEveryone)
FB_ACCOUNTS_CONSTANT(ACFacebookAudienceFriends)
FB_ACCOUNTS_CONSTANT(ACFacebookAudienceKey)
FB_ACCOUNTS_CONSTANT(ACFacebookAudienceOnlyMe)
FB_ACCOUNTS_CONSTANT(ACFacebookPermissionsKey)
#undef FB_ACCOUNTS_CONSTANT
