/*
 * Checks FBRequest's factory functions, URL serialization and description text against tables of
 * expected values, each case run under a SCOPED_TRACE naming it. The constructor table pairs each
 * factory with the graph path, the parameter keys in insertion order and the HTTP method it must
 * produce, and each case also checks the defaults every request shares. Separate tests cover
 * taking the active session, the switch to POST when a graph object is set, and Open Graph
 * objects. The serialization table also counts warning lines in the fixture's captured log, so
 * capture_ is cleared before each case.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facebook/FBGraphObject.h"
#include "graph_fixture.h"

namespace {

using vb::test::GraphTest;

class RequestTest : public GraphTest {};

// Returns the parameter keys in the order allKeys yields them; the tables compare these as ordered
// vectors, so a factory that adds the right keys in another order still fails.
std::vector<std::string> keys(const FBRequest& request) { return request.parameters()->allKeys(); }

TEST_F(RequestTest, ConstructorsGivePathParametersInOrderAndMethod) {
    auto image = vb::test::testImage(2, 2);
    auto place = FBGraphObject::graphObject();
    // The delete request takes its path from this object's id, which is why the delete case
    // expects the path "777".
    place->setObject("777", "id");
    struct Case {
        const char* name;
        std::shared_ptr<FBRequest> request;
        // nullopt, used for init, means no graph path at all, which the comparison keeps distinct
        // from an empty string.
        std::optional<std::string> path;
        std::vector<std::string> keys;
        std::string method;
    } cases[] = {
        {"init", FBRequest::init(), std::nullopt, {}, "GET"},
        {"me", FBRequest::requestForMe(), "me", {}, "GET"},
        {"friends", FBRequest::requestForMyFriends(), "me/friends", {"fields"}, "GET"},
        {"photo", FBRequest::requestForUploadPhoto(image), "me/photos", {"picture"}, "POST"},
        {"delete", FBRequest::requestForDeleteObject(Value(std::static_pointer_cast<NSDictionary>(place))), "777", {}, "DELETE"},
        {"status", FBRequest::requestForPostStatusUpdate("hi"), "me/feed", {"message"}, "POST"},
        {"status, place and tags", FBRequest::requestForPostStatusUpdate("hi", Value("9"), {Value("1"), Value("2")}),
         "me/feed", {"message", "place", "tags"}, "POST"},
        {"status, empty tags", FBRequest::requestForPostStatusUpdate("hi", Value(), {}), "me/feed", {"message"}, "POST"},
        {"places", FBRequest::requestForPlacesSearchAtCoordinate({1.5, -2.25}, 100, 5, "pizza"), "search",
         {"type", "limit", "center", "distance", "q"}, "GET"},
        {"places, no text", FBRequest::requestForPlacesSearchAtCoordinate({1.5, -2.25}, 100, 5, ""), "search",
         {"type", "limit", "center", "distance"}, "GET"},
        {"graph path, no method", FBRequest::requestWithGraphPath("a/b", NSDictionary::with({{"x", 1}}), std::nullopt),
         "a/b", {"x"}, "GET"},
        {"staging", FBRequest::requestForUploadStagingResourceWithImage(image), "me/staging_resources", {"file"}, "POST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.request);
        EXPECT_EQ(c.request->graphPath(), c.path);
        EXPECT_EQ(keys(*c.request), c.keys);
        EXPECT_EQ(c.request->HTTPMethod(), c.method);
        EXPECT_TRUE(c.request->canCloseSessionOnError());
        EXPECT_FALSE(c.request->skipClientToken());
        EXPECT_FALSE(c.request->session());  // no active session is open
    }
    // Values are checked apart from the key table: each coordinate is formatted with six decimals
    // and the two are joined by a comma, so 1.5 and -2.25 give "1.500000,-2.250000", and the limit
    // 5 is sent as the string "5".
    auto places = FBRequest::requestForPlacesSearchAtCoordinate({1.5, -2.25}, 100, 5, "pizza");
    EXPECT_EQ((*places->parameters())["center"], Value("1.500000,-2.250000"));
    EXPECT_EQ((*places->parameters())["limit"], Value("5"));
    auto tagged = FBRequest::requestForPostStatusUpdate("hi", Value("9"), {Value("1"), Value("2")});
    // Tag values are joined with commas, so "1" and "2" give "1,2".
    EXPECT_EQ((*tagged->parameters())["tags"], Value("1,2"));
}

// A request takes the active session when it is built, so each check builds a new request after
// changing the active session.
TEST_F(RequestTest, ConstructorsTakeTheActiveSessionOnlyWhileItIsOpen) {
    auto session = sessions_->make(std::string("T"));
    sessions_->active = session;
    EXPECT_EQ(FBRequest::requestForMe()->session(), session);
    sessions_->active = nullptr;
    EXPECT_FALSE(FBRequest::requestForMe()->session());
}

TEST_F(RequestTest, SettingAGraphObjectMakesAPostEvenWhenNull) {
    auto request = FBRequest::requestForGraphPath("me");
    // Setting a graph object, even a null one, switches the method from GET to POST.
    request->setGraphObject(nullptr);
    EXPECT_EQ(request->HTTPMethod(), "POST");
}

TEST_F(RequestTest, OpenGraphConstructorsRefuseANullObjectAndMarkTheirObjectForPost) {
    // Each Open Graph factory returns null for a null object rather than a request.
    EXPECT_FALSE(FBRequest::requestForPostOpenGraphObject(nullptr));
    EXPECT_FALSE(FBRequest::requestForUpdateOpenGraphObject(nullptr));
    EXPECT_FALSE(FBRequest::requestForUpdateOpenGraphObjectWithId(Value("1"), nullptr));

    auto object = FBGraphObject::graphObject();
    object->setObject("ns:dish", "type");
    auto post = FBRequest::requestForPostOpenGraphObject(object);
    ASSERT_TRUE(post);
    // The post path is me/objects/ followed by the object's type.
    EXPECT_EQ(post->graphPath(), std::string("me/objects/ns:dish"));
    EXPECT_EQ(post->HTTPMethod(), "POST");
    // Posting marks the object itself as provisioned, and the request's graph object holds that
    // same pointer under "object".
    EXPECT_TRUE(object->provisionedForPost());
    EXPECT_EQ((*post->graphObject())["object"].object(), object);

    auto update = FBRequest::requestForUpdateOpenGraphObjectWithId(Value("55"), Value("T"), Value(), Value(), Value(),
                                                                   NSDictionary::with({{"calories", 300}}));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->graphPath(), std::string("55"));
    const Value sent = (*update->graphObject())["object"];
    // The update builds an object carrying the given id, with the extra dictionary placed under
    // "data".
    EXPECT_EQ(sent["id"], Value("55"));
    EXPECT_EQ(sent["data"]["calories"], Value(300));
}

// The expected strings show that a ? or & is appended even when nothing follows, that values are
// percent-encoded while keys stay raw, that true is sent as 1, and that image and data values are
// left out; only GET logs a warning per value left out, two in the GET image case.
TEST_F(RequestTest, SerializeURLAppendsAQueryAndLeavesAttachmentsOut) {
    auto image = vb::test::testImage(2, 2);
    struct Case {
        const char* name;
        std::string base;
        std::shared_ptr<NSDictionary> params;
        std::string method;
        std::string expected;
        size_t warnings;
    } cases[] = {
        {"empty", "http://h/p", NSDictionary::dictionary(), "GET", "http://h/p?", 0},
        {"base with query", "http://h/p?a=1", NSDictionary::dictionary(), "GET", "http://h/p?a=1&", 0},
        {"encoded values, raw keys", "http://h/p",
         NSDictionary::with({{"q s", "a b&c"}, {"n", 3}, {"yes", true}}), "GET", "http://h/p?q s=a%20b%26c&n=3&yes=1", 0},
        {"GET image", "http://h/p", NSDictionary::with({{"a", "1"}, {"pic", Value(image)}, {"d", NSData::dataWithString("x")}}),
         "GET", "http://h/p?a=1", 2},
        {"POST image", "http://h/p", NSDictionary::with({{"pic", Value(image)}, {"a", "1"}}), "POST", "http://h/p?a=1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.clear();
        EXPECT_EQ(FBRequest::serializeURL(c.base, c.params, c.method), c.expected);
        size_t warnings = 0;
        // A line counts once if it contains the warning text; the bool result of the comparison
        // adds as 0 or 1.
        for (const auto& line : capture_.lines()) warnings += line.find("can not use GET to upload a file") != std::string::npos;
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(RequestTest, DescriptionNamesWhatIsSet) {
    auto request = FBRequest::initWithSessionRestMethod(nullptr, "auth.x", NSDictionary::with({{"k", "v"}}), std::nullopt);
    const std::string text = request->description();
    // The text starts with the class name and the object's address, names the rest method, HTTP
    // method and parameters, and leaves graphPath out when none is set.
    EXPECT_EQ(text.rfind("<FBRequest: 0x", 0), 0u);
    EXPECT_NE(text.find(", restMethod: auth.x, HTTPMethod: GET, parameters: "), std::string::npos);
    EXPECT_EQ(text.find("graphPath"), std::string::npos);
}

}  // namespace
