/*
 * Checks read_xmp_settings, which looks for the preset namespace declaration in a text. Depending
 * on its expected argument it either reports the method named by the Method key, fills a
 * methodSettings from the keys after that key, or, in lens mode, copies a bounded lens value.
 * preset builds texts in attribute or element form with either quote, and read passes a
 * NUL-terminated heap copy whose slots start at -99, so written and unwritten slots can be told
 * apart. The tests pin the result codes (0 when the namespace is not found, -3 for an unterminated
 * text, -5 when the method cannot be established or differs from the expected one), the
 * version-dependent parsing, the slot for each key, the scan order and the clamping to each key's
 * range.
 */
#include "tonemap/tonemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A preset text in attribute form (qvra:Key="value") or element form (<qvra:Key>value</qvra:Key>).
std::string preset(const Pairs& keys, bool element = false, char quote = '"') {
    // The namespace is declared with the chosen quote character, but the key values below are
    // always written with double quotes, so the single-quote cases vary only the declaration.
    std::string t = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\" xmlns:qvra=";
    t += quote;
    t += std::string(kPresetNamespaceUri) + quote;
    // In element form the Description tag is closed here so the keys become child elements; in
    // attribute form it stays open and is closed by "/>" after the keys.
    t += element ? ">" : "";
    for (const auto& [k, v] : keys)
        t += element ? "<qvra:" + k + ">" + v + "</qvra:" + k + ">" : " qvra:" + k + "=\"" + v + "\"";
    t += element ? "</rdf:Description>" : "/>";
    return t + "</rdf:RDF></x:xmpmeta>";
}

struct Read {
    int32_t result;
    methodSettings s;
};

// Reads from a heap copy of exactly the text plus its terminator, as the editor's loader does.
Read read(int32_t expected, const std::string& text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    Read r;
    // Sentinel value in every slot: a slot still holding -99 afterwards was never written, while a
    // default or parsed value replaces it.
    for (float& v : r.s.slot) v = -99.0f;
    // The size passed counts the terminator; the lens buffer is null with capacity 0 because only
    // lens mode uses it.
    r.result = read_xmp_settings(expected, int32_t(buf.size()), buf.data(), nullptr, 0, &r.s);
    return r;
}

TEST(xmp, ResultCodes) {
    const std::string ok = preset({{"Version", "2.0"}, {"Method", "Ostrivane"}});
    // The same text without its terminating NUL is rejected with -3 in both settings mode and lens
    // mode.
    std::vector<char> unterminated(ok.begin(), ok.end());
    methodSettings s;
    EXPECT_EQ(read_xmp_settings(1, int32_t(unterminated.size()), unterminated.data(), nullptr, 0, &s), -3);
    EXPECT_EQ(read_xmp_settings(kXmpLensMode, int32_t(unterminated.size()), unterminated.data(), nullptr, 0, &s), -3);

    // A text without the declaration, one too short to hold it, and one whose URI differs by a
    // single character all give 0.
    EXPECT_EQ(read(1, "<x:xmpmeta>no namespace here at all, only text.</x:xmpmeta>").result, 0);
    EXPECT_EQ(read(1, "xmlns:qvra=\"http://ns.vindle").result, 0);  // shorter than the declaration
    std::string otherUri = ok;
    otherUri[otherUri.find("vindlebarr")] = 'W';
    EXPECT_EQ(read(1, otherUri).result, 0);

    // Expected -1 asks only for the method number, 1 here; expected 3 against a method-1 preset,
    // or a preset with no Method key, gives -5.
    EXPECT_EQ(read(-1, ok).result, 1);
    EXPECT_EQ(read(3, ok).result, -5);
    EXPECT_EQ(read(-1, preset({{"Version", "2.0"}})).result, -5);
    const Read filled = read(1, ok);
    // When the expected method matches, the result is the offset of the Method key in the text,
    // the point from which keys are read.
    EXPECT_EQ(filled.result, int32_t(ok.find("qvra:Method")));

    // Without a usable Version the Method key is never reached.
    const std::string noVersion = preset({{"Method", "Brevadine"}, {"Strength", "60"}});
    EXPECT_EQ(read(-1, noVersion).result, -5);
    EXPECT_EQ(read(3, noVersion).result, -5);
    // Expected 0 succeeds even without a Version and sets every slot to 0, overwriting the -99
    // sentinel.
    const Read zeros = read(0, noVersion);
    EXPECT_GE(zeros.result, 0);
    for (float v : zeros.s.slot) EXPECT_EQ(v, 0.0f);
    // A Version that does not parse as major.minor is treated like a missing one.
    EXPECT_EQ(read(-1, preset({{"Version", "x.1"}, {"Method", "Brevadine"}})).result, -5);
}

