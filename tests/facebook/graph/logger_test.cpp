/*
 * Checks the logger that collects text for one logging behaviour and writes it with an "FBSDKLog:
 * " prefix when emitted. A logger is active only if its behaviour is enabled in FBSettings when it
 * is created. Only an active logger takes a serial number and keeps text. Registered replacements
 * rewrite the text of every written entry, one-line entries included. A start time registered
 * under a tag is turned into elapsed milliseconds by the matching timestamp entry. Each fixture
 * owns a log capture that the tests read back.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSLog.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"
#include "facebook_fixture.h"

namespace {

using vb::test::FacebookTest;

class LoggerTest : public FacebookTest {
protected:
    // Replaces the whole set of enabled behaviours; an empty set turns all of them off.
    void enable(std::set<std::string> behaviors) { FBSettings::setLoggingBehavior(std::move(behaviors)); }
    vb::LogCapture log_;
};

TEST_F(LoggerTest, DisabledBehaviourMakesAnInactiveLoggerThatWritesNothing) {
    auto logger = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests);
    EXPECT_FALSE(logger->isActive());
    EXPECT_EQ(logger->loggerSerialNumber(), 0u);
    logger->appendString("request");
    logger->appendKey("URL", "x");
    logger->setContents("replaced");
    logger->emitToNSLog();
    FBLogger::singleShotLogEntry(FBLoggingBehaviorFBRequests, "one line");
    // Nothing was kept or written: appends, setContents, emit and the one-line entry are all
    // ignored while the behaviour is off.
    EXPECT_EQ(logger->contents(), "");
    EXPECT_TRUE(log_.lines().empty());

    // Enabling the behaviour later does not wake a logger made before.
    enable({FBLoggingBehaviorFBRequests});
    logger->appendString("late");
    EXPECT_FALSE(logger->isActive());
    EXPECT_EQ(logger->contents(), "");
}

TEST_F(LoggerTest, ActiveLoggersAreNumberedFrom1111) {
    enable({FBLoggingBehaviorFBRequests});
    auto first = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests);
    auto inactive = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorCacheErrors);
    auto second = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests);
    EXPECT_EQ(first->loggerSerialNumber(), 1111u);
    EXPECT_EQ(inactive->loggerSerialNumber(), 0u) << "an inactive logger takes no number";
    // Only active loggers are numbered: the inactive one in between took no number, so the second
    // logger gets 1112, not 1113.
    EXPECT_EQ(second->loggerSerialNumber(), 1112u);
}

TEST_F(LoggerTest, SerialNumbersStayUniqueAcrossThreads) {
    enable({FBLoggingBehaviorCacheErrors});
    // 4 threads making 500 loggers each gives 2000 loggers, whose numbers must all differ.
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<uint64_t>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&numbers, t] {
            for (int i = 0; i < kEach; ++i) {
                auto logger = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorCacheErrors);
                numbers[t].push_back(logger->loggerSerialNumber());
                // Each thread registers its own token while the others emit, so registration and
                // replacement run at the same time.
                FBLogger::registerStringToReplace("token" + std::to_string(t), "ACCESS_TOKEN_REMOVED");
                logger->appendString("token" + std::to_string(t));
                logger->emitToNSLog();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<uint64_t> all;
    for (const auto& list : numbers) all.insert(list.begin(), list.end());
    // 2000 distinct numbers means no number was handed out twice.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    // Numbering starts at 1111 even when loggers are made from many threads.
    EXPECT_EQ(*all.begin(), 1111u);
    // Every line shows the replacement, so no thread's token reached the log.
    for (const auto& line : log_.lines()) EXPECT_EQ(line, "FBSDKLog: ACCESS_TOKEN_REMOVED");
}

TEST_F(LoggerTest, EntriesAboveTenThousandCharactersAreTruncated) {
    enable({FBLoggingBehaviorFBRequests});
    // Each case pairs an entry with the exact line written. 10000 characters are written whole.
    // 10001 characters keep the first 10000 behind "TRUNCATED: ". 9999 plus a two-byte character
    // plus "z" is 10001 characters, so only "z" is dropped. 9999 plus the two-byte character is
    // 10001 bytes but only 10000 characters, so it is written whole.
    const struct {
        std::string entry;
        std::string written;
    } cases[] = {
        {std::string(10000, 'a'), "FBSDKLog: " + std::string(10000, 'a')},
        {std::string(10000, 'a') + "b", "FBSDKLog: TRUNCATED: " + std::string(10000, 'a')},
        // Characters, not bytes: a 2-byte character is never cut in half.
        {std::string(9999, 'a') + "\xC3\xA9" + "z", "FBSDKLog: TRUNCATED: " + std::string(9999, 'a') + "\xC3\xA9"},
        {std::string(9999, 'a') + "\xC3\xA9", "FBSDKLog: " + std::string(9999, 'a') + "\xC3\xA9"},
    };
    auto logger = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests);
    for (const auto& c : cases) {
        // Clearing the capture per case leaves only the one line that case wrote.
        log_.clear();
        logger->appendString(c.entry);
        logger->emitToNSLog();
        ASSERT_EQ(log_.lines().size(), 1u);
        EXPECT_EQ(log_.lines()[0], c.written);
        EXPECT_EQ(logger->contents(), "") << "emitting empties the entry";
    }
}

TEST_F(LoggerTest, RegisteredTokenIsReplacedEverywhereItIsWritten) {
    enable({FBLoggingBehaviorFBRequests});
    FBLogger::registerStringToReplace("TOKEN123", "ACCESS_TOKEN_REMOVED");
    auto logger = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests);
    // %@ is filled with its argument, and the token is then replaced inside the formatted text.
    logger->appendFormat("GET me?access_token=%@\n", "TOKEN123");
    logger->appendKey("Body", "{\"access_token\":\"TOKEN123\"}");
    logger->emitToNSLog();
    FBLogger::singleShotLogEntry(FBLoggingBehaviorFBRequests, "again TOKEN123 %d", 2);
    // appendKey writes two spaces, the key, a colon, a tab, the value and a newline. The token is
    // replaced in the formatted text, in the key's value and in the one-line entry.
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                                "FBSDKLog: GET me?access_token=ACCESS_TOKEN_REMOVED\n"
                                "  Body:\t{\"access_token\":\"ACCESS_TOKEN_REMOVED\"}\n",
                                "FBSDKLog: again ACCESS_TOKEN_REMOVED 2"}));

    // A removed rule writes the text again.
    log_.clear();
    // Passing nullopt removes the rule for TOKEN123.
    FBLogger::registerStringToReplace("TOKEN123", std::nullopt);
    FBLogger::singleShotLogEntry(FBLoggingBehaviorFBRequests, "TOKEN123");
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"FBSDKLog: TOKEN123"}));
}

TEST_F(LoggerTest, NothingIsRecordedForReplacementWhileEveryBehaviourIsOff) {
    enable({});
    // Registered while every behaviour is off, so the rule is not kept.
    FBLogger::registerStringToReplace("TOKEN123", "ACCESS_TOKEN_REMOVED");
    enable({FBLoggingBehaviorFBRequests});
    FBLogger::singleShotLogEntry(FBLoggingBehaviorFBRequests, "TOKEN123");
    // Enabling a behaviour afterwards does not bring the rule back, so the token is written as it
    // is.
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"FBSDKLog: TOKEN123"}));
}

TEST_F(LoggerTest, KeyValueLinesSkipEmptyValues) {
    enable({FBLoggingBehaviorFBRequests});
    auto logger = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests);
    logger->appendKey("Empty", "");
    logger->appendKey("URL", "https://example.invalid/me");
    // The empty value produced no line; only the URL line remains.
    EXPECT_EQ(logger->contents(), "  URL:\thttps://example.invalid/me\n");
    // setContents replaces everything collected so far.
    logger->setContents("fresh");
    EXPECT_EQ(logger->contents(), "fresh");
}

TEST_F(LoggerTest, TimestampEntryWritesTheElapsedMilliseconds) {
    enable({FBLoggingBehaviorPerformanceCharacteristics});
    // Tag 7 has no registered start time, so nothing is written.
    FBLogger::singleShotLogEntry(FBLoggingBehaviorPerformanceCharacteristics, 7, "no start: ");
    EXPECT_TRUE(log_.lines().empty());

    FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, 7);
    advance(0.25);
    FBLogger::singleShotLogEntry(FBLoggingBehaviorPerformanceCharacteristics, 7, "Session open %@: ", "took");
    // The 0.25 seconds advanced between registration and entry are written as 250 msec after the
    // formatted prefix.
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"FBSDKLog: Session open took: 250 msec"}));

    // The start time is forgotten once written.
    FBLogger::singleShotLogEntry(FBLoggingBehaviorPerformanceCharacteristics, 7, "again: ");
    EXPECT_EQ(log_.lines().size(), 1u);
}

TEST_F(LoggerTest, ThousandOutstandingStartTimesWarnTheDeveloper) {
    enable({FBLoggingBehaviorPerformanceCharacteristics, FBLoggingBehaviorDeveloperErrors});
    // Tags 0 to 999 leave 1000 start times outstanding, none written yet, and give no warning.
    for (uint64_t tag = 0; tag < 1000; ++tag) FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, tag);
    EXPECT_TRUE(log_.lines().empty());
    // The 1001st outstanding start time warns under DeveloperErrors, which is why that behaviour
    // is enabled too.
    FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, 1000);
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                                "FBSDKLog: Unexpectedly large number of outstanding perf logging start times, "
                                "something is likely wrong."}));
    // Recorded all the same.
    log_.clear();
    FBLogger::singleShotLogEntry(FBLoggingBehaviorPerformanceCharacteristics, 1000, "t=");
    // No time passed in between, so the elapsed time is 0 msec.
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"FBSDKLog: t=0 msec"}));
}

}  // namespace
