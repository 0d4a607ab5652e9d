// Batches on the wire, token upkeep riding along with a caller's requests, and the error behaviours
// (retry once, alert the user, repair the session) against the fake Graph service.
#include <gtest/gtest.h>

#include "Accounts/Accounts.h"
#include "device/Presenter.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBGraphObject.h"
#include "graph_fixture.h"

namespace {

using namespace vb::test;


// The decoded batch entries and the multipart part names of a batch call.
struct SentBatch {
    // Holds the batch array decoded from the raw request, one entry per queued request in the
    // order they were added, followed by any upkeep entries the connection appended.
    Value entries;
    // Holds the multipart part names in body order, so a test can check both the order of the
    // parts and how uploaded files are named.
    std::vector<std::string> partNames;
};

// Reads the boundary from the text after "boundary=" in the Content-Type header, splits the body
// on it and takes each part's name= value. For example, the part Content-Disposition: form-data;
// name="batch" yields "batch". The entries are decoded separately from the same raw request by
// FakeGraph.
SentBatch readBatch(const GraphRequest& request) {
    const std::string type = request.raw.header("Content-Type").value_or("");
    const std::string boundary = type.substr(type.find("boundary=") + 9);
    SentBatch sent;
    for (const auto& part : FakeGraph::splitMultipart(request.raw.body, boundary)) {
        // The +6 skips the six characters of name=" so that at points at the first letter of the
        // name, and the name then runs to the next quote.
        const size_t at = part.find("name=\"") + 6;
        const std::string name = part.substr(at, part.find('"', at) - at);
        sent.partNames.push_back(name);
    }
    sent.entries = Value(FakeGraph::batchEntries(request.raw));
    return sent;
}

// Keeps only events whose name starts with prefix (rfind at 0 is a starts-with test) and renders
// each one as name:handled, or name:handled:reason when a reason is set. An event
// fb_request_errorbehavior_retry with handled "1" and no reason gives
// "fb_request_errorbehavior_retry:1", which lets the tests compare whole event sequences as plain
// strings.
std::vector<std::string> eventsNamed(const std::vector<FBAppEvents::ImplicitEvent>& events, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& event : events)
        if (event.eventName.rfind(prefix, 0) == 0)
            out.push_back(event.eventName + ":" + (*event.parameters)["handled"].stringValue() +
                          ((*event.parameters)["reason"] ? ":" + (*event.parameters)["reason"].stringValue() : ""));
    return out;
}

// answer as a JSON text value, as a batch item's body is.
std::string quoted(const std::string& answer) {
    // Escapes only double quotes; every other character is copied as it is. For example, {"a":1}
    // becomes "{\"a\":1}", which is how a batch item nests its body as a JSON string.
    std::string out = "\"";
    for (char ch : answer) out += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    return out + "\"";
}

// Each test starts and ends with no presented alert, and any implicit events left over from
// earlier tests are dropped first, so eventsNamed sees only what this test raised.
class GraphBatchTest : public GraphTest {
protected:
    GraphBatchTest() {
        FBAppEvents::takeRecordedImplicitEventsForTesting();
        device::Presenter::shared().reset();
    }
    ~GraphBatchTest() override { device::Presenter::shared().reset(); }
    FBAppEvents::ImplicitEventRecording recording_;
};

