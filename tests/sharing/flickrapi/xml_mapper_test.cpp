// The XML-to-dictionary mapping, including its quirks, as a table of documents and their JSON form.
#include <gtest/gtest.h>

#include "flickrapi/FLXMLMapper.h"

namespace {

std::shared_ptr<NSData> bytes(const std::string& s) { return NSData::dataWithBytes(s.data(), s.size()); }

TEST(XMLMapper, MappingTable) {
    struct Case { const char* xml; const char* json; };
    const Case cases[] = {
        {R"(<rsp stat="ok"><photoid>123</photoid></rsp>)", R"({"rsp":{"stat":"ok","photoid":{"_text":"123"}}})"},
        {R"(<rsp stat="ok"><photos page="1"><photo id="1"/></photos></rsp>)",
         R"({"rsp":{"stat":"ok","photos":{"page":"1","photo":[{"id":"1"}]}}})"},
        {R"(<rsp stat="ok"><photos page="1"><photo id="1"/><photo id="2"/></photos></rsp>)",
         R"({"rsp":{"stat":"ok","photos":{"page":"1","photo":[{"id":"1"},{"id":"2"}]}}})"},
        {R"(<rsp stat="ok"><user id="9"><username>bob</username></user></rsp>)",
         R"({"rsp":{"stat":"ok","user":{"id":"9","username":{"_text":"bob"}}}})"},
        {R"(<rsp stat="fail"><err code="98" msg="Invalid auth token"/></rsp>)",
         R"({"rsp":{"stat":"fail","err":{"code":"98","msg":"Invalid auth token"}}})"},
        // The plural rule looks at the last element started, not at the parent: a sibling after "users"
        // starts as an array.
        {"<rsp stat=\"ok\">\n <users/><user id=\"1\"/></rsp>", R"({"rsp":{"stat":"ok","_text":"\n ","users":{},"user":[{"id":"1"}]}})"},
        {R"(<rsp stat="ok"><a/><a/><a/></rsp>)", R"({"rsp":{"stat":"ok","a":[{},{},{}]}})"},
        {R"(<rsp>x &amp; y</rsp>)", R"({"rsp":{"_text":"x & y"}})"},
    };
    for (const Case& c : cases) {
        auto mapped = FLXMLMapper::dictionaryMappedFromXMLData(bytes(c.xml));
        ASSERT_TRUE(mapped) << c.xml;
        EXPECT_EQ(Value(mapped).toJSON(), c.json) << c.xml;
    }
    auto user = FLXMLMapper::dictionaryMappedFromXMLData(bytes(R"(<rsp><user><username>bob</username></user></rsp>)"));
    EXPECT_EQ(Value(user).valueForKeyPath("rsp.user.username._text").description(), "bob");
    EXPECT_EQ(textContent(*Value(user).valueForKeyPath("rsp.user.username").dictionary()), "bob");
}

TEST(XMLMapper, FailuresGiveNilWithoutThrowing) {
    struct Case { const char* xml; const char* reason; };
    const Case cases[] = {
        {R"(<rsp stat="ok"><stat/></rsp>)", "Faulty XML structure"},  // a child named like an attribute
        {R"(<rsp stat="ok"><x/><stat/><y/></rsp>)", "Faulty XML structure"},
        {R"(<rsp><a></rsp>)", nullptr},
        {R"(<rsp stat="ok"><photoid>12)", nullptr},  // cut short
        {"<html>oops", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto mapper = FLXMLMapper::init();
        EXPECT_EQ(mapper->runWithData(bytes(c.xml)), nullptr) << c.xml;
        EXPECT_EQ(mapper->resultantDictionary(), nullptr);
        if (c.reason) EXPECT_EQ(mapper->failureReason(), c.reason) << c.xml;
        else EXPECT_FALSE(mapper->failureReason().empty()) << c.xml;
    }
    // The same mapper maps the next document cleanly.
    auto mapper = FLXMLMapper::init();
    ASSERT_EQ(mapper->runWithData(bytes(R"(<rsp stat="ok"><stat/></rsp>)")), nullptr);
    ASSERT_TRUE(mapper->runWithData(bytes(R"(<rsp stat="ok"/>)")));
    EXPECT_EQ(Value(mapper->resultantDictionary()).toJSON(), R"({"rsp":{"stat":"ok"}})");
}

// A hostile answer nesting far deeper than any real one: refused at the limit, without exhausting the
// stack, while the deepest accepted answer still maps, prints and writes out as JSON.
TEST(XMLMapper, NestingIsLimited) {
    auto nested = [](size_t levels) {
        std::string xml;
        for (size_t i = 0; i < levels; ++i) xml += "<e>";
        for (size_t i = 0; i < levels; ++i) xml += "</e>";
        return xml;
    };
    for (size_t levels : {kFLXMLMapperMaxDepth + 1, size_t{20000}}) {
        auto mapper = FLXMLMapper::init();
        EXPECT_EQ(mapper->runWithData(bytes(nested(levels))), nullptr) << levels;
        EXPECT_EQ(mapper->failureReason(), "XML nested deeper than 256 elements") << levels;
    }
    auto deepest = FLXMLMapper::dictionaryMappedFromXMLData(bytes(nested(kFLXMLMapperMaxDepth)));
    ASSERT_TRUE(deepest);
    EXPECT_FALSE(Value(deepest).toJSON().empty());
    EXPECT_FALSE(deepest->description().empty());
}

}  // namespace
