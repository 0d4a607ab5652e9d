/*
 * Checks preset reading at two levels: the low-level read_preset_file, whose return code tells a
 * method number, a load, a method mismatch and unreadable input apart, and the adjustments
 * wrappers that turn a file or folder into EffectPreset values or into runtime errors naming the
 * preset. Each case is written into a temporary folder first, so every read takes real bytes from
 * disk. The second test compares the built-in Natural preset with default_effect_settings and,
 * when the shipped folder exists, checks its order and methods.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Adjustments/EffectPresets.h"
#include "support/test_paths.h"
#include "tonemap/xmp_reader.h"

namespace {

// Builds a one-element XMP packet with the preset namespace, version 3.0, the given method name
// and the extra qvra attributes in keys pasted in verbatim, so a test varies method and settings
// without fixture files.
std::string presetText(const std::string& method, const std::string& keys) {
    return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description xmlns:qvra=\"") +
           kPresetNamespaceUri + "\" qvra:Version=\"3.0\" qvra:Method=\"" + method + "\" " + keys +
           "/></x:xmpmeta>\n";
}

// Binary mode puts the text on disk byte for byte; the temporary stream closes at the end of the
// statement, before any read.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(EffectPresets, ReadsPresetFiles) {
    vb::test::TempDir dir;
    write(dir.file("m3.xmp"), presetText("Brevadine", "qvra:Strength=\"60\""));
    write(dir.file("empty.xmp"), "");
    write(dir.file("foreign.xmp"), std::string(200, 'x'));

    methodSettings s;
    // An expected method of -1 only asks which method the file holds, so the call returns 3
    // without needing a match.
    EXPECT_EQ(read_preset_file(dir.file("m3.xmp").c_str(), -1, &s), 3);
    // With the matching method 3 the call fills s, and the Strength attribute of 60 lands in slot
    // 0.
    EXPECT_GT(read_preset_file(dir.file("m3.xmp").c_str(), 3, &s), 0);
    EXPECT_EQ(s[0], 60.0f);
    // Asking a method-3 file for method 1 yields -5, distinct from the -1 of a path that cannot be
    // opened.
    EXPECT_EQ(read_preset_file(dir.file("m3.xmp").c_str(), 1, &s), -5);
    EXPECT_EQ(read_preset_file(dir.file("missing.xmp").c_str(), -1, &s), -1);
    EXPECT_EQ(read_preset_file(dir.path().c_str(), -1, &s), -1);  // a folder is not a preset file
    // Empty and foreign bytes both return 0, not -1: the file opens but holds no preset.
    EXPECT_EQ(read_preset_file(dir.file("empty.xmp").c_str(), -1, &s), 0);
    EXPECT_EQ(read_preset_file(dir.file("foreign.xmp").c_str(), -1, &s), 0);

    EffectPreset p = adjustments::loadPresetFile(dir.file("m3.xmp"), "Mine");
    EXPECT_EQ(p.methodNumber(), 3);
    EXPECT_EQ(p.displayName(), "Mine");
    // The wrapper keeps all 20 settings as doubles.
    ASSERT_EQ(p.settings().size(), 20u);
    EXPECT_EQ(p.settings()[0], 60.0);
    EXPECT_TRUE(adjustments::isToneMapping(p));

    // An unreadable preset is an error naming it, not a preset with a negative method.
    for (const char* bad : {"missing.xmp", "empty.xmp"}) {
        // Reaching ADD_FAILURE means the load returned instead of throwing.
        try {
            adjustments::loadPresetFile(dir.file(bad), "Interior 1");
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("preset \"Interior 1\""), std::string::npos) << e.what();
        }
    }
}

TEST(EffectPresets, NaturalAndTheShippedList) {
    // Natural is method 10 with the settings of default_effect_settings(10, 2), and is not tone
    // mapping, while methods 9 and -1 are.
    EffectPreset natural = adjustments::naturalPreset();
    EXPECT_EQ(natural.displayName(), "Natural");
    EXPECT_EQ(natural.methodNumber(), 10);
    EXPECT_FALSE(adjustments::isToneMapping(natural));
    methodSettings expected;
    default_effect_settings(10, 2, &expected);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(natural.settings()[i], expected[i]);
    EXPECT_TRUE(adjustments::isToneMapping(EffectPreset("x", 9, {})));
    EXPECT_TRUE(adjustments::isToneMapping(EffectPreset("x", -1, {})));

    const std::string dir = vb::test::sourceRoot() + "/resources/presets";
    // Skips rather than fails while the shipped presets are absent from the source tree.
    if (!std::ifstream(dir + "/Interior 1.xmp")) GTEST_SKIP() << "the shipped presets are not in " << dir << " yet";
    std::vector<EffectPreset> presets = adjustments::loadEffectPresets(dir);
    // Natural comes first, then the four shipped files in a fixed order, each with method 1, 3, 10
    // or 15.
    ASSERT_EQ(presets.size(), 5u);
    const char* names[] = {"Natural", "Interior 1", "Interior 2", "Architecture 1", "Architecture 2"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(presets[i].displayName(), names[i]);
        EXPECT_EQ(presets[i].settings().size(), 20u);
        int m = int(presets[i].methodNumber());
        EXPECT_TRUE(m == 1 || m == 3 || m == 10 || m == 15) << names[i] << " has method " << m;
    }
    // Lookup matches the display name exactly, case included, and returns a pointer into the
    // vector or nullptr.
    EXPECT_EQ(adjustments::findEffectPreset(presets, "Interior 2"), &presets[2]);
    EXPECT_EQ(adjustments::findEffectPreset(presets, "interior 2"), nullptr);
    // A folder that does not exist throws instead of giving an empty list.
    EXPECT_THROW(adjustments::loadEffectPresets("/nonexistent"), std::runtime_error);
}

}  // namespace
