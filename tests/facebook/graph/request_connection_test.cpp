// The request connection without the network: the URL request it builds, its refusals, and what it
// makes of answers handed to it as (response, body, error).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBRequestBody.h"
#include "graph_fixture.h"

namespace {

using vb::test::DeliveryLog;
using vb::test::GraphTest;

// Builds requests and hands answers to connections directly. Only the tests that start a
// connection reach the fixture's fake graph.
class RequestConnectionTest : public GraphTest {
protected:
    // Parses the query string of the request's URL into a dictionary, so a test can read single
    // parameters.
    std::shared_ptr<NSDictionary> queryOf(const std::shared_ptr<NSURLRequest>& request) {
        return FBUtility::queryParamsDictionaryFromFBURL(request->URL());
    }
};

TEST_F(RequestConnectionTest, ASingleGetCarriesFormatSdkAndTokenInTheQueryAndTheMultipartType) {
    // The session carries access token tok-T, which must appear in the query.
    auto request = FBRequest::initWithSession(sessions_->make(std::string("tok-T")), std::string("me"));
    auto connection = FBRequestConnection::init();
    connection->addRequest(request, nullptr);
    const auto url = connection->urlRequest();
    // format, sdk and access_token are appended in that order after the graph path.
    EXPECT_EQ(url->URL()->absoluteString(),
              "http://graph." + graph_.domain() + "/v2.1/me?format=json&sdk=ios&access_token=tok-T");
    EXPECT_EQ(url->HTTPMethod(), "GET");
    // A GET has an empty body.
    EXPECT_EQ(url->HTTPBody()->length(), 0u);
    EXPECT_EQ(url->valueForHTTPHeaderField("User-Agent"), std::string("FBiOSSDK.3.19"));
    // The multipart content type is set even though a GET sends no body.
    EXPECT_EQ(url->valueForHTTPHeaderField("Content-Type"), FBRequestBody::mimeContentType());
    EXPECT_EQ(url->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
    EXPECT_EQ(url->timeoutInterval(), 180.0);
    // What was added for sending went to a copy: the caller's request is as it was made.
    EXPECT_EQ(request->parameters()->count(), 0u);
}

TEST_F(RequestConnectionTest, RestrictedTreatmentIsSentOnlyWhileSet) {
    for (auto treatment : {FBRestrictedTreatmentNO, FBRestrictedTreatmentYES}) {
        FBSettings::setRestrictedTreatment(treatment);
        auto connection = FBRequestConnection::init();
        connection->addRequest(FBRequest::requestForGraphPath("me"), nullptr);
        const Value sent = (*queryOf(connection->urlRequest()))["restricted_treatment"];
        // NO leaves the parameter out, which reads as an empty Value; YES sends "1".
        EXPECT_EQ(sent, treatment == FBRestrictedTreatmentYES ? Value("1") : Value());
    }
}

TEST_F(RequestConnectionTest, APostCarriesItsStringsInTheQueryAndTheBodyAndItsNumbersInTheQueryOnly) {
    // "post" in lower case still yields the POST method checked below.
    auto request = FBRequest::requestWithGraphPath("me/feed", NSDictionary::with({{"message", "hi"}, {"count", 3}}),
                                                   std::string("post"));
    auto connection = FBRequestConnection::init();
    connection->addRequest(request, nullptr);
    const auto url = connection->urlRequest();
    EXPECT_EQ(url->HTTPMethod(), "POST");
    const auto query = queryOf(url);
    EXPECT_EQ((*query)["message"], Value("hi"));
    // The number 3 arrives in the query as the string "3".
    EXPECT_EQ((*query)["count"], Value("3"));
    const auto parts = vb::test::FakeGraph::splitMultipart(url->HTTPBody()->stringValue(), FBRequestBody::kBoundary);
    std::vector<std::string> names;
    for (const auto& part : parts) names.push_back(part.substr(0, part.find("\r\n")));
    // The body names only message and the three added parameters; count is absent, so numbers go
    // to the query only.
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Disposition: form-data; name=\"message\"",
                                               "Content-Disposition: form-data; name=\"format\"",
                                               "Content-Disposition: form-data; name=\"sdk\"",
                                               "Content-Disposition: form-data; name=\"access_token\""}));
}

