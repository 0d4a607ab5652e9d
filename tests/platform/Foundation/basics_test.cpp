/*
 * Exercises the Foundation-style classes: exceptions and errors, byte buffers with file and Base64
 * round trips, index paths and sets, log capture, dates, key-value observing, per-object locks and
 * conditions. Objects are built through the class factory methods, and each test checks observable
 * results. Edge cases are covered too, where a call returns null or NSNotFound or throws
 * NSException instead of giving a value. The second anonymous namespace holds Session, an NSObject
 * whose setter announces each change to its state field so that observers registered for "state"
 * hear it.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

#include "Foundation/Foundation.h"
#include "support/test_paths.h"

namespace {

TEST(Exceptions, NameReasonAndUserInfo) {
    try {
        // raise builds the reason from the format and its typed arguments (%@ takes a
        // std::string), then throws. what() joins the name and the reason with ": ".
        NSException::raise(NSInvalidArgumentException, "bad %@ at %d", std::string("index"), 3);
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "bad index at 3");
        EXPECT_STREQ(e.what(), "NSInvalidArgumentException: bad index at 3");
    }
    NSException custom("CorvantineException", "HDR generation failed with error code -4",
                       NSDictionary::with({{"code", -4}}));
    // Values in userInfo are read back through typed accessors such as intValue.
    EXPECT_EQ(custom.userInfo()->objectForKey("code").intValue(), -4);
}

TEST(Errors, LocalizedDescriptionAndEquality) {
    auto described = NSError::errorWithDomain("WCWebImageErrorDomain", -1,
                                              NSDictionary::with({{NSLocalizedDescriptionKey, "No pixels"}}));
    // Without user info, the localized description falls back to text containing the domain and
    // the code, which is -1001 for NSURLErrorTimedOut.
    auto bare = NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorTimedOut);
    EXPECT_EQ(described->localizedDescription(), "No pixels");
    EXPECT_NE(bare->localizedDescription().find("NSURLErrorDomain error -1001"), std::string::npos);
    // isEqual treats an empty user-info dictionary as equal to none at all. A different domain and
    // code compare unequal.
    EXPECT_TRUE(bare->isEqual(*NSError::errorWithDomain(NSURLErrorDomain, -1001, NSDictionary::dictionary())));
    EXPECT_FALSE(bare->isEqual(*described));
}

TEST(Data, ZeroFilledSharedAndWrittenAtomically) {
    auto data = NSMutableData::dataWithLength(8);
    EXPECT_EQ(std::vector<uint8_t>(data->bytes(), data->bytes() + 8), std::vector<uint8_t>(8, 0));
    // Copying the shared pointer shares one buffer, so a byte written through alias shows up in
    // data.
    auto alias = data;
    alias->mutableBytes()[3] = 7;
    EXPECT_EQ(data->bytes()[3], 7);
    // The range from 6 for 3 bytes runs past the 8-byte length, so the call raises.
    EXPECT_THROW(data->subdataWithRange(6, 3), NSException);

    vb::test::TempDir dir;
    const std::string path = dir.file("out.bin");
    // The true flag asks for an atomic write. Writing into a folder that doesn't exist returns
    // false, and reading a missing file or a directory returns nullptr.
    ASSERT_TRUE(data->writeToFile(path, true));
    auto back = NSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*data));
    EXPECT_FALSE(data->writeToFile(dir.file("missing/folder/out.bin"), true));
    EXPECT_EQ(NSData::dataWithContentsOfFile(dir.file("absent")), nullptr);
    EXPECT_EQ(NSData::dataWithContentsOfFile(dir.path()), nullptr) << "a folder is not data";
}

TEST(Data, Base64RoundTripAndRejects) {
    // Lengths 0 to 6 cover all three cases of a final 3-byte group being full, one short or two
    // short.
    for (const std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        auto encoded = NSData::dataWithString(s)->base64EncodedString();
        auto decoded = NSData::dataWithBase64EncodedString(encoded);
        ASSERT_TRUE(decoded) << s;
        EXPECT_EQ(decoded->stringValue(), s);
    }
    EXPECT_EQ(NSData::dataWithString("foobar")->base64EncodedString(), "Zm9vYmFy");
    // A character outside the alphabet, or data after the padding, makes decoding return nullptr.
    EXPECT_EQ(NSData::dataWithBase64EncodedString("Zm9v!"), nullptr);
    EXPECT_EQ(NSData::dataWithBase64EncodedString("Zg==Zg"), nullptr);
}

TEST(IndexPaths, OrderEqualityAndHash) {
    // indexPathForItem takes the item first and then the section: a is section 0, item 3, and b is
    // section 1, item 0.
    NSIndexPath a = NSIndexPath::indexPathForItem(3, 0), b = NSIndexPath::indexPathForItem(0, 1);
    EXPECT_EQ(a.section(), 0);
    EXPECT_EQ(a.item(), 3);
    // Sections compare first, so (0,3) sorts before (1,0).
    EXPECT_EQ(a.compare(b), NSOrderedAscending);
    EXPECT_EQ(NSIndexPath::indexPathWithIndex(0).compare(a), NSOrderedAscending) << "a prefix sorts first";
    // indexPathForRow(3, 0) equals a, so the set keeps two entries. This relies on a std::hash for
    // NSIndexPath.
    std::unordered_set<NSIndexPath> set{a, b, NSIndexPath::indexPathForRow(3, 0)};
    EXPECT_EQ(set.size(), 2u);
    // Asking for a position beyond the path's length answers NSNotFound.
    EXPECT_EQ(NSIndexPath::indexPathWithIndex(4).indexAtPosition(1), static_cast<NSUInteger>(NSNotFound));
}

TEST(IndexSets, QueriesAndShifts) {
    NSMutableIndexSet s = NSIndexSet::indexSetWithIndexesInRange(NSMakeRange(2, 3));  // 2 3 4
    s.addIndex(9);
    EXPECT_EQ(s.firstIndex(), 2u);
    EXPECT_EQ(s.lastIndex(), 9u);
    EXPECT_EQ(s.indexGreaterThanIndex(4), 9u);
    EXPECT_EQ(s.indexLessThanIndex(2), static_cast<NSUInteger>(NSNotFound));
    // Indexes from 4 upward move up by 2: {2,3,4,9} becomes {2,3,6,11}.
    s.shiftIndexesStartingAtIndex(4, 2);
    EXPECT_EQ(s.description(), "(2 3 6 11)");
    // Indexes from 6 upward move down by 3: 6 lands on the existing 3 and 11 becomes 8, giving
    // {2,3,8}.
    s.shiftIndexesStartingAtIndex(6, -3);  // 3..5 are overwritten
    EXPECT_EQ(s.description(), "(2 3 8)");
    // firstIndex of an empty set is NSNotFound.
    EXPECT_EQ(NSIndexSet().firstIndex(), static_cast<NSUInteger>(NSNotFound));
}

TEST(Log, CaptureCollectsFormattedLinesFromAnyThread) {
    // While it lives, the capture collects each formatted line in order, including lines logged
    // from other threads.
    vb::LogCapture capture;
    NSLog("Saved %d photos to %@", 3, std::string("Corvantine Vindlebarr"));
    std::thread([] { NSLog("from %s", "worker"); }).join();
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Saved 3 photos to Corvantine Vindlebarr", "from worker"}));
    {
        // A nested capture takes the lines while it is alive. "inner" never reaches the outer
        // capture, which resumes once inner goes out of scope.
        vb::LogCapture inner;
        NSLog("inner");
        EXPECT_TRUE(inner.contains("inner"));
    }
    NSLog("outer again");
    EXPECT_TRUE(capture.contains("outer again"));
    EXPECT_FALSE(capture.contains("inner"));
}

TEST(Dates, ReferenceDateAndIsoForms) {
    // 978307200 seconds after 1970 is the reference date itself, so the interval is 0.
    EXPECT_EQ(NSDate::dateWithTimeIntervalSince1970(978307200).timeIntervalSinceReferenceDate(), 0);
    // One day plus 3661 s puts the time 1 h 1 min 1 s after midnight on the second day.
    NSDate d = NSDate::dateWithTimeIntervalSinceReferenceDate(86400 + 3661);
    EXPECT_EQ(d.iso8601(), "2001-01-02T01:01:01Z");
    EXPECT_EQ(d.description(), "2001-01-02 01:01:01 +0000");
    NSDate parsed;
    ASSERT_TRUE(NSDate::fromISO8601("2001-01-02T01:01:01Z", parsed));
    EXPECT_EQ(parsed, d);
    // Month 13 and non-date text are both rejected with false.
    EXPECT_FALSE(NSDate::fromISO8601("2001-13-02T01:01:01Z", parsed));
    EXPECT_FALSE(NSDate::fromISO8601("yesterday", parsed));
    EXPECT_LT(NSDate::distantPast(), NSDate::date());
    EXPECT_GT(NSDate::distantFuture(), NSDate::date());
}

}  // namespace

namespace {

struct Session : NSObject {
    std::string state = "created";
    // The will/did pair brackets the assignment, so observers already see the new state inside
    // their callback.
    void setState(const std::string& s) {
        willChangeValueForKey("state");
        state = s;
        didChangeValueForKey("state");
    }
};

TEST(KeyValueObserving, ObserversHearAnnouncedChangesUntilRemovedOrDead) {
    auto session = std::make_shared<Session>();
    std::vector<std::string> heard;
    NSObject observer;
    // The callback receives the changed key and the observed object, which is cast back to Session
    // here to read the new state.
    session->addObserver(&observer, "state", [&](const std::string& key, NSObject& o) {
        heard.push_back(key + "=" + static_cast<Session&>(o).state);
    });
    session->setState("open");
    // Announcing a key that nobody observes reaches no callback.
    session->didChangeValueForKey("accessToken");  // another key: not heard
    session->removeObserver(&observer, "state");
    session->setState("closed");
    EXPECT_EQ(heard, (std::vector<std::string>{"state=open"}));
    {
        auto shortLived = std::make_shared<NSObject>();
        // shortLived dies at the end of this block while still registered, and the next setState
        // must skip it.
        session->addObserver(shortLived.get(), "state", [&](const std::string&, NSObject&) { heard.push_back("dead"); });
    }
    session->setState("open again");
    EXPECT_EQ(heard.size(), 1u) << "an observer that died was removed";
}

TEST(Locks, SynchronizedIsRecursivePerObjectAndConditionsWake) {
    auto object = std::make_shared<NSObject>();
    {
        // synchronizationMutex is recursive, so the same thread can lock it twice. Another
        // thread's try_lock fails while it is held.
        std::lock_guard outer(object->synchronizationMutex());
        std::lock_guard inner(object->synchronizationMutex());  // recursive on one thread
        std::atomic<bool> otherGotIt{false};
        std::thread other([&] { otherGotIt = object->synchronizationMutex().try_lock(); });
        other.join();
        EXPECT_FALSE(otherGotIt);
    }
    NSCondition condition;
    bool ready = false;
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        condition.lock();
        // ready is set under the condition's lock before signalling, so the waiting loop is sure
        // to see it.
        ready = true;
        condition.signal();
        condition.unlock();
    });
    condition.lock();
    while (!ready) ASSERT_TRUE(condition.waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(10)));
    condition.unlock();
    producer.join();
    condition.lock();
    // No signal is pending, so a 10 ms wait ends with false.
    EXPECT_FALSE(condition.waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.01))) << "times out";
    condition.unlock();
}

}  // namespace