// Each name must map to its method number in all four text shapes; an unlisted Fusion subname and
// an unlisted plain name both give 0.
TEST(xmp, MethodNamesInBothFormsAndQuotes) {
    const std::pair<const char*, int32_t> names[] = {
        {"Ostrivane", 1},       {"Pellumar", 2},           {"Quorvane", 1},         {"Tassilune", 2},
        {"Brevadine", 3},       {"Fusion/Kelpra", 10},     {"Fusion/Ammoret", 10},  {"Fusion/Trevisk", 11},
        {"Fusion/Dolvane", 15}, {"Fusion/Vindlebarr", 15}, {"Fusion/Sarnith", 15},  {"Fusion/Other", 0},
        {"Natural", 0},
    };
    for (const auto& [name, method] : names)
        for (bool element : {false, true})
            for (char quote : {'"', '\''}) {
                const std::string t = preset({{"Version", "3.1"}, {"Method", name}}, element, quote);
                EXPECT_EQ(read(-1, t).result, method) << name << (element ? " element" : " attribute");
            }
}

TEST(xmp, VersionDecidesNumberFormatAndMicrocontrastWords) {
    // Under 2.0 Strength 70.5 reads as 70 while 3.0 keeps 70.5. Only the 2.4 cases turn
    // Microcontrast words into numbers (Very Low -10, Medium Low -6, Medium High -2, unknown 0);
    // under 2.0, 2.5 and 1.5 a word gives 0 and a number is taken as written. Gamma 2 gives 0 and
    // 0.5 gives 100. NoiseSmoothing and Microsmoothing share slot 7.
    const struct {
        const char* version;
        const char* key;
        const char* value;
        int slot;
        float want;
    } cases[] = {
        {"3.0", "Strength", "70.5", 1, 70.5f},
        {"2.0", "Strength", "70.5", 1, 70.0f},
        {"2.4", "Microcontrast", "Medium Low", 6, -6.0f},
        {"2.4", "Microcontrast", "Medium High", 6, -2.0f},
        {"2.4", "Microcontrast", "Very Low", 6, -10.0f},
        {"2.4", "Microcontrast", "Bogus", 6, 0.0f},
        {"2.5", "Microcontrast", "Medium Low", 6, 0.0f},  // a number is expected; the word does not parse
        {"1.5", "Microcontrast", "Low", 6, 0.0f},         // minor above 4: numbers, as for 2.5
        {"1.5", "Microcontrast", "-4", 6, -4.0f},
        {"3.0", "Microcontrast", "-3.5", 6, -3.5f},
        {"2.0", "Microcontrast", "High", 6, 0.0f},
        {"2.0", "WhiteClip", "0.5", 3, 0.5f},  // always "%f"
        {"2.0", "Gamma", "2", 8, 0.0f},
        {"2.0", "Gamma", "0.5", 8, 100.0f},
        {"2.0", "Gamma", "0", 8, 50.0f},  // no logarithm: the slot keeps 50
        {"2.0", "IsPano360", "Yes", 15, 1.0f},
        {"2.0", "IsPano360", "No", 15, 0.0f},
        {"2.0", "NoiseSmoothing", "7", 7, 7.0f},
        {"2.0", "Microsmoothing", "5", 7, 5.0f},
        {"2.0", "ColorTemperature", "-12", 12, -12.0f},
        {"2.0", "Luminosity", "abc", 0, 0.0f},
    };
    for (const auto& c : cases)
        for (bool element : {false, true}) {
            const Read r = read(1, preset({{"Version", c.version}, {"Method", "Ostrivane"}, {c.key, c.value}}, element));
            EXPECT_GE(r.result, 0);
            EXPECT_FLOAT_EQ(r.s[c.slot], c.want) << c.version << " " << c.key << "=" << c.value;
        }
    // With no Gamma key slot 8 holds 50, a default set by the reader rather than the -99 sentinel.
    EXPECT_EQ(read(1, preset({{"Version", "2.0"}, {"Method", "Ostrivane"}})).s[8], 50.0f);
}

