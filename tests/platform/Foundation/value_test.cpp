/*
 * Checks Value and its containers. Dictionaries and arrays are shared by reference and have
 * shallow and deep copies. Dictionaries keep insertion order, conversions and comparisons follow
 * fixed rules, and arrays raise NSException on a bad index or nil. JSON round trips keep key order
 * and number kinds. The later tests push depth: nesting past kMaxValueNesting is a parse error,
 * and very deep chains are released and described without recursion.
 */
#include <gtest/gtest.h>

#include "Foundation/Foundation.h"

namespace {

// metadata and holder are two Values over one dictionary, so a change made through one is seen
// through the other. mutableCopy copies only the top level. deepCopy also copies the nested
// dictionary while staying equal by value.
TEST(Values, ContainersAreSharedByReference) {
    auto exif = NSDictionary::with({{"ExposureTime", 0.01}});
    Value metadata = NSDictionary::with({{"Orientation", 6}, {"{Exif}", exif}});
    Value holder = metadata;
    holder["{Exif}"].dictionary()->setObject(400, "ISOSpeedRatings");
    EXPECT_EQ(metadata.valueForKeyPath("{Exif}.ISOSpeedRatings").intValue(), 400) << "one dictionary, two holders";

    Value shallow = metadata.mutableCopy();
    shallow.dictionary()->setObject(1, "Orientation");
    EXPECT_EQ(metadata["Orientation"].intValue(), 6) << "the copy has its own top level";
    EXPECT_EQ(shallow["{Exif}"].dictionary(), exif) << "but shares its members";

    Value deep = metadata.deepCopy();
    EXPECT_NE(deep["{Exif}"].dictionary(), exif);
    EXPECT_EQ(deep, metadata) << "equal by value";
}

// The final order is alpha, beta, mid. Setting nil removed zeta, and mid was removed and then
// added again, so it goes to the end.
TEST(Values, DictionaryKeepsInsertionOrderThroughReplaceAndRemove) {
    auto d = NSDictionary::dictionary();
    for (const char* k : {"zeta", "alpha", "mid", "beta"}) d->setObject(k, k);
    d->setObject(1, "alpha");  // replacing keeps the place
    d->removeObjectForKey("mid");
    d->setObject(Value(), "zeta");  // nil removes
    d->setObject("again", "mid");
    EXPECT_EQ(d->allKeys(), (std::vector<std::string>{"alpha", "beta", "mid"}));
    EXPECT_EQ(d->objectForKey("beta").stringValue(), "beta");
    EXPECT_TRUE(d->objectForKey("zeta").isNil());
}

// Nil converts to 0 and false. Whole doubles print without a decimal point, and the largest uint64
// prints every digit. Numbers compare equal across int and double, but never equal a string.
// Indexing a non-container, or past an array's end, gives nil rather than raising.
TEST(Values, ConversionsAnswerAsThePlatform) {
    EXPECT_EQ(Value().intValue(), 0);
    EXPECT_FALSE(Value().boolValue());
    EXPECT_EQ(Value("12").intValue(), 12);
    EXPECT_TRUE(Value("yes").boolValue());
    EXPECT_EQ(Value(true).stringValue(), "1");
    EXPECT_EQ(Value(0.1).stringValue(), "0.1");
    EXPECT_EQ(Value(3.0).stringValue(), "3");
    EXPECT_EQ(Value(uint64_t(18446744073709551615ull)).stringValue(), "18446744073709551615");
    EXPECT_EQ(Value(1), Value(1.0)) << "numbers compare by value";
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_TRUE(Value(NSNull()).isNull());
    EXPECT_FALSE(Value(NSNull()).isNil());
    EXPECT_TRUE(Value(std::shared_ptr<NSArray>()).isNil()) << "a null pointer is nil";
    EXPECT_TRUE(Value(nullptr).isNil());
    EXPECT_TRUE(Value(5)["key"].isNil()) << "member of a non-dictionary is nil";
    EXPECT_TRUE(Value(NSArray::with({1}))[3].isNil());
}

// Index 2 cannot be read from a two-element array but is a valid insert position at the end; 3 is
// not. After the insert and removing "a", the array is b, x.
TEST(Values, ArrayBoundsAndNilRaise) {
    auto a = NSArray::with({"a", "b"});
    EXPECT_THROW(a->objectAtIndex(2), NSException);
    EXPECT_THROW(a->addObject(Value()), NSException);
    EXPECT_THROW(a->insertObject("x", 3), NSException);
    a->insertObject("x", 2);
    a->removeObject("a");
    EXPECT_EQ(a->count(), 2u);
    EXPECT_EQ(a->indexOfObject("x"), 1u);
    EXPECT_EQ(a->indexOfObject("zz"), static_cast<NSUInteger>(NSNotFound));
}

// The writer reproduces the input exactly, so key order, booleans, null and the uint64 maximum all
// survive. The pretty form from toJSON(true) reads back equal.
TEST(Json, RoundTripKeepsOrderAndKinds) {
    const std::string text =
        R"({"z":1,"a":[true,false,null,1.5,-7,"s"],"m":{"y":"x","b":{}},"big":18446744073709551615})";
    std::string error;
    Value v = Value::fromJSON(text, &error);
    ASSERT_FALSE(v.isNil()) << error;
    EXPECT_EQ(v.dictionary()->allKeys(), (std::vector<std::string>{"z", "a", "m", "big"}));
    EXPECT_TRUE(v["a"][0].number()->isBoolean());
    EXPECT_TRUE(v["a"][2].isNull());
    EXPECT_EQ(v.toJSON(), text);
    EXPECT_EQ(Value::fromJSON(v.toJSON(true)), v);
}

// Parse failures return nil and fill the error text. Writing a date, infinity or a self-holding
// array throws instead.
TEST(Json, ErrorsAreReportedNotThrown) {
    std::string error;
    EXPECT_TRUE(Value::fromJSON("{\"a\":", &error).isNil());
    EXPECT_FALSE(error.empty());
    EXPECT_THROW(Value(NSDate()).toJSON(), NSException) << "dates have no JSON form";
    EXPECT_THROW(Value(std::numeric_limits<double>::infinity()).toJSON(), NSException);
    auto loop = NSArray::array();
    loop->addObject(loop);
    EXPECT_THROW(Value(loop).toJSON(), NSException) << "a container that holds itself";
    // Emptying the array breaks its reference to itself, so it can be freed when loop goes out of
    // scope.
    loop->removeAllObjects();
}


// Nested text as a hostile peer would send it: the readers stop at the nesting limit with an error
// instead of exhausting the stack, and what the writers produce at the limit reads back.
TEST(Json, NestingBeyondTheLimitIsAnErrorAndTheLimitRoundTrips) {
    // nested(n) is n '[' followed by n ']'. Depths of 30000 and kMaxValueNesting + 1 both fail to
    // parse. Exactly kMaxValueNesting reads and writes back unchanged.
    auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    std::string error;
    EXPECT_TRUE(Value::fromJSON(nested(30000), &error).isNil());
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
    EXPECT_TRUE(Value::fromJSON(nested(kMaxValueNesting + 1)).isNil());
    Value deepest = Value::fromJSON(nested(kMaxValueNesting), &error);
    ASSERT_FALSE(deepest.isNil()) << error;
    EXPECT_EQ(deepest.toJSON(), nested(kMaxValueNesting));
    EXPECT_TRUE(Value::fromJSON(std::string(30000, '{'), &error).isNil()) << "unclosed and deep";
}

// A chain of containers far deeper than the stack could unwind recursively dies with its last holder.
TEST(Values, DeepChainsOfContainersAreReleasedWithoutRecursion) {
    // A chain of 300000 links is built for each kind. Resetting outer must release it without
    // recursing through every level. shared keeps the last link alive, and that link must still be
    // empty.
    constexpr int kLevels = 300000;
    for (bool dictionaries : {false, true}) {
        Value outer = dictionaries ? Value(NSDictionary::dictionary()) : Value(NSArray::array());
        Value inner = outer;
        for (int i = 0; i < kLevels; ++i) {
            Value next = dictionaries ? Value(NSDictionary::dictionary()) : Value(NSArray::array());
            if (dictionaries)
                inner.dictionary()->setObject(next, "k");
            else
                inner.array()->addObject(next);
            inner = next;
        }
        Value shared = inner;  // a holder outside the chain keeps its part alive
        inner = Value();
        outer = Value();
        EXPECT_EQ(dictionaries ? shared.dictionary()->count() : shared.array()->count(), 0u);
    }
}

// Descriptions are written without recursion: a chain deeper than the stack could unwind prints in
// size linear in its depth, and a container that holds itself still ends.
TEST(Values, DescriptionOfDeepAndSelfHoldingContainers) {
    EXPECT_EQ(Value(NSDictionary::with({{"a", NSArray::with({1, "x y"})}, {"b", NSDictionary::dictionary()}})).description(),
              "{\n    a = (\n        1,\n        \"x y\"\n    );\n    b = {\n    };\n}");
    EXPECT_EQ(Value(NSArray::array()).description(), "(\n)");
    // At both depths a "{...}" marker must appear, and the text must stay under 400 characters per
    // allowed nesting level. The 100000-level chain therefore prints no larger than the bound.
    for (size_t levels : {size_t{600}, size_t{100000}}) {
        auto outer = NSDictionary::dictionary();
        auto inner = outer;
        for (size_t i = 0; i < levels; ++i) {
            auto next = NSDictionary::dictionary();
            inner->setObject(NSArray::with({next}), "k");
            inner = next;
        }
        const std::string text = outer->description();
        EXPECT_NE(text.find("{...}"), std::string::npos) << levels;
        EXPECT_LT(text.size(), 400 * kMaxValueNesting) << levels;
    }
    auto loop = NSArray::array();
    loop->addObject(loop);
    // A self-holding array ends its description with a "(...)" marker.
    EXPECT_NE(loop->description().find("(...)"), std::string::npos);
    loop->removeAllObjects();
}

}  // namespace
