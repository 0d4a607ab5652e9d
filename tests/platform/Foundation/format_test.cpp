/*
 * Checks NSString's printf-style formatting and its string helpers against expected text.
 * stringWithFormat takes typed arguments. %@ prints objects, strings and Value, printing an empty
 * pointer or empty Value as "(null)", and the usual printf flags, widths and precisions apply.
 * Missing or mismatched arguments raise NSInvalidArgumentException. The other tests cover numeric
 * and case-insensitive comparison, lenient integer and boolean parsing, substring search, path
 * splitting and percent escaping.
 */
#include <gtest/gtest.h>

#include "Foundation/Foundation.h"

namespace {

TEST(Format, ConversionsFlagsAndObjects) {
    // Through %@, the array prints as "(", then one item per indented line, then ")".
    auto obj = NSArray::with({1, "two"});
    std::shared_ptr<NSError> none;
    struct Case {
        std::string got, want;
    } cases[] = {
        {NSString::stringWithFormat("Alignment failed with error code %d", -4), "Alignment failed with error code -4"},
        {NSString::stringWithFormat("Aligning source images: %d%%", 42), "Aligning source images: 42%"},
        {NSString::stringWithFormat("%@/photos", std::string("123")), "123/photos"},
        {NSString::stringWithFormat("%@ and %@", Value(7), Value(2.5)), "7 and 2.5"},
        {NSString::stringWithFormat("%@", none), "(null)"},
        {NSString::stringWithFormat("%@", Value()), "(null)"},
        {NSString::stringWithFormat("%05.1f|%-4d|%+d", 3.14159, 7, 5), "003.1|7   |+5"},
        {NSString::stringWithFormat("%x %X %lu %lld", -1, 255u, 12ul, -3ll), "ffffffff FF 12 -3"},
        {NSString::stringWithFormat("%*d|%.*f", 4, 9, 2, 1.0), "   9|1.00"},
        {NSString::stringWithFormat("%s %.2s", "abc", std::string("xyz")), "abc xy"},
        {NSString::stringWithFormat("%c%c", 'o', 'k'), "ok"},
        {NSString::stringWithFormat("%d.%d", 1, 0), "1.0"},
        {NSString::stringWithFormat("%@", obj), "(\n    1,\n    two\n)"},
        {NSString::stringWithFormat("no conversions"), "no conversions"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, BadUseRaisesInvalidArgument) {
    // Fails the test if fn returns normally; otherwise it checks the exception's name.
    auto expectInvalid = [](auto fn) {
        try {
            fn();
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
        }
    };
    // The cases are too few arguments, text given for %d, an unknown conversion, a lone %, and a
    // null format.
    expectInvalid([] { NSString::stringWithFormat("%d and %d", 1); });
    expectInvalid([] { NSString::stringWithFormat("%d", "text"); });
    expectInvalid([] { NSString::stringWithFormat("%y", 1); });
    expectInvalid([] { NSString::stringWithFormat("%", 1); });
    expectInvalid([] { NSString::stringWithFormat(nullptr); });
}

TEST(Strings, NumericCompareParsingAndPaths) {
    // NSNumericSearch compares digit runs as numbers, so 10 > 9 puts "8.10" after "8.9". Leading
    // zeros don't matter, and a longer string with an equal prefix sorts later.
    EXPECT_EQ(NSString::compare("8.10", "8.9", NSNumericSearch), NSOrderedDescending);
    EXPECT_EQ(NSString::compare("8.3", "8.3.0", NSNumericSearch), NSOrderedAscending);
    EXPECT_EQ(NSString::compare("007", "7", NSNumericSearch), NSOrderedSame);
    EXPECT_EQ(NSString::compare("abc", "ABD", NSCaseInsensitiveSearch), NSOrderedAscending);
    // integerValue skips leading spaces, reads an optional sign and the digits, stops at the first
    // non-digit, and gives 0 when no digit comes first.
    EXPECT_EQ(NSString::integerValue("  -42abc"), -42);
    EXPECT_EQ(NSString::integerValue("x1"), 0);
    // " YES" and "007" read as true; "0" and "no" read as false.
    EXPECT_TRUE(NSString::boolValue(" YES"));
    EXPECT_TRUE(NSString::boolValue("007"));
    EXPECT_FALSE(NSString::boolValue("0"));
    EXPECT_FALSE(NSString::boolValue("no"));
    EXPECT_EQ(NSString::rangeOfString("hello world", "o").location, 4u);
    // A backwards search returns the location of the last match, 7 in "hello world".
    EXPECT_EQ(NSString::rangeOfString("hello world", "o", NSBackwardsSearch).location, 7u);
    EXPECT_EQ(NSString::rangeOfString("hello", "z").location, static_cast<NSUInteger>(NSNotFound));

    EXPECT_EQ(NSString::pathComponents("/a/b"), (std::vector<std::string>{"/", "a", "b"}));
    EXPECT_EQ(NSString::pathComponents("/"), (std::vector<std::string>{"/"}));
    EXPECT_EQ(NSString::pathExtension("/x/Interior 1.xmp"), "xmp");
    EXPECT_EQ(NSString::stringByDeletingPathExtension("/x/a.b.jpg"), "/x/a.b");
    // Joining avoids a doubled slash when both sides have one, and lastPathComponent ignores a
    // trailing slash.
    EXPECT_EQ(NSString::stringByAppendingPathComponent("/tmp/", "/f"), "/tmp/f");
    EXPECT_EQ(NSString::stringByDeletingLastPathComponent("/tmp/f"), "/tmp");
    EXPECT_EQ(NSString::lastPathComponent("/tmp/f/"), "f");
}

TEST(Strings, PercentEscaping) {
    // & = + / stay as they are, while space, the UTF-8 bytes of é and % are escaped. The CF
    // variant's second argument lists characters to leave alone and its third lists extra
    // characters to escape.
    EXPECT_EQ(NSString::stringByAddingPercentEscapes("a b&c=d+e/é%"), "a%20b&c=d+e/%C3%A9%25");
    EXPECT_EQ(CFURLCreateStringByAddingPercentEscapes("a b&c=d+e", "", "!*'();:@&=+$,/?%#[]"), "a%20b%26c%3Dd%2Be");
    EXPECT_EQ(CFURLCreateStringByAddingPercentEscapes("a b", " ", ""), "a b");
    // Decoding leaves malformed escapes such as %zz and a truncated %4 unchanged.
    EXPECT_EQ(NSString::stringByReplacingPercentEscapes("a%20b%C3%A9%zz%4"), "a b\xC3\xA9%zz%4");
}

}  // namespace