TEST(xmp, SmoothingFollowsItsMode) {
    // In Light mode Smoothing is read as a word into slot 5 (High 1, Very Low 4, an unrecognised
    // value leaves 1) and slots 16 and 17 stay 0; any other mode, including the default, sets slot
    // 16 to 1, stores the number in slot 17 and leaves slot 5 at 1.
    const struct {
        Pairs keys;
        float slot5, slot16, slot17;
    } cases[] = {
        {{{"SmoothingMode", "Light"}, {"Smoothing", "High"}}, 1, 0, 0},
        {{{"SmoothingMode", "Light"}, {"Smoothing", "Very Low"}}, 4, 0, 0},
        {{{"SmoothingMode", "Light"}, {"Smoothing", "12.5"}}, 1, 0, 0},
        {{{"Smoothing", "12.5"}}, 1, 1, 12.5f},  // the default mode is "Slider"
        {{{"SmoothingMode", "Slider"}, {"Smoothing", "-3"}}, 1, 1, -3},
        {{{"SmoothingMode", "Other"}, {"Smoothing", "4"}}, 1, 1, 4},
    };
    for (const auto& c : cases)
        for (bool element : {false, true}) {
            // The smoothing keys are appended after Version and Method because keys before the
            // Method key are not read.
            Pairs keys = {{"Version", "3.0"}, {"Method", "Quorvane"}};
            keys.insert(keys.end(), c.keys.begin(), c.keys.end());
            const Read r = read(1, preset(keys, element));
            EXPECT_EQ(r.s[5], c.slot5) << c.keys[0].second;
            EXPECT_EQ(r.s[16], c.slot16) << c.keys[0].second;
            EXPECT_EQ(r.s[17], c.slot17) << c.keys[0].second;
        }
}

TEST(xmp, KeysOfEveryMethodLandInTheirSlots) {
    // The same key can land in different slots depending on the method: Saturation goes to 13 for
    // Brevadine but to 3 for Fusion/Kelpra, and IsPano360 goes to 15 for Brevadine but to 7 for
    // the Fusion methods. Brevadine's BlackClip is not stored as given but through the expression
    // in its expected values.
    const struct {
        const char* name;
        int32_t method;
        Pairs keys;
        std::vector<std::pair<int, float>> want;
    } cases[] = {
        {"Pellumar", 2,
         {{"Brightness", "1"}, {"Compression", "2"}, {"Contrast", "3"}, {"WhiteClip", "4.5"}, {"BlackClip", "5.5"},
          {"ColorTemperature", "6"}, {"Saturation", "7"}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4.5f}, {4, 5.5f}, {12, 6}, {13, 7}}},
        {"Brevadine", 3,
         {{"Strength", "61"}, {"ToneCompression", "1.5"}, {"LightingEffect", "30"}, {"WhiteClip", "10"},
          {"BlackClip", "5"}, {"Midtone", "2"}, {"ColorTemperature", "-4"}, {"Saturation", "8"}, {"IsPano360", "Yes"}},
         {{0, 61}, {1, 1.5f}, {2, 30}, {3, 10}, {4, float(10 * std::pow(0.5, 3.063922574380088))}, {8, 2}, {12, -4},
          {13, 8}, {15, 1}}},
        {"Fusion/Kelpra", 10,
         {{"Accentuation", "1"}, {"BlendingPoint", "2"}, {"Saturation", "3"}, {"WhiteClip", "4"}, {"BlackClip", "5"},
          {"MidtonesAdjustment", "6"}, {"IsPano360", "Yes"}, {"Sharpness", "8"}},
         {{0, 1}, {1, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 1}, {8, 8}}},
        {"Fusion/Trevisk", 11, {{"Strength", "1"}, {"Saturation", "2"}, {"Radius", "3"}}, {{0, 1}, {1, 2}, {2, 3}}},
        {"Fusion/Sarnith", 15,
         {{"DepthHighlights", "1"}, {"Highlights", "2"}, {"Shadows", "3"}, {"Saturation", "4"}, {"Brightness", "6"},
          {"LocalContrast", "8"}, {"IsPano360", "Yes"}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {6, 6}, {7, 1}, {8, 8}, {9, 1}}},
    };
    for (const auto& c : cases) {
        Pairs keys = {{"Version", "3.0"}, {"Method", c.name}};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        // The method number is passed as expected so that the call fills the slots instead of only
        // naming the method.
        const Read r = read(c.method, preset(keys));
        ASSERT_GE(r.result, 0) << c.name;
        // Every slot the case does not list must read exactly 0, not the -99 sentinel, so the
        // reader clears the settings for these methods before filling them.
        float want[20] = {};
        for (auto [slot, v] : c.want) want[slot] = v;
        for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(r.s[i], want[i]) << c.name << " slot " << i;
    }
}

