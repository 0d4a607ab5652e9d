// Graph requests end to end against the fake Graph service on the loopback server.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSFileManager.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBRequestBody.h"
#include "graph_fixture.h"

namespace {

using vb::test::DeliveryLog;
using vb::test::FakeGraph;
using vb::test::Gate;
using vb::test::GraphHost;
using vb::test::GraphTest;
using vb::test::RecordingConnectionDelegate;
using vb::test::Reply;
using vb::test::json;


// Adds nothing to GraphTest. It exists only to group these end-to-end tests.
class GraphLoopbackTest : public GraphTest {};

TEST_F(GraphLoopbackTest, ASingleGetReachesTheGraphHostAndItsAnswerTheHandlerOnMain) {
    graph_.script(GraphHost::Graph, json(R"({"id":"42"})"));
    auto delegate = std::make_shared<RecordingConnectionDelegate>();
    DeliveryLog log;
    // Sends the request through the fixture's send, which waits for the handler and then drains
    // the main queue.
    auto connection = send(FBRequest::initWithSession(sessions_->make(std::string("tok-T")), std::string("me")), log, delegate);

    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].host, GraphHost::Graph);
    EXPECT_EQ(seen[0].method, "GET");
    // The Graph path is sent under the versioned prefix /v2.1.
    EXPECT_EQ(seen[0].path, "/v2.1/me");
    // The query holds exactly the format, the SDK marker and the session's token, and nothing
    // else.
    EXPECT_EQ(seen[0].query, (std::map<std::string, std::string>{{"format", "json"}, {"sdk", "ios"}, {"access_token", "tok-T"}}));
    EXPECT_EQ(seen[0].raw.header("Host"), "graph." + graph_.domain());
    EXPECT_EQ(seen[0].raw.header("User-Agent"), std::string("FBiOSSDK.3.19"));
    // The multipart content type is sent even on a GET whose body is empty.
    EXPECT_EQ(seen[0].raw.header("Content-Type"), FBRequestBody::mimeContentType());
    EXPECT_EQ(seen[0].raw.body, "");

    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_TRUE(log.calls[0].onMainThread);
    EXPECT_FALSE(log.calls[0].error);
    EXPECT_EQ(log.calls[0].result["id"], Value("42"));
    // By the time the handler runs, the connection already reports that it has completed.
    EXPECT_EQ(log.calls[0].stateThen, FBRequestConnectionStateCompleted);
    // The delegate is told once of the start and once of the finish, both marked as not from the
    // cache.
    EXPECT_EQ(delegate->willBegin, std::vector<bool>{false});
    EXPECT_EQ(delegate->didFinish, std::vector<bool>{false});
    // The underlying URL connection is released once the connection has finished.
    EXPECT_FALSE(connection->connection());
    // The token went out in the query, and never into the log.
    EXPECT_EQ(logText().find("access_token=tok-T&"), std::string::npos);
    EXPECT_NE(logText().find("access_token=ACCESS_TOKEN_REMOVED"), std::string::npos);
}

