// What the Graph request tests share: a session double standing in for the sessions, the client pointed
// at a fake Graph service on the loopback server, and a recorder of handler calls and delegate reports.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSLog.h"
#include "Foundation/NSThread.h"
#include "UIKit/UIImage.h"
#include "cache_fixture.h"
#include "facebook/FBRequest.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBRequestSessionAccess.h"
#include "facebook/FBSession.h"
#include "support/FakeGraph.h"

namespace vb::test {

// A w x h RGBA image of varied pixels.
inline std::shared_ptr<UIImage> testImage(size_t w, size_t h) {
    auto pixels = NSData::dataWithLength(w * h * 4);
    for (size_t i = 0; i < pixels->length(); ++i) pixels->mutableBytes()[i] = static_cast<uint8_t>(i * 7 + i / 13);
    return UIImage::imageWithCGImage(CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(),
                                                   kCGImageAlphaPremultipliedLast, CGDataProviderCreateWithCFData(pixels),
                                                   nullptr, false, kCGRenderingIntentDefault));
}

// Sessions as the tests script them: token, app id, open, login type; the steps taken are recorded.
class FakeSessions : public FBRequestSessionAccess {
public:
    struct Record {
        std::optional<std::string> token;
        std::string appID;
        bool open = true;
        FBSessionLoginType loginType = FBSessionLoginTypeNone;
        bool repairing = false;
        int closedAndCleared = 0;
        int closed = 0;
        int refreshed = 0;
        bool extend = false;                     // shouldExtendAccessToken, answered once
        bool refreshPermissions = false;         // shouldRefreshPermissions
        std::shared_ptr<NSError> repairError = nullptr;  // what a repair ends with
        bool openAfterRepair = true;
        int repairs = 0;
        std::vector<Value> permissionAnswers = {};  // handleRefreshPermissions
        std::optional<NSDate> expirationDate = std::nullopt;  // the last refreshAccessToken
    };

    std::shared_ptr<FBSession> make(std::optional<std::string> token, std::string appID = "123") {
        auto session = std::make_shared<FBSession>();
        session->setAppID(appID);
        records_[session.get()] = Record{std::move(token), std::move(appID)};
        return session;
    }
    Record& operator[](const std::shared_ptr<FBSession>& session) { return records_[session.get()]; }

    std::optional<std::string> accessToken(const std::shared_ptr<FBSession>& s) override { return find(s).token; }
    std::string appID(const std::shared_ptr<FBSession>& s) override { return find(s).appID; }
    bool isOpen(const std::shared_ptr<FBSession>& s) override { return find(s).open; }
    FBSessionLoginType loginType(const std::shared_ptr<FBSession>& s) override { return find(s).loginType; }
    bool isRepairing(const std::shared_ptr<FBSession>& s) override { return find(s).repairing; }
    void close(const std::shared_ptr<FBSession>& s) override { ++find(s).closed; }
    void closeAndClearTokenInformation(const std::shared_ptr<FBSession>& s, const std::shared_ptr<NSError>&) override {
        ++find(s).closedAndCleared;
    }
    void refreshAccessToken(const std::shared_ptr<FBSession>& s, const std::string& token, const NSDate& date) override {
        find(s).token = token;
        find(s).expirationDate = date;
        ++find(s).refreshed;
    }
    // Once, as a session answers within the hour after it said yes.
    bool shouldExtendAccessToken(const std::shared_ptr<FBSession>& s) override { return std::exchange(find(s).extend, false); }
    bool shouldRefreshPermissions(const std::shared_ptr<FBSession>& s) override { return find(s).refreshPermissions; }
    void handleRefreshPermissions(const std::shared_ptr<FBSession>& s, const Value& result) override {
        find(s).permissionAnswers.push_back(result);
    }
    void repair(const std::shared_ptr<FBSession>& s, std::function<void(const std::shared_ptr<NSError>&)> done) override {
        auto& record = find(s);
        ++record.repairs;
        record.open = record.openAfterRepair;
        done(record.repairError);
    }
    std::shared_ptr<FBSession> activeSessionIfOpen() override { return active; }