TEST(xmp, ScanOrderAndBoundaries) {
    // Keys before the Method key are not read; the first occurrence after it wins; the earlier of
    // NoiseSmoothing and Microsmoothing is used.
    const Read r = read(1, preset({{"Strength", "10"}, {"Version", "2.0"}, {"Method", "Ostrivane"}, {"Strength", "20"},
                                   {"Strength", "30"}, {"Microsmoothing", "9"}, {"NoiseSmoothing", "3"}}));
    EXPECT_EQ(r.s[1], 20.0f);
    EXPECT_EQ(r.s[7], 9.0f);

    // Element form from the usual example: method 3 with Strength 60.
    const std::string element = "<rdf:Description xmlns:qvra=\"" + std::string(kPresetNamespaceUri) +
                                "\"><qvra:Version>2.0</qvra:Version><qvra:Method>Brevadine</qvra:Method>"
                                "<qvra:Strength>60</qvra:Strength></rdf:Description>";
    EXPECT_EQ(read(-1, element).result, 3);
    const Read m3 = read(3, element);
    EXPECT_EQ(m3.result, int32_t(element.find("qvra:Method")));
    EXPECT_EQ(m3.s[0], 60.0f);
    EXPECT_EQ(m3.s[2], 20.0f);  // untouched keys keep the defaults

    // Keys and values cut off by the end of the text: nothing is read past it.
    const std::string head = "xmlns:qvra=\"" + std::string(kPresetNamespaceUri) + "\" qvra:Version=\"3.0\" qvra:Method=\"Ostrivane\" ";
    // Each tail stops inside a key name, right after "=" or inside a value; slot 1 must keep 70
    // and slot 15 keep 0, the values these slots get when Strength and IsPano360 are missing.
    for (const char* tail : {"qvra:Strength", "qvra:Strength=", "qvra:Strength=\"", "qvra:Smoothing", "qvra:Gam", "qvra:IsPano360=\"Ye"}) {
        const Read cut = read(1, head + tail);
        EXPECT_GE(cut.result, 0) << tail;
        EXPECT_EQ(cut.s[1], 70.0f) << tail;
        EXPECT_EQ(cut.s[15], 0.0f) << tail;
    }
    // Cutting three characters removes the closing quote and the name's last letter, and with
    // expected -1 the truncated name gives 0 like any unlisted name.
    EXPECT_EQ(read(-1, head.substr(0, head.size() - 3)).result, 0);  // method name cut off
}

TEST(xmp, LensModeCopiesBoundedValue) {
    const std::string aux = "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\"";
    // LensID comes before Lens, and the expected copy is the Lens value, so the longer key is not
    // taken for the shorter one.
    const std::string attr = "<d " + aux + " aux:LensID=\"9\" aux:Lens=\"EF 24-70mm f/2.8L\"/>";
    const std::string elem = "<d " + aux + "><aux:Lens>Wide 16mm</aux:Lens></d>";
    const struct {
        std::string text;
        int32_t capacity;
        std::string want;
        std::string value;  // the whole value, whose end is the result
    } cases[] = {
        {attr, 64, "EF 24-70mm f/2.8L", "EF 24-70mm f/2.8L"},
        {elem, 64, "Wide 16mm", "Wide 16mm"},
        {attr, 5, "EF 24", "EF 24-70mm f/2.8L"},  // the copy stops at the caller's capacity
        {"<d " + aux + " aux:Lens=\"\"/>", 64, "", ""},
        {"<d " + aux + " aux:Lens=\"" + std::string(80, 'x') + "\"/>", 200, "", ""},  // no end within 64 positions
    };
    for (const auto& c : cases) {
        std::vector<char> buf(c.text.begin(), c.text.end());
        buf.push_back('\0');
        // Eight '#' guard bytes beyond the capacity show whether anything was written past the
        // wanted length; no terminator is expected after the copy.
        std::vector<char> lens(c.capacity + 8, '#');
        methodSettings s;
        // Lens mode must leave every settings slot at this 3.0 fill.
        for (float& v : s.slot) v = 3.0f;
        const int32_t r = read_xmp_settings(kXmpLensMode, int32_t(buf.size()), buf.data(), lens.data(), c.capacity, &s);
        EXPECT_GT(r, 0) << c.text;
        EXPECT_EQ(std::string(lens.data(), c.want.size()), c.want) << c.text;
        EXPECT_EQ(lens[c.want.size()], '#') << c.text;
        for (float v : s.slot) EXPECT_EQ(v, 3.0f);
        // The empty-value cases are skipped because find of an empty string returns position 0;
        // for the others the result is the offset one past the value's last character.
        if (!c.value.empty()) {
            EXPECT_EQ(r, int32_t(c.text.find(c.value) + c.value.size()));
        }
    }
    // A text without the aux namespace gives 0 in lens mode as well.
    EXPECT_EQ(read(kXmpLensMode, "<d>no aux namespace in this text, long enough to scan</d>").result, 0);
}

}  // namespace