// A batch names its files file0, file1, ... across the whole call; a mixed answer gives one result and
// one error of its own.
TEST_F(GraphBatchTest, ABatchCarriesItsFilesAndSplitsAMixedAnswer) {
    // One batch answer with two items, matched by position to the two requests in the order they
    // are added: a 200 for "me" and a 400 for the upload.
    graph_.script(GraphHost::Graph, json(R"([{"code":200,"body":"{\"id\":\"1\"}"},)"
                                         R"({"code":400,"body":"{\"error\":{\"code\":190}}"}])"));
    auto connection = FBRequestConnection::init();
    DeliveryLog first, second;
    connection->addRequest(FBRequest::requestForGraphPath("me"), first.handler());
    auto upload = FBRequest::requestWithGraphPath("me/photos", NSDictionary::with({{"source", Value(testImage(4, 4))}}),
                                                  std::string("POST"));
    connection->addRequest(upload, second.handler());
    connection->start();
    // Waits until both handlers have run, then drains the main queue so that any follow-up work
    // has finished before the sent request is inspected.
    ASSERT_TRUE(runUntil([&] { return !first.calls.empty() && !second.calls.empty(); }));
    runUntilIdle();

    // The two requests left as a single POST, which means they were batched rather than sent one
    // by one.
    ASSERT_EQ(graph_.requests().size(), 1u);
    const auto sent = readBatch(graph_.requests()[0]);
    EXPECT_EQ(graph_.requests()[0].method, "POST");
    // The app id comes first, then the batch JSON, then the photo. Only the second request carries
    // a file, yet its file is still named file0, because the numbering runs across the whole call
    // and not per request.
    EXPECT_EQ(sent.partNames, (std::vector<std::string>{"batch_app_id", "batch", "file0"}));
    ASSERT_TRUE(sent.entries.array());
    ASSERT_EQ(sent.entries.array()->count(), 2u);
    // Only the upload entry names an attachment, and it names the multipart part that holds the
    // file.
    EXPECT_FALSE(sent.entries[0]["attached_files"]);
    EXPECT_EQ(sent.entries[1]["attached_files"], Value("file0"));
    EXPECT_EQ(sent.entries[1]["method"], Value("POST"));
    // The GET's parameters ride in its relative_url query string, so the URL begins with "me?".
    EXPECT_EQ(sent.entries[0]["relative_url"].stringValue().rfind("me?", 0), 0u);

    EXPECT_EQ(first.calls[0].result["id"], Value("1"));
    EXPECT_FALSE(first.calls[0].error);
    ASSERT_TRUE(second.calls[0].error);
    // The 400 item turns into an HTTP error for the upload's handler alone, while the first
    // handler still receives id "1" from its own 200 item.
    EXPECT_EQ(second.calls[0].error->code(), FBErrorHTTPError);
    EXPECT_EQ(FBErrorUtility::errorCategoryForError(second.calls[0].error), FBErrorCategoryReconnect);
}