TEST_F(RequestConnectionTest, AGraphObjectBecomesFormFields) {
    auto object = FBGraphObject::graphObject();
    object->setObject("Dinner", "title");
    object->setObject(NSArray::with({"a", "b"}), "tags");
    auto place = FBGraphObject::graphObject();
    place->setObject(12, "id");
    // place is a nested graph object, which the body writes as its id, 12.
    object->setObject(Value(std::static_pointer_cast<NSDictionary>(place)), "place");
    auto connection = FBRequestConnection::init();
    connection->addRequest(FBRequest::requestForPostWithGraphPath("me/feed", object), nullptr);
    const std::string body = connection->urlRequest()->HTTPBody()->stringValue();
    // An array becomes one field per element with its index in brackets: tags[0] and tags[1].
    for (const char* field : {"name=\"title\"\r\n\r\nDinner", "name=\"tags[0]\"\r\n\r\na", "name=\"tags[1]\"\r\n\r\nb",
                              "name=\"place\"\r\n\r\n12"})
        EXPECT_NE(body.find(field), std::string::npos) << field;
}

TEST_F(RequestConnectionTest, StartingTwiceOrWithNothingQueuedRaises) {
    auto empty = FBRequestConnection::init();
    try {
        // No request is queued, so start raises before anything happens.
        empty->start();
        FAIL() << "an empty connection started";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), FBInvalidOperationException);
        EXPECT_EQ(e.reason(), "FBRequestConnection: Must have at least one request or urlRequest not specified.");
    }

    graph_.setDefault(vb::test::GraphHost::Graph, vb::test::Reply::text("{}", 200, "text/javascript"));
    DeliveryLog log;
    // send starts the connection, so the start below is its second.
    auto connection = send(FBRequest::requestForGraphPath("me"), log);
    try {
        connection->start();
        FAIL() << "a connection started twice";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), FBInvalidOperationException);
    }
    runUntilIdle();
    // The refused second start did not disturb the first: one delivery, and one request reached
    // the fake graph.
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(graph_.requests().size(), 1u);
}

TEST_F(RequestConnectionTest, AFieldThatWouldForgePartsIsRefusedBeforeAnythingIsSent) {
    const std::string forged = std::string("x\r\n--") + FBRequestBody::kBoundary + "\r\nContent-Disposition: form-data; "
                               "name=\"access_token\"\r\n\r\nstolen";
    auto request = FBRequest::requestWithGraphPath("me/feed", NSDictionary::with({{"message", forged}}), std::string("POST"));
    DeliveryLog log;
    // The connection fails while building its body, and the handler receives the error.
    send(request, log);
    ASSERT_EQ(log.calls.size(), 1u);
    ASSERT_TRUE(log.calls[0].error);
    EXPECT_EQ(log.calls[0].error->domain(), FacebookSDKDomain);
    // The error description names the refused key in quotes.
    EXPECT_NE(log.calls[0].error->localizedDescription().find("\"message\""), std::string::npos);
    // Nothing was sent.
    EXPECT_TRUE(graph_.requests().empty());
}

TEST_F(RequestConnectionTest, CreationDefaults) {
    // init and initWithMetadata both default to a 180-second timeout; initWithTimeout sets its
    // own.
    EXPECT_EQ(FBRequestConnection::init()->timeout(), 180.0);
    EXPECT_EQ(FBRequestConnection::initWithMetadata({})->timeout(), 180.0);
    EXPECT_EQ(FBRequestConnection::initWithTimeout(0.5)->timeout(), 0.5);
    auto connection = FBRequestConnection::init();
    // Set before the request is added, so that request takes behavior 6.
    connection->setErrorBehavior(6);
    EXPECT_EQ(connection->errorBehavior(), 6u);
    connection->addRequest(FBRequest::requestForMe(), nullptr, std::optional<std::string>("first"));
    // The optional name passed to addRequest becomes the batch parameter "name".
    EXPECT_EQ((*connection->requests()[0]->batchParameters())["name"], Value("first"));
    EXPECT_EQ(connection->requests()[0]->behavior(), 6u);
    EXPECT_EQ(connection->getRequestMetadata(connection->requests()[0]->request()), connection->requests()[0]);
    // A request that was never added to this connection has no metadata.
    EXPECT_FALSE(connection->getRequestMetadata(FBRequest::requestForMe()));
    EXPECT_EQ(connection->state(), FBRequestConnectionStateCreated);
    EXPECT_EQ(connection->description().rfind("<FBRequestConnection: 0x", 0), 0u);
}