TEST_F(GraphLoopbackTest, TheTokenComesFromTheSessionThenTheParameterThenTheClientToken) {
    graph_.setDefault(GraphHost::Graph, json("{}"));
    struct Case {
        const char* name;
        std::optional<std::string> sessionToken;
        std::optional<std::string> parameter;
        bool skipClientToken;
        std::string clientToken;
        // The order of precedence is the session's token, then an access_token parameter, then app
        // id and client token joined by "|". With app id "123" and client token "ct" that gives
        // "123|ct". A skipped or empty client token sends no access_token at all.
        std::optional<std::string> sent;
    } cases[] = {
        {"session", std::string("tok-T"), std::string("P"), false, "ct", std::string("tok-T")},
        {"parameter", std::nullopt, std::string("P"), false, "ct", std::string("P")},
        {"client token", std::nullopt, std::nullopt, false, "ct", std::string("123|ct")},
        {"client token skipped", std::nullopt, std::nullopt, true, "ct", std::nullopt},
        {"no client token", std::nullopt, std::nullopt, false, "", std::nullopt},
    };
    // The fake keeps every request, so the expected count grows by one each case.
    size_t sentSoFar = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FBSettings::setClientToken(c.clientToken);
        auto request = FBRequest::initWithSession(sessions_->make(c.sessionToken), std::string("me"));
        if (c.parameter) request->parameters()->setObject(*c.parameter, "access_token");
        request->setSkipClientToken(c.skipClientToken);
        DeliveryLog log;
        send(request, log);
        const auto seen = graph_.requests();
        ASSERT_EQ(seen.size(), ++sentSoFar);
        const auto& query = seen.back().query;
        // An absent access_token key is compared as nullopt.
        EXPECT_EQ(query.count("access_token") ? std::optional<std::string>(query.at("access_token")) : std::nullopt, c.sent);
    }
}

TEST_F(GraphLoopbackTest, APhotoPostCarriesItsFieldsThenTheJPEGWithoutAClosingDelimiter) {
    graph_.script(GraphHost::Graph, json(R"({"id":"9","post_id":"9_1"})"));
    auto request = FBRequest::requestForUploadPhoto(vb::test::testImage(64, 48));
    request->setSession(sessions_->make(std::string("tok-T")));
    request->setGraphPath(std::string("555/photos"));
    DeliveryLog log;
    send(request, log);

    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v2.1/555/photos");
    EXPECT_EQ(seen[0].query, (std::map<std::string, std::string>{{"format", "json"}, {"sdk", "ios"}, {"access_token", "tok-T"}}));
    // A single request is separated with the fixed boundary from FBRequestBody.
    const std::string B = FBRequestBody::kBoundary;
    const std::string& body = seen[0].raw.body;
    const auto parts = FakeGraph::splitMultipart(body, B);
    // Three form fields come first, then the picture part.
    ASSERT_EQ(parts.size(), 4u);
    const std::pair<const char*, const char*> fields[] = {{"format", "json"}, {"sdk", "ios"}, {"access_token", "tok-T"}};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(parts[i], std::string("Content-Disposition: form-data; name=\"") + fields[i].first + "\"\r\n\r\n" + fields[i].second);
    const std::string head =
        "Content-Disposition: form-data; name=\"picture\"; filename=\"picture\"\r\nContent-Type: image/jpeg\r\n\r\n";
    ASSERT_EQ(parts[3].rfind(head, 0), 0u);
    // The image data starts with FF D8, the JPEG start-of-image marker, so the picture was encoded
    // as JPEG.
    EXPECT_EQ(parts[3].substr(head.size(), 2), "\xFF\xD8");
    // The body ends with CRLF, --, the boundary, and CRLF, which is B.size()+6 characters, with no
    // closing "--B--" form anywhere.
    EXPECT_EQ(body.substr(body.size() - B.size() - 6), "\r\n--" + B + "\r\n");
    EXPECT_EQ(body.find("--" + B + "--"), std::string::npos);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].result["post_id"], Value("9_1"));
}