// Token upkeep rides along: an extension and a permissions refresh for a session that asks for them,
// nothing once the batch is full, and no second permissions request for the same session.
TEST_F(GraphBatchTest, TokenUpkeepRidesAlongWithinTheBatchBounds) {
    // ownRequests is how many requests the caller queues, and ownPermissions makes the first of
    // them "me/permissions". added lists the graph paths that addPiggybackRequests is expected to
    // append, in order.
    struct Case {
        const char* name;
        size_t ownRequests;
        bool ownPermissions;
        std::vector<std::string> added;
    };
    // Taken together, the cases show a limit of 50 on the whole batch. With 1 request both upkeep
    // requests fit (1+2). With 49 only one slot remains, so only the extension is added (49+1=50).
    // With 50 nothing is added. A caller's own "me/permissions" stops a second permissions
    // request, but the extension is still added.
    const Case cases[] = {
        {"one request", 1, false, {"oauth/access_token", "me/permissions"}},
        {"49 queued: the extension only", 49, false, {"oauth/access_token"}},
        {"50 queued: nothing", 50, false, {}},
        {"permissions already queued", 1, true, {"oauth/access_token"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session is made for each case, because FakeSessions answers
        // shouldExtendAccessToken with yes only once and then clears the flag.
        auto session = sessions_->make("EAAold1");
        (*sessions_)[session].extend = true;
        (*sessions_)[session].refreshPermissions = true;
        auto connection = FBRequestConnection::init();
        for (size_t i = 0; i < c.ownRequests; ++i)
            connection->addRequest(FBRequest::initWithSession(session, i == 0 && c.ownPermissions ? "me/permissions" : "me"),
                                   nullptr);
        // Called directly without start, so nothing goes on the wire and the queue can be
        // inspected as it stands.
        connection->addPiggybackRequests();
        std::vector<std::string> added;
        // Every request past the caller's own count was appended as upkeep.
        for (size_t i = c.ownRequests; i < connection->requests().size(); ++i)
            added.push_back(*connection->requests()[i]->request()->graphPath());
        EXPECT_EQ(added, c.added);
    }
}

// Across the cases, the token is refreshed only when the extension answer has a text access_token
// and a non-zero expires_at. A missing or zero expiry, or a token that is not text, leaves the
// session untouched.
TEST_F(GraphBatchTest, AnExtensionAnswerRefreshesTheTokenOnlyWithAnExpiry) {
    struct Case {
        const char* name;
        const char* answer;
        int refreshed;
    };
    const Case cases[] = {
        {"expires_at", R"({"access_token":"EAAfresh2","expires_at":1900000000})", 1},
        {"no expires_at", R"({"access_token":"EAAfresh2"})", 0},
        {"expires_at 0", R"({"access_token":"EAAfresh2","expires_at":0})", 0},
        {"token not text", R"({"access_token":7,"expires_at":1900000000})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = sessions_->make("EAAold1");
        (*sessions_)[session].extend = true;
        // Item 0 answers the caller's "me" and item 1 is the extension's answer, nested as a JSON
        // string. For example, the "no expires_at" case produces
        // [{"code":200,"body":"{\"id\":\"1\"}"},{"code":200,"body":"{\"access_token\":\"EAAfresh2\"}"}].
        const std::string body = std::string(R"([{"code":200,"body":"{\"id\":\"1\"}"},{"code":200,"body":)") +
                                 quoted(c.answer) + "}]";
        graph_.script(GraphHost::Graph, json(body));
        DeliveryLog log;
        send(FBRequest::initWithSession(session, "me"), log);
        runUntilIdle();
        ASSERT_EQ(log.calls.size(), 1u);
        // Whatever the extension answer holds, the caller's own result is delivered unchanged.
        EXPECT_EQ(log.calls[0].result["id"], Value("1"));
        EXPECT_EQ((*sessions_)[session].refreshed, c.refreshed);
        if (c.refreshed) {
            EXPECT_EQ((*sessions_)[session].token, std::optional<std::string>("EAAfresh2"));
            EXPECT_DOUBLE_EQ((*sessions_)[session].expirationDate->timeIntervalSince1970(), 1900000000.0);
            // The new token may be stored but must never appear in the captured log.
            EXPECT_EQ(logText().find("EAAfresh2"), std::string::npos) << logText();
        }
    }
    // The fake keeps every request across the cases, so at(0) is the first case's batch. Its
    // second entry is the extension, sent as oauth/access_token with the fb_extend_sso_token
    // grant.
    const auto sent = readBatch(graph_.requests().at(0));
    EXPECT_EQ(sent.entries[1]["relative_url"].stringValue().rfind("oauth/access_token?", 0), 0u);
    EXPECT_NE(sent.entries[1]["relative_url"].stringValue().find("grant_type=fb_extend_sso_token"), std::string::npos);
}

// A retryable error is sent once more and only the second answer reaches the handler.
TEST_F(GraphBatchTest, ARetryableErrorIsRetriedOnceBeforeTheHandlerHears) {
    // The scripted answers are used in order: an error first, then a success for the resend.
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":459}})", 400));
    graph_.script(GraphHost::Graph, json(R"({"id":"2"})"));
    auto connection = FBRequestConnection::init();
    connection->setErrorBehavior(FBRequestErrorBehaviorRetry);
    DeliveryLog log;
    connection->addRequest(FBRequest::requestForGraphPath("me"), log.handler());
    connection->start();
    ASSERT_TRUE(runUntil([&] { return !log.calls.empty(); }));
    runUntilIdle();
    // Two requests reached the wire, but the handler heard only once, and only the second answer.
    // The retry event is recorded with handled 1.
    EXPECT_EQ(graph_.requests().size(), 2u);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].result["id"], Value("2"));
    EXPECT_EQ(eventsNamed(FBAppEvents::takeRecordedImplicitEventsForTesting(), "fb_request_errorbehavior"),
              (std::vector<std::string>{"fb_request_errorbehavior_retry:1"}));

    // The same error twice: the second is the handler's.
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":459}})", 400));
    // Both attempts fail this time, so the resend's error is what the handler receives.
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":459}})", 400));
    auto again = FBRequestConnection::init();
    again->setErrorBehavior(FBRequestErrorBehaviorRetry);
    DeliveryLog failed;
    again->addRequest(FBRequest::requestForGraphPath("me"), failed.handler());
    again->start();
    ASSERT_TRUE(runUntil([&] { return !failed.calls.empty(); }));
    runUntilIdle();
    // The fake's count is cumulative: the two requests from the first half plus two here.
    EXPECT_EQ(graph_.requests().size(), 4u);
    ASSERT_EQ(failed.calls.size(), 1u);
    EXPECT_TRUE(failed.calls[0].error);
}

