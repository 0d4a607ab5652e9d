/*
 * Exercises the SecItem calls for generic passwords on both keychain backends. One backend is in
 * memory and the other is a property-list file inside the sandbox, selected with
 * vb::Keychain::useMemory and useSandboxFile. The KeychainTest fixture gives each test a temporary
 * sandbox root and reloads the file backend, so no items carry over between tests. The tests cover
 * the status of each call in a sequence and errSecParam for malformed dictionaries. They also
 * cover the file's permissions and its survival across a reload, damaged files set aside under
 * numbered names, failed writes, a change of sandbox root, and concurrent adds from threads and
 * from forked processes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/Sandbox.h"
#include "Security/Security.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// A recognizable value that later tests search for in other files and in the log, to show it
// reaches only the keychain file.
const char* kSecret = "token-EAAB-very-secret";

// Starts every dictionary with the generic-password class and then copies the given attributes in.
// Because setObject replaces an existing key, an attribute passed here can override that class.
std::shared_ptr<NSDictionary> genp(std::initializer_list<NSDictionary::Entry> attributes) {
    auto d = NSDictionary::with({{kSecClass, kSecClassGenericPassword}});
    for (const auto& [k, v] : attributes) d->setObject(v, k);
    return d;
}

// Wraps text as NSData; stored values must be data, and plain text under kSecValueData is refused
// with errSecParam.
Value bytes(const std::string& s) { return NSData::dataWithString(s); }

// Each test gets its own sandbox and a keychain that reads it afresh.
class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is set before defaults and the keychain are reset, so both resolve their files
        // under this test's temporary folder.
        vb::Sandbox::setRoot(dir_.path());
        NSUserDefaults::resetStandardUserDefaults();
        vb::Keychain::useSandboxFile();
    }
    // Returning to the file backend undoes any useMemory switch a test made.
    void TearDown() override { vb::Keychain::useSandboxFile(); }

    // The value stored under the generic attribute, or the failing status as text.
    std::string lookup(const std::string& generic, std::initializer_list<NSDictionary::Entry> more = {}) {
        // The query asks for one match and its data. Entries in more are applied with setObject
        // and so replace these keys. Passing an empty service, as the thread and process tests do,
        // finds items that were added with no service.
        auto q = genp({{kSecAttrService, "com.example.photo"}, {kSecAttrGeneric, generic}, {kSecReturnData, true},
                       {kSecMatchLimit, kSecMatchLimitOne}});
        for (const auto& [k, v] : more) q->setObject(v, k);
        Value result;
        OSStatus s = SecItemCopyMatching(q.get(), &result);
        // A failure is returned as text, so not found shows as "status -25300", the value of
        // errSecItemNotFound.
        if (s != errSecSuccess) return "status " + std::to_string(s);
        // "no data" separates a success without data from a real stored value.
        return result.data() ? result.data()->stringValue() : "no data";
    }

    vb::test::TempDir dir_;
};

// The parameter picks the backend: true switches to memory, false stays on the sandbox file.
class KeychainCalls : public KeychainTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        KeychainTest::SetUp();
        // The base SetUp runs first so the sandbox and file backend exist before any switch to
        // memory.
        if (GetParam()) vb::Keychain::useMemory();
    }
};

TEST_P(KeychainCalls, StatusesOfASequenceOfCalls) {
    const Value svc = "com.example.photo";
    // Each step pairs a call with its expected status. The steps run in order against the same
    // store, so each expectation depends on what the earlier steps left behind.
    struct Step {
        const char* what;
        std::function<OSStatus()> call;
        OSStatus expected;
    } steps[] = {
        {"add", [&] { return SecItemAdd(genp({{kSecAttrService, svc}, {kSecAttrGeneric, "k"}, {kSecValueData, bytes("v1")},
                                              {kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly}}).get(),
                                        nullptr); },
         errSecSuccess},
        {"add the same identity again",
         [&] { return SecItemAdd(genp({{kSecAttrService, svc}, {kSecAttrGeneric, "k"}, {kSecValueData, bytes("other")}}).get(), nullptr); },
         errSecDuplicateItem},
        {"another generic key is another item",
         [&] { return SecItemAdd(genp({{kSecAttrService, svc}, {kSecAttrGeneric, "k2"}, {kSecValueData, bytes("w")}}).get(), nullptr); },
         errSecSuccess},
        {"another access group is another item",
         [&] { return SecItemAdd(genp({{kSecAttrService, svc}, {kSecAttrGeneric, "k2"}, {kSecAttrAccessGroup, "g"},
                                       {kSecValueData, bytes("wg")}}).get(), nullptr); },
         errSecSuccess},
        {"update", [&] { return SecItemUpdate(genp({{kSecAttrService, svc}, {kSecAttrGeneric, "k"}}).get(),
                                              NSDictionary::with({{kSecValueData, bytes("v2")}}).get()); },
         errSecSuccess},
        {"update of a missing item", [&] { return SecItemUpdate(genp({{kSecAttrGeneric, "nope"}}).get(),
                                                                NSDictionary::with({{kSecValueData, bytes("x")}}).get()); },
         errSecItemNotFound},
        {"update that would make two items one",
         [&] { return SecItemUpdate(genp({{kSecAttrGeneric, "k2"}, {kSecAttrAccessGroup, "g"}}).get(),
                                    NSDictionary::with({{kSecAttrAccessGroup, ""}}).get()); },
         errSecDuplicateItem},
        {"delete of a missing item", [&] { return SecItemDelete(genp({{kSecAttrGeneric, "nope"}}).get()); }, errSecItemNotFound},
        {"delete", [&] { return SecItemDelete(genp({{kSecAttrService, svc}, {kSecAttrGeneric, "k"}}).get()); }, errSecSuccess},
        {"delete again", [&] { return SecItemDelete(genp({{kSecAttrService, svc}, {kSecAttrGeneric, "k"}}).get()); },
         errSecItemNotFound},
    };
    // Captures the stored value right after the "update" step, to show the update took effect
    // before the later delete removes it.
    std::vector<std::string> seen;
    for (const auto& step : steps) {
        EXPECT_EQ(step.call(), step.expected) << step.what;
        if (std::string(step.what) == "update") seen.push_back(lookup("k"));
    }
    EXPECT_EQ(seen, std::vector<std::string>{"v2"});
    EXPECT_EQ(lookup("k"), "status -25300");
    // Two k2 items exist: one with no access group, found by an empty group, and one in group "g".
    // The update that would have moved g's item to no group was refused as a duplicate, so both
    // keep their values.
    EXPECT_EQ(lookup("k2", {{kSecAttrAccessGroup, ""}}), "w");
    EXPECT_EQ(lookup("k2", {{kSecAttrAccessGroup, "g"}}), "wg") << "the refused update changed nothing";
    // An account that the stored item does not have excludes it from the match.
    EXPECT_EQ(lookup("k2", {{kSecAttrAccount, "someone"}}), "status -25300");

    // Without kSecReturnData a match answers success and no data.
    Value result = "untouched";
    // Without kSecReturnData the result is reset to nil even though it held a string before the
    // call.
    EXPECT_EQ(SecItemCopyMatching(genp({{kSecAttrGeneric, "k2"}}).get(), &result), errSecSuccess);
    EXPECT_TRUE(result.isNil());
    // The generic attribute may come as data: the same bytes name the same item.
    EXPECT_EQ(lookup("k2", {{kSecAttrGeneric, bytes("k2")}, {kSecAttrAccessGroup, ""}}), "w");
    // Add hands back the data when asked to.
    EXPECT_EQ(SecItemAdd(genp({{kSecAttrGeneric, "k3"}, {kSecValueData, bytes("z")}, {kSecReturnData, true}}).get(), &result),
              errSecSuccess);
    ASSERT_TRUE(result.data());
    EXPECT_EQ(result.data()->stringValue(), "z");
}

// Names the two instances Memory and File after their parameter.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainCalls, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

TEST_F(KeychainTest, BadParametersAnswerMinus50AndChangeNothing) {
    // Runs on the memory backend, since only parameter checking is under test.
    vb::Keychain::useMemory();
    ASSERT_EQ(SecItemAdd(genp({{kSecAttrGeneric, "k"}, {kSecValueData, bytes("v")}}).get(), nullptr), errSecSuccess);
    auto noClass = NSDictionary::with({{kSecAttrGeneric, "k"}});
    auto change = NSDictionary::with({{kSecValueData, bytes("changed")}});
    struct Case {
        const char* what;
        std::function<OSStatus()> call;
    } cases[] = {
        {"add of nothing", [] { return SecItemAdd(nullptr, nullptr); }},
        {"add without class", [] { return SecItemAdd(NSDictionary::with({{kSecAttrGeneric, "x"}}).get(), nullptr); }},
        {"copy without class", [&] { return SecItemCopyMatching(noClass.get(), nullptr); }},
        {"update without class", [&] { return SecItemUpdate(noClass.get(), change.get()); }},
        {"delete without class", [&] { return SecItemDelete(noClass.get()); }},
        {"another class", [] { return SecItemDelete(NSDictionary::with({{kSecClass, "inet"}}).get()); }},
        {"class as a number", [] { return SecItemDelete(NSDictionary::with({{kSecClass, 1}}).get()); }},
        {"service as a number", [] { return SecItemDelete(genp({{kSecAttrService, 7}}).get()); }},
        {"account as data", [] { return SecItemDelete(genp({{kSecAttrAccount, bytes("a")}}).get()); }},
        {"generic as a number", [] { return SecItemDelete(genp({{kSecAttrGeneric, 3}}).get()); }},
        {"value as text", [] { return SecItemAdd(genp({{kSecAttrGeneric, "n"}, {kSecValueData, "v"}}).get(), nullptr); }},
        {"return flag as text", [] { return SecItemCopyMatching(genp({{kSecReturnData, "yes"}}).get(), nullptr); }},
        {"unknown match limit", [] { return SecItemCopyMatching(genp({{kSecMatchLimit, "m_LimitAll"}}).get(), nullptr); }},
        {"unknown accessibility", [] { return SecItemAdd(genp({{kSecAttrGeneric, "n"}, {kSecAttrAccessible, "always"}}).get(), nullptr); }},
        {"unknown attribute", [] { return SecItemCopyMatching(genp({{"labl", "x"}}).get(), nullptr); }},
        {"match limit on add", [] { return SecItemAdd(genp({{kSecAttrGeneric, "n"}, {kSecMatchLimit, kSecMatchLimitOne}}).get(), nullptr); }},
        {"value in a query", [] { return SecItemCopyMatching(genp({{kSecValueData, bytes("v")}}).get(), nullptr); }},
        {"class in the change", [] { return SecItemUpdate(genp({{kSecAttrGeneric, "k"}}).get(),
                                                          NSDictionary::with({{kSecClass, kSecClassGenericPassword}}).get()); }},
        {"change of nothing", [] { return SecItemUpdate(genp({{kSecAttrGeneric, "k"}}).get(), nullptr); }},
        {"service as a number in the change", [] { return SecItemUpdate(genp({{kSecAttrGeneric, "k"}}).get(),
                                                                        NSDictionary::with({{kSecAttrService, 1}}).get()); }},
    };
    // Every case must answer errSecParam, the -50 in the test name. The reads below then show that
    // the stored k still holds "v" and that none of the refused adds with generic "n" created an
    // item.
    for (const auto& c : cases) EXPECT_EQ(c.call(), errSecParam) << c.what;
    Value result;
    ASSERT_EQ(SecItemCopyMatching(genp({{kSecAttrGeneric, "k"}, {kSecReturnData, true}}).get(), &result), errSecSuccess);
    EXPECT_EQ(result.data()->stringValue(), "v");
    EXPECT_EQ(SecItemCopyMatching(genp({{kSecAttrGeneric, "n"}}).get(), nullptr), errSecItemNotFound);
}

TEST_F(KeychainTest, ItemsSurviveARestartInAPrivateFileAndNeverReachTheDefaults) {
    vb::LogCapture log;
    NSUserDefaults::standardUserDefaults()->setObject("unrelated", "SomeSetting");  // the defaults file exists
    ASSERT_EQ(SecItemAdd(genp({{kSecAttrService, "com.example.photo"}, {kSecAttrGeneric, "token"},
                               {kSecValueData, bytes(kSecret)}}).get(),
                         nullptr),
              errSecSuccess);

    // The keychain file lives under Library/Keychains in the sandbox root.
    const std::string file = vb::Keychain::sandboxFilePath();
    EXPECT_EQ(file, dir_.path() + "/Library/Keychains/keychain.plist");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the file, and only the owner may enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fs::path(file).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    vb::Keychain::useSandboxFile();  // what a new process sees
    EXPECT_EQ(lookup("token"), kSecret);

    // No other file of the sandbox holds the secret, in the clear or as property-list data.
    const std::string b64 = NSData::dataWithString(kSecret)->base64EncodedString();
    // Every regular file except the keychain file is searched for the secret in plain text and for
    // the start of its base64 form, the form in which a property list stores data. Base64 output
    // depends only on the bytes before it, so a 20-character prefix still matches when the data is
    // stored whole.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (!entry.is_regular_file() || entry.path() == file) continue;
        const std::string content = vb::test::readText(entry.path());
        EXPECT_EQ(content.find(kSecret), std::string::npos) << entry.path();
        EXPECT_EQ(content.find(b64.substr(0, 20)), std::string::npos) << entry.path();
    }
    // The log must not contain the secret either.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
}

// A damaged file is moved aside with what it holds, each to a name of its own, and never read as an
// empty keychain that the next write would replace.
TEST_F(KeychainTest, ADamagedFileIsSetAsideWithoutReplacingAnEarlierCopy) {
    ASSERT_EQ(SecItemAdd(genp({{kSecAttrService, "com.example.photo"}, {kSecAttrGeneric, "token"},
                               {kSecValueData, bytes(kSecret)}}).get(),
                         nullptr),
              errSecSuccess);
    const std::string file = vb::Keychain::sandboxFilePath();
    const std::string whole = vb::test::readText(file);
    // Four kinds of damage: a half-length copy of the real file, bytes that are not a property
    // list, a property list of the wrong shape, and an item that lacks its value.
    struct Damage {
        const char* what;
        std::string content;
    } damages[] = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"not a property list", "garbage"},
        {"a property list of something else", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"an item without its value",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>version</key><integer>1</integer><key>items</key>"
         "<array><dict><key>class</key><string>genp</string></dict></array></dict></plist>"},
    };
    std::vector<std::string> asides;
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        // Overwrites the file and then reloads the backend, so the next lookup reads the damaged
        // content.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << d.content;
        vb::Keychain::useSandboxFile();
        vb::LogCapture log;
        // Two lookups but a single log line: the damage is found and reported on the first read,
        // and the second read sees the empty keychain left after the file was moved.
        EXPECT_EQ(lookup("token"), "status -25300");
        EXPECT_EQ(lookup("token"), "status -25300");
        ASSERT_EQ(log.lines().size(), 1u) << "the reason is logged once";
        // The expected aside names are file.corrupt, then file.corrupt.1, .2 and .3. Each one is
        // numbered by how many asides came before it, so none replaces an earlier one.
        asides.push_back(file + ".corrupt" + (asides.empty() ? "" : "." + std::to_string(asides.size())));
        EXPECT_TRUE(log.contains("is damaged")) << log.lines()[0];
        EXPECT_TRUE(log.contains("moved to " + asides.back())) << log.lines()[0];
        // The damaged file has been moved away, not left in place for a later read.
        EXPECT_FALSE(fs::exists(file));
        // A delete also sees the keychain as empty.
        EXPECT_EQ(SecItemDelete(genp({{kSecAttrGeneric, "token"}}).get()), errSecItemNotFound);
    }
    // Once the damaged files are set aside, an add writes a new file that survives a reload.
    ASSERT_EQ(SecItemAdd(genp({{kSecAttrService, "com.example.photo"}, {kSecAttrGeneric, "fresh"},
                               {kSecValueData, bytes("new")}}).get(),
                         nullptr),
              errSecSuccess);
    vb::Keychain::useSandboxFile();
    EXPECT_EQ(lookup("fresh"), "new");
    // Each aside holds exactly the damaged bytes written in its round.
    for (size_t i = 0; i < asides.size(); ++i) EXPECT_EQ(vb::test::readText(asides[i]), damages[i].content) << asides[i];
    // The first aside is half of the real file and still contains its items section.
    EXPECT_NE(vb::test::readText(asides[0]).find("<key>items</key>"), std::string::npos) << "the secrets are still there to save";
}

TEST_F(KeychainTest, AFailedWriteIsReportedAndChangesNothing) {
    // A folder where the file should be: it can be neither read nor replaced.
    const std::string file = vb::Keychain::sandboxFilePath();
    // A directory at the file's path makes the file impossible to read or to replace.
    fs::create_directories(file + "/blocker");
    vb::LogCapture log;
    // The write fails with errSecIO, and the lookup after it shows that the item was not kept in
    // memory either.
    EXPECT_EQ(SecItemAdd(genp({{kSecAttrGeneric, "token"}, {kSecValueData, bytes(kSecret)}}).get(), nullptr), errSecIO);
    EXPECT_EQ(lookup("token"), "status -25300");
    EXPECT_TRUE(log.contains("could not write"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    // Only the lock file and the blocking directory named keychain.plist remain in the folder.
    EXPECT_EQ(left, (std::vector<std::string>{"keychain.lock", "keychain.plist"})) << "no temp file is left behind";
}

TEST_F(KeychainTest, TheFileFollowsTheSandboxRoot) {
    ASSERT_EQ(SecItemAdd(genp({{kSecAttrGeneric, "token"}, {kSecValueData, bytes("first")}}).get(), nullptr), errSecSuccess);
    vb::test::TempDir other;
    // After the root changes, the keychain reads the other root's file without a reload call, and
    // reading the first root's file again finds the item once more.
    vb::Sandbox::setRoot(other.path());
    EXPECT_EQ(SecItemCopyMatching(genp({{kSecAttrGeneric, "token"}}).get(), nullptr), errSecItemNotFound);
    vb::Sandbox::setRoot(dir_.path());
    EXPECT_EQ(SecItemCopyMatching(genp({{kSecAttrGeneric, "token"}}).get(), nullptr), errSecSuccess);
}

TEST_F(KeychainTest, CallsFromManyThreadsLoseNothing) {
    std::vector<std::thread> threads;
    // Eight threads each add ten items with distinct keys, 80 in all. Add statuses are not checked
    // here; the lookups after the reload check that every item reached the file.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) {
                const std::string key = std::to_string(t) + "-" + std::to_string(i);
                SecItemAdd(genp({{kSecAttrGeneric, key}, {kSecValueData, bytes(key)}}).get(), nullptr);
            }
        });
    for (auto& th : threads) th.join();
    // Reloading from the file makes the lookups see what was written to disk.
    vb::Keychain::useSandboxFile();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 10; ++i) {
            const std::string key = std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(lookup(key, {{kSecAttrService, ""}}), key);
        }
}

TEST_F(KeychainTest, ProgramsSharingTheFileLoseNoChange) {
    // Each change reads the file and writes it back; two programs doing so at once must not drop
    // each other's items.
    constexpr int kPrograms = 3, kItems = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kPrograms; ++p) {
        // Each child process adds its own 15 items and exits with its count of failed adds, so the
        // parent sees a nonzero status if any add failed.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kItems; ++i) {
                const std::string key = std::to_string(p) + "-" + std::to_string(i);
                failures += SecItemAdd(genp({{kSecAttrGeneric, key}, {kSecValueData, bytes(key)}}).get(), nullptr) != 0;
            }
            // _exit ends the child without running the test framework's or static objects' exit
            // handlers, which belong to the parent.
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A normal exit with status 0 means every add in that child succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // After all children finish, a fresh read of the file must find all 45 items, showing that no
    // child's write replaced another's.
    vb::Keychain::useSandboxFile();
    for (int p = 0; p < kPrograms; ++p)
        for (int i = 0; i < kItems; ++i) {
            const std::string key = std::to_string(p) + "-" + std::to_string(i);
            EXPECT_EQ(lookup(key, {{kSecAttrService, ""}}), key);
        }
}

}  // namespace