namespace {

// Values far outside what a key allows are brought to the nearest end of its range, so no engine converts
// an out-of-range float to an integer; values inside stay exact.
TEST(xmp, ValuesStayInTheRangeOfTheirKey) {
    // Worked clamps: Strength 1e30 gives 100 and -5 gives 0; Luminosity -3e9 gives -10; WhiteClip
    // 250 gives 10 while 0.25 stays; Gamma 1e-30 gives 100 and 1e30 gives 0; Brevadine Saturation
    // 80 gives 10; Trevisk Radius 1e7 gives 100.
    const struct {
        const char* method;
        int32_t number;
        const char* key;
        int slot;
        const char* value;
        float expected;
    } cases[] = {
        {"Ostrivane", 1, "Strength", 1, "1e30", 100.0f},
        {"Ostrivane", 1, "Strength", 1, "-5", 0.0f},
        {"Ostrivane", 1, "Strength", 1, "70.5", 70.5f},
        {"Ostrivane", 1, "Luminosity", 0, "-3e9", -10.0f},
        {"Ostrivane", 1, "WhiteClip", 3, "250", 10.0f},
        {"Ostrivane", 1, "WhiteClip", 3, "0.25", 0.25f},
        {"Ostrivane", 1, "Smoothing", 17, "3e38", 20.0f},
        {"Ostrivane", 1, "Gamma", 8, "1e-30", 100.0f},
        {"Ostrivane", 1, "Gamma", 8, "1e30", 0.0f},
        {"Ostrivane", 1, "Gamma", 8, "2", 0.0f},
        {"Ostrivane", 1, "ColorTemperature", 12, "1e20", 20.0f},
        {"Ostrivane", 1, "Microcontrast", 6, "-1e20", -10.0f},
        {"Ostrivane", 1, "ShadowsClipping", 11, "1000", 100.0f},
        {"Brevadine", 3, "Midtone", 8, "-1e12", -10.0f},
        {"Brevadine", 3, "WhiteClip", 3, "1e6", 10.0f},
        {"Brevadine", 3, "Saturation", 13, "80", 10.0f},
        {"Fusion/Kelpra", 10, "BlendingPoint", 1, "-1e10", -10.0f},
        {"Fusion/Kelpra", 10, "Sharpness", 8, "1e9", 10.0f},
        {"Fusion/Vindlebarr", 15, "Shadows", 2, "-400", -10.0f},
        {"Fusion/Vindlebarr", 15, "LocalContrast", 8, "3", 3.0f},
        {"Fusion/Trevisk", 11, "Radius", 2, "1e7", 100.0f},
    };
    for (const auto& c : cases) {
        // Under version 3.0 numbers are parsed with their fractions, so in-range inputs such as
        // 70.5 and 0.25 must come back exactly.
        const Read r = read(c.number, preset({{"Version", "3.0"}, {"Method", c.method}, {c.key, c.value}}));
        ASSERT_GE(r.result, 0) << c.key;
        EXPECT_FLOAT_EQ(r.s.slot[c.slot], c.expected) << c.method << " " << c.key << "=" << c.value;
    }
}

}  // namespace