// An error with a message for the user is shown first; the handler still hears it and the delegate
// hears the end only once the alert is dismissed.
TEST_F(GraphBatchTest, AnAlertIsShownWithOKAndReportedBothWays) {
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":459}})", 400));
    auto delegate = std::make_shared<RecordingConnectionDelegate>();
    auto connection = FBRequestConnection::init();
    connection->setDelegate(delegate);
    connection->setErrorBehavior(FBRequestErrorBehaviorAlert);
    DeliveryLog log;
    connection->addRequest(FBRequest::requestForGraphPath("me"), log.handler());
    connection->start();
    auto& screen = device::Presenter::shared();
    // Waits until the connection has put an alert on the shared presenter.
    ASSERT_TRUE(runUntil([&] { return screen.top().has_value(); }));
    // The handler has already received the error while the alert is still showing.
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(screen.top()->buttons, (std::vector<std::string>{"OK"}));
    // The "?" fallback makes a missing user message fail this check instead of matching an empty
    // alert message.
    EXPECT_EQ(screen.top()->message, FBErrorUtility::userMessageForError(log.calls[0].error).value_or("?"));
    runUntilIdle();
    // Even after the queue is idle, the delegate hears neither finish nor failure while the alert
    // is up.
    EXPECT_TRUE(delegate->didFinish.empty() && delegate->failures.empty());
    // Dismissing the alert is what lets the connection report its end to the delegate.
    screen.pressButton("OK");
    ASSERT_TRUE(runUntil([&] { return !delegate->didFinish.empty(); }));
    // Two alert events are recorded in this order, one with handled 1 and one with handled 0.
    EXPECT_EQ(eventsNamed(FBAppEvents::takeRecordedImplicitEventsForTesting(), "fb_request_errorbehavior"),
              (std::vector<std::string>{"fb_request_errorbehavior_alert:1", "fb_request_errorbehavior_alert:0"}));
    // The retry manager's alert message is cleared after dismissal.
    EXPECT_TRUE(connection->retryManager()->alertMessage().empty());
}

