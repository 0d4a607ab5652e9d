// The system libraries the client needs only now and then (Security, Accounts, AdSupport, SQLite) are
// not linked: each is opened by path (vb::libraryPath) the first time one of its symbols is needed, and
// each symbol is looked up by name once. Constants and functions raise NSInternalInconsistencyException
// naming the symbol when their library or symbol cannot be found; only the two classes answer null.
//
//   CFStringRef cls = FBDynamicFrameworkLoader::loadkSecClass();
//   sqlite3* db = nullptr;  FBDynamicSqlite3OpenV2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
//   if (Class manager = FBDynamicASIdentifierManagerClass()) ...
#pragma once

#include <cstddef>

#include <sqlite3.h>  // types only: the loader opens the library

#include "Security/SecItem.h"
#include "Security/SecRandom.h"
#include "runtime/runtime.h"

class FBDynamicFrameworkLoader {
public:
    FBDynamicFrameworkLoader() = delete;

    static SecRandomRef loadkSecRandomDefault();
    static CFStringRef loadkSecAttrAccessible();
    static CFStringRef loadkSecAttrAccessibleAfterFirstUnlockThisDeviceOnly();
    static CFStringRef loadkSecAttrAccount();
    static CFStringRef loadkSecAttrService();
    static CFStringRef loadkSecAttrGeneric();
    static CFStringRef loadkSecValueData();
    static CFStringRef loadkSecClassGenericPassword();
    static CFStringRef loadkSecAttrAccessGroup();
    static CFStringRef loadkSecMatchLimitOne();
    static CFStringRef loadkSecMatchLimit();
    static CFStringRef loadkSecReturnData();
    static CFStringRef loadkSecClass();

    // Tests only: forgets every opened library and resolved symbol, so the next need opens again.
    static void resetForTesting();
    // How many symbol look-ups the process has made (each symbol at most once between resets).
    static size_t symbolLookupCount();
};

// Library handles, opened on first call (null when the library cannot be opened).
void* FBDynamicFrameworkLibraryHandleSecurity();
void* FBDynamicFrameworkLibraryHandleAccounts();
void* FBDynamicFrameworkLibraryHandleAdSupport();
void* FBDynamicFrameworkLibraryHandleSqlite();

// Security functions: the arguments and result of the function each one names.
int FBDynamicSecRandomCopyBytes(SecRandomRef rnd, size_t count, void* bytes);
OSStatus FBDynamicSecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate);
OSStatus FBDynamicSecItemAdd(CFDictionaryRef attributes, CFTypeRef* result);
OSStatus FBDynamicSecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result);
OSStatus FBDynamicSecItemDelete(CFDictionaryRef query);

// SQLite functions: the arguments and result of the sqlite3_ function each one names.
const char* FBDynamicSqlite3ErrMsg(sqlite3* db);
int FBDynamicSqlite3PrepareV2(sqlite3* db, const char* sql, int nByte, sqlite3_stmt** statement, const char** tail);
int FBDynamicSqlite3Reset(sqlite3_stmt* statement);
int FBDynamicSqlite3Finalize(sqlite3_stmt* statement);
int FBDynamicSqlite3OpenV2(const char* filename, sqlite3** db, int flags, const char* vfs);
int FBDynamicSqlite3Exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument,
                         char** errorMessage);
int FBDynamicSqlite3Close(sqlite3* db);
int FBDynamicSqlite3BindDouble(sqlite3_stmt* statement, int index, double value);
int FBDynamicSqlite3BindInt(sqlite3_stmt* statement, int index, int value);
int FBDynamicSqlite3BindText(sqlite3_stmt* statement, int index, const char* value, int n, void (*destructor)(void*));
int FBDynamicSqlite3Step(sqlite3_stmt* statement);
double FBDynamicSqlite3ColumnDouble(sqlite3_stmt* statement, int column);
int FBDynamicSqlite3ColumnInt(sqlite3_stmt* statement, int column);
const unsigned char* FBDynamicSqlite3ColumnText(sqlite3_stmt* statement, int column);

// The class, or null when AdSupport cannot be opened or has no such class.
Class FBDynamicASIdentifierManagerClass();

// Accounts constants and the store's class (null when missing).
CFStringRef FBDynamicACFacebookAppIdKey();
CFStringRef FBDynamicACFacebookAudienceEveryone();
CFStringRef FBDynamicACFacebookAudienceFriends();
CFStringRef FBDynamicACFacebookAudienceKey();
CFStringRef FBDynamicACFacebookAudienceOnlyMe();
CFStringRef FBDynamicACFacebookPermissionsKey();
Class FBDynamicACAccountStoreClass();
