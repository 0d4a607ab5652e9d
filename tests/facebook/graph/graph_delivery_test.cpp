// What surrounds delivery: the request log, upload progress, the older request-delegate path, and the
// system account's renewal after an expired token.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Accounts/Accounts.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBRequestBody.h"
#include "facebook/FBSystemAccountStoreAdapter.h"
#include "graph_fixture.h"

namespace {

using vb::test::DeliveryLog;
using vb::test::GraphHost;
using vb::test::GraphTest;
using vb::test::RecordingConnectionDelegate;
using vb::test::Reply;
using vb::test::json;


class GraphDeliveryTest : public GraphTest {};

// Checks the verbose request log entry: the URL and the attachment list show the token replaced,
// and the real token appears nowhere in the log output.
TEST_F(GraphDeliveryTest, TheRequestLogDescribesWhatIsSentWithTheTokenRemoved) {
    graph_.script(GraphHost::Graph, json("{}"));
    auto request = FBRequest::requestWithGraphPath(
        "me/photos", NSDictionary::with({{"message", "hello"}, {"picture", Value(vb::test::testImage(8, 8))}}),
        std::string("POST"));
    request->setSession(sessions_->make(std::string("secret-token-5")));
    DeliveryLog log;
    send(request, log);
    const std::string text = logText();
    // An entry starts at its "Request <#" header and runs to the next "FBSDKLog: " marker. If
    // there is none, `find` gives npos and `substr` takes the rest of the text.
    const auto at = text.find("FBSDKLog: Request <#");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string entry = text.substr(at, text.find("FBSDKLog: ", at + 1) - at);
    for (const std::string& line :
         {"  URL:\thttp://graph." + graph_.domain() + "/v2.1/me/photos?message=hello&format=json&sdk=ios&access_token=ACCESS_TOKEN_REMOVED\n",
          std::string("  Method:\tPOST\n"), std::string("  UserAgent:\tFBiOSSDK.3.19\n"),
          "  MIME:\tmultipart/form-data; boundary=" + std::string(FBRequestBody::kBoundary) + "\n",
          std::string("  Body Size:\t0 kB\n") /* under 1 kB: the line is left out */,
          std::string("  Attachments:\t\n    message:\thello\n    format:\tjson\n    sdk:\tios\n    access_token:\tACCESS_TOKEN_REMOVED\n    picture:\t<Image - 0 kB>\n")}) {
        // Every listed line must be present except the body-size one: for this 8×8 image the body
        // is under 1 kB and the line is omitted.
        const bool expected = line.find("Body Size") == std::string::npos;
        EXPECT_EQ(entry.find(line) != std::string::npos, expected) << line << "\n" << entry;
    }
    EXPECT_EQ(text.find("secret-token-5"), std::string::npos);
}

TEST_F(GraphDeliveryTest, UploadProgressReachesTheConnectionsDelegate) {
    graph_.script(GraphHost::Graph, json("{}"));
    // A 600 KB upload, large enough for the connection to report progress while sending.
    auto blob = NSData::dataWithLength(600 * 1024);
    auto delegate = std::make_shared<RecordingConnectionDelegate>();
    DeliveryLog log;
    auto connection = send(FBRequest::requestWithGraphPath("me/files", NSDictionary::with({{"file", Value(blob)}}),
                                                           std::string("POST")),
                           log, delegate);
    ASSERT_FALSE(delegate->sent.empty());
    // The multipart body the server received, which is larger than the blob because of boundaries
    // and the other fields.
    const size_t body = graph_.requests().at(0).raw.body.size();
    EXPECT_GT(body, blob->length());
    // The last progress report must equal the full body size in both of its values.
    EXPECT_EQ(delegate->sent.back(), (std::pair<int64_t, int64_t>{static_cast<int64_t>(body), static_cast<int64_t>(body)}));
}

// Records each old-style delegate callback as its name and the request's state at that moment, and
// keeps the status, raw body, parsed result and error for checks.
class LegacyDelegate : public FBRequestDelegate {
public:
    bool requestLoading(FBRequest& request) override { return note("loading", request); }
    bool request(FBRequest& request, const std::shared_ptr<NSURLResponse>& response) override {
        // Assumes the response is HTTP, which holds for the scripted server.
        status = std::dynamic_pointer_cast<NSHTTPURLResponse>(response)->statusCode();
        return note("response", request);
    }
    bool request(FBRequest& request, const std::shared_ptr<NSData>& data) override {
        raw = data->stringValue();
        return note("raw", request);
    }
    bool request(FBRequest& request, const Value& result) override {
        loaded = result;
        return note("load", request);
    }
    bool request(FBRequest& request, const std::shared_ptr<NSError>& error) override {
        failure = error;
        return note("fail", request);
    }
    bool note(const std::string& what, FBRequest& request) {
        calls.push_back(what + ":" + std::to_string(request.state()));
        return true;
    }
    std::vector<std::string> calls;
    NSInteger status = 0;
    std::string raw;
    Value loaded;
    std::shared_ptr<NSError> failure;
};

TEST_F(GraphDeliveryTest, ARequestWithTheOlderDelegateHearsThroughItInstead) {
    graph_.script(GraphHost::Graph, json(R"({"id":"42"})"));
    auto legacy = std::make_shared<LegacyDelegate>();
    auto request = FBRequest::requestForGraphPath("me");
    request->setDelegate(legacy);
    DeliveryLog log;
    auto connection = FBRequestConnection::init();
    connection->addRequest(request, log.handler());
    connection->start();
    // The request reports itself as loading as soon as the connection starts.
    EXPECT_TRUE(request->loading());
    // Wait for four callbacks, then run the loop until idle so that any extra callback would also
    // show up in `calls`.
    ASSERT_TRUE(runUntil([&] { return legacy->calls.size() == 4; }));
    runUntilIdle();
    // The state stays at 1 through every callback and only becomes complete after the last one.
    EXPECT_EQ(legacy->calls, (std::vector<std::string>{"loading:1", "response:1", "raw:1", "load:1"}));
    EXPECT_EQ(legacy->status, 200);
    EXPECT_EQ(legacy->raw, R"({"id":"42"})");
    EXPECT_EQ(legacy->loaded["id"], Value("42"));
    EXPECT_EQ(request->state(), kFBRequestStateComplete);
    EXPECT_TRUE(log.calls.empty());  // this path calls no handler

    // A rejected token marks the request and closes its session.
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":460}})", 400));
    auto failing = std::make_shared<LegacyDelegate>();
    auto session = sessions_->make(std::string("tok-L"));
    auto second = FBRequest::initWithSession(session, std::string("me"));
    second->setDelegate(failing);
    auto again = FBRequestConnection::init();
    again->addRequest(second, log.handler());
    again->start();
    ASSERT_TRUE(runUntil([&] { return failing->failure != nullptr; }));
    EXPECT_EQ(failing->calls, (std::vector<std::string>{"loading:1", "fail:1"}));
    EXPECT_EQ(failing->failure->code(), FBErrorHTTPError);
    EXPECT_TRUE(second->sessionDidExpire());
    EXPECT_EQ(second->error(), failing->failure);
    // The request is marked as having an expired session, and the session is closed exactly once.
    EXPECT_EQ((*sessions_)[session].closed, 1);
}

