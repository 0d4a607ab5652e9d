// What the web image tests share: a loopback server, images served as real JPEG and PNG bytes, the shared
// downloader, cache and URL cache put back to their first state, and recorders of what callers heard.
#pragma once

#include "browser/WCImageCache.h"
#include "browser/WCWebImageDownloader.h"
#include "browser/WCWebImageManager.h"
#include "image_fixtures.h"

#include <Foundation/NSHTTPCookieStorage.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSURLCache.h>
#include <Foundation/NSURLConnection.h>
#include <UIKit/UIScreen.h>

#include "platform_test_support/main_loop_fixture.h"
#include "support/LoopbackServer.h"
#include "support/test_paths.h"

#include <jpeglib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace browser_test {

// Null data gives an empty string.
inline std::string bytesOf(const std::shared_ptr<NSData>& data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : std::string();
}

// A w x h gradient encoded as PNG; the default is 32 x 24.
inline std::string pngBytes(size_t w = 32, size_t h = 24) { return bytesOf(encode(gradient(w, h), "public.png")); }

// A JPEG of the gradient written with libjpeg, baseline or progressive, with restart-free scans.
inline std::string jpegBytes(size_t w, size_t h, bool progressive, int quality = 90) {
    const CGImageRef image = gradient(w, h);
    std::vector<uint8_t> rgb(w * h * 3);
    // The source rows may be wider than w * 4 bytes, so each row is found by bytes-per-row. Each
    // 4-byte pixel gives its first three bytes as R, G and B.
    const uint8_t* px = CGImageGetDataProvider(image)->bytes();
    const size_t stride = CGImageGetBytesPerRow(image);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) rgb[(y * w + x) * 3 + c] = px[y * stride + x * 4 + c];
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error manager must be in place before jpeg_create_compress; the standard one ends the
    // process on a libjpeg error instead of returning.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates out and grows it as needed; size holds the final length only after
    // jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Must come after jpeg_set_defaults, which resets the scan script to a single baseline scan.
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = rgb.data() + size_t(cinfo.next_scanline) * w * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The bytes are copied out before the destroy and free that release libjpeg's buffer.
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

// Splits bytes into pieces of at most n.
inline std::vector<std::string> split(const std::string& bytes, size_t n) {
    std::vector<std::string> parts;
    // Ten bytes with n = 4 give pieces of 4, 4 and 2; an empty input gives no pieces.
    for (size_t at = 0; at < bytes.size(); at += n) parts.push_back(bytes.substr(at, n));
    return parts;
}

inline vb::test::Reply imageReply(const std::string& bytes, const char* type = "image/png") {
    // A 200 reply with the given content type, PNG by default.
    return vb::test::Reply::text(bytes, 200, type);
}

// Everything one caller of the downloader heard.
struct DownloadRecord {
    // The downloader may call the blocks from other threads, so every vector is guarded. done is
    // atomic so runUntil can poll it without the lock.
    std::mutex mutex;
    std::vector<std::pair<NSInteger, NSInteger>> progress;
    struct Answer {
        std::shared_ptr<UIImage> image;
        std::shared_ptr<NSData> data;
        std::shared_ptr<NSError> error;
        bool finished;
        bool onMain;
    };
    std::vector<Answer> answers;
    std::atomic<bool> done{false};

    WCWebImageDownloaderProgressBlock progressBlock() {
        return [this](NSInteger got, NSInteger expected) {
            std::lock_guard lock(mutex);
            progress.emplace_back(got, expected);
        };
    }
    WCWebImageDownloaderCompletedBlock completedBlock() {
        return [this](std::shared_ptr<UIImage> image, std::shared_ptr<NSData> data, std::shared_ptr<NSError> error,
                      bool finished) {
            {
                std::lock_guard lock(mutex);
                answers.push_back({image, data, error, finished, NSThread::isMainThread()});
            }
            // Only a finished answer sets done; answers with finished false are kept but do not
            // end the wait.
            if (finished) done = true;
        };
    }
    // Call only after at least one answer has arrived.
    Answer last() {
        std::lock_guard lock(mutex);
        return answers.back();
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return answers.size();
    }
};

// Everything one caller of the manager heard (always on main).
struct RequestRecord {
    struct Answer {
        std::shared_ptr<UIImage> image;
        std::shared_ptr<NSError> error;
        WCImageCacheType cacheType;
        bool finished;
        std::shared_ptr<NSURL> url;
        bool onMain;
    };
    std::vector<Answer> answers;

    WCWebImageCompletionWithFinishedBlock block() {
        return [this](std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error, WCImageCacheType type,
                      bool finished, std::shared_ptr<NSURL> url) {
            answers.push_back({image, error, type, finished, url, NSThread::isMainThread()});
        };
    }
    // finished is safe on an empty record; code reads the last answer and gives 0 when it has no
    // error.
    bool finished() const { return !answers.empty() && answers.back().finished; }
    NSInteger code() const { return answers.back().error ? answers.back().error->code() : 0; }
};

// The shared sandbox of the program: the shared image cache keeps the folder it first saw.
inline const std::string& sharedSandbox() {
    // Made once and never deleted, so every test in the process gets the same folder, and it is
    // never removed before the shared cache is done with it.
    static vb::test::TempDir* dir = new vb::test::TempDir();
    return dir->path();
}

class WebImageTest : public vb::test::MainLoopTest {
protected:
    // Puts shared state back before each test: screen, sandbox root, URL cache, cookies,
    // downloader settings (2 at once, FIFO, 15 s timeout, the Accept header, no filter or
    // credentials, not suspended) and both cache layers. The idle run lets queued clearing finish
    // first.
    void SetUp() override {
        UIScreen::mainScreen()->reset();
        vb::Sandbox::setRoot(sharedSandbox());
        NSURLCache::sharedURLCache()->removeAllCachedResponses();
        for (auto& c : NSHTTPCookieStorage::sharedHTTPCookieStorage()->cookies())
            NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteCookie(c);
        auto downloader = WCWebImageDownloader::sharedDownloader();
        downloader->setMaxConcurrentDownloads(2);
        downloader->setExecutionOrder(WCWebImageDownloaderOrderFIFO);
        downloader->setDownloadTimeout(15);
        downloader->setValue("image/webp,image/*;q=0.8", "Accept");
        downloader->setHeadersFilter(nullptr);
        downloader->setUsername(std::nullopt);
        downloader->setPassword(std::nullopt);
        downloader->setSuspended(false);
        auto cache = WCImageCache::sharedImageCache();
        cache->clearMemory();
        cache->clearDisk();
        runUntilIdle();
    }
    void TearDown() override {
        // Pending callbacks are drained while the server is still up, before it stops.
        runUntilIdle();
        server.stop();
        vb::setURLTrustedCertificates("");
    }

    // An absolute URL for path on this test's loopback server.
    std::shared_ptr<NSURL> url(const std::string& path) const { return NSURL::URLWithString(server.url(path)); }

    vb::test::LoopbackServer server;
};

}  // namespace browser_test