// A token error under the reconnect behaviour repairs the session; the request goes again after a good
// repair, and after a failed one its handler gets the first answer with the session closed.
TEST_F(GraphBatchTest, ARejectedTokenIsRepairedThenRetriedOrHandedBack) {
    for (const bool repaired : {true, false}) {
        SCOPED_TRACE(repaired ? "repaired" : "repair failed");
        auto session = sessions_->make("EAAold1");
        // With repairError set, FakeSessions::repair ends by passing this error to its completion,
        // so the repair fails.
        if (!repaired) (*sessions_)[session].repairError = NSError::errorWithDomain(FacebookSDKDomain, 2, nullptr);
        // The fake keeps requests across both passes, so counts are taken relative to this
        // baseline.
        const size_t before = graph_.requests().size();
        graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":463}})", 400));
        // This success answer is used only when the repair succeeds and the request is sent again.
        // In the failed pass it stays scripted and unused.
        graph_.script(GraphHost::Graph, json(R"({"id":"3"})"));
        auto delegate = std::make_shared<RecordingConnectionDelegate>();
        auto connection = FBRequestConnection::init();
        connection->setDelegate(delegate);
        connection->setErrorBehavior(FBRequestErrorBehaviorReconnect | FBRequestErrorBehaviorRetry);
        DeliveryLog log;
        auto request = FBRequest::initWithSession(session, "me");
        connection->addRequest(request, log.handler());
        connection->start();
        ASSERT_TRUE(runUntil([&] { return !log.calls.empty(); }));
        runUntilIdle();
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ((*sessions_)[session].repairs, 1);
        if (repaired) {
            // After a good repair: the original request plus one resend. The handler gets the
            // resend's id "3", the session is not closed, and the delegate is told of one retry
            // connection.
            EXPECT_EQ(graph_.requests().size(), before + 2);
            EXPECT_EQ(log.calls[0].result["id"], Value("3"));
            EXPECT_EQ((*sessions_)[session].closedAndCleared, 0);
            EXPECT_EQ(delegate->retries.size(), 1u);
            EXPECT_TRUE(request->canCloseSessionOnError());
        } else {
            // After a failed repair: no resend. The handler gets the first error, and the session
            // is closed and cleared once.
            EXPECT_EQ(graph_.requests().size(), before + 1);
            EXPECT_TRUE(log.calls[0].error);
            EXPECT_EQ((*sessions_)[session].closedAndCleared, 1);
            EXPECT_EQ(delegate->failures.size(), 1u);
        }
        // Both passes record a single reconnect event with handled 1, whether or not the repair
        // then succeeded.
        EXPECT_EQ(eventsNamed(FBAppEvents::takeRecordedImplicitEventsForTesting(), "fb_request_errorbehavior_reconnect"),
                  (std::vector<std::string>{"fb_request_errorbehavior_reconnect:1"}));
    }
}

TEST_F(GraphBatchTest, AReconnectErrorThatIsNotRepairedSaysWhyAndClosesTheSession) {
    struct Case {
        const char* name;
        const char* error;
        bool open;
        FBSessionLoginType loginType;
        std::string event;
    };
    // Each case declines the repair for its own reason, and the event's reason word names it:
    // subcode, category, or ios_disabled.
    const Case cases[] = {
        {"subcode 458", R"({"error":{"code":190,"error_subcode":458}})", true, FBSessionLoginTypeFacebookApp,
         "fb_request_errorbehavior_reconnect:0:subcode"},
        {"session not open", R"({"error":{"code":190,"error_subcode":463}})", false, FBSessionLoginTypeFacebookApp,
         "fb_request_errorbehavior_reconnect:0:category"},
        // The device holds no system account to log in again with.
        {"system account gone", R"({"error":{"code":190,"error_subcode":463}})", true,
         FBSessionLoginTypeSystemAccount, "fb_request_errorbehavior_reconnect:0:ios_disabled"},
    };
    // The accounts store is reset once for all cases. The system-account case relies on it holding
    // no account.
    vb::AccountsControl::reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = sessions_->make("EAAold1");
        (*sessions_)[session].open = c.open;
        (*sessions_)[session].loginType = c.loginType;
        graph_.script(GraphHost::Graph, json(c.error, 400));
        auto connection = FBRequestConnection::init();
        connection->setErrorBehavior(FBRequestErrorBehaviorReconnect);
        DeliveryLog log;
        connection->addRequest(FBRequest::initWithSession(session, "me"), log.handler());
        connection->start();
        ASSERT_TRUE(runUntil([&] { return !log.calls.empty(); }));
        runUntilIdle();
        // In every case no repair is attempted, and the session is closed and cleared exactly
        // once.
        EXPECT_EQ((*sessions_)[session].repairs, 0);
        EXPECT_EQ((*sessions_)[session].closedAndCleared, 1);
        EXPECT_EQ(eventsNamed(FBAppEvents::takeRecordedImplicitEventsForTesting(), "fb_request_errorbehavior"),
                  (std::vector<std::string>{c.event}));
    }
}