// Sets up an account store with one Facebook account whose renewal gives "renewed-token", with
// access granted. The destructor clears the shared adapter and the store so that later tests start
// without them.
class SystemAccountRenewalTest : public GraphTest {
protected:
    SystemAccountRenewalTest() {
        vb::AccountsControl::reset();
        vb::AccountsControl::addFacebookAccount("someone", "renewed-token");
        vb::AccountsControl::setAccessGranted(true);
        FBSystemAccountStoreAdapter::setSharedInstance(std::make_shared<FBSystemAccountStoreAdapter>());
    }
    ~SystemAccountRenewalTest() override {
        FBSystemAccountStoreAdapter::setSharedInstance(nullptr);
        vb::AccountsControl::reset();
    }
};

// For a system-account session, a 190/463 answer triggers one credential renewal that replaces the
// token and keeps the session open. The handler's error reads as retryable, not as the reconnect
// the error table gives 190/463 under a system session.
TEST_F(SystemAccountRenewalTest, AnExpiredSystemTokenIsRenewedAndTheHandlerToldToRetry) {
    auto session = sessions_->make(std::string("expired-token"));
    (*sessions_)[session].loginType = FBSessionLoginTypeSystemAccount;
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":463}})", 400));
    DeliveryLog log;
    send(FBRequest::initWithSession(session, std::string("me")), log);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(vb::AccountsControl::renewRequestCount(), 1);
    EXPECT_EQ((*sessions_)[session].refreshed, 1);
    EXPECT_EQ((*sessions_)[session].token, std::string("renewed-token"));
    EXPECT_EQ((*sessions_)[session].closedAndCleared, 0);
    EXPECT_EQ(FBErrorUtility::errorCategoryForError(log.calls[0].error), FBErrorCategoryRetryable);
}