TEST_F(GraphLoopbackTest, VideoUploadsGoToTheVideoHostAndRestCallsToTheApiHost) {
    // Every host has a default answer, so each case is answered wherever its request lands.
    for (GraphHost host : {GraphHost::Graph, GraphHost::GraphVideo, GraphHost::API}) graph_.setDefault(host, json("{}"));
    // In these cases, a POST to <id>/videos goes to the video host, whatever the case of the
    // method or of "videos". A GET, or a path with two segments before videos, stays on the Graph
    // host. A REST method goes to the API host under /method/.
    struct Case {
        const char* name;
        std::shared_ptr<FBRequest> request;
        GraphHost host;
        std::string path;
    } cases[] = {
        {"POST id/videos", FBRequest::requestWithGraphPath("123/videos", nullptr, std::string("POST")), GraphHost::GraphVideo,
         "/v2.1/123/videos"},
        {"POST a/b/videos", FBRequest::requestWithGraphPath("a/b/videos", nullptr, std::string("POST")), GraphHost::Graph,
         "/v2.1/a/b/videos"},
        {"GET id/videos", FBRequest::requestWithGraphPath("123/VIDEOS", nullptr, std::string("GET")), GraphHost::Graph,
         "/v2.1/123/VIDEOS"},
        {"post id/Videos", FBRequest::requestWithGraphPath("123/Videos", nullptr, std::string("post")), GraphHost::GraphVideo,
         "/v2.1/123/Videos"},
        {"REST", FBRequest::initWithSessionRestMethod(nullptr, "auth.expireSession", nullptr, std::nullopt), GraphHost::API,
         "/v2.1/method/auth.expireSession"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryLog log;
        send(c.request, log);
        // back() is the request this case just sent.
        const auto seen = graph_.requests().back();
        EXPECT_EQ(seen.host, c.host);
        EXPECT_EQ(seen.path, c.path);
        EXPECT_FALSE(log.calls.at(0).error);
    }
}

// A handler's error as the table below checks it.
struct ErrorSeen {
    // A code of -1 means the handler received a result, not an error.
    NSInteger code = -1;  // -1: a result
    NSInteger status = 0;
    NSInteger inner = 0;
};

// Reads the error code, the HTTP status stored in userInfo, and the inner error's code, with 0
// when there is no inner error.
ErrorSeen seen(const vb::test::Delivery& call) {
    if (!call.error) return {};
    const auto inner = (*call.error->userInfo())[FBErrorInnerErrorKey].objectAs<NSError>();
    return {call.error->code(), (*call.error->userInfo())[FBErrorHTTPStatusCodeKey].integerValue(), inner ? inner->code() : 0};
}

TEST_F(GraphLoopbackTest, FailuresOnTheWireBecomeTheClientsErrors) {
    // The reply promises 5000 bytes but sends 100 and then closes. The status is already 200, yet
    // the transfer breaks with a lost connection as the inner error.
    Reply cut = json(std::string(100, ' '));
    cut.declaredLength = 5000;
    cut.closeAfterBody = true;
    // An image reply produces its own code with no HTTP status, unlike the HTTP-error cases.
    Reply image = Reply::text("\x89PNG\r\n", 200, "image/png");
    struct Case {
        const char* name;
        Reply reply;
        ErrorSeen expected;
    } cases[] = {
        {"400 with a Graph error", json(R"({"error":{"code":100,"message":"bad"}})", 400), {5, 400, 0}},
        {"500", Reply::text("down", 500, "text/html"), {5, 500, 0}},
        {"image", image, {6, 0, 0}},
        {"cut mid-way", cut, {5, 200, NSURLErrorNetworkConnectionLost}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        graph_.script(GraphHost::Graph, c.reply);
        DeliveryLog log;
        send(FBRequest::requestForGraphPath("me"), log);
        ASSERT_EQ(log.calls.size(), 1u);
        const ErrorSeen got = seen(log.calls[0]);
        EXPECT_EQ(got.code, c.expected.code);
        EXPECT_EQ(got.status, c.expected.status);
        EXPECT_EQ(got.inner, c.expected.inner);
        // In every failure case the result handed to the handler is empty.
        EXPECT_FALSE(log.calls[0].result);
    }

    // A Graph error keeps the whole item as the parsed answer.
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":100}})", 400));
    DeliveryLog log;
    send(FBRequest::requestForGraphPath("me"), log);
    // The parsed response is the whole answer item, holding both its code and its body.
    const Value parsed = (*log.calls.at(0).error->userInfo())[FBErrorParsedJSONResponseKey];
    EXPECT_EQ(parsed["code"], Value(400));
    EXPECT_EQ(parsed["body"]["error"]["code"], Value(100));

    // Text that is not JSON is a result.
    graph_.script(GraphHost::Graph, Reply::text("hello", 200, "text/plain"));
    DeliveryLog text;
    send(FBRequest::requestForGraphPath("me"), text);
    // Text that is not JSON comes back wrapped under FBNonJSONResponseProperty.
    EXPECT_EQ(text.calls.at(0).result[FBNonJSONResponseProperty], Value("hello"));
}

