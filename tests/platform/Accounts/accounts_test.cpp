/*
 * Tests the Accounts library as a client that opens it by path sees it: the store is built from
 * the class exported by the dlopen'd library. The test scripts device state (accounts, access
 * answers, renewal results) through vb::AccountsControl. Access requests go through requestAccess,
 * which blocks on a promise until the asynchronous completion reports the grant, the error and the
 * thread it ran on. SetUp resets the scripted state, and looping tests reset again per case, so
 * scripting must come before the request it shapes.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <future>
#include <thread>

#include "Accounts/Accounts.h"
#include "Foundation/NSArray.h"
#include "runtime/library_paths.h"

namespace {

// The library as the social client reaches it: opened by path, the store made from the exported class.
void* openAccounts() { return dlopen(vb::libraryPath("Accounts").c_str(), RTLD_LAZY); }

// Returns null if the library does not open or lacks the class symbol; otherwise returns a fresh
// store made through the class's create().
std::shared_ptr<ACAccountStore> newStore() {
    void* handle = openAccounts();
    if (!handle) return nullptr;
    auto cls = static_cast<Class>(dlsym(handle, "ACAccountStore"));
    return cls ? std::static_pointer_cast<ACAccountStore>(cls->create()) : nullptr;
}

// What one access completion reported, plus the thread that ran it, so tests can check it was not
// the caller's.
struct AccessOutcome {
    bool granted = false;
    std::shared_ptr<NSError> error;
    std::thread::id thread;
};

AccessOutcome requestAccess(ACAccountStore& store, const std::shared_ptr<NSDictionary>& options) {
    std::promise<AccessOutcome> done;
    // The type is looked up afresh on each request. When the type is scripted absent this is null,
    // and the store must answer with ACErrorAccountTypeInvalid.
    auto type = store.accountTypeWithAccountTypeIdentifier(ACAccountTypeIdentifierFacebook);
    // The promise lives in this frame and is captured by reference; set_value runs on whatever
    // thread delivers the completion.
    store.requestAccessToAccountsWithType(type, options, [&](bool granted, std::shared_ptr<NSError> error) {
        done.set_value({granted, error, std::this_thread::get_id()});
    });
    auto future = done.get_future();
    // A timeout ends the process instead of returning, so a late completion can never write into a
    // promise that has gone.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the completion never came";
        std::abort();  // the completion still refers to this frame
    }
    return future.get();
}

class AccountsTest : public ::testing::Test {
protected:
    // Resets first so each test starts with the type present, no account and access not granted,
    // as the first TEST_F checks.
    void SetUp() override {
        vb::AccountsControl::reset();
        store_ = newStore();
        // A store that cannot be built is a fatal failure in SetUp, so the test body does not run.
        ASSERT_TRUE(store_);
    }
    std::shared_ptr<ACAccountStore> store_;
};

// RTLD_NOLOAD gives a handle only for a file already mapped. A null here means the path names
// another file whose constants and class are not the linked ones.
TEST(AccountsLibrary, OpenedByPathItIsTheCopyAlreadyLoaded) {
    // This program links the library (to script it); its path must name that already loaded file.
    void* handle = dlopen(vb::libraryPath("Accounts").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "not the copy already loaded: " << dlerror();
    // Each exported string constant is found by name, then compared with the linked symbol's
    // pointer value and with its expected text.
    struct Constant {
        const char* symbol;
        const CFStringRef* linked;
        const char* value;
    } constants[] = {
        {"ACFacebookAppIdKey", &ACFacebookAppIdKey, "ACFacebookAppIdKey"},
        {"ACFacebookPermissionsKey", &ACFacebookPermissionsKey, "ACFacebookPermissionsKey"},
        {"ACFacebookAudienceKey", &ACFacebookAudienceKey, "ACFacebookAudienceKey"},
        {"ACFacebookAudienceOnlyMe", &ACFacebookAudienceOnlyMe, "me"},
        {"ACFacebookAudienceFriends", &ACFacebookAudienceFriends, "friends"},
        {"ACFacebookAudienceEveryone", &ACFacebookAudienceEveryone, "everyone"},
    };
    for (const auto& c : constants) {
        auto* found = static_cast<const CFStringRef*>(dlsym(handle, c.symbol));
        ASSERT_NE(found, nullptr) << c.symbol;
        // The program may hold a copy of the pointer; the text it points to is the one library's.
        EXPECT_EQ(*found, *c.linked) << c.symbol;
        EXPECT_STREQ(*found, c.value);
    }
    auto cls = static_cast<Class>(dlsym(handle, "ACAccountStore"));
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(NSStringFromClass(cls), "ACAccountStore");
    EXPECT_TRUE(class_isSubclassOfClass(cls, NSObject::objcClass()));
    // Drops the reference the NOLOAD open added; the library stays mapped because the program
    // links it.
    dlclose(handle);
}

TEST_F(AccountsTest, UnscriptedTheDeviceHasTheTypeAndNoAccount) {
    auto type = store_->accountTypeWithAccountTypeIdentifier(ACAccountTypeIdentifierFacebook);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->identifier(), "com.apple.facebook");
    EXPECT_FALSE(type->accessGranted());
    // Only the one account type exists; any other identifier gives null.
    EXPECT_EQ(store_->accountTypeWithAccountTypeIdentifier("com.apple.twitter"), nullptr);

    // With no account, the request fails with account-not-found, and nothing is listed afterwards.
    auto outcome = requestAccess(*store_, nullptr);
    EXPECT_FALSE(outcome.granted);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), "com.apple.accounts");
    EXPECT_EQ(outcome.error->code(), ACErrorAccountNotFound);
    EXPECT_TRUE(store_->accountsWithAccountType(type).empty());
}

TEST_F(AccountsTest, AnswersToAccessRequests) {
    // Each row scripts an answer, whether an account exists and an optional description, then
    // gives the expected grant and error code.
    struct Case {
        const char* what;
        vb::AccessAnswer answer;
        bool withAccount;
        std::string description;
        bool granted;
        NSInteger code;  // 0: no error
    } cases[] = {
        {"automatic with an account", vb::AccessAnswer::Automatic, true, "", true, 0},
        {"granted", vb::AccessAnswer::Grant, true, "", true, 0},
        {"granted without an account", vb::AccessAnswer::Grant, false, "", true, 0},
        {"refused", vb::AccessAnswer::RefusePermission, true, "", false, ACErrorPermissionDenied},
        {"refused for a mismatched app", vb::AccessAnswer::RefusePermission, true,
         "The Facebook server could not fulfill this access request: remote_app_id does not match stored id ", false,
         ACErrorPermissionDenied},
        {"no account", vb::AccessAnswer::RefuseAccountMissing, true, "", false, ACErrorAccountNotFound},
        {"refused without a reason", vb::AccessAnswer::RefuseWithoutError, true, "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a cleared device. Access is preset to the opposite of the expected
        // result, so the refused row starts granted and must end false.
        vb::AccountsControl::reset();
        vb::AccountsControl::setAccessGranted(!c.granted);  // the answer must overwrite the earlier grant
        if (c.withAccount) vb::AccountsControl::addFacebookAccount("ann", "TOKEN-1");
        vb::AccountsControl::setAccessAnswer(c.answer, c.description);

        auto outcome = requestAccess(*store_, nullptr);
        EXPECT_EQ(outcome.granted, c.granted);
        EXPECT_NE(outcome.thread, std::this_thread::get_id()) << "completions never come on the caller's thread";
        // A missing error counts as code 0, so the row refused without a reason expects a denial
        // with no error object at all.
        EXPECT_EQ(outcome.error ? outcome.error->code() : 0, c.code);
        if (outcome.error) {
            EXPECT_EQ(outcome.error->domain(), ACErrorDomain);
        }
        // A scripted description must reach the error's localized description word for word.
        if (!c.description.empty()) {
            EXPECT_EQ(outcome.error->localizedDescription(), c.description);
        }

        auto type = store_->accountTypeWithAccountTypeIdentifier(ACAccountTypeIdentifierFacebook);
        EXPECT_EQ(type->accessGranted(), c.granted);
        auto accounts = store_->accountsWithAccountType(type);
        // Accounts are listed only when access ended granted and an account was added. Granted
        // without an account lists none, and a refusal hides the existing one.
        ASSERT_EQ(accounts.size(), c.granted && c.withAccount ? 1u : 0u);
        if (!accounts.empty()) {
            EXPECT_EQ(accounts[0]->credential()->oauthToken(), "TOKEN-1");
            EXPECT_EQ(accounts[0]->username(), "ann");
            EXPECT_EQ(accounts[0]->accountType()->identifier(), ACAccountTypeIdentifierFacebook);
        }
    }
}

TEST_F(AccountsTest, WithoutTheTypeThereIsNothingToAskFor) {
    // The account is added after the type is removed, so the failure comes from the missing type,
    // not a missing account.
    vb::AccountsControl::setFacebookAccountTypePresent(false);
    vb::AccountsControl::addFacebookAccount("ann", "TOKEN-1");
    EXPECT_EQ(store_->accountTypeWithAccountTypeIdentifier(ACAccountTypeIdentifierFacebook), nullptr);
    auto outcome = requestAccess(*store_, nullptr);
    EXPECT_FALSE(outcome.granted);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), ACErrorAccountTypeInvalid);
}

TEST_F(AccountsTest, TheOptionsAskedForAreRecordedAsTheyWereSent) {
    // The store records each request's type and options; this test checks that each record is a
    // snapshot taken at the call.
    vb::AccountsControl::addFacebookAccount("ann", "TOKEN-1");
    auto permissions = NSArray::with({"user_photos", "email"});
    auto options = NSDictionary::with({{ACFacebookAppIdKey, "1234567890"},
                                       {ACFacebookPermissionsKey, permissions},
                                       {ACFacebookAudienceKey, ACFacebookAudienceEveryone}});
    requestAccess(*store_, options);
    permissions->addObject("publish_actions");  // later changes by the caller do not rewrite history
    options->removeObjectForKey(ACFacebookAudienceKey);
    // A request without options is recorded with null options, making two records in all.
    requestAccess(*store_, nullptr);

    auto asked = vb::AccountsControl::accessRequests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].accountTypeIdentifier, "com.apple.facebook");
    ASSERT_TRUE(asked[0].options);
    // Keys come back in insertion order and the audience key is still present, so the later
    // removal did not reach the record.
    EXPECT_EQ(asked[0].options->allKeys(),
              (std::vector<std::string>{"ACFacebookAppIdKey", "ACFacebookPermissionsKey", "ACFacebookAudienceKey"}));
    // The recorded permissions hold only the two original entries, without the later addition.
    EXPECT_TRUE(Value(asked[0].options)[ACFacebookPermissionsKey].isEqual(NSArray::with({"user_photos", "email"})));
    EXPECT_EQ(Value(asked[0].options)[ACFacebookAudienceKey].stringValue(), "everyone");
    EXPECT_EQ(asked[1].options, nullptr);
}

TEST_F(AccountsTest, ARequestToPublishCanBeRefusedWhileReadingStaysGranted) {
    vb::AccountsControl::addFacebookAccount("ann", "TOKEN-1");
    // A general grant, overridden whenever the requested permissions contain publish_actions.
    vb::AccountsControl::setAccessAnswer(vb::AccessAnswer::Grant);
    vb::AccountsControl::setAccessAnswerForPermission("publish_actions", vb::AccessAnswer::RefusePermission, "No posting");
    // Builds options holding only the permissions list.
    auto ask = [&](std::initializer_list<Value> permissions) {
        return requestAccess(*store_, NSDictionary::with({{ACFacebookPermissionsKey, NSArray::with(permissions)}}));
    };
    EXPECT_TRUE(ask({"user_photos"}).granted);
    auto refused = ask({"user_photos", "publish_actions"});
    EXPECT_FALSE(refused.granted);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), ACErrorPermissionDenied);
    EXPECT_EQ(refused.error->localizedDescription(), "No posting");
    // The earlier grant stands: the accounts can still be read.
    EXPECT_EQ(store_->accountsWithAccountType(store_->accountTypeWithAccountTypeIdentifier(ACAccountTypeIdentifierFacebook)).size(), 1u);
    vb::AccountsControl::reset();  // forgets the permission's answer too
    vb::AccountsControl::addFacebookAccount("ann", "TOKEN-1");
    // After reset, with an account present, the same permission is granted like any other.
    EXPECT_TRUE(ask({"publish_actions"}).granted);
}

TEST_F(AccountsTest, RenewalsAnswerAsScriptedOnAWorkerThread) {
    vb::AccountsControl::addFacebookAccount("ann", "TOKEN-1");
    // Access must be granted first, or the store lists no account to renew.
    ASSERT_TRUE(requestAccess(*store_, nullptr).granted);
    auto account = store_->accountsWithAccountType(store_->accountTypeWithAccountTypeIdentifier(ACAccountTypeIdentifierFacebook))[0];
    const ACAccountCredentialRenewResult results[] = {ACAccountCredentialRenewResultRenewed,
                                                      ACAccountCredentialRenewResultRejected,
                                                      ACAccountCredentialRenewResultFailed};
    for (auto expected : results) {
        // Renewed carries no error; the other results carry one with code 3 in the accounts
        // domain.
        auto error = expected == ACAccountCredentialRenewResultRenewed ? nullptr : NSError::errorWithDomain(ACErrorDomain, 3);
        vb::AccountsControl::setRenewAnswer(expected, error);
        std::promise<std::tuple<ACAccountCredentialRenewResult, std::shared_ptr<NSError>, std::thread::id>> done;
        store_->renewCredentialsForAccount(account, [&](ACAccountCredentialRenewResult r, std::shared_ptr<NSError> e) {
            done.set_value({r, e, std::this_thread::get_id()});
        });
        auto future = done.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto [result, err, thread] = future.get();
        EXPECT_EQ(result, expected);
        // shared_ptr equality compares pointers, so the completion must hand back the scripted
        // error object itself.
        EXPECT_EQ(err, error);
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    // Every renewal call is counted: one per loop pass, three in all.
    EXPECT_EQ(vb::AccountsControl::renewRequestCount(), 3);
}

}  // namespace