TEST_F(SystemAccountRenewalTest, AFailedRenewalClosesTheSessionBeforeTheHandler) {
    // The store is told that renewal fails, with an accounts-domain error.
    vb::AccountsControl::setRenewAnswer(ACAccountCredentialRenewResultFailed, NSError::errorWithDomain(ACErrorDomain, 3));
    auto session = sessions_->make(std::string("expired-token"));
    (*sessions_)[session].loginType = FBSessionLoginTypeSystemAccount;
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":463}})", 400));
    // -1 marks that the handler has not run yet; the handler stores the session's close count at
    // the moment it is called.
    int closedWhenCalled = -1;
    auto connection = FBRequestConnection::init();
    connection->addRequest(FBRequest::initWithSession(session, std::string("me")),
                           [&](auto, auto, auto) { closedWhenCalled = (*sessions_)[session].closedAndCleared; });
    connection->start();
    ASSERT_TRUE(runUntil([&] { return closedWhenCalled >= 0; }));
    // The session must already be closed and cleared when the handler runs, and it is never
    // refreshed.
    EXPECT_EQ(closedWhenCalled, 1);
    EXPECT_EQ((*sessions_)[session].refreshed, 0);
}

}  // namespace

namespace {

// What an error behaviour decides is carried out once every handler has run: a request recorded for a
// retry goes out again on a new connection, which the delegate hears of first.
TEST_F(GraphDeliveryTest, ARequestRecordedForRetryIsSentAgainOnANewConnection) {
    // Two scripted answers in order: a 500 error for the first send and a success for the retry.
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":2}})", 500));
    graph_.script(GraphHost::Graph, json(R"({"id":"2"})"));
    auto delegate = std::make_shared<RecordingConnectionDelegate>();
    auto connection = FBRequestConnection::init();
    connection->setDelegate(delegate);
    auto request = FBRequest::requestForGraphPath("me");
    std::vector<std::string> answers;
    connection->addRequest(request, [&](const std::shared_ptr<FBRequestConnection>& from, const Value& result,
                                        const std::shared_ptr<NSError>& error) {
        answers.push_back(error ? "error" : result["id"].stringValue());
        // On error, the handler puts the request's metadata into the connection's retry manager,
        // which causes the resend after all handlers finish.
        if (error) from->retryManager()->addRequestMetadata(from->getRequestMetadata(request));
    });
    connection->start();
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    runUntilIdle();
    // The same handler is called twice: once with the error and once with the retry's result.
    EXPECT_EQ(answers, (std::vector<std::string>{"error", "2"}));
    EXPECT_EQ(graph_.requests().size(), 2u);
    ASSERT_EQ(delegate->retries.size(), 1u);
    // The retry connection the delegate hears of carries the same request records as the first
    // one.
    EXPECT_EQ(delegate->retries[0]->requests(), connection->requests());  // the same records go again
    EXPECT_TRUE(delegate->failures.empty());
    // Neither a failure nor a finish is reported for the first connection, because it ended in a
    // retry.
    EXPECT_TRUE(delegate->didFinish.empty());  // the first connection ended in a retry
}

}  // namespace