TEST_F(GraphLoopbackTest, AnExpiredTokenIsAReconnectErrorWithADeveloperHint) {
    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":463,"type":"OAuthException"}})", 400));
    auto session = sessions_->make(std::string("tok-T"));
    DeliveryLog log;
    send(FBRequest::initWithSession(session, std::string("me/albums")), log);
    ASSERT_TRUE(log.calls.at(0).error);
    EXPECT_EQ(log.calls[0].error->code(), FBErrorHTTPError);
    EXPECT_EQ(FBErrorUtility::errorCategoryForError(log.calls[0].error), FBErrorCategoryReconnect);
    // The error carries the session the request used.
    EXPECT_EQ((*log.calls[0].error->userInfo())[FBErrorSessionKey].object(), session);
    EXPECT_NE(logText().find("Error for request to endpoint 'me/albums': The access token associated with the active "
                             "session has expired."),
              std::string::npos);
    // Even with no error behaviour set, the rejected token closes and clears the session once.
    EXPECT_EQ((*sessions_)[session].closedAndCleared, 1);
}

TEST_F(GraphLoopbackTest, ABatchAnswerThatDoesNotFitGivesEveryRequestAProtocolError) {
    const std::pair<const char*, std::string> cases[] = {
        {"three items for two", R"([{"code":200,"body":"{}"},{"code":200,"body":"{}"},{"code":200,"body":"{}"}])"},
        {"not an array", R"({"id":"1"})"},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        // The log is cleared so that the count-mismatch message is searched for in this case's log
        // alone.
        capture_.clear();
        graph_.script(GraphHost::Graph, json(answer));
        auto connection = FBRequestConnection::init();
        DeliveryLog log;
        connection->addRequest(FBRequest::requestForGraphPath("me"), log.handler());
        connection->addRequest(FBRequest::requestForGraphPath("me/albums"), log.handler());
        connection->start();
        ASSERT_TRUE(runUntil([&] { return log.calls.size() == 2; }));
        for (const auto& call : log.calls) EXPECT_EQ(seen(call).code, FBErrorProtocolMismatch);
        // Two requests went as a batch to the bare versioned path.
        EXPECT_EQ(graph_.requests().back().path, "/v2.1");
        if (std::string(name) == "three items for two") {
            EXPECT_NE(logText().find("Expected 2 results, got 3"), std::string::npos);
        }
    }
}

TEST_F(GraphLoopbackTest, NetworkFailuresKeepTheirCauseAsTheInnerError) {
    // Nothing listens.
    FBServiceConfiguration closed = FBUtility::serviceConfiguration();
    // The port is chosen so that nothing listens there, so the connection is refused.
    closed.serviceDomain = "localhost:" + std::to_string(vb::test::closedLoopbackPort());
    FBUtility::setServiceConfiguration(closed);
    DeliveryLog refused;
    send(FBRequest::requestForGraphPath("me"), refused);
    EXPECT_EQ(seen(refused.calls.at(0)).code, FBErrorHTTPError);
    EXPECT_EQ(seen(refused.calls[0]).inner, NSURLErrorCannotConnectToHost);
    EXPECT_TRUE(FBErrorUtility::errorIsNetworkError(refused.calls[0].error));

    // A server that never answers, past the connection's time-out.
    vb::test::FakeGraph silent;
    closed.serviceDomain = silent.domain();
    FBUtility::setServiceConfiguration(closed);
    Reply hang = json("{}");
    // The gate holds the reply back until it is released, so the server never answers before the
    // time-out.
    hang.gate = std::make_shared<Gate>();
    silent.script(GraphHost::Graph, hang);
    // A half-second time-out, so the wait ends long before the gate opens.
    auto connection = FBRequestConnection::initWithTimeout(0.5);
    DeliveryLog late;
    connection->addRequest(FBRequest::requestForGraphPath("me"), late.handler());
    connection->start();
    ASSERT_TRUE(runUntil([&] { return !late.calls.empty(); }));
    EXPECT_EQ(seen(late.calls[0]).inner, NSURLErrorTimedOut);
    // Releasing the gate lets the fake server's pending reply finish.
    hang.gate->release();
}

