/*
 * Tests a Foundation-style layer: the notification center, property list and JSON serialization,
 * user defaults stored under a sandbox root, file and bundle lookup, URLs, an evicting cache,
 * UUIDs and process facts, keyed archives, an event-driven XML parser, byte streams and regular
 * expressions. Most tests build their own objects. The ones that touch process-wide singletons
 * (the default notification center, the standard user defaults, process info) measure against a
 * baseline or restore what they changed. The defaults and file tests run in SandboxTest, which
 * points the sandbox root at a fresh temporary folder and resets the standard defaults before and
 * after each test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "Foundation/Foundation.h"
#include "support/test_paths.h"

namespace {

// Observer a has no object filter and gets every post of the name. Observer b only gets posts from
// sender. Observer c registered with an empty name and gets every name. Trace: the post from
// sender reaches a, b and c in registration order. The post from other reaches a and c, because
// b's filter rejects it. "Other" reaches only c. That gives the six expected entries in this
// order.
TEST(Notifications, DeliveredInRegistrationOrderWithObjectFilter) {
    NSNotificationCenter center;
    auto sender = std::make_shared<NSObject>(), other = std::make_shared<NSObject>();
    NSObject a, b, c;
    std::vector<std::string> calls;
    center.addObserver(&a, [&](const NSNotification& n) { calls.push_back("a:" + n.name()); }, "PBPHOTO_PROGRESS_NOTIFICATION", nullptr);
    // stringValue renders the stored 0.5 as "0.5", which is why the expected entry reads "b:0.5".
    center.addObserver(&b, [&](const NSNotification& n) { calls.push_back("b:" + n.userInfo()->objectForKey("progress").stringValue()); },
                       "PBPHOTO_PROGRESS_NOTIFICATION", sender.get());
    // The empty name makes c a wildcard, so it also records the unrelated "Other" post.
    center.addObserver(&c, [&](const NSNotification& n) { calls.push_back("c:" + n.name()); }, "", nullptr);

    center.postNotificationName("PBPHOTO_PROGRESS_NOTIFICATION", sender, NSDictionary::with({{"progress", 0.5}}));
    center.postNotificationName("PBPHOTO_PROGRESS_NOTIFICATION", other, NSDictionary::with({{"progress", 1}}));
    center.postNotificationName("Other", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:PBPHOTO_PROGRESS_NOTIFICATION", "b:0.5", "c:PBPHOTO_PROGRESS_NOTIFICATION",
                                               "a:PBPHOTO_PROGRESS_NOTIFICATION", "c:PBPHOTO_PROGRESS_NOTIFICATION", "c:Other"}));
    center.removeObserver(&a);
    center.removeObserver(&b);
    center.removeObserver(&c);
    // Each observer holds one registration, so three removals must bring the count back to zero
    // with nothing left behind.
    EXPECT_EQ(center.observerCount(), 0u);
}

// Pins down how changes made inside a handler affect delivery. Removing an observer that is later
// in line takes effect in the current post. An observer added mid-post is only reached on the next
// post. Trace of the first post: first runs, removes second, adds late and removes itself, so only
// third follows. On the second post first is gone, and late was appended after third.
TEST(Notifications, RemovalAndAdditionDuringDelivery) {
    NSNotificationCenter center;
    NSObject first, second, third, late;
    std::vector<std::string> calls;
    center.addObserver(&first, [&](const NSNotification&) {
        calls.push_back("first");
        center.removeObserver(&second);  // later in line: must not be called any more
        center.addObserver(&late, [&](const NSNotification&) { calls.push_back("late"); }, "N", nullptr);
        center.removeObserver(&first);  // removing itself while running is fine
    }, "N", nullptr);
    center.addObserver(&second, [&](const NSNotification&) { calls.push_back("second"); }, "N", nullptr);
    center.addObserver(&third, [&](const NSNotification&) { calls.push_back("third"); }, "N", nullptr);
    center.postNotificationName("N", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
    calls.clear();
    center.postNotificationName("N", nullptr);
    // late comes after third because it was registered later, and first no longer appears because
    // it removed itself.
    EXPECT_EQ(calls, (std::vector<std::string>{"third", "late"}));
    center.removeObserver(&third);
    center.removeObserver(&late);
}

// The default center is shared by the whole process. The count is therefore compared against the
// value taken before this test instead of against zero.
TEST(Notifications, BlockTokensAndDeadObserversLeaveTheDefaultCenter) {
    auto center = NSNotificationCenter::defaultCenter();
    const size_t before = center->observerCount();
    int hits = 0;
    // addObserverForName registers a block and returns a token object. Removing by that token's
    // pointer is the only way to unregister the block.
    auto token = center->addObserverForName("FlickrUserAuthorizedNotification", nullptr, [&](const NSNotification&) { ++hits; });
    {
        auto observer = std::make_shared<NSObject>();
        // The observer is registered by raw pointer and its shared_ptr dies at the end of the
        // block. Had the center still called it, hits would be 101 instead of 1.
        center->addObserver(observer.get(), [&](const NSNotification&) { hits += 100; }, "FlickrUserAuthorizedNotification", nullptr);
    }  // died without removing itself
    center->postNotificationName("FlickrUserAuthorizedNotification", nullptr);
    EXPECT_EQ(hits, 1);
    // After the token is removed, the second post must reach nobody, so hits stays at 1.
    center->removeObserver(token.get());
    center->postNotificationName("FlickrUserAuthorizedNotification", nullptr);
    EXPECT_EQ(hits, 1);
    // Back at the baseline means the dead observer's entry was dropped, not merely skipped during
    // delivery.
    EXPECT_EQ(center->observerCount(), before);
}

// Every plist kind appears once. The kinds are a string with XML-special characters, an integer, a
// real, both booleans, a date, bytes including NUL, an empty array and dictionary, and the largest
// unsigned 64-bit number. The dictionary keys are deliberately out of alphabetical order, so the
// test can check that insertion order survives.
TEST(PropertyLists, RoundTripKeepsOrderAndEveryKind) {
    Value plist = NSDictionary::with({
        {"zeta", "text & <markup>"},
        {"alpha", NSArray::with({1, -2.5, true, false, NSDate::dateWithTimeIntervalSince1970(1700000000)})},
        {"data", NSData::dataWithString(std::string("\0\1\2", 3))},
        {"nested", NSDictionary::with({{"b", NSArray::array()}, {"a", NSDictionary::dictionary()}})},
        {"big", NSNumber(uint64_t(18446744073709551615ull))},
    });
    std::shared_ptr<NSError> error;
    auto xml = NSPropertyListSerialization::dataWithPropertyList(plist, NSPropertyListXMLFormat_v1_0, 0, &error);
    // ASSERT stops the test here, so the null xml pointer is never dereferenced below.
    ASSERT_TRUE(xml) << error->description();
    Value back = NSPropertyListSerialization::propertyListWithData(*xml, 0, nullptr, &error);
    ASSERT_FALSE(back.isNil()) << error->description();
    EXPECT_EQ(back, plist);
    // allKeys returns a vector, so this comparison checks key order, which the value equality
    // above may not.
    EXPECT_EQ(back.dictionary()->allKeys(), plist.dictionary()->allKeys());
    EXPECT_EQ(back["nested"].dictionary()->allKeys(), (std::vector<std::string>{"b", "a"}));
    // Index 2 holds true and index 0 holds 1. Both come back as numbers, and only the boolean must
    // keep its boolean flag.
    EXPECT_TRUE(back["alpha"][2].number()->isBoolean());
    EXPECT_FALSE(back["alpha"][0].number()->isBoolean());
}

// Writing an array that holds NSNull fails with the write-invalid code. Each text below must read
// back as nil with the read-corrupt code. The reasons in turn are: not XML, a value with no key, a
// key with no value, a malformed integer, a malformed date, an unknown element, two root values, a
// root that is not plist, and truncated input.
TEST(PropertyLists, RejectsWhatIsNotAPropertyList) {
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(NSArray::with({NSNull()}), NSPropertyListXMLFormat_v1_0, 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
    const char* bad[] = {
        "not xml",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><dict><key>k</key></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><date>tomorrow</date></plist>",
        "<plist><array><unknown/></array></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<other/>",
        "<plist><dict><key>a</key><string>x",
    };
    for (const char* text : bad) {
        // Reset on each pass, so an error left by the previous text cannot satisfy this
        // iteration's check.
        error.reset();
        EXPECT_TRUE(NSPropertyListSerialization::propertyListWithData(*NSData::dataWithString(text), 0, nullptr, &error).isNil()) << text;
        EXPECT_TRUE(error && error->code() == NSPropertyListReadCorruptError) << text;
    }
}

// A bare top-level scalar is refused unless NSJSONReadingAllowFragments is given.
// isValidJSONObject rejects scalars and dates. Writing raw data throws instead of returning nil.
// Pretty printing keeps insertion order ("b" before "a"), uses two-space indents and ": ", and
// writes NSNull as null.
TEST(JSONSerialization, FragmentsAndInvalidWrites) {
    std::shared_ptr<NSError> error;
    EXPECT_TRUE(NSJSONSerialization::JSONObjectWithData(*NSData::dataWithString("true"), 0, &error).isNil());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    // The error out-parameter may be null when the caller does not want the error.
    EXPECT_TRUE(NSJSONSerialization::JSONObjectWithData(*NSData::dataWithString("true"), NSJSONReadingAllowFragments, nullptr).boolValue());
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(*NSData::dataWithString("{\"a\":[1]}"), 0, nullptr)["a"][0].intValue(), 1);
    EXPECT_FALSE(NSJSONSerialization::isValidJSONObject("scalar"));
    EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(NSArray::with({NSDate()})));
    // Unlike the property list writer, which returns null and sets an error, the JSON writer
    // throws NSException for an unsupported value.
    EXPECT_THROW(NSJSONSerialization::dataWithJSONObject(NSArray::with({NSData::data()}), 0, nullptr), NSException);
    auto pretty = NSJSONSerialization::dataWithJSONObject(NSDictionary::with({{"b", 1}, {"a", NSNull()}}), NSJSONWritingPrettyPrinted, nullptr);
    EXPECT_EQ(pretty->stringValue(), "{\n  \"b\": 1,\n  \"a\": null\n}");
}

// nested(n) wraps n array elements inside plist. The limit counts array levels only:
// nested(kMaxValueNesting) reads, writes and reads back equal, and nested(kMaxValueNesting + 1) is
// refused. A depth of 150000 must fail with an error mentioning "nested deeper" and not exhaust
// the stack. The keyed unarchiver takes the same plist data and must refuse it too.
TEST(PropertyLists, NestingBeyondTheLimitIsAnErrorInPlistsAndArchives) {
    auto nested = [](size_t levels) {
        std::string text = "<plist>";
        for (size_t i = 0; i < levels; ++i) text += "<array>";
        for (size_t i = 0; i < levels; ++i) text += "</array>";
        return NSData::dataWithString(text + "</plist>");
    };
    std::shared_ptr<NSError> error;
    EXPECT_TRUE(NSPropertyListSerialization::propertyListWithData(*nested(150000), 0, nullptr, &error).isNil());
    ASSERT_TRUE(error);
    EXPECT_NE(error->description().find("nested deeper"), std::string::npos) << error->description();
    // unarchiverWithData signals failure with a null pointer, while unarchiveObjectWithData
    // returns a nil Value.
    EXPECT_FALSE(NSKeyedUnarchiver::unarchiverWithData(*nested(150000)));
    EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithData(*nested(150000)).isNil());

    Value deepest = NSPropertyListSerialization::propertyListWithData(*nested(kMaxValueNesting), 0, nullptr, nullptr);
    ASSERT_TRUE(deepest.array());
    // The writer accepts the same maximum depth as the reader, so anything the reader accepted can
    // be saved again.
    auto written = NSPropertyListSerialization::dataWithPropertyList(deepest, NSPropertyListXMLFormat_v1_0, 0, nullptr);
    ASSERT_TRUE(written);
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(*written, 0, nullptr, nullptr), deepest);
    EXPECT_TRUE(NSPropertyListSerialization::propertyListWithData(*nested(kMaxValueNesting + 1), 0, nullptr, nullptr).isNil());
}

// Every string a property list stores reads back equal, or the write is refused up front: XML 1.0 has no
// form for most control characters or for bytes that are not UTF-8.
TEST(PropertyLists, StringsReadBackEqualOrAreRefused) {
    // storable says whether a string may be written. When it is true, the string must read back
    // byte for byte equal. The NUL case passes its length 10 (three bytes, the NUL and six more),
    // so the embedded NUL is kept in the std::string. The first case expects a lone \r and \r\n to
    // survive unchanged.
    struct Case {
        std::string text;
        bool storable;
    } cases[] = {
        {"line\r\nbreak\rand\ttab", true},
        {"caf\xc3\xa9 \xf0\x9f\x93\xb7 <&>", true},
        {"bell\x07", false},
        {std::string("nul\0inside", 10), false},
        {"esc\x1b[0m", false},
        {"delete \x7f and next line \xc2\x85", true},
        {"cut \xc3", false},
        {"overlong \xc0\xaf", false},
        {"surrogate \xed\xa0\x80", false},
        {"not a character \xef\xbf\xbe", false},
        {"lone \x80", false},
    };
    for (const Case& c : cases) {
        // Each string is tried both as an array element and as a dictionary key, because keys are
        // written as text too and must meet the same rules.
        for (bool asKey : {false, true}) {
            Value v = asKey ? Value(NSDictionary::with({{c.text, 1}})) : Value(NSArray::with({c.text}));
            // propertyList(v, format) predicts writability without serializing. It must agree with
            // what the real write below does.
            EXPECT_EQ(NSPropertyListSerialization::propertyList(v, NSPropertyListXMLFormat_v1_0), c.storable) << c.text;
            auto data = NSPropertyListSerialization::dataWithPropertyList(v, NSPropertyListXMLFormat_v1_0, 0, nullptr);
            // ASSERT here keeps the loop from dereferencing data when a refused write returned
            // null.
            ASSERT_EQ(data != nullptr, c.storable) << c.text;
            if (data) {
                EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr, nullptr), v) << c.text;
            }
        }
    }
}

// SetUp points the sandbox root at this test's temporary folder, then resets the standard defaults
// so the next standardUserDefaults call builds an instance under the new root. TearDown resets
// again, so no instance outlives the folder.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::Sandbox::setRoot(dir.path());
        NSUserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override { NSUserDefaults::resetStandardUserDefaults(); }
    vb::test::TempDir dir;
};

// Unset keys read as 0 and false. Values of several kinds are saved and synchronized to a file
// with owner-only permissions. After a reset, a new instance reads them back from disk. A removal
// also reaches disk, with no synchronize call after it.
TEST_F(SandboxTest, DefaultsSurviveAReloadInAPrivateFile) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults->integerForKey("StartWithEffect"), 0);
    EXPECT_FALSE(defaults->boolForKey("UseGeotagging"));
    auto saved = NSDictionary::with({{"assets-library://asset/asset.JPG?id=1&ext=JPG", NSArray::with({"a", "b"})}});
    defaults->setInteger(3, "StartWithEffect");
    defaults->setBool(true, "UseGeotagging");
    defaults->setObject(saved, "savedSets");
    defaults->setObject(NSDate::dateWithTimeIntervalSince1970(1e9), "when");
    defaults->setObject("token-value", "FlickrOAuthToken");
    saved->setObject("changed later", "x");  // the store keeps its own copy
    ASSERT_TRUE(defaults->synchronize());

    struct stat st;
    ASSERT_EQ(::stat(defaults->path().c_str(), &st), 0);
    // The 0777 mask drops the file-type bits. 0600 means only the owner may read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(defaults->path(), dir.path() + "/Library/Preferences/com.velmorant.vindlebarr.plist");

    NSUserDefaults::resetStandardUserDefaults();
    auto reloaded = NSUserDefaults::standardUserDefaults();
    // The reset must drop the cached singleton, otherwise the values below would come from memory
    // and not from the file.
    ASSERT_NE(reloaded, defaults);
    EXPECT_EQ(reloaded->integerForKey("StartWithEffect"), 3);
    EXPECT_TRUE(reloaded->boolForKey("UseGeotagging"));
    EXPECT_EQ(reloaded->stringForKey("FlickrOAuthToken"), "token-value");
    // The date is compared exactly, so the stored interval of 1e9 seconds must survive the file
    // round trip with no rounding.
    EXPECT_EQ(reloaded->objectForKey("when").date()->timeIntervalSince1970(), 1e9);
    auto sets = reloaded->dictionaryForKey("savedSets");
    ASSERT_TRUE(sets);
    EXPECT_EQ(sets->count(), 1u) << "the later change did not reach the store";
    // No synchronize follows the removal. The reset and reload below still see the key gone, so
    // removal reaches the file without it.
    reloaded->removeObjectForKey("FlickrOAuthToken");
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey("FlickrOAuthToken").isNil());
}

// setObject throws on anything that is not a property list and leaves the key unset.
// registerDefaults supplies a value for an unset key. Later, a truncated file makes the next load
// start empty, move the broken file aside as ".corrupt" and log the word "corrupt".
TEST_F(SandboxTest, DefaultsRefuseNonPropertyListsAndSurviveACorruptFile) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_THROW(defaults->setObject(NSArray::with({NSNull()}), "bad"), NSException);
    EXPECT_THROW(defaults->setObject(std::make_shared<NSObject>(), "bad"), NSException);
    EXPECT_TRUE(defaults->objectForKey("bad").isNil());
    defaults->registerDefaults(NSDictionary::with({{"ShowSliderPresets", 1}}));
    EXPECT_EQ(defaults->integerForKey("ShowSliderPresets"), 1);

    const std::string path = defaults->path();
    ASSERT_TRUE(NSData::dataWithString("<plist><dict><key>x")->writeToFile(path, false));
    NSUserDefaults::resetStandardUserDefaults();
    // The capture is created before the reload, so the message logged while reading the broken
    // file is recorded.
    vb::LogCapture log;
    auto fresh = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(fresh->dictionaryRepresentation()->count(), 0u);
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(path + ".corrupt")) << "the broken file is kept aside";
    EXPECT_TRUE(log.contains("corrupt"));
}

// A string with \r\n is accepted. A control character in a value, raw bytes inside an array, or a
// control character in a key all throw and store nothing. The reload reads the file back whole,
// which shows that the refused values never reached it.
TEST_F(SandboxTest, DefaultsNeverWriteWhatTheyCannotReadBack) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject("secret\r\ntoken", "FlickrOAuthToken");
    EXPECT_THROW(defaults->setObject("tab\x01", "title"), NSException);
    EXPECT_THROW(defaults->setObject(NSArray::with({"\xff\xfe"}), "list"), NSException);
    EXPECT_THROW(defaults->setObject(1, "key\x02"), NSException);
    EXPECT_TRUE(defaults->objectForKey("title").isNil());
    NSUserDefaults::resetStandardUserDefaults();
    auto reloaded = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(reloaded->stringForKey("FlickrOAuthToken"), "secret\r\ntoken") << "the file was read back whole";
}

// When the file exists but cannot be read at start, the store still works in memory. synchronize
// must report failure and leave the file byte for byte as it was, because writing would replace
// unread settings with this instance's few values.
TEST_F(SandboxTest, DefaultsThatCouldNotReadTheirFileNeverReplaceIt) {
    const std::string path = NSUserDefaults::standardUserDefaults()->path();
    NSUserDefaults::standardUserDefaults()->setObject("token-value", "FlickrOAuthToken");
    NSUserDefaults::resetStandardUserDefaults();
    // The snapshot is taken after the reset, so it holds the token written above, and every case
    // compares against it.
    const auto good = NSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(good);

    // Each way the file can be out of reach at start; none may cost the settings behind it.
    const struct {
        const char* what;
        // Both actions are std::function objects, so lambdas that capture path can share one array
        // element type.
        std::function<bool()> breakIt, mendIt;
    } cases[] = {
        {"no read permission", [&] { return ::chmod(path.c_str(), 0) == 0 && ::access(path.c_str(), R_OK) != 0; },
         [&] { return ::chmod(path.c_str(), 0600) == 0; }},
        {"a link that loops", [&] { return ::rename(path.c_str(), (path + ".real").c_str()) == 0 &&
                                           ::symlink(path.c_str(), path.c_str()) == 0; },
         [&] { return ::unlink(path.c_str()) == 0 && ::rename((path + ".real").c_str(), path.c_str()) == 0; }},
    };
    // breakIt returns false when the damage did not take effect, for example when the file stays
    // readable. The case is then undone and skipped. The loop case moves the real file to ".real"
    // and leaves a symlink at path that points to itself, so opening it fails.
    for (const auto& c : cases) {
        if (!c.breakIt()) {  // root reads every file
            c.mendIt();
            continue;
        }
        {
            vb::LogCapture log;
            NSUserDefaults store(path);
            store.setObject("other", "FlickrOAuthToken");
            EXPECT_EQ(store.stringForKey("FlickrOAuthToken"), "other") << c.what << ": kept in memory";
            // false is the required answer even though the in-memory value was set successfully.
            EXPECT_FALSE(store.synchronize()) << c.what;
            EXPECT_TRUE(log.contains("cannot read")) << c.what;
        }
        ASSERT_TRUE(c.mendIt()) << c.what;
        auto now = NSData::dataWithContentsOfFile(path);
        ASSERT_TRUE(now) << c.what;
        EXPECT_TRUE(now->isEqual(*good)) << c.what << ": the good file is untouched";
    }
}

// Each load of a damaged file moves it aside under the next free name: ".corrupt", then
// ".corrupt.1", then ".corrupt.2". Earlier copies are never overwritten. The third text is
// well-formed XML but its root is an array and not a dictionary, and it is still treated as
// corrupt.
TEST_F(SandboxTest, EveryCorruptFileIsKeptAside) {
    const std::string path = NSUserDefaults::standardUserDefaults()->path();
    NSUserDefaults::resetStandardUserDefaults();
    const std::string damaged[] = {"<plist><dict><key>first", "second", "<plist><array/></plist>"};
    vb::LogCapture log;
    for (const std::string& text : damaged) {
        ASSERT_TRUE(NSData::dataWithString(text)->writeToFile(path, false));
        NSUserDefaults store(path);
        EXPECT_EQ(store.dictionaryRepresentation()->count(), 0u);
        // The store must stay usable after discarding the file. The next iteration overwrites path
        // with the next damaged text anyway.
        store.setInteger(1, "after");
    }
    const std::string aside[] = {path + ".corrupt", path + ".corrupt.1", path + ".corrupt.2"};
    for (size_t i = 0; i < 3; ++i) {
        auto kept = NSData::dataWithContentsOfFile(aside[i]);
        ASSERT_TRUE(kept) << aside[i];
        EXPECT_EQ(kept->stringValue(), damaged[i]);
    }
}

// Four threads each write 0 to 24 into their own key k0 to k3 and read a neighbour's key in
// between. After the joins and a reset, each key must read 24 from disk, so no write was lost or
// torn by the concurrent access.
TEST_F(SandboxTest, DefaultsAreSafeFromManyThreads) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                defaults->setInteger(i, "k" + std::to_string(t));
                defaults->integerForKey("k" + std::to_string((t + 1) % 4));
            }
        });
    for (auto& th : threads) th.join();
    NSUserDefaults::resetStandardUserDefaults();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey("k" + std::to_string(t)), 24);
}

// The caches folder and the temporary folder (with its trailing slash) resolve under the sandbox
// root. The enumeration skips ".hidden". The test relies on the order a, sub, sub/b, so a folder
// comes before its contents. It also checks that the allocated size is reported apart from the
// byte length.
TEST_F(SandboxTest, FoldersAndEnumeration) {
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true)[0], dir.path() + "/Library/Caches");
    EXPECT_EQ(NSTemporaryDirectory(), dir.path() + "/tmp/");
    auto fm = NSFileManager::defaultManager();
    const std::string cache = dir.path() + "/Library/Caches/com.velmorant.WCWebImageCache.default";
    ASSERT_TRUE(fm->createDirectoryAtPath(cache + "/sub", true, nullptr));
    ASSERT_TRUE(fm->createFileAtPath(cache + "/a", NSData::dataWithLength(5000)));
    ASSERT_TRUE(fm->createFileAtPath(cache + "/.hidden", NSData::dataWithLength(1)));
    ASSERT_TRUE(fm->createFileAtPath(cache + "/sub/b", NSData::dataWithLength(1)));
    auto entries = fm->enumerateAtPath(cache, NSDirectoryEnumerationSkipsHiddenFiles);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].relativePath, "a");
    EXPECT_EQ(entries[0].fileSize, 5000u);
    EXPECT_GE(entries[0].allocatedSize, 4096u);
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(entries[2].relativePath, "sub/b");
    EXPECT_EQ(fm->attributesOfItemAtPath(cache + "/a", nullptr)->objectForKey(NSFileSize).intValue(), 5000);

    std::shared_ptr<NSError> error;
    // A failed removal reports an error in the POSIX domain.
    EXPECT_FALSE(fm->removeItemAtPath(cache + "/missing", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSPOSIXErrorDomain);
    EXPECT_FALSE(fm->moveItemAtPath(cache + "/a", cache + "/sub/b", nullptr)) << "move never overwrites";
    // The cache folder still holds sub and its file, so removal must be recursive to succeed.
    EXPECT_TRUE(fm->removeItemAtPath(cache, nullptr));
    EXPECT_FALSE(fm->fileExistsAtPath(cache));
}

TEST_F(SandboxTest, BundleResourcesAndInformationDictionary) {
    auto fm = NSFileManager::defaultManager();
    const std::string res = dir.path() + "/bundle";
    fm->createDirectoryAtPath(res + "/presets", true, nullptr);
    fm->createFileAtPath(res + "/presets/Interior 1.xmp", NSData::dataWithString("x"));
    fm->createFileAtPath(res + "/loading.gif", NSData::dataWithString("x"));
    auto info = NSPropertyListSerialization::dataWithPropertyList(
        NSDictionary::with({{"CFBundleIdentifier", "com.example.test"}, {"FacebookAppID", "123"}}), NSPropertyListXMLFormat_v1_0, 0, nullptr);
    fm->createFileAtPath(res + "/Info.plist", info);
    NSBundle bundle(res);
    EXPECT_EQ(bundle.pathForResource("Interior 1", "xmp"), res + "/presets/Interior 1.xmp");
    EXPECT_EQ(bundle.pathForResource("loading", "gif"), res + "/loading.gif");
    EXPECT_EQ(bundle.pathForResource("missing", "gif"), "");
    EXPECT_EQ(bundle.pathForResource("../bundle/loading", "gif"), "") << "no climbing out";
    EXPECT_EQ(bundle.pathsForResourcesOfType("xmp", "presets").size(), 1u);
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.test");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("FacebookAppID").stringValue(), "123");
    bundle.setInfoDictionary(NSDictionary::with({{"FacebookAppID", "456"}}));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("FacebookAppID").stringValue(), "456");
    EXPECT_EQ(bundle.localizedStringForKey("ERROR_NO_APPS_TO_OPEN_JPEG", "", ""), "ERROR_NO_APPS_TO_OPEN_JPEG");
    EXPECT_EQ(bundle.localizedStringForKey("k", "Fallback", ""), "Fallback");
}

// port -1 stands for no port, matched through value_or(-1). The member defaults let invalid cases
// give only text and validity. Valid inputs are decomposed, and their path comes back
// percent-decoded. The user and password part is kept out of host, and the trailing slash of "/p/"
// is dropped from path. absoluteString must still return the exact input.
TEST(URLs, ParsingTable) {
    struct Case {
        const char* text;
        bool valid;
        const char* scheme = "";
        const char* host = "";
        int port = -1;  // none
        const char* path = "";
        const char* query = "";
        const char* fragment = "";
    } cases[] = {
        {"https://graph.localhost:8443/v2.1/me/albums?limit=25#top", true, "https", "graph.localhost", 8443, "/v2.1/me/albums", "limit=25", "top"},
        {"assets-library://asset/asset.JPG?id=1A2B&ext=JPG", true, "assets-library", "asset", -1, "/asset.JPG", "id=1A2B&ext=JPG", ""},
        {"ridezadevazevavav://auth?oauth_verifier=x", true, "ridezadevazevavav", "auth", -1, "", "oauth_verifier=x", ""},
        {"file:///tmp/a%20b.jpg", true, "file", "", -1, "/tmp/a b.jpg", "", ""},
        {"mailto:someone@example.com", true, "mailto", "", -1, "someone@example.com", "", ""},
        {"http://user:pw@host/p/", true, "http", "host", -1, "/p", "", ""},
        {"relative/path?q", true, "", "", -1, "relative/path", "q", ""},
        {"http://host/a b", false},
        {"http://host/%zz", false},
        {"http://host:port/", false},
        {"http://host/a#b#c", false},
        {"http://host/\xC3\xA9", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto url = NSURL::URLWithString(c.text);
        // ASSERT stops the iteration before the null url would be dereferenced.
        ASSERT_EQ(url != nullptr, c.valid) << c.text;
        if (!url) continue;
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->port().value_or(-1), c.port) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
        EXPECT_EQ(url->absoluteString(), c.text);
    }
    // A leading slash is its own component, so "/a/b" gives three components, "/" gives one, and
    // an empty path gives none.
    EXPECT_EQ(NSURL::URLWithString("http://h/a/b")->pathComponents(), (std::vector<std::string>{"/", "a", "b"}));
    EXPECT_EQ(NSURL::URLWithString("http://h/")->pathComponents(), (std::vector<std::string>{"/"}));
    EXPECT_TRUE(NSURL::URLWithString("http://h")->pathComponents().empty());
    // resourceSpecifier is everything after "http:", including the "//" and the query.
    EXPECT_EQ(NSURL::URLWithString("http://h/x?y")->resourceSpecifier(), "//h/x?y");
}

TEST(URLs, BuildingResolvingAndEquality) {
    // The space and '#' are escaped as %20 and %23 in the string form, while path() returns the
    // name unescaped.
    auto file = NSURL::fileURLWithPath("/tmp/my photo#1.jpg");
    EXPECT_EQ(file->absoluteString(), "file:///tmp/my%20photo%231.jpg");
    EXPECT_EQ(file->path(), "/tmp/my photo#1.jpg");
    EXPECT_TRUE(file->isFileURL());
    EXPECT_FALSE(file->isFileReferenceURL());
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    struct {
        const char* ref;
        const char* want;
    } rfc[] = {{"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"/g", "http://a/g"}, {"//g", "http://g"},
               {"?y", "http://a/b/c/d;p?y"}, {"g#s", "http://a/b/c/g#s"}, {"../../g", "http://a/g"}, {"../..", "http://a/"},
               {"https://x/y", "https://x/y"}};
    // Each reference resolves against the base's folder /b/c/. For example "../../g" climbs twice
    // to "/g", and "../.." climbs to the root "/". An absolute reference replaces the base
    // entirely.
    for (const auto& c : rfc) EXPECT_EQ(NSURL::URLWithString(c.ref, base)->absoluteString(), c.want) << c.ref;
    EXPECT_EQ(NSURL::URLWithScheme("https", "graph.localhost", "/me")->absoluteString(), "https://graph.localhost/me");
    // The appended component is escaped, so "b c" becomes "b%20c".
    EXPECT_EQ(NSURL::URLWithString("http://h/a")->URLByAppendingPathComponent("b c")->absoluteString(), "http://h/a/b%20c");
    EXPECT_TRUE(NSURL::URLWithString("http://h/a")->isEqual(*NSURL::URLWithString("http://h/a")));
    // Equal URLs must hash equal, so that they can serve as keys.
    EXPECT_EQ(NSURL::URLWithString("http://h/a")->hash(), NSURL::URLWithString("http://h/a")->hash());
}

// Trace with a count limit of 3 and a cost limit of 100. a, b and c cost 30 in total. Reading ka
// makes the order b, c, a, so adding d evicts b. Adding e at cost 75 would make the total 105, so
// c goes. Replacing ka with a2 at cost 5 reports nothing. huge costs more than the whole limit and
// is reported at once. Removing kd also reports d. That leaves e and a2 at 75 + 5 = 80, and
// removeAllObjects reports those two, for six in all.
TEST(Cache, LimitsEvictLeastRecentlyUsedAndReportIt) {
    NSCache cache;
    std::vector<std::string> evicted;
    cache.setEvictionHandler([&](NSCache&, const Value& v) { evicted.push_back(v.stringValue()); });
    cache.setCountLimit(3);
    cache.setTotalCostLimit(100);
    cache.setObject("a", "ka", 10);
    cache.setObject("b", "kb", 10);
    cache.setObject("c", "kc", 10);
    cache.objectForKey("ka");          // a is now most recent
    cache.setObject("d", "kd", 10);    // count limit: b goes
    cache.setObject("e", "ke", 75);    // cost 105 > 100: c goes
    EXPECT_EQ(evicted, (std::vector<std::string>{"b", "c"}));
    cache.setObject("a2", "ka", 5);    // replacing a key is not an eviction
    EXPECT_EQ(evicted.size(), 2u);
    cache.setObject("huge", "kh", 500);  // larger than the whole limit: never kept
    EXPECT_TRUE(cache.objectForKey("kh").isNil());
    cache.removeObjectForKey("kd");
    EXPECT_EQ(evicted, (std::vector<std::string>{"b", "c", "huge", "d"}));
    EXPECT_EQ(cache.totalCost(), 80u);
    cache.removeAllObjects();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(evicted.size(), 6u);
}

TEST(Misc, UUIDsAndProcessFacts) {
    // The pattern requires uppercase hex, a version digit of 4, and a variant digit from 8 to B.
    std::string id = NSUUID::UUID()->UUIDString();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"))) << id;
    EXPECT_NE(id, CFUUIDCreateString());
    ASSERT_TRUE(NSUUID::UUIDWithString(id));
    EXPECT_EQ(NSUUID::UUIDWithString(id)->UUIDString(), id);
    // The last group has 11 hex digits instead of 12, so parsing must fail.
    EXPECT_FALSE(NSUUID::UUIDWithString("E621E1F8-C36C-495A-93FC-0C247A3E6E5"));
    auto info = NSProcessInfo::processInfo();
    EXPECT_GE(info->activeProcessorCount(), 1u);
    EXPECT_LE(info->activeProcessorCount(), 32u);
    auto saved = info->operatingSystemVersion();
    // Process info is shared, so the real version is saved first and restored at the end. {8, 3,
    // 0} prints as "8.3", with the zero patch dropped. It compares at least 8.0 but below 8.4.
    info->setOperatingSystemVersion({8, 3, 0});
    EXPECT_EQ(info->systemVersionString(), "8.3");
    EXPECT_TRUE(info->isOperatingSystemAtLeastVersion({8, 0, 0}));
    EXPECT_FALSE(info->isOperatingSystemAtLeastVersion({8, 4, 0}));
    info->setOperatingSystemVersion(saved);
    EXPECT_GT(NSFoundationVersionNumber(), 993);
}

}  // namespace

namespace {

// Encodes a string, a date, an integer and a bool under separate keys. containsValueForKey tells a
// stored key from one never written. Bytes that are not an archive give a null reader. A root
// array survives archivedDataWithRootObject and unarchiveObjectWithData.
TEST(Archives, KeyedArchiveRoundTrip) {
    auto coder = NSKeyedArchiver::archiver();
    coder->encodeObject("EAAB-token", "accessToken");
    coder->encodeObject(NSDate::dateWithTimeIntervalSince1970(1.7e9), "expirationDate");
    coder->encodeInteger(2, "loginType");
    coder->encodeBool(true, "isFacebookLogin");
    auto data = coder->encodedData();
    ASSERT_TRUE(data);
    auto reader = NSKeyedUnarchiver::unarchiverWithData(*data);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->containsValueForKey("accessToken"));
    EXPECT_FALSE(reader->containsValueForKey("refreshDate"));
    EXPECT_EQ(reader->decodeObjectForKey("accessToken").stringValue(), "EAAB-token");
    EXPECT_EQ(reader->decodeObjectForKey("expirationDate").date()->timeIntervalSince1970(), 1.7e9);
    EXPECT_EQ(reader->decodeIntegerForKey("loginType"), 2);
    EXPECT_TRUE(reader->decodeBoolForKey("isFacebookLogin"));
    EXPECT_EQ(NSKeyedUnarchiver::unarchiverWithData(*NSData::dataWithString("junk")), nullptr);
    EXPECT_EQ(NSKeyedUnarchiver::unarchiveObjectWithData(*NSKeyedArchiver::archivedDataWithRootObject(NSArray::with({1, "x"}))),
              Value(NSArray::with({1, "x"})));
}

// An object that archives a label and a count, and decodes them checked.
class Badge : public NSObject, public NSCoding {
public:
    Badge(std::string label, NSInteger count) : label(std::move(label)), count(count) {}
    // This name is what a reader's class table is keyed on. It must match the "Badge" entry used
    // in the test below.
    std::string classNameForCoder() const override { return "Badge"; }
    void encodeWithCoder(NSCoder& coder) const override {
        coder.encodeObject(label, "label");
        coder.encodeInteger(count, "count");
    }
    // Returns null when either field is missing or of the wrong kind. The damaged cases below show
    // that the reader then holds a corrupt-archive error naming that key.
    static std::shared_ptr<Badge> initWithCoder(const NSCoder& coder) {
        const auto label = coder.decodeStringForKey("label");
        const auto count = coder.decodeNumberForKey("count");
        return label && count ? std::make_shared<Badge>(*label, count->integerValue()) : nullptr;
    }
    std::string label;
    NSInteger count;
};

// The test helper dereferences encodedData without a check, so it relies on the archiver having
// produced data.
std::shared_ptr<NSKeyedUnarchiver> readBack(const NSKeyedArchiver& archiver) {
    return NSKeyedUnarchiver::unarchiverWithData(*archiver.encodedData());
}

// Archived objects come back through the reader's class table alone, single, in arrays and in dictionaries;
// anything else fails the reader with a corrupt-archive error naming the key, and the first failure stays.
TEST(Archives, ObjectsComeBackOnlyThroughTheReadersClassTable) {
    // The class table maps archived class names to factories. Only names listed here can be
    // rebuilt.
    const NSCodingClasses badges{{"Badge", &Badge::initWithCoder}};
    auto archiver = NSKeyedArchiver::archiver();
    archiver->encodeObject(Badge("new", 3), "badge");
    auto list = NSKeyedArchiver::archiver();
    list->encodeObject(Badge("a", 1), "a");
    list->encodeObject(Badge("b", 2), "b");
    // The list archiver's values dictionary is stored whole under byName, and its values in order
    // (a, then b) under inOrder.
    archiver->encodeObject(list->values(), "byName");
    archiver->encodeObject(NSArray::arrayWithVector(list->values()->allValues()), "inOrder");
    const auto reader = readBack(*archiver);
    ASSERT_TRUE(reader);
    const auto badge = std::dynamic_pointer_cast<Badge>(reader->decodeObjectOfClasses(badges, "badge"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->label, "new");
    EXPECT_EQ(badge->count, 3);
    const auto byName = reader->decodeDictionaryOfObjectsOfClasses(badges, "byName");
    ASSERT_EQ(byName.size(), 2u);
    // The dictionary keeps the order of encoding, so index 1 is b, with count 2.
    EXPECT_EQ(byName[1].first, "b");
    EXPECT_EQ(std::dynamic_pointer_cast<Badge>(byName[1].second)->count, 2);
    EXPECT_EQ(reader->decodeArrayOfObjectsOfClasses(badges, "inOrder").size(), 2u);
    // Absent keys give null results and do not set the reader's error, as the next lines confirm.
    EXPECT_EQ(reader->decodeObjectOfClasses(badges, "absent"), nullptr);
    EXPECT_FALSE(reader->decodeNumberForKey("absent"));
    EXPECT_FALSE(reader->error());

    // Builds an archived-object dictionary by hand, with the class key set to "Badge" and the
    // given fields. This lets the cases damage a single field.
    const auto badgeKeys = [](std::initializer_list<NSDictionary::Entry> keys) {
        auto d = NSDictionary::with(keys);
        d->setObject("Badge", NSCoder::kClassKey);
        return d;
    };
    const struct Case {
        Value value;
        const char* named;
    } cases[] = {
        {"Badge", "badge"},                                            // not an archived object
        {NSDictionary::with({{NSCoder::kClassKey, 7}}), "badge"},     // a class name that is no string
        {NSDictionary::with({{NSCoder::kClassKey, "NSTask"}}), "badge"},  // a class not in the table
        {badgeKeys({{"label", 5}, {"count", 1}}), "label"},           // a damaged key inside the object
        {badgeKeys({{"label", "x"}, {"count", "many"}}), "count"},
    };
    // Each damaged value is stored both alone and inside an array. The single decode must fail
    // with the corrupt code and a description naming "badge" or the damaged field. The array
    // decode then also fails, and the reader's error stays the very same object as the first one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.description());
        auto damaged = NSKeyedArchiver::archiver();
        damaged->encodeObject(c.value, "badge");
        damaged->encodeObject(NSArray::with({c.value}), "inOrder");
        const auto r = readBack(*damaged);
        EXPECT_EQ(r->decodeObjectOfClasses(badges, "badge"), nullptr);
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code(), NSCoderReadCorruptError);
        EXPECT_NE(r->error()->localizedDescription().find(c.named), std::string::npos);
        const auto first = r->error();
        EXPECT_TRUE(r->decodeArrayOfObjectsOfClasses(badges, "inOrder").empty());
        EXPECT_EQ(r->error(), first);
    }
}

}  // namespace

namespace {

// Records a start tag with its attributes in map order, and an end tag followed by the text
// gathered since the last tag. The text is cleared at both tags, so only leaf text is kept.
// Returning true lets parsing go on.
struct XMLRecorder : NSXMLParserDelegate {
    std::vector<std::string> events;
    std::string text;
    bool didStartElement(NSXMLParser&, const std::string& name, const std::map<std::string, std::string>& attrs) override {
        std::string e = "<" + name;
        for (const auto& [k, v] : attrs) e += " " + k + "=" + v;
        events.push_back(e + ">");
        text.clear();
        return true;
    }
    bool foundCharacters(NSXMLParser&, const std::string& t) override {
        text += t;  // may arrive in pieces
        return true;
    }
    bool didEndElement(NSXMLParser&, const std::string& name) override {
        events.push_back("</" + name + ">" + text);
        text.clear();
        return true;
    }
};

// The attribute quotes disappear, the &amp; entity arrives as a plain &, and only username carries
// text. A mismatched end tag makes parse return false with an error in the XML parser domain.
TEST(XMLParser, ElementsAttributesTextAndErrors) {
    auto recorder = std::make_shared<XMLRecorder>();
    auto parser = NSXMLParser::initWithData(
        NSData::dataWithString("<rsp stat=\"ok\"><user id=\"1\"><username>J&amp;D</username></user></rsp>"));
    parser->setDelegate(recorder);
    ASSERT_TRUE(parser->parse());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"<rsp stat=ok>", "<user id=1>", "<username>", "</username>J&D",
                                                          "</user>", "</rsp>"}));
    auto broken = NSXMLParser::initWithData(NSData::dataWithString("<rsp><user></rsp>"));
    // The same recorder is reused, so its events keep growing, but only the failure is checked
    // here.
    broken->setDelegate(recorder);
    EXPECT_FALSE(broken->parse());
    ASSERT_TRUE(broken->parserError());
    EXPECT_EQ(broken->parserError()->domain(), NSXMLParserErrorDomain);
}

}  // namespace

namespace {

TEST(Streams, ReadAndWriteInChunksOverDataAndFiles) {
    vb::test::TempDir dir;
    auto out = NSOutputStream::outputStreamToFileAtPath(dir.file("body.bin"), false);
    out->open();
    const std::string part = "--2x6hf\r\n";
    // "--2x6hf\r\n" is 7 characters plus CR LF, which is 9 bytes, so each write must report all 9
    // and the file holds 27 bytes.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out->write(reinterpret_cast<const uint8_t*>(part.data()), part.size()), 9);
    out->close();
    auto in = NSInputStream::inputStreamWithFileAtPath(dir.file("body.bin"));
    // Reading before open returns -1 even with a zero-length request.
    EXPECT_EQ(in->read(nullptr, 0), -1) << "not open";
    in->open();
    std::string back;
    uint8_t buf[4];
    // With a 4-byte buffer, the 27 bytes arrive as six full reads and one read of 3, after which
    // the status is at-end.
    while (in->hasBytesAvailable()) {
        NSInteger n = in->read(buf, sizeof buf);
        // Stops if a read yields nothing while bytes are still reported, so the loop cannot spin.
        if (n <= 0) break;
        back.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    EXPECT_EQ(back, part + part + part);
    EXPECT_EQ(in->streamStatus(), NSStreamStatusAtEnd);

    auto memory = NSOutputStream::outputStreamToMemory();
    memory->open();
    memory->write(reinterpret_cast<const uint8_t*>("abc"), 3);
    auto fromData = NSInputStream::inputStreamWithData(memory->dataWrittenToMemory());
    fromData->open();
    // The memory stream holds 3 bytes and the buffer fits 4, so one read drains it.
    EXPECT_EQ(fromData->read(buf, sizeof buf), 3);
    EXPECT_FALSE(fromData->hasBytesAvailable());

    auto missing = NSInputStream::inputStreamWithFileAtPath(dir.file("missing"));
    missing->open();
    // Opening a missing file does not throw. It leaves the stream in the error status, with an
    // error object, and later reads return -1.
    EXPECT_EQ(missing->streamStatus(), NSStreamStatusError);
    ASSERT_TRUE(missing->streamError());
    EXPECT_EQ(missing->read(buf, sizeof buf), -1);
}

}  // namespace

namespace {

// The first character must be a word character, so "-bad" gives no match. In "a=1&bb=&c=3" the
// second match starts at 4. Its first group "bb" spans 4 to 5, and its empty second group sits at
// 7, right after the '='. The template "$2:$1" swaps the groups. No match gives NSNotFound, and an
// unclosed group fails with the expected code 2048.
TEST(RegularExpressions, MatchReplaceAndBadPatterns) {
    auto name = NSRegularExpression::regularExpressionWithPattern("^[0-9a-zA-Z_]+[0-9a-zA-Z _-]*$", 0, nullptr);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->numberOfMatchesInString("fb_mobile_login"), 1u);
    EXPECT_EQ(name->numberOfMatchesInString("-bad"), 0u);
    auto pairs = NSRegularExpression::regularExpressionWithPattern("(\\w+)=(\\w*)", 0, nullptr);
    auto matches = pairs->matchesInString("a=1&bb=&c=3");
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[1][1], NSMakeRange(4, 2));
    EXPECT_EQ(matches[1][2], NSMakeRange(7, 0));
    EXPECT_EQ(pairs->stringByReplacingMatchesInString("a=1&c=3", "$2:$1"), "1:a&3:c");
    EXPECT_EQ(pairs->rangeOfFirstMatchInString("none").location, static_cast<NSUInteger>(NSNotFound));
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(NSRegularExpression::regularExpressionWithPattern("(unclosed", 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 2048);
}

// Patterns that backtrack exponentially stop at a bounded amount of work; deep patterns are refused.
TEST(RegularExpressions, BacktrackingAndNestingAreBounded) {
    // 46 letters followed by '!' can match none of these patterns. The test checks that each
    // pattern still returns no match and an unchanged replacement, and that all four finish
    // together in under five seconds.
    const std::string text = std::string(46, 'a') + "!";
    auto start = std::chrono::steady_clock::now();
    for (const char* pattern : {"(a+)+$", "(a|aa)+$", "(a*)*b", "^(\\w+\\s?)*$"}) {
        auto re = NSRegularExpression::regularExpressionWithPattern(pattern, 0, nullptr);
        ASSERT_TRUE(re) << pattern;
        EXPECT_EQ(re->numberOfMatchesInString(text), 0u) << pattern;
        EXPECT_EQ(re->stringByReplacingMatchesInString(text, "x"), text) << pattern;
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);

    std::shared_ptr<NSError> error;
    // 5000 nested groups are refused with the same code as a syntax error.
    EXPECT_FALSE(NSRegularExpression::regularExpressionWithPattern(std::string(5000, '(') + std::string(5000, ')'), 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 2048);
}

TEST(RegularExpressions, EmptyMatchesCaseAndTemplates) {
    auto empty = NSRegularExpression::regularExpressionWithPattern("x*", 0, nullptr);
    // x* matches empty before a, between a and é, and at the end, giving three hyphens. None falls
    // between the bytes of é, so matching steps by character.
    EXPECT_EQ(empty->stringByReplacingMatchesInString("aé", "-"), "-a-é-");
    auto word = NSRegularExpression::regularExpressionWithPattern("(hdr)", NSRegularExpressionCaseInsensitive, nullptr);
    // Case-insensitive matching finds HDR and keeps its original case. $1 and $0 both give HDR,
    // \$1 stays a literal "$1", and the absent group $9 gives an empty string.
    EXPECT_EQ(word->stringByReplacingMatchesInString("an HDR photo", "[$1|$0|\\$1|$9]"), "an [HDR|HDR|$1|] photo");
    EXPECT_EQ(word->matchesInString("hdr Hdr").size(), 2u);
}

}  // namespace