// ---- Answers handed to the connection

struct Answer {
    const char* name;
    // How many requests are queued on the connection; they all share one handler.
    size_t requests;
    int status;  // 0: no response (the answer cache)
    std::string contentType;
    // An empty body is passed as no data.
    std::string body;
    NSInteger networkError;  // 0: none
};

// What the deliveries must show, checked in the order the requests were added.
struct Expected {
    std::vector<NSInteger> codes;  // per request: -1 a result, else the error code
    NSInteger statusEntry;         // of the first error
    NSInteger innerCode;           // 0: no inner error
};

TEST_F(RequestConnectionTest, AnswersBecomeOneResultOrErrorPerRequest) {
    const std::string graphError = R"({"error":{"message":"x","type":"OAuthException","code":190,"error_subcode":463}})";
    // A batch reply with more items than requests ("three for two"), or one that is not an array,
    // fails every request with code 4 and status 200. A null item gives code 4 and an item with a
    // top-level error gives code 3, each only for its own request. Status 0 with a body passes no
    // response, as the answer cache does, and still yields a result.
    const std::pair<Answer, Expected> table[] = {
        {{"200 single", 1, 200, "text/javascript", R"({"id":"42"})", 0}, {{-1}, 0, 0}},
        {{"400 single", 1, 400, "text/javascript", graphError, 0}, {{5}, 400, 0}},
        {{"500 single", 1, 500, "text/html", "oops", 0}, {{5}, 500, 0}},
        {{"image", 1, 200, "image/png", "\x89PNG", 0}, {{6}, 0, 0}},
        {{"not JSON", 1, 200, "text/plain", "hello", 0}, {{-1}, 0, 0}},
        {{"cut off", 1, 0, "", "", NSURLErrorNetworkConnectionLost}, {{5}, 200, NSURLErrorNetworkConnectionLost}},
        {{"three for two", 2, 200, "text/javascript", R"([{"code":200,"body":"{}"},{"code":200,"body":"{}"},{"code":200,"body":"{}"}])", 0},
         {{4, 4}, 200, 0}},
        {{"batch not an array", 2, 200, "text/javascript", R"({"a":1})", 0}, {{4, 4}, 200, 0}},
        {{"mixed batch", 2, 200, "text/javascript", R"([{"code":200,"body":"{\"id\":\"1\"}"},{"code":400,"body":"{\"error\":{\"code\":190,\"error_subcode\":463}}"}])", 0},
         {{-1, 5}, 400, 0}},
        {{"null item", 2, 200, "text/javascript", R"([{"code":200,"body":"{}"},null])", 0}, {{-1, 4}, 200, 0}},
        {{"item error at top level", 2, 200, "text/javascript", R"([{"code":200,"body":"{}"},{"error":"bad"}])", 0},
         {{-1, 3}, 200, 0}},
        {{"from the answer cache", 1, 0, "", R"({"id":"7"})", 0}, {{-1}, 0, 0}},
    };
    for (const auto& [answer, expected] : table) {
        SCOPED_TRACE(answer.name);
        auto connection = FBRequestConnection::init();
        DeliveryLog log;
        // Every request uses log.handler(), so log.calls lists the deliveries indexed per request
        // below.
        for (size_t i = 0; i < answer.requests; ++i) connection->addRequest(FBRequest::requestForGraphPath("me"), log.handler());
        std::shared_ptr<NSURLResponse> response;
        // Status 0 leaves response null.
        if (answer.status)
            response = NSHTTPURLResponse::initWithURL(NSURL::URLWithString("http://graph.localhost/v2.1/me"), answer.status,
                                                      "HTTP/1.1", {{"Content-Type", answer.contentType}});
        // An error is made only when networkError is non-zero, e.g. connection lost for "cut off".
        auto error = answer.networkError ? NSError::errorWithDomain(NSURLErrorDomain, answer.networkError) : nullptr;
        // An empty body is passed as no data at all, as in "cut off".
        connection->completeWithResponse(response, answer.body.empty() ? nullptr : NSData::dataWithString(answer.body), error);
        runUntilIdle();
        ASSERT_EQ(log.calls.size(), expected.codes.size());
        bool firstError = true;
        for (size_t i = 0; i < expected.codes.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& call = log.calls[i];
            // Every handler must run on the main thread.
            EXPECT_TRUE(call.onMainThread);
            if (expected.codes[i] < 0) {
                EXPECT_FALSE(call.error);
                EXPECT_TRUE(call.result.dictionary());
                continue;
            }
            ASSERT_TRUE(call.error);
            EXPECT_FALSE(call.result);
            EXPECT_EQ(call.error->domain(), FacebookSDKDomain);
            EXPECT_EQ(call.error->code(), expected.codes[i]);
            // Only the first error's status entry and inner error are checked; later errors are
            // checked for domain and code only.
            if (!firstError) continue;
            firstError = false;
            // The status entry holds the HTTP status, e.g. 400 for "mixed batch" and 200 for "cut
            // off".
            EXPECT_EQ((*call.error->userInfo())[FBErrorHTTPStatusCodeKey], Value(expected.statusEntry));
            const auto inner = (*call.error->userInfo())[FBErrorInnerErrorKey].objectAs<NSError>();
            // A missing inner error counts as code 0.
            EXPECT_EQ(inner ? inner->code() : 0, expected.innerCode);
        }
    }
}