TEST_F(GraphLoopbackTest, CancelGivesEveryHandlerTheCancelledErrorAndTellsTheDelegate) {
    Reply hang = json("[]");
    hang.gate = std::make_shared<Gate>();
    graph_.script(GraphHost::Graph, hang);
    auto delegate = std::make_shared<RecordingConnectionDelegate>();
    auto connection = FBRequestConnection::init();
    connection->setDelegate(delegate);
    DeliveryLog log;
    connection->addRequest(FBRequest::requestForGraphPath("me"), log.handler());
    connection->addRequest(FBRequest::requestForGraphPath("me/albums"), log.handler());
    connection->start();
    // Cancelling only after the server has seen the request makes the cancel land while the
    // request is in flight.
    ASSERT_TRUE(runUntil([&] { return !graph_.requests().empty(); }));
    connection->cancel();
    ASSERT_TRUE(runUntil([&] { return log.calls.size() == 2 && !delegate->failures.empty(); }));
    for (const auto& call : log.calls) {
        ASSERT_TRUE(call.error);
        EXPECT_EQ(call.error->domain(), FacebookSDKDomain);
        EXPECT_EQ(call.error->code(), FBErrorOperationCancelled);
        // When the handlers run, the connection already reports that it was cancelled.
        EXPECT_EQ(call.stateThen, FBRequestConnectionStateCancelled);
    }
    EXPECT_EQ(connection->state(), FBRequestConnectionStateCancelled);
    EXPECT_EQ(delegate->failures.size(), 1u);
    EXPECT_EQ(delegate->failures[0]->code(), FBErrorOperationCancelled);
    // A cancelled connection reports a failure to its delegate, never a finish.
    EXPECT_TRUE(delegate->didFinish.empty());
    hang.gate->release();
    runUntilIdle();
    // Releasing the held reply afterwards delivers nothing more to the handlers.
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(GraphLoopbackTest, TheAnswerCacheServesAKeptAnswerWithoutTheNetworkAndKeepsNoToken) {
    const std::string token = "SECRET-TOKEN-77";
    auto session = sessions_->make(token);
    graph_.script(GraphHost::Graph, json(R"({"data":[{"id":"a1"}]})"));
    // Runs the same request with cache identity "id" and returns the connection, so the caller can
    // ask whether the answer came from the cache.
    auto run = [&](std::shared_ptr<RecordingConnectionDelegate> delegate) {
        auto connection = FBRequestConnection::init();
        connection->setDelegate(delegate);
        DeliveryLog log;
        connection->addRequest(FBRequest::initWithSession(session, std::string("me/albums")), log.handler());
        connection->startWithCacheIdentity(std::string("id"), true);
        EXPECT_TRUE(runUntil([&] { return !log.calls.empty(); }));
        runUntilIdle();
        EXPECT_FALSE(log.calls.at(0).error);
        EXPECT_EQ(log.calls.at(0).result["data"][0]["id"], Value("a1"));
        return connection;
    };
    auto first = std::make_shared<RecordingConnectionDelegate>();
    EXPECT_FALSE(run(first)->isResultFromCache());
    // Waiting lets the first answer reach the disk before the second run looks for it.
    FBDataDiskCache::sharedCache()->waitForPendingWork();
    auto second = std::make_shared<RecordingConnectionDelegate>();
    EXPECT_TRUE(run(second)->isResultFromCache());
    // The second run was served without touching the network.
    EXPECT_EQ(graph_.requests().size(), 1u);
    EXPECT_EQ(second->willBegin, std::vector<bool>{true});
    EXPECT_EQ(second->didFinish, std::vector<bool>{true});

    FBDataDiskCache::sharedCache()->waitForPendingWork();
    const auto keys = vb::test::CacheDatabase(cacheFolder() + "/cache.db").rows("SELECT key FROM cache_index");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0][0].rfind("FBRequestCache://id/http://graph." + graph_.domain() + "/v2.1/me/albums?", 0), 0u);
    // In the cache key, the token's place is taken by cacheKeyTokenText(token).
    EXPECT_NE(keys[0][0].find("access_token=" + FBDataDiskCache::cacheKeyTokenText(token)), std::string::npos);
    // No file in the cache folder may contain the raw token.
    for (const auto& name : NSFileManager::defaultManager()->contentsOfDirectoryAtPath(cacheFolder(), nullptr)) {
        const auto bytes = NSData::dataWithContentsOfFile(cacheFolder() + "/" + name);
        if (bytes) {
            EXPECT_EQ(bytes->stringValue().find(token), std::string::npos) << name;
        }
    }

    // Closing the session's cache finds its entries by the same digest.
    FBDataDiskCache::sharedCache()->removeDataForSession(token);
    FBDataDiskCache::sharedCache()->waitForPendingWork();
    EXPECT_TRUE(vb::test::CacheDatabase(cacheFolder() + "/cache.db").rows("SELECT key FROM cache_index").empty());
}

