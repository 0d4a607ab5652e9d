/*
 * Exercises the web-image helpers on image views, buttons and annotation views against a local
 * test server whose replies can be held back by a Gate until it is released. Each test routes PNG
 * replies of a chosen width and starts loads through the wc_ functions or the older unprefixed
 * names. It then pumps the run loop with runUntil or runUntilIdle and checks which image, URL and
 * completion each view ends with. Widths act as fingerprints: each routed reply is as wide as the
 * number given to route, so widthOf tells which reply landed. Pending loads are kept per view
 * under string keys, which the tests count.
 */
#include "browser/WCWebCache.h"

#include "web_fixtures.h"

#include <gtest/gtest.h>

using namespace browser_test;
using vb::test::Gate;
using vb::test::Reply;

namespace {

// Fixture with a 2×2 placeholder, compared by pointer rather than by width, and one 50×50 image
// view that the steps of a test reuse.
class WebCacheTest : public WebImageTest {
protected:
    std::shared_ptr<UIImage> placeholder = UIImage::imageWithCGImage(gradient(2, 2));
    std::shared_ptr<UIImageView> view = UIImageView::initWithFrame(CGRectMake(0, 0, 50, 50));

    // Registers a PNG reply of width w at path and returns its full URL; with a Gate the server
    // holds that reply until gate->release(), which keeps one load pending while another proceeds.
    std::string route(const std::string& path, size_t w, std::shared_ptr<Gate> gate = nullptr) {
        Reply reply = imageReply(pngBytes(w, 4));
        reply.gate = std::move(gate);
        server.route(path, reply);
        return server.url(path);
    }
    // Gives -1 for a null image, so an empty view fails a width check instead of dereferencing
    // null.
    static CGFloat widthOf(const std::shared_ptr<UIImage>& image) { return image ? image->size().width : -1; }
};

// Records how often a completion ran and its last arguments; the block captures this by pointer,
// so a Completion must outlive any load that could still call it.
struct Completion {
    int calls = 0;
    std::shared_ptr<UIImage> image;
    std::shared_ptr<NSError> error;
    WCImageCacheType type = WCImageCacheTypeNone;
    std::shared_ptr<NSURL> url;
    WCWebImageCompletionBlock block() {
        return [this](std::shared_ptr<UIImage> i, std::shared_ptr<NSError> e, WCImageCacheType t, std::shared_ptr<NSURL> u) {
            ++calls, image = i, error = e, type = t, url = u;
        };
    }
};

// The first reply is gated, so the second load on the same view finishes first; after the gate
// opens, the view must still show the 20-wide second image and a's completion must never run.
TEST_F(WebCacheTest, ReusingTheViewCancelsTheFirstLoad) {
    auto gate = std::make_shared<Gate>();
    auto first = NSURL::URLWithString(route("/first.png", 10, gate));
    auto second = NSURL::URLWithString(route("/second.png", 20));
    Completion a, b;
    wc_setImageWithURL(*view, first, placeholder, a.block());
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(wc_imageURL(*view), first);
    // Waiting until the first request has reached the server means the second call replaces a load
    // that is already in flight.
    ASSERT_TRUE(runUntil([&] { return server.requestCount() >= 1; }));
    wc_setImageWithURL(*view, second, placeholder, b.block());
    ASSERT_TRUE(runUntil([&] { return b.calls == 1; }));
    gate->release();
    // Gives a late reply for the first URL time to arrive, so the checks below would see it if the
    // cancelled load still applied it.
    runUntilIdle();
    EXPECT_EQ(widthOf(view->image()), 20);
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(b.url, second);
    EXPECT_EQ(wc_imageURL(*view), second);
    // After the second load completes, one operation is still recorded under the plain image-load
    // key.
    EXPECT_EQ(wc_imageLoadOperationCount(*view, "UIImageViewImageLoad"), 1u);
}

// Three steps with WCWebImageOptionDelayPlaceholder: a memory hit, a disk hit after clearing
// memory, and a failed load.
TEST_F(WebCacheTest, DelayedPlaceholderWaitsForTheAnswer) {
    const auto cached = NSURL::URLWithString(route("/cached.png", 12));
    const auto missing = url("/missing.png");
    auto cache = WCImageCache::sharedImageCache();
    // The 12-wide image is stored under the URL's absolute string; runUntilIdle lets the store
    // finish so the disk copy survives the clearMemory call in the second step.
    cache->storeImage(UIImage::imageWithCGImage(gradient(12, 4)), cached->absoluteString(), true);
    runUntilIdle();

    // From memory: the image at once, the placeholder never.
    wc_setImageWithURL(*view, cached, placeholder, WCWebImageOptionDelayPlaceholder);
    EXPECT_EQ(widthOf(view->image()), 12);

    // From disk: nothing until the answer.
    cache->clearMemory();
    // The view is emptied first, so the next check shows that a disk lookup shows nothing at all
    // rather than the placeholder.
    view->setImage(nullptr);
    wc_setImageWithURL(*view, cached, placeholder, WCWebImageOptionDelayPlaceholder);
    EXPECT_FALSE(view->image());
    ASSERT_TRUE(runUntil([&] { return view->image() != nullptr; }));
    EXPECT_EQ(widthOf(view->image()), 12);

    // A failure puts the placeholder in when it arrives.
    Completion failed;
    wc_setImageWithURL(*view, missing, placeholder, WCWebImageOptionDelayPlaceholder, failed.block());
    // The failing load starts with the previous 12-wide image still on screen: a delayed
    // placeholder does not replace it up front.
    EXPECT_EQ(widthOf(view->image()), 12);
    ASSERT_TRUE(runUntil([&] { return failed.calls == 1; }));
    EXPECT_EQ(view->image(), placeholder);
    // The unrouted path gets a 404 from the server, and the error carries that status as its code.
    EXPECT_EQ(failed.error->code(), 404);
}

TEST_F(WebCacheTest, ANilURLReportsMinusOneAndKeepsThePlaceholder) {
    // This load of an unrouted URL is replaced by the nil-URL call on the next lines before the
    // run loop turns, so the zero request count at the end shows it never reached the server.
    wc_setImageWithURL(*view, url("/a.png"), placeholder, WCWebImageOptionDelayPlaceholder);
    Completion image, highlighted, button, annotation;
    wc_setImageWithURL(*view, nullptr, placeholder, 0, nullptr, image.block());
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_FALSE(wc_imageURL(*view));
    wc_setHighlightedImageWithURL(*view, nullptr, 0, highlighted.block());
    auto b = std::make_shared<UIButton>();
    wc_setImageWithURL(*b, nullptr, UIControlStateNormal, placeholder, button.block());
    EXPECT_EQ(b->imageForState(UIControlStateNormal), placeholder);
    auto pin = MKAnnotationView::initWithFrame(CGRectMake(0, 0, 5, 5));
    wc_setImageWithURL(*pin, nullptr, placeholder, annotation.block());
    EXPECT_EQ(pin->image(), placeholder);
    runUntilIdle();
    // Each of the four setters must report the same error exactly once: the web-image error
    // domain, code -1, a fixed message and a null URL.
    for (Completion* c : {&image, &highlighted, &button, &annotation}) {
        ASSERT_EQ(c->calls, 1);
        EXPECT_EQ(c->error->domain(), WCWebImageErrorDomain);
        EXPECT_EQ(c->error->code(), -1);
        EXPECT_EQ(c->error->localizedDescription(), "Trying to load a nil url");
        EXPECT_FALSE(c->url);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// slow is gated, gone has no route and fails, and fast answers at once, so the list fills in
// completion order, 40 then 30, and the failure adds no entry.
TEST_F(WebCacheTest, AnimationImagesComeInCompletionOrderAndSkipFailures) {
    auto gate = std::make_shared<Gate>();
    std::vector<std::shared_ptr<NSURL>> urls = {NSURL::URLWithString(route("/slow.png", 30, gate)), url("/gone.png"),
                                                NSURL::URLWithString(route("/fast.png", 40))};
    wc_setAnimationImagesWithURLs(*view, urls);
    // One operation per URL is stored under the animation key, three for three URLs.
    EXPECT_EQ(wc_imageLoadOperationCount(*view, "UIImageViewAnimationImages"), 3u);
    ASSERT_TRUE(runUntil([&] { return view->animationImages().size() == 1; }));
    gate->release();
    ASSERT_TRUE(runUntil([&] { return view->animationImages().size() == 2; }));
    runUntilIdle();
    ASSERT_EQ(view->animationImages().size(), 2u);
    EXPECT_EQ(widthOf(view->animationImages()[0]), 40);
    EXPECT_EQ(widthOf(view->animationImages()[1]), 30);
    // Once images have arrived, the view is animating.
    EXPECT_TRUE(view->isAnimating());
}

// The image reply is gated and the background reply is not, so the background finishing while the
// image is pending shows that the two loads do not cancel each other.
TEST_F(WebCacheTest, ButtonImageAndBackgroundLoadsAreIndependent) {
    auto gate = std::make_shared<Gate>();
    auto imageURL = NSURL::URLWithString(route("/image.png", 14, gate));
    auto backgroundURL = NSURL::URLWithString(route("/background.png", 16));
    auto button = std::make_shared<UIButton>();
    Completion image, background;
    wc_setImageWithURL(*button, imageURL, UIControlStateNormal, placeholder, image.block());
    wc_setBackgroundImageWithURL(*button, backgroundURL, UIControlStateNormal, placeholder, background.block());
    ASSERT_TRUE(runUntil([&] { return background.calls == 1; }));
    // The gated image load is still registered under its own key after the background load has
    // completed.
    EXPECT_EQ(wc_imageLoadOperationCount(*button, "UIButtonImageOperation0"), 1u);
    gate->release();
    ASSERT_TRUE(runUntil([&] { return image.calls == 1; }));
    EXPECT_EQ(widthOf(button->imageForState(UIControlStateNormal)), 14);
    EXPECT_EQ(widthOf(button->backgroundImageForState(UIControlStateNormal)), 16);

    // The highlighted state has no URL of its own: the normal one stands for it.
    EXPECT_EQ(wc_imageURLForState(*button, UIControlStateNormal), imageURL);
    button->setHighlighted(true);
    EXPECT_EQ(wc_currentImageURL(*button), imageURL);
    // Asked for directly, the highlighted state has no URL; only wc_currentImageURL falls back to
    // the normal state's URL.
    EXPECT_FALSE(wc_imageURLForState(*button, UIControlStateHighlighted));
}

TEST_F(WebCacheTest, TheOperationTableCancelsWhatAKeyHolds) {
    // Counts cancel calls so the test can see which operations replacing or removing a key
    // cancels.
    struct Counting : WCWebImageOperation {
        int cancels = 0;
        void cancel() override { ++cancels; }
    };
    auto one = std::make_shared<Counting>(), two = std::make_shared<Counting>(), three = std::make_shared<Counting>();
    wc_cancelImageLoadOperationWithKey(*view, "nothing");  // holds nothing: nothing happens
    wc_setImageLoadOperation(*view, std::vector<std::shared_ptr<WCWebImageOperation>>{one, two}, "k");
    wc_setImageLoadOperation(*view, three, "k");  // replacing cancels the list
    EXPECT_EQ(one->cancels + two->cancels, 2);
    // Removing a key drops its operation without cancelling it, unlike replacing the key's
    // contents.
    wc_removeImageLoadOperationWithKey(*view, "k");
    EXPECT_EQ(three->cancels, 0);
    EXPECT_EQ(wc_imageLoadOperationCount(*view, "k"), 0u);
}

TEST_F(WebCacheTest, AReleasedViewIsLeftAloneAndOlderNamesForward) {
    auto gate = std::make_shared<Gate>();
    auto slow = NSURL::URLWithString(route("/slow.png", 9, gate));
    Completion dropped;
    {
        // The view is destroyed at the end of this block while its gated request is in flight;
        // once the reply arrives, its completion must not run.
        auto transient = UIImageView::initWithFrame(CGRectMake(0, 0, 5, 5));
        wc_setImageWithURL(*transient, slow, placeholder, dropped.block());
        ASSERT_TRUE(runUntil([&] { return server.requestCount() >= 1; }));
    }
    gate->release();
    runUntilIdle();
    EXPECT_EQ(dropped.calls, 0);

    // The older names: a three-value completion, the same loads underneath.
    int calls = 0;
    std::shared_ptr<UIImage> got;
    // The older setter takes a three-argument completion and drives the same load as the wc_ form.
    setImageWithURL(*view, NSURL::URLWithString(route("/old.png", 11)), placeholder,
                    [&](std::shared_ptr<UIImage> image, std::shared_ptr<NSError>, WCImageCacheType) { ++calls, got = image; });
    EXPECT_EQ(imageURL(*view)->absoluteString(), server.url("/old.png"));
    ASSERT_TRUE(runUntil([&] { return calls == 1; }));
    EXPECT_EQ(view->image(), got);

    auto pin = MKAnnotationView::initWithFrame(CGRectMake(0, 0, 5, 5));
    bool pinned = false;
    setImageWithURL(*pin, NSURL::URLWithString(route("/pin.png", 7)),
                    [&](std::shared_ptr<UIImage>, std::shared_ptr<NSError>, WCImageCacheType) { pinned = true; });
    ASSERT_TRUE(runUntil([&] { return pinned; }));
    EXPECT_EQ(widthOf(pin->image()), 7);
    // The annotation view takes the downloaded image's size as its bounds, 7 wide here.
    EXPECT_EQ(pin->bounds().size.width, 7);
    EXPECT_EQ(imageURL(*pin)->absoluteString(), server.url("/pin.png"));

    bool lit = false;
    // The older highlighted setter loads into highlightedImage and leaves image alone.
    setHighlightedImageWithURL(*view, NSURL::URLWithString(route("/lit.png", 6)),
                               [&](std::shared_ptr<UIImage>, std::shared_ptr<NSError>, WCImageCacheType) { lit = true; });
    ASSERT_TRUE(runUntil([&] { return lit; }));
    EXPECT_EQ(widthOf(view->highlightedImage()), 6);
}

// After clearMemory the 5-wide copy exists only on disk; with RefreshCached the view first shows
// that cached copy instead of the placeholder, then the gated 13-wide download replaces it.
TEST_F(WebCacheTest, APreviouslyCachedImageStandsInForThePlaceholder) {
    auto gate = std::make_shared<Gate>();
    auto u = NSURL::URLWithString(route("/prev.png", 13, gate));
    WCImageCache::sharedImageCache()->storeImage(UIImage::imageWithCGImage(gradient(5, 4)), u->absoluteString(), true);
    runUntilIdle();
    WCImageCache::sharedImageCache()->clearMemory();
    Completion done;
    wc_setImageWithPreviousCachedImageWithURL(*view, u, placeholder, WCWebImageOptionRefreshCached, nullptr, done.block());
    EXPECT_EQ(widthOf(view->image()), 5);
    gate->release();
    ASSERT_TRUE(runUntil([&] { return widthOf(view->image()) == 13; }));
    runUntilIdle();
}

}  // namespace
