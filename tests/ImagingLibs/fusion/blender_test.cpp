/*
 * Checks Blender::processPhotoWithEffect. It takes an EffectPreset (name, method and 20 settings)
 * plus a packed set of 8-bit RGB shots with their count, width, height and row stride. It returns
 * a FusionBuffer with the fused picture at its start. Here only methods 10 and 15 fuse; the others
 * throw a FusionException. The tests compare the result with a direct fuse_exposures call and
 * check that the caller's shots come back unchanged. They also check that leftover memory does not
 * reach the picture and that a failed fusion throws with its error code.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "fusion/Blender.h"
#include "fusion/fusion.h"
#include "synthetic_bracket.h"

namespace {

EffectPreset preset_for(int64_t method) {
    methodSettings s;
    default_method_settings(static_cast<int32_t>(method), &s);
    // The preset carries all 20 default slots of the method, widened to double.
    return EffectPreset("test", method, std::vector<double>(s.slot, s.slot + 20));
}

TEST(Blender, RejectsMethodsWithoutAFusionOperator) {
    std::vector<uint8_t> set(3 * 8 * 8 * 3, 100);
    for (int64_t method : {1, 3, 11, 12, 16}) {
        try {
            // Three 8 x 8 shots with 8 x 3 = 24 bytes a row form a valid set, so only the method
            // can be the reason for refusal.
            Blender().processPhotoWithEffect(preset_for(method), set, 3, 8, 8, 24);
            ADD_FAILURE() << "method " << method << " accepted";
        } catch (const FusionException& e) {
            EXPECT_EQ(e.name(), "Unsupported processing method");
            EXPECT_EQ(e.reason(), "Unsupported processing method passed to blendPhotosWithMethod");
        }
    }
}

// A method-10 preset whose settings ask for the two-stage variant (slot 9 at 1) borrows the first two photos
// as method 15 does: the front restores them all the same.
TEST(Blender, ATwoStagePresetOfMethod10LeavesTheSourceSetAsItWas) {
    const int32_t w = 48, h = 36;
    const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    methodSettings s;
    default_method_settings(10, &s);
    s[9] = 1.0f;
    const EffectPreset preset("two-stage ten", 10, std::vector<double>(s.slot, s.slot + 20));
    std::vector<uint8_t> images = set;
    Blender().processPhotoWithEffect(preset, images, 3, w, h, 3 * w);
    EXPECT_EQ(images, set);
}

// The work buffer is not cleared: the picture must not depend on what its memory held before.
TEST(Blender, ThePictureDoesNotDependOnWhatTheWorkBuffersMemoryHeld) {
    const int32_t w = 61, h = 37;
    const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    for (int64_t method : {10, 15}) {
        std::vector<uint8_t> images = set;
        const FusionBuffer first = Blender().processPhotoWithEffect(preset_for(method), images, 3, w, h, 3 * w);
        const std::vector<uint8_t> picture(first.begin(), first.begin() + 3 * w * h);
        const std::size_t size = first.size();
        for (uint8_t junk : {0x00, 0xa5, 0xff}) {
            {
                // The next buffer of this size most likely takes this block's place.
                std::vector<uint8_t> held(size, junk);
                EXPECT_EQ(held[size - 1], junk);
            }
            const FusionBuffer again = Blender().processPhotoWithEffect(preset_for(method), images, 3, w, h, 3 * w);
            ASSERT_EQ(again.size(), size);
            // Only the first 3 x w x h bytes are the picture; the rest of the buffer is work space
            // and is not compared.
            EXPECT_TRUE(std::equal(picture.begin(), picture.end(), again.begin()))
                << "method " << method << " after memory holding " << int(junk);
        }
    }
}

TEST(Blender, ReturnsTheWorkBufferWithThePictureAtItsStart) {
    const int32_t w = 50, h = 40;
    const std::vector<uint8_t> set = vb::fusiontest::synthetic_bracket(w, h, {0.25, 1.0, 4.0});
    for (int64_t method : {10, 15}) {
        std::vector<uint8_t> images = set;
        const FusionBuffer out = Blender().processPhotoWithEffect(preset_for(method), images, 3, w, h, 3 * w);
        imageInfo info;
        init_image_info(&info);
        info.width = w;
        info.height = h;
        size_t bytes = 0;
        // Method 15 needs the memory of the two-stage fusion (2) and method 10 that of the single
        // one (1). The returned buffer is six pyramid sizes plus that many bytes.
        fusion_memory_needed(method == 15 ? 2 : 1, 3, &info, 16, 16, &bytes);
        EXPECT_EQ(out.size(), 6 * pyramid_size(w, h) + bytes);
        EXPECT_EQ(images, set) << "method " << method << " changed the source set";

        // The same fusion called directly.
        optimParam opt;
        init_optim_param(&opt);
        opt.nThreads = 1;
        methodSettings s;
        default_method_settings(static_cast<int32_t>(method), &s);
        info.rowStrideIn = info.rowStrideOut = 3 * w;
        std::vector<uint8_t> work(out.size(), 0), backup(w * h * 6);
        const int32_t mask[3] = {-1, -1, -1};
        // The direct call runs on one thread, with each shot's mask entry at -1 and a backup of
        // two RGB shots (w x h x 6 bytes). It returns more than 0 on success.
        ASSERT_GT(fuse_exposures(&opt, {}, &s, 3, &info, 16, 16, 0, 0, 0, backup.data(), images.data(), mask, nullptr,
                                 bytes, work.data()),
                  0);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + w * h * 3, work.begin())) << method;
    }
}

TEST(Blender, ReportsAFailedFusionInsteadOfABlackPicture) {
    // The set is one byte short of three 8 x 8 RGB shots, so the fusion fails with -1, and Blender
    // throws that code instead of returning a black picture.
    std::vector<uint8_t> tooSmall(3 * 8 * 8 * 3 - 1, 100);
    try {
        Blender().processPhotoWithEffect(preset_for(10), tooSmall, 3, 8, 8, 24);
        ADD_FAILURE() << "no exception";
    } catch (const FusionException& e) {
        EXPECT_EQ(e.name(), "CorvantineException");
        EXPECT_EQ(e.reason(), "Exposure fusion failed with error code -1");
        EXPECT_EQ(e.code(), -1);
    }
}

}  // namespace