TEST_F(RequestConnectionTest, AnswerTextIsKeptWhenItIsNotJSONEvenWhenItIsNotUTF8) {
    // Each case pairs a body with the text the result must hold. Every byte that is not valid
    // UTF-8 becomes the same three-byte sequence, so two bad bytes give two sequences.
    const std::pair<std::string, std::string> cases[] = {
        {"hello", "hello"},
        {"true", "true"},  // a bare scalar is not taken for a document
        {"", ""},
        {std::string("ok \xff\xfe!", 6), "ok \xEF\xBF\xBD\xEF\xBF\xBD!"},
        {std::string("\xC0\xAF", 2), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong "/" is not text
    };
    for (const auto& [body, text] : cases) {
        SCOPED_TRACE(body);
        auto connection = FBRequestConnection::init();
        DeliveryLog log;
        connection->addRequest(FBRequest::requestForGraphPath("me"), log.handler());
        connection->completeWithResponse(
            NSHTTPURLResponse::initWithURL(NSURL::URLWithString("http://graph.localhost/"), 200, "HTTP/1.1",
                                           {{"Content-Type", "application/octet-stream"}}),
            NSData::dataWithString(body), nullptr);
        runUntilIdle();
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_FALSE(log.calls[0].error);
        // Text that is not JSON, the empty body included, is handed over under
        // FBNonJSONResponseProperty, and no error is reported.
        EXPECT_EQ(log.calls[0].result[FBNonJSONResponseProperty], Value(text));
    }
}

TEST_F(RequestConnectionTest, TheResponseLogCountsWholeKilobytesAndHidesTokensFoundInTheAnswer) {
    auto connection = FBRequestConnection::init();
    DeliveryLog log;
    connection->addRequest(FBRequest::requestForGraphPath("oauth/access_token"), log.handler());
    // The fixed text around the padding is 39 + 2 = 41 characters, so 2006 x's make the body 2047
    // bytes.
    std::string body = R"({"access_token":"FRESH-TOKEN-1","pad":")" + std::string(2047 - 41, 'x') + "\"}";
    ASSERT_EQ(body.size(), 2047u);
    connection->completeWithResponse(NSHTTPURLResponse::initWithURL(NSURL::URLWithString("http://graph.localhost/"), 200,
                                                                    "HTTP/1.1", {{"Content-Type", "text/javascript"}}),
                                     NSData::dataWithString(body), nullptr);
    runUntilIdle();
    const std::string text = logText();
    // 2047 bytes is just under 2 kB, and the log rounds down to whole kilobytes: 1 kB.
    EXPECT_NE(text.find("Size: 1 kB"), std::string::npos);
    // The token from the answer is hidden in the log, while the result still keeps it.
    EXPECT_EQ(text.find("FRESH-TOKEN-1"), std::string::npos);
    EXPECT_NE(text.find("ACCESS_TOKEN_REMOVED"), std::string::npos);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].result["access_token"], Value("FRESH-TOKEN-1"));  // the handler still gets it
}