// A connection that carried no upkeep of its own extends a due token after delivering, on a connection
// of its own, and the answer refreshes the session.
TEST_F(GraphLoopbackTest, AConnectionWithoutUpkeepExtendsADueTokenAfterDelivery) {
    struct Case {
        const char* name;
        std::string sessionAppID;
        bool rest;
        bool cacheIdentity;
    } cases[] = {
        {"cache identity", "123", false, true},
        {"REST call", "123", true, false},
        {"no app id", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FBSettings::setDefaultAppID(c.sessionAppID);
        auto session = sessions_->make(std::string("tok-E"), c.sessionAppID);
        (*sessions_)[session].extend = true;
        const size_t before = graph_.requests().size();
        graph_.script(c.rest ? GraphHost::API : GraphHost::Graph, json(R"({"id":"1"})"));
        // The second answer is for the extension, which goes out on a connection of its own after
        // delivery.
        graph_.script(GraphHost::Graph, json(R"({"access_token":"tok-F","expires_at":1900000000})"));
        auto request = c.rest ? FBRequest::initWithSessionRestMethod(session, "auth.expireSession", nullptr, std::nullopt)
                              : FBRequest::initWithSession(session, std::string("me"));
        auto connection = FBRequestConnection::init();
        DeliveryLog log;
        connection->addRequest(request, log.handler());
        if (c.cacheIdentity)
            connection->startWithCacheIdentity(std::string("id"), false);
        else
            connection->start();
        // Waits for both the handler and the token refresh, with a longer limit because the
        // extension follows the delivery.
        ASSERT_TRUE(runUntil([&] { return !log.calls.empty() && (*sessions_)[session].refreshed == 1; }, 10));
        runUntilIdle();

        const auto seen = graph_.requests();
        ASSERT_EQ(seen.size(), before + 2);
        EXPECT_EQ(seen[before].path, c.rest ? "/v2.1/method/auth.expireSession" : "/v2.1/me");
        EXPECT_EQ(seen[before + 1].method, "GET");
        // The extension is sent under /v2.0, not the /v2.1 used by the caller's request.
        EXPECT_EQ(seen[before + 1].path, "/v2.0/oauth/access_token");
        EXPECT_EQ(seen[before + 1].query.at("grant_type"), "fb_extend_sso_token");
        // The extension authenticates with the token being extended.
        EXPECT_EQ(seen[before + 1].query.at("access_token"), "tok-E");
        EXPECT_FALSE(log.calls[0].error);
        EXPECT_EQ((*sessions_)[session].token, std::optional<std::string>("tok-F"));
        EXPECT_DOUBLE_EQ((*sessions_)[session].expirationDate->timeIntervalSince1970(), 1900000000.0);
    }
}

// The older request delegate is chosen on the caller's one request, before upkeep rides along with it.
TEST_F(GraphLoopbackTest, AnOlderDelegateStillHearsWhenUpkeepRidesAlong) {
    // Stores the result it is given, so the test can check what reached the older delegate.
    class Delegate : public FBRequestDelegate {
    public:
        bool request(FBRequest&, const Value& result) override {
            loaded = result;
            return true;
        }
        Value loaded;
    };
    auto session = sessions_->make(std::string("tok-L"));
    (*sessions_)[session].refreshPermissions = true;
    graph_.answerBatchesPerEntry(true);
    graph_.script(GraphHost::Graph, json(R"({"id":"42"})"));
    auto delegate = std::make_shared<Delegate>();
    auto request = FBRequest::initWithSession(session, std::string("me"));
    request->setDelegate(delegate);
    auto connection = FBRequestConnection::init();
    connection->addRequest(request, nullptr);
    connection->start();
    // With no handler, completion is seen only through the request's own state.
    ASSERT_TRUE(runUntil([&] { return request->state() == kFBRequestStateComplete; }, 10));
    // The caller's GET comes first and the permissions upkeep follows it in the same batch.
    EXPECT_EQ(FakeGraph::describe(graph_.requests().at(0)), "POST /v2.1 batch [GET me, GET me/permissions]");
    EXPECT_EQ(delegate->loaded["id"], Value("42"));
}

TEST_F(GraphLoopbackTest, OnlyA200AnswerIsKept) {
    // Every request is answered with a 500, so nothing is cached and both runs must go to the
    // network.
    graph_.setDefault(GraphHost::Graph, json(R"({"error":{"code":1}})", 500));
    for (int run = 0; run < 2; ++run) {
        auto connection = FBRequestConnection::init();
        DeliveryLog log;
        connection->addRequest(FBRequest::requestForGraphPath("me"), log.handler());
        connection->startWithCacheIdentity(std::string("id"), true);
        ASSERT_TRUE(runUntil([&] { return !log.calls.empty(); }));
        EXPECT_EQ(seen(log.calls[0]).code, FBErrorHTTPError);
        EXPECT_FALSE(connection->isResultFromCache());
    }
    // Both runs reached the network, and afterwards the cache index is empty.
    EXPECT_EQ(graph_.requests().size(), 2u);
    FBDataDiskCache::sharedCache()->waitForPendingWork();
    EXPECT_TRUE(vb::test::CacheDatabase(cacheFolder() + "/cache.db").rows("SELECT key FROM cache_index").empty());
}

}  // namespace

