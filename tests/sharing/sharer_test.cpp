/*
 * Drives the photo sharers through the fixture's visible editor and virtual clock. Each sharer is
 * built by class name, given the editor as parent and asked to share; the test then reads back the
 * compose sheet it presented, how often the init and completion blocks ran, and the captured log.
 * The fields inits, completions and lastError are written only by the blocks the fixture hands
 * out, so each check reads exactly what the sharer called. A last test points the main bundle at
 * the source resources to read the sharing settings.
 */
#include <gtest/gtest.h>

#include <Foundation/NSLog.h>
#include <Social/SLComposeViewController.h>

#include "sharing/FlickrPhotoSharer.h"
#include "sharing/InstagramPhotoSharer.h"
#include "sharing/PhotoSharer.h"
#include "sharing/SharingSettings.h"
#include "sharing_fixture.h"

namespace {

using sharing_test::SharingTest;

// Gives null both when no class has that name and when the instance is not a PhotoSharer, so one
// ASSERT_TRUE on the result catches either case.
std::shared_ptr<PhotoSharer> makeByName(const char* name) {
    Class cls = NSClassFromString(name);
    return cls ? std::dynamic_pointer_cast<PhotoSharer>(class_createInstance(cls)) : nullptr;
}


class SharerTest : public SharingTest {
protected:
    int inits = 0, completions = 0;
    // Starts as a non-null error so that a completion passing nullptr shows up as a change:
    // EXPECT_EQ(lastError, nullptr) cannot pass unless a completion ran.
    std::shared_ptr<NSError> lastError = NSError::errorWithDomain("unset", 1);
    PhotoSharer::InitBlock initBlock() {
        return [this] { ++inits; };
    }
    PhotoSharer::CompletionBlock completionBlock() {
        return [this](const std::shared_ptr<NSError>& e) {
            ++completions;
            lastError = e;
        };
    }
};

TEST_F(SharerTest, TwitterPostedAndCancelledBothEndInSuccess) {
    showEditor();
    const struct {
        const char* button;
        const char* line;
    } cases[] = {{"Post", "Posted image to Twitter"}, {"Cancel", "Posting to Twitter sharing cancelled"}};
    for (const auto& c : cases) {
        // The fixture lives across both cases, so the counters are zeroed each round; lastError is
        // not, but every case expects a completion that sets it to null again.
        inits = completions = 0;
        vb::LogCapture log;
        auto sharer = makeByName("TwiterPhotoSharer");
        ASSERT_TRUE(sharer);
        sharer->setParentController(editor);
        auto image = sharing_test::smallPhoto();
        sharer->SharePhoto(image, "Test", initBlock(), completionBlock());
        sharer.reset();  // the sheet's handler is all that keeps the share going
        settle();
        EXPECT_EQ(inits, 1) << c.button;
        auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(editor->presentedViewController());
        ASSERT_TRUE(sheet) << c.button;
        EXPECT_EQ(sheet->serviceType(), SLServiceTypeTwitter);
        EXPECT_EQ(sheet->initialText(), "Message");
        ASSERT_EQ(sheet->images().size(), 1u);
        EXPECT_EQ(sheet->images()[0], image);
        // Presenting the sheet runs only the init block; completion waits for a button on the
        // sheet.
        EXPECT_EQ(completions, 0);

        // Post and Cancel must both end with a null error, one completion and the sheet dismissed;
        // only the log line tells them apart.
        device::Presenter::shared().pressButton(c.button);
        settle();
        EXPECT_EQ(completions, 1) << c.button;
        EXPECT_EQ(lastError, nullptr) << c.button;
        EXPECT_TRUE(log.contains(c.line)) << c.button;
        EXPECT_FALSE(editor->presentedViewController());
    }
}

TEST_F(SharerTest, TwitterWithoutBlocksStillShares) {
    showEditor();
    auto sharer = std::make_shared<TwiterPhotoSharer>();
    sharer->setParentController(editor);
    // With null blocks, sharing must still present the sheet and survive the button press without
    // calling through an empty block.
    sharer->SharePhoto(sharing_test::smallPhoto(), "Test", nullptr, nullptr);
    settle();
    ASSERT_TRUE(editor->presentedViewController());
    EXPECT_NO_THROW({
        device::Presenter::shared().pressButton("Post");
        settle();
    });
    EXPECT_FALSE(editor->presentedViewController());
}

TEST_F(SharerTest, BaseAndFiveHundredPxCallNothing) {
    showEditor();
    for (const char* name : {"PhotoSharer", "FiveHundredPxPhotoSharer"}) {
        auto sharer = makeByName(name);
        ASSERT_TRUE(sharer) << name;
        sharer->setParentController(editor);
        sharer->SharePhoto(sharing_test::smallPhoto(), "Test", initBlock(), completionBlock());
        // A null image with empty text must also call nothing, so neither class reacts to any
        // input.
        sharer->SharePhoto(nullptr, "", initBlock(), completionBlock());
        settle();
        EXPECT_EQ(inits, 0) << name;
        EXPECT_EQ(completions, 0) << name;
        EXPECT_FALSE(editor->presentedViewController()) << name;
        EXPECT_TRUE(device::Presenter::shared().history().empty()) << name;
    }
    // For these three only creation is checked: the class made is exactly the class named, not a
    // subclass or a base.
    for (const char* name : {"TwiterPhotoSharer", "FlickrPhotoSharer", "InstagramPhotoSharer"}) {
        auto made = makeByName(name);
        ASSERT_TRUE(made) << name;
        EXPECT_EQ(made->getClass(), NSClassFromString(name));
    }
    // FiveHundredPxPhotoSharer does nothing when asked, yet still has to be a PhotoSharer so that
    // it can be made by name like the others.
    EXPECT_TRUE(class_isSubclassOfClass(NSClassFromString("FiveHundredPxPhotoSharer"), PhotoSharer::objcClass()));
}

TEST(SharingSettingsFile, TheBundleHoldsTheServicesCredentials) {
    auto bundle = NSBundle::mainBundle();
    const std::string previous = bundle->bundlePath();
    NSBundle::setMainBundlePath(vb::test::sourceRoot() + "/resources");
    const SharingSettings s = SharingSettings::fromBundle();
    // The path is restored right after the read and before any check.
    NSBundle::setMainBundlePath(previous);
    EXPECT_EQ(s.flickrAPIKey, "5e3e657baf3a60530a93d332e25db3ff");
    EXPECT_EQ(s.flickrSharedSecret, "0d377db607b89696");
    EXPECT_EQ(s.instagramClientID, "c4f81a2e6b0d9357e2a6c8104f7b3d95");
    EXPECT_EQ(s.instagramWebBase.rfind("https://", 0), 0u);
    EXPECT_EQ(s.instagramAPIBase.rfind("https://", 0), 0u);
    // The address must end in this path: it is 18 characters long, so the match has to start at
    // size minus 18.
    EXPECT_EQ(s.feedbackPageAddress.find("/kzd/feedback.html"), s.feedbackPageAddress.size() - 18);
    EXPECT_FALSE(s.storeIdentifier.empty());
}

}  // namespace