    std::shared_ptr<FBSession> active;

private:
    Record& find(const std::shared_ptr<FBSession>& s) {
        static Record none{std::nullopt, "", false};
        if (!s) return none = Record{std::nullopt, "", false};
        return records_[s.get()];
    }
    std::map<const FBSession*, Record> records_;
};

// One handler call as a test sees it.
struct Delivery {
    Value result;
    std::shared_ptr<NSError> error;
    bool onMainThread = false;
    FBRequestConnectionState stateThen = FBRequestConnectionStateCreated;
};

class DeliveryLog {
public:
    FBRequestHandler handler() {
        return [this](const std::shared_ptr<FBRequestConnection>& connection, const Value& result,
                      const std::shared_ptr<NSError>& error) {
            calls.push_back({result, error, NSThread::isMainThread(), connection ? connection->state() : FBRequestConnectionStateCreated});
        };
    }
    std::vector<Delivery> calls;
};

class RecordingConnectionDelegate : public FBRequestConnectionDelegate {
public:
    bool requestConnectionWillBeginLoading(FBRequestConnection&, bool fromCache) override {
        willBegin.push_back(fromCache);
        return true;
    }
    bool requestConnectionDidFinishLoading(FBRequestConnection&, bool fromCache) override {
        didFinish.push_back(fromCache);
        return true;
    }
    bool requestConnection(FBRequestConnection&, const std::shared_ptr<NSError>& error) override {
        failures.push_back(error);
        return true;
    }
    bool requestConnection(FBRequestConnection&, int64_t, int64_t totalBytesWritten, int64_t expected) override {
        sent.push_back({totalBytesWritten, expected});
        return true;
    }
    bool requestConnection(FBRequestConnection&, const std::shared_ptr<FBRequestConnection>& retry) override {
        retries.push_back(retry);
        return true;
    }
    std::vector<std::shared_ptr<FBRequestConnection>> retries;
    std::vector<std::pair<int64_t, int64_t>> sent;  // (written so far, expected) per report
    std::vector<bool> willBegin, didFinish;
    std::vector<std::shared_ptr<NSError>> failures;
};

// The client pointed at a fake Graph service, with the sessions replaced by a double, app id "123" and
// client token "ct", and every log behaviour of the request path enabled and captured.
class GraphTest : public CacheTest {
protected:
    GraphTest() : sessions_(std::make_shared<FakeSessions>()) {
        FBUtility::setServiceConfiguration(graph_.serviceConfiguration<FBServiceConfiguration>());
        FBSettings::setDefaultAppID("123");
        FBSettings::setClientToken("ct");
        FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorFBRequests, FBLoggingBehaviorFBURLConnections,
                                                             FBLoggingBehaviorDeveloperErrors, FBLoggingBehaviorCacheErrors,
                                                             FBLoggingBehaviorInformational});
        FBRequestSessionAccess::setShared(sessions_);
    }
    ~GraphTest() override { FBRequestSessionAccess::setShared(nullptr); }

    // Sends request alone and waits for its handler and what follows it on the main queue.
    std::shared_ptr<FBRequestConnection> send(const std::shared_ptr<FBRequest>& request, DeliveryLog& log,
                                              const std::shared_ptr<FBRequestConnectionDelegate>& delegate = nullptr) {
        auto connection = FBRequestConnection::init();
        connection->setDelegate(delegate);
        connection->addRequest(request, log.handler());
        connection->start();
        EXPECT_TRUE(runUntil([&] { return !log.calls.empty(); }));
        runUntilIdle();
        return connection;
    }
    std::string logText() const {
        std::string all;
        for (const auto& line : capture_.lines()) all += line + "\n";
        return all;
    }

    FakeGraph graph_;
    std::shared_ptr<FakeSessions> sessions_;
    vb::LogCapture capture_;
};

}  // namespace vb::test