namespace {

// Without the double, requests ask the sessions themselves: the open active session's token is sent, and
// a rejected token closes that very session.
TEST_F(GraphLoopbackTest, ARealSessionGivesItsTokenAndIsClosedWhenTheServiceRejectsIt) {
    // Removing the double makes requests consult real sessions.
    FBRequestSessionAccess::setShared(nullptr);
    auto session = vb::test::openActiveSession("real-token-9");
    ASSERT_TRUE(session->isOpen());
    // A request made without a session picks up the open active session.
    ASSERT_EQ(FBRequest::requestForMe()->session(), session);

    // A session that has just opened reads its permissions along with its first request.
    graph_.answerBatchesPerEntry(true, R"({"data":[{"permission":"email","status":"granted"}]})");
    graph_.script(GraphHost::Graph, json(R"({"id":"1"})"));
    DeliveryLog first;
    send(FBRequest::requestForMe(), first);
    // The first request went as a batch, with the permissions read riding along.
    EXPECT_EQ(graph_.requests().back().path, "/v2.1");
    EXPECT_EQ(first.calls.at(0).result["id"], Value("1"));
    EXPECT_TRUE(session->hasGranted("email"));

    graph_.script(GraphHost::Graph, json(R"({"id":"1"})"));
    DeliveryLog ok;
    send(FBRequest::requestForMe(), ok);
    // The real session's token is what goes out in the query.
    EXPECT_EQ(graph_.requests().back().query.at("access_token"), "real-token-9");
    EXPECT_FALSE(ok.calls.at(0).error);

    graph_.script(GraphHost::Graph, json(R"({"error":{"code":190,"error_subcode":460}})", 400));
    DeliveryLog rejected;
    send(FBRequest::requestForMe(), rejected);
    EXPECT_EQ(seen(rejected.calls.at(0)).code, FBErrorHTTPError);
    // After the token is rejected, the session is closed and holds no token.
    EXPECT_FALSE(session->isOpen());
    EXPECT_FALSE(session->accessToken());
    // Clearing the active session keeps it from reaching later tests.
    FBSession::resetActiveSessionForTesting();
}

}  // namespace