TEST_F(RequestConnectionTest, DeveloperHintsNameTheEndpoint) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"error":{"code":104}})", "An open FBSession must be specified for calls to this endpoint."},
        {R"({"error":{"code":2500}})", "An open FBSession must be specified for calls to this endpoint."},
        {R"({"error":{"code":190,"error_subcode":463}})", "The access token associated with the active session has expired."},
        {R"({"error":{"code":190,"error_subcode":466}})",
         "The access token associated with the active session has been invalidated."},
        {R"({"error":{"code":190,"error_subcode":460}})", ""},
    };
    for (const auto& [body, hint] : cases) {
        SCOPED_TRACE(body);
        // The capture is cleared per case, so logText shows only this case's lines.
        capture_.clear();
        auto connection = FBRequestConnection::init();
        DeliveryLog log;
        connection->addRequest(FBRequest::requestForGraphPath("me/albums"), log.handler());
        connection->completeWithResponse(NSHTTPURLResponse::initWithURL(NSURL::URLWithString("http://graph.localhost/"), 400,
                                                                        "HTTP/1.1", {{"Content-Type", "text/javascript"}}),
                                         NSData::dataWithString(body), nullptr);
        runUntilIdle();
        const std::string line = "Error for request to endpoint 'me/albums': " + hint;
        // Codes 104 and 2500, and 190 with subcode 463 or 466, give a hint naming the endpoint.
        // Subcode 460 gives no hint, so that line must be absent.
        EXPECT_EQ(logText().find(line) != std::string::npos, !hint.empty());
    }
}

TEST_F(RequestConnectionTest, AnExpiredTokenIsAReconnectErrorAndClosesTheSessionBeforeTheHandler) {
    auto session = sessions_->make(std::string("tok-T"));
    auto connection = FBRequestConnection::init();
    std::vector<int> closedWhenCalled;
    // This request may close the session on error; its handler records the session's
    // closedAndCleared value at the moment it runs.
    connection->addRequest(FBRequest::initWithSession(session, std::string("me")),
                           [&](auto, const Value&, const std::shared_ptr<NSError>& error) {
                               closedWhenCalled.push_back((*sessions_)[session].closedAndCleared);
                               EXPECT_EQ(FBErrorUtility::errorCategoryForError(error), FBErrorCategoryReconnect);
                               EXPECT_EQ(error->code(), FBErrorHTTPError);
                           });
    auto keeper = FBRequest::initWithSession(session, std::string("me"));
    // keeper may not close the session itself, yet its handler still sees the value set by the
    // first request.
    keeper->setCanCloseSessionOnError(false);
    connection->addRequest(keeper, [&](auto, const Value&, auto) { closedWhenCalled.push_back((*sessions_)[session].closedAndCleared); });
    const std::string items =
        R"([{"code":400,"body":"{\"error\":{\"code\":190,\"error_subcode\":463}}"},{"code":400,"body":"{\"error\":{\"code\":190,\"error_subcode\":463}}"}])";
    connection->completeWithResponse(NSHTTPURLResponse::initWithURL(NSURL::URLWithString("http://graph.localhost/"), 200,
                                                                    "HTTP/1.1", {{"Content-Type", "text/javascript"}}),
                                     NSData::dataWithString(items), nullptr);
    runUntilIdle();
    EXPECT_EQ(closedWhenCalled, (std::vector<int>{1, 1}));  // the second request may not close it again
    // After both deliveries the value is still 1, the same as when each handler ran.
    EXPECT_EQ((*sessions_)[session].closedAndCleared, 1);
}

}  // namespace

namespace {

TEST_F(RequestConnectionTest, ABatchWhoseEntriesJSONCannotHoldIsRefusedNotSentEmpty) {
    auto connection = FBRequestConnection::init();
    DeliveryLog log;
    // The NSDate in this request's batch parameters cannot be written as JSON.
    connection->addRequest(FBRequest::requestForGraphPath("me"), log.handler(),
                           NSDictionary::with({{"name", Value(NSDate::distantFuture())}}));
    connection->addRequest(FBRequest::requestForGraphPath("me/albums"), log.handler());
    connection->start();
    // Waits until both handlers have run.
    ASSERT_TRUE(runUntil([&] { return log.calls.size() == 2; }));
    // Both requests fail, not only the one holding the date: the batch is refused as a whole.
    for (const auto& call : log.calls) {
        ASSERT_TRUE(call.error);
        EXPECT_NE(call.error->localizedDescription().find("cannot be written as JSON"), std::string::npos);
    }
    // Nothing reached the fake graph.
    EXPECT_TRUE(graph_.requests().empty());
}

}  // namespace