// One connection repairs one session: a token error of a second session in the same answer closes that
// session and hands its error back, while the first is repaired and its request sent again.
TEST_F(GraphBatchTest, OnlyTheFirstSessionOfAnAnswerIsRepaired) {
    auto first = sessions_->make("EAAfirst");
    auto second = sessions_->make("EAAsecond");
    // A two-item batch answer with a token error for each session, followed by a single answer for
    // the first request when it is sent again.
    graph_.script(GraphHost::Graph, json(R"([{"code":400,"body":"{\"error\":{\"code\":190,\"error_subcode\":463}}"},)"
                                         R"({"code":400,"body":"{\"error\":{\"code\":190,\"error_subcode\":463}}"}])"));
    graph_.script(GraphHost::Graph, json(R"({"id":"1"})"));
    auto connection = FBRequestConnection::init();
    connection->setErrorBehavior(FBRequestErrorBehaviorReconnect);
    DeliveryLog repaired, closed;
    connection->addRequest(FBRequest::initWithSession(first, "me"), repaired.handler());
    connection->addRequest(FBRequest::initWithSession(second, "me"), closed.handler());
    connection->start();
    ASSERT_TRUE(runUntil([&] { return !repaired.calls.empty() && !closed.calls.empty(); }));
    runUntilIdle();
    // Only the first session is repaired. Its resent request receives id "1".
    EXPECT_EQ((*sessions_)[first].repairs, 1);
    EXPECT_EQ((*sessions_)[first].closedAndCleared, 0);
    EXPECT_EQ(repaired.calls.at(0).result["id"], Value("1"));
    EXPECT_EQ((*sessions_)[second].repairs, 0);
    // The second session is closed and cleared without a repair, and its handler keeps the
    // reconnect-category error.
    EXPECT_EQ((*sessions_)[second].closedAndCleared, 1);
    ASSERT_TRUE(closed.calls.at(0).error);
    EXPECT_EQ(FBErrorUtility::errorCategoryForError(closed.calls[0].error), FBErrorCategoryReconnect);
    EXPECT_EQ(eventsNamed(FBAppEvents::takeRecordedImplicitEventsForTesting(), "fb_request_errorbehavior_reconnect"),
              (std::vector<std::string>{"fb_request_errorbehavior_reconnect:1",
                                        "fb_request_errorbehavior_reconnect:0:different_session"}));
    // Only two requests went out: the batch and the lone resend for the first session.
    EXPECT_EQ(graph_.requests().size(), 2u);
}

TEST_F(GraphBatchTest, ARequestThatMayNotCloseItsSessionKeepsItsHandlerUnwrapped) {
    auto request = FBRequest::requestForGraphPath("me");
    request->setCanCloseSessionOnError(false);
    DeliveryLog log;
    auto metadata = FBRequestMetadata::initWithRequest(request, log.handler(), nullptr, 7);
    // Equal target types show that the handler was stored as given, without a wrapper around it.
    EXPECT_EQ(metadata->completionHandler().target_type(), metadata->originalCompletionHandler().target_type());
    auto wrapped = FBRequestMetadata::initWithRequest(FBRequest::requestForGraphPath("me"), log.handler(), nullptr, 7);
    // A request with the default setting has its handler wrapped.
    EXPECT_NE(wrapped->completionHandler().target_type(), wrapped->originalCompletionHandler().target_type());
    EXPECT_FALSE(wrapped->request()->canCloseSessionOnError());  // the reconnect wrapper decides instead
}

}  // namespace