namespace {

TEST_F(GraphLoopbackTest, TheClassStartersSendTheirRequestsAtOnce) {
    graph_.setDefault(GraphHost::Graph, json(R"({"id":"5"})"));
    auto object = FBGraphObject::graphObject();
    object->setObject("ns:dish", "type");
    // Each starter builds its request and returns a connection that has already started.
    const std::function<std::shared_ptr<FBRequestConnection>(FBRequestHandler)> starters[] = {
        [](FBRequestHandler h) { return FBRequestConnection::startForMeWithCompletionHandler(std::move(h)); },
        [](FBRequestHandler h) { return FBRequestConnection::startForMyFriendsWithCompletionHandler(std::move(h)); },
        [](FBRequestHandler h) { return FBRequestConnection::startForPostStatusUpdate("hi", std::move(h)); },
        [](FBRequestHandler h) { return FBRequestConnection::startWithGraphPath("me/albums", std::move(h)); },
        [](FBRequestHandler h) { return FBRequestConnection::startForDeleteObject(Value("77"), std::move(h)); },
        [&](FBRequestHandler h) { return FBRequestConnection::startForPostOpenGraphObject(object, std::move(h)); },
        [](FBRequestHandler h) {
            return FBRequestConnection::startForPlacesSearchAtCoordinate({1, 2}, 10, 3, "", std::move(h));
        },
    };
    // Matched by index with starters: the method and path each starter's request should use.
    const std::pair<const char*, const char*> expected[] = {
        {"GET", "/v2.1/me"},           {"GET", "/v2.1/me/friends"},       {"POST", "/v2.1/me/feed"},
        {"GET", "/v2.1/me/albums"},    {"DELETE", "/v2.1/77"},            {"POST", "/v2.1/me/objects/ns:dish"},
        {"GET", "/v2.1/search"},
    };
    for (size_t i = 0; i < std::size(starters); ++i) {
        SCOPED_TRACE(expected[i].second);
        DeliveryLog log;
        auto connection = starters[i](log.handler());
        ASSERT_TRUE(connection);
        // The connection comes back already started, before any answer has arrived.
        EXPECT_EQ(connection->state(), FBRequestConnectionStateStarted);
        ASSERT_TRUE(runUntil([&] { return !log.calls.empty(); }));
        const auto seen = graph_.requests().back();
        EXPECT_EQ(seen.method, expected[i].first);
        EXPECT_EQ(seen.path, expected[i].second);
    }
}

}  // namespace
