/*
 * Drives EditHistory against a fake host that holds the effect, adjustment and values the history
 * reads, and logs every call the history makes on it. Each test records entries with
 * addAdjustments, addRotation, addCrop or addEffect, steps with undo and redo, then compares the
 * call log, index, entries and button flags. An index of −1 means no entry is applied, and
 * recording after undos drops the undone tail. The free tests at the end check geometry and preset
 * helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Adjustments/EditHistory.h"

namespace {

using namespace adjustments;

// An editor that keeps the state the history reads and logs what it is asked to do.
struct FakeEditor : EditHistoryHost {
    // Read back by the history; tests set them directly to stage what the editor shows.
    int32_t effect = 0;
    int32_t adjustment = 0;
    AdjustmentValues values;
    std::vector<std::string> log;

    int32_t currentEffect() const override { return effect; }
    int32_t currentAdjustment() const override { return adjustment; }
    AdjustmentValues adjustments() const override { return values; }
    // With reset, the values return to their defaults, which later checks read as brightness 0.
    void applyEffect(int32_t e, bool reset) override {
        effect = e;
        if (reset) values = {};
        log.push_back("effect " + std::to_string(e) + (reset ? " reset" : ""));
    }
    void updatePreview() override { log.push_back("update"); }
    void rotateImage(int32_t step) override { log.push_back("rotate " + std::to_string(step)); }
    void changeAdjustment(int32_t a) override {
        adjustment = a;
        log.push_back("adjustment " + std::to_string(a));
    }
    void setAdjustments(const AdjustmentValues& v) override {
        values = v;
        // Only brightness is logged, the one value these tests vary.
        log.push_back("values " + std::to_string(int(v.brightness)));
    }
    void restoreUncroppedSize() override { log.push_back("uncropped"); }
    void cropWithoutRecording(const CropRect& c, const CropRect& prev) override {
        // to_string prints six decimals, hence log lines such as "crop 0.250000".
        log.push_back("crop " + std::to_string(c.x) + " prev " + std::to_string(prev.x));
    }
    void selectEffectThumbnail(int32_t e) override { log.push_back("thumb " + std::to_string(e)); }
    void selectDefaultAdjustmentThumbnails() override { log.push_back("default thumbs"); }
    void showEffectsPanel() override { log.push_back("panel"); }
};

struct EditHistoryTest : ::testing::Test {
    FakeEditor editor;
    // Declared after editor, so the host is built before the history that refers to it.
    EditHistory history{editor};

    // The host's value is set first, because addAdjustments takes the values from adjustments(),
    // as the entry holding 40 shows.
    void recordBrightness(float b) {
        editor.values.brightness = b;
        history.addAdjustments();
    }
};

TEST_F(EditHistoryTest, UndoAtTheStartAndRedoAtTheEndChangeNothing) {
    // On an empty history, undo stays at −1 and calls nothing on the host.
    history.undo();
    EXPECT_EQ(history.currentIndex(), -1);
    EXPECT_TRUE(editor.log.empty());
    recordBrightness(10);
    recordBrightness(20);
    editor.log.clear();
    history.redo();
    EXPECT_EQ(history.currentIndex(), 1);
    EXPECT_TRUE(editor.log.empty());
    // Many steps past either end stay clamped.
    for (int i = 0; i < 5; ++i) history.undo();
    EXPECT_EQ(history.currentIndex(), -1);
    for (int i = 0; i < 5; ++i) history.redo();
    EXPECT_EQ(history.currentIndex(), 1);
    EXPECT_EQ(history.entries().size(), 2u);
}

TEST_F(EditHistoryTest, RecordingAfterUndosDropsTheUndoneEntries) {
    recordBrightness(10);
    recordBrightness(20);
    recordBrightness(30);
    history.undo();
    history.undo();
    // With two entries undone, redo is enabled; recording 40 replaces them, leaving the entries 10
    // and 40.
    EXPECT_TRUE(history.buttons().redoEnabled);
    recordBrightness(40);
    ASSERT_EQ(history.entries().size(), 2u);
    EXPECT_EQ(history.entries()[1].adjustments.brightness, 40);
    EXPECT_EQ(history.currentIndex(), 1);
    EXPECT_FALSE(history.buttons().redoEnabled);
}

// Undoing everything and recording again used to keep the stale entries and point at the first of them.
TEST_F(EditHistoryTest, RecordingAfterUndoingEverythingStartsAfresh) {
    history.addRotation(kTurnClockwise);
    history.addRotation(kMirrorLeftRight);
    history.undo();
    history.undo();
    // After undoing both, the new turn is the only entry, at index 0.
    history.addRotation(kTurnCounterClockwise);
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.currentIndex(), 0);
    EXPECT_EQ(history.rotationHistory(), std::vector<int32_t>{kTurnCounterClockwise});
}

// Every recorded step can be undone, also right after a cleared history or an undo back to the start.
TEST_F(EditHistoryTest, ButtonStatesPerRecordAndUndo) {
    struct Row { const char* what; bool undo, redo, compare; int32_t index; };
    // A reference, so each read sees the flags as the latest call left them.
    const HistoryButtons& b = history.buttons();
    EXPECT_FALSE(b.undoEnabled);
    EXPECT_TRUE(b.undoHidden);
    EXPECT_TRUE(b.redoHidden);
    std::vector<Row> seen;
    auto note = [&](const char* what) { seen.push_back({what, b.undoEnabled, b.redoEnabled, b.compareEnabled, history.currentIndex()}); };
    recordBrightness(1); note("first");
    recordBrightness(2); note("second");
    recordBrightness(3); note("third");
    history.undo(); note("undo");
    history.undo(); history.undo(); note("undo to start");
    history.redo(); note("redo");
    history.undo(); recordBrightness(4); note("record from start");
    // Compare tracks undo: both switch off only when the index is back at −1.
    const std::vector<Row> expected = {
        {"first", true, false, true, 0},  {"second", true, false, true, 1},       {"third", true, false, true, 2},
        {"undo", true, true, true, 1},    {"undo to start", false, true, false, -1}, {"redo", true, true, true, 0},
        {"record from start", true, false, true, 0},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].what);
        EXPECT_EQ(seen[i].undo, expected[i].undo);
        EXPECT_EQ(seen[i].redo, expected[i].redo);
        EXPECT_EQ(seen[i].compare, expected[i].compare);
        EXPECT_EQ(seen[i].index, expected[i].index);
    }
    EXPECT_FALSE(b.undoHidden);  // shown by the adjustment record
    EXPECT_TRUE(b.redoHidden);   // nothing shows it
    // clear hides undo again and drops every entry.
    history.clear();
    EXPECT_TRUE(b.undoHidden);
    EXPECT_EQ(history.currentIndex(), -1);
    EXPECT_TRUE(history.entries().empty());
}

TEST_F(EditHistoryTest, UndoTakesBackTurnsAndMirrorsAndRedoRepeatsThem) {
    // Turns are undone with the opposite turn and mirrors with themselves; step 7 is expected back
    // as a counter-clockwise turn, like the clockwise one.
    const struct { int32_t step, inverse; } cases[] = {
        {kTurnCounterClockwise, kTurnClockwise},
        {kTurnClockwise, kTurnCounterClockwise},
        {kMirrorLeftRight, kMirrorLeftRight},
        {kMirrorTopBottom, kMirrorTopBottom},
        {7, kTurnCounterClockwise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        history.clear();
        history.addRotation(c.step);
        editor.log.clear();
        history.undo();
        ASSERT_FALSE(editor.log.empty());
        // Undo may log more after the turn, so only its first call is checked; redo logs exactly
        // the step again.
        EXPECT_EQ(editor.log.front(), "rotate " + std::to_string(c.inverse));
        editor.log.clear();
        history.redo();
        EXPECT_EQ(editor.log, std::vector<std::string>{"rotate " + std::to_string(c.step)});
    }
}

TEST_F(EditHistoryTest, UndoingAnAdjustmentRestoresThePreviousValues) {
    recordBrightness(10);
    editor.adjustment = 2;
    recordBrightness(20);
    editor.log.clear();
    // Undo restores the earlier entry's adjustment and values, then refreshes the preview, in that
    // order.
    history.undo();
    EXPECT_EQ(editor.values.brightness, 10);
    EXPECT_EQ(editor.adjustment, 0);
    EXPECT_EQ(editor.log, (std::vector<std::string>{"adjustment 0", "values 10", "update"}));
    // Back at the start: the effect is rendered afresh with neutral values.
    editor.effect = 3;
    editor.log.clear();
    // Undoing the first entry selects the default thumbnails, re-renders the current effect 3 with
    // reset values and shows the effects panel.
    history.undo();
    EXPECT_EQ(editor.values.brightness, 0);
    EXPECT_EQ(editor.log, (std::vector<std::string>{"default thumbs", "effect 3 reset", "panel"}));
}

TEST_F(EditHistoryTest, UndoingATurnOnAnotherEffectReselectsIt) {
    editor.effect = 2;
    history.addRotation(kTurnClockwise);
    editor.effect = 5;
    history.addRotation(kTurnClockwise);
    editor.log.clear();
    history.undo();
    // The turn is reversed with step 0, then effect 2, current when the first turn was recorded,
    // is selected, re-rendered with reset values, and the preview updated.
    EXPECT_EQ(editor.log, (std::vector<std::string>{"rotate 0", "thumb 2", "effect 2 reset", "values 0", "update"}));
}

// An undo that lands on a crop entry brings back the values recorded with that crop.
TEST_F(EditHistoryTest, UndoLandingOnACropRestoresItsAdjustments) {
    editor.values.brightness = 15;
    history.addCrop({0, 0, 1, 1}, {0.25, 0, 0.5, 1});
    recordBrightness(60);
    editor.log.clear();
    // Landing on the crop entry brings back brightness 15, stored with the crop, not 60.
    history.undo();
    EXPECT_EQ(editor.values.brightness, 15);
    EXPECT_EQ(editor.log, (std::vector<std::string>{"values 15", "update"}));
}

TEST_F(EditHistoryTest, CropUndoAndRedoReplayTheTurnsBeforeCropping) {
    history.addRotation(kTurnClockwise);
    history.addCrop({0, 0, 1, 1}, {0.25, 0, 0.5, 1});
    history.addRotation(kMirrorTopBottom);
    history.undo();
    editor.log.clear();
    history.undo();  // the crop: re-render, replay the turn still in force, crop to the rectangle before
    // Undo re-renders without reset, replays the clockwise turn (step 1) still in force and crops
    // to the first rectangle; the mirror already undone is not replayed.
    EXPECT_EQ(editor.log, (std::vector<std::string>{"effect 0", "update", "rotate 1",
                                                    "crop 0.000000 prev 0.000000"}));
    editor.log.clear();
    history.redo();
    // Redo first restores the uncropped size, then replays the same way and crops to the second
    // rectangle, x 0.25.
    EXPECT_EQ(editor.log, (std::vector<std::string>{"uncropped", "effect 0", "update", "rotate 1",
                                                    "crop 0.250000 prev 0.250000"}));
}

TEST_F(EditHistoryTest, RotationHistoryIgnoresUndoneSteps) {
    history.addRotation(kTurnClockwise);
    recordBrightness(5);
    history.addRotation(kMirrorLeftRight);
    history.addRotation(kTurnCounterClockwise);
    // Steps come back in recording order, with the adjustment entry skipped: clockwise 1,
    // left-right mirror 2, counter-clockwise 0.
    EXPECT_EQ(history.rotationHistory(), (std::vector<int32_t>{1, 2, 0}));
    history.undo();
    history.undo();
    // Only steps up to the current index count.
    EXPECT_EQ(history.rotationHistory(), std::vector<int32_t>{1});
    history.undo();
    history.undo();
    EXPECT_TRUE(history.rotationHistory().empty());
}

TEST_F(EditHistoryTest, AHundredTurnsUndoAndRedoInOrder) {
    // i % 4 cycles through the steps 0 to 3.
    for (int i = 0; i < 100; ++i) history.addRotation(i % 4);
    editor.log.clear();
    for (int i = 0; i < 100; ++i) history.undo();
    std::vector<std::string> turns, expected;
    for (const auto& line : editor.log)
        if (line.rfind("rotate", 0) == 0) turns.push_back(line);
    // Expected: newest first, each as its inverse.
    for (int i = 99; i >= 0; --i) expected.push_back("rotate " + std::to_string(inverseRotationStep(i % 4)));
    EXPECT_EQ(turns, expected);  // newest first, each taken back once
    EXPECT_EQ(history.currentIndex(), -1);
    EXPECT_TRUE(history.rotationHistory().empty());
    for (int i = 0; i < 100; ++i) history.redo();
    EXPECT_EQ(history.rotationHistory().size(), 100u);
}

TEST_F(EditHistoryTest, PreviousCropSearchFallsBackToTheWholePicture) {
    history.addCrop({0, 0, 1, 1}, {0.1, 0.1, 0.5, 0.5});
    history.addRotation(kTurnClockwise);
    history.addEffect();
    recordBrightness(3);
    // Every index here, inside the list or outside it, yields the unit rectangle.
    for (int32_t index : {-1, 0, 1, 2, 3, 4, 100}) {
        const CropRect r = history.previousCropBefore(index);
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.width, 1);
        EXPECT_EQ(r.height, 1);
    }
}

TEST(EditHistoryGeometry, ProportionsUseSinglePrecisionFactors) {
    const CropRect p = cropProportion({100, 50, 200, 150}, 300, 450);
    // 1/300 is rounded to float before multiplying, which makes p.x differ from the exact double
    // quotient.
    EXPECT_EQ(p.x, 100 * double(float(1.0 / 300)));
    EXPECT_NE(p.x, 100.0 / 300);  // the factor is rounded to float first
    EXPECT_EQ(p.height, 150 * double(float(1.0 / 450)));
    const CropRect back = cropPixels({0.5, 0.25, 0.5, 0.75}, 1024.3, 683);
    // cropPixels scales x by the width rounded to float; 683 is exact in float, so the height
    // equals the double product.
    EXPECT_EQ(back.x, 0.5 * double(float(1024.3)));
    EXPECT_EQ(back.height, 0.75 * 683);
}

TEST(EditHistoryGeometry, AdjustmentsSetAtTheResetValues) {
    EXPECT_TRUE(adjustmentsSet(AdjustmentValues{}));  // Strength 100 is not the 1.0 that counts as unset
    AdjustmentValues unset;
    // Strength 1.0 with every other value at its default counts as unset.
    unset.strength = 1.0f;
    EXPECT_FALSE(adjustmentsSet(unset));
}

TEST(EditHistoryGeometry, PresetThumbnailMatchesTheTruncatedValue) {
    // Values are truncated toward zero before a preset is matched: 33.5 becomes 33 (index 3) and
    // −0.7 becomes 0 (index 2). 34 and 24.99 match no preset, and NaN and 1e30 give −1.
    const struct { int32_t adjustment; float value; int32_t index; } cases[] = {
        {0, -66.9f, 0}, {0, 33.5f, 3}, {0, 34.0f, -1}, {0, -0.7f, 2},  {1, 100.0f, 4}, {1, 24.99f, -1},
        {2, -50.2f, 1}, {3, 99.9f, -1}, {4, 75.0f, 3}, {5, 0.0f, -1},  {0, NAN, -1},   {0, 1e30f, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.adjustment) + " " + std::to_string(c.value));
        EXPECT_EQ(adjustmentPresetIndex(c.adjustment, c.value), c.index);
    }
}

}  // namespace
