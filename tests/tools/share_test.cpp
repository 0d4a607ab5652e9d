// `vindlebarr share` against the loopback fakes: every service to the end, and every fault to a failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "device/StillEncoder.h"
#include "run_program.h"
#include "support/test_paths.h"

namespace {

using vbtest::listFiles;
using vbtest::runVindlebarr;

std::string photo() {
    auto path = vb::test::testdata("brackets/OldHouse/OldHouse2.jpg");
    return path ? *path : std::string();
}

bool has(const std::vector<std::string>& files, const std::string& name) {
    return std::find(files.begin(), files.end(), name) != files.end();
}

TEST(Share, EveryServiceFinishesAndShowsItsScreens) {
    if (photo().empty()) VB_SKIP_WITHOUT_TESTDATA();
    const struct {
        const char* service;
        std::vector<const char*> lines;
        std::vector<const char*> screens;
    } cases[] = {
        {"flickr",
         {"photo site: GET /services/oauth/request_token signature ok",
          "screen: sign-in page \"Photo site: allow access\", Allow",
          "photo site: POST /services/upload/ signature ok"},
         {"01-sign-in-page.png"}},
        {"facebook", {"graph: GET /v2.1/me/albums\n", "graph: POST /v2.1/1001/photos picture=image/jpeg ("}, {"01-album-picker.png"}},
        {"instagram",
         {"screen: sign-in page \"Photo-sharing service: log in\", Authorize", "photo-sharing site: GET /v1/users/self",
          "screen: open-in menu accepted"},
         {"01-sign-in-page.png", "02-open-in-menu.png"}},
        {"twitter", {"screen: compose sheet Done"}, {"01-compose-sheet.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        vb::test::TempDir dir;
        const auto r = runVindlebarr({"share", c.service, photo(), "--fake-services", "-o", dir.file("out")}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("share finished: ok"), std::string::npos) << r.out;
        size_t at = 0;  // in this order
        for (const char* l : c.lines) {
            at = r.out.find(l, at);
            EXPECT_NE(at, std::string::npos) << l << "\n" << r.out;
        }
        const auto files = listFiles(dir.file("out"));
        for (const char* s : c.screens) EXPECT_TRUE(has(files, s)) << s;
    }
}

// The screens are the device's screen as a person sees it: the status bar (20 points, its time in the middle)
// over the sign-in page, and the open-in menu drawn as a sheet of buttons over the photo.
TEST(Share, ScreensShowTheStatusBarAndTheOpenInMenu) {
    if (photo().empty()) VB_SKIP_WITHOUT_TESTDATA();
    vb::test::TempDir dir;
    const auto r = runVindlebarr({"share", "instagram", photo(), "--fake-services", "-o", dir.file("out")}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto grey = [](const unsigned char* p) { return p[0] == p[1] && p[1] == p[2] ? int(p[0]) : -1; };

    const vbtest::Picture page = vbtest::readPicture(dir.file("out/01-sign-in-page.png"));
    ASSERT_EQ(page.width, 320);
    ASSERT_EQ(page.height, 480);
    for (int y = 0; y < 30; ++y) EXPECT_EQ(grey(page.at(2, y)), y < 20 ? 248 : 255) << "row " << y;
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 130; x < 190; ++x) ink += grey(page.at(x, y)) < 128;
    EXPECT_GT(ink, 20) << "the time";

    const vbtest::Picture menu = vbtest::readPicture(dir.file("out/02-open-in-menu.png"));
    ASSERT_EQ(menu.height, 480);
    int blue = 0;
    for (int y = 480 - 88; y < 480; ++y)
        for (int x = 0; x < 320; ++x) blue += menu.at(x, y)[2] > 200 && menu.at(x, y)[0] < 80;
    EXPECT_GT(blue, 100) << "\"Open in Instagram\" and \"Cancel\"";
    EXPECT_EQ(grey(menu.at(160, 480 - 88 + 6)), 248) << "the sheet's ground";
}

// The last line says what went wrong in words, the service's own where it gave some, then the error's origin.
TEST(Share, EachFaultEndsInAFailureInWordsAndExitOne) {
    if (photo().empty()) VB_SKIP_WITHOUT_TESTDATA();
    const struct {
        const char* service;
        const char* fault;
        const char* last;
    } cases[] = {
        {"flickr", "login", "The photo site refused the sign-in (com.velmorant.vindlebarr.sharing error 5)"},
        {"flickr", "upload", "Invalid auth token (com.flickr error 98)"},
        {"flickr", "signature", "the service refused the request: signature invalid (org.tessamor.FlickrClient error 2147418116)"},
        {"facebook", "login", "The user declined (com.facebook.sdk error 2)"},
        {"facebook", "permission", "publish_actions was refused (com.facebook.sdk error 2)"},
        {"facebook", "albums", "Albums unavailable (com.facebook.sdk error 5, Graph error 2)"},
        {"facebook", "upload", "Session has expired (com.facebook.sdk error 5, Graph error 190)"},
        {"instagram", "login", "the sign-in was refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.fault);
        vb::test::TempDir dir;
        const auto r = runVindlebarr({"share", c.service, photo(), "--fake-services", "-o", dir.file("out"), "--fake-fault", c.fault}, dir.path());
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("share failed: "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("share finished"), std::string::npos) << r.out;
        const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
        EXPECT_EQ(last.rfind("share failed: ", 0), 0u) << last;
        EXPECT_NE(last.find(c.last), std::string::npos) << last;
    }
}

// An upload that cannot start says why, the system's words included, however the rest of the share went: here
// the upload's temporary file in the sandbox would pass the length a path may have.
TEST(Share, AnUploadThatCannotStartSaysWhy) {
    if (photo().empty()) VB_SKIP_WITHOUT_TESTDATA();
    vb::test::TempDir dir;
    std::string out = std::filesystem::absolute(dir.path()).string();
    const std::size_t length = 4042;  // the sandbox and screens fit; sandbox/tmp/ and an upload's name do not
    while (out.size() + 201 < length) out += "/" + std::string(200, 'd');
    out += "/" + std::string(length - out.size() - 1, 'e');
    ASSERT_EQ(out.size(), length);
    const auto r = runVindlebarr({"share", "flickr", photo(), "--fake-services", "-o", out}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last.rfind("share failed: The upload could not start: its temporary file could not be created: "
                         "File name too long", 0), 0u) << last;
}

// The Facebook share as the client treats its token: an expired one on the upload is renewed from the
// device's account without an alert or a second upload, and the service's own words end the share; a cached
// token a day old has its extension ride along with the first request.
TEST(Share, FacebookTokenUpkeepAndExpiryOnTheWayThrough) {
    if (photo().empty()) VB_SKIP_WITHOUT_TESTDATA();
    const struct {
        const char* name;
        std::vector<std::string> extra;
        int exitCode;
        std::vector<std::string> lines;  // in this order
    } cases[] = {
        {"expired on upload", {"--fake-fault", "upload"}, 1,
         {"graph: POST /v2.1/1001/photos picture=image/jpeg (", "screen: overlay down (error)\n",
          "share failed: Error validating access token: Session has expired (com.facebook.sdk error 5, Graph error 190)\n"}},
        {"token cached two days ago", {"--fake-token-age", "2"}, 0,
         {"graph: POST /v2.1 batch [GET me/albums, GET oauth/access_token, GET me/permissions]\n",
          "share finished: ok"}},
        {"token cached today", {"--fake-token-age", "0"}, 0, {"graph: GET /v2.1/me/albums\n", "share finished: ok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vb::test::TempDir dir;
        std::vector<std::string> args = {"share", "facebook", photo(), "--fake-services", "-o", dir.file("out")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = runVindlebarr(args, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        size_t at = 0;
        for (const auto& l : c.lines) {
            at = r.out.find(l, at);
            ASSERT_NE(at, std::string::npos) << l << "\n" << r.out;
        }
        EXPECT_EQ(r.out.find("screen: alert"), std::string::npos) << r.out;
        // Nothing goes to the service after the upload's answer.
        EXPECT_EQ(r.out.find("graph: ", r.out.find("/photos picture=") + 1), std::string::npos) << r.out;
    }
}

// A share's folder holds its marker, its sandbox and its screens; the next share there replaces all of them.
TEST(Share, ARunReplacesWhatAnEarlierShareWroteInItsFolder) {
    if (photo().empty()) VB_SKIP_WITHOUT_TESTDATA();
    vb::test::TempDir dir;
    ASSERT_EQ(runVindlebarr({"share", "flickr", photo(), "--fake-services", "-o", "out"}, dir.path()).exitCode, 0);
    EXPECT_TRUE(has(listFiles(dir.file("out")), "01-sign-in-page.png"));
    const auto r = runVindlebarr({"share", "twitter", photo(), "--fake-services", "-o", "out"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto files = listFiles(dir.file("out"));
    EXPECT_TRUE(has(files, ".vindlebarr-share"));
    EXPECT_TRUE(has(files, "01-compose-sheet.png"));
    EXPECT_FALSE(has(files, "01-sign-in-page.png"));
    for (const std::string& f : files) EXPECT_TRUE(f[0] == '.' || f.rfind("01-", 0) == 0 || f.rfind("sandbox/", 0) == 0) << f;
}

// The photo is read as merge reads it, before the output folder is touched or a fake started: a damaged photo, one
// whose header claims more pixels than are shared (decoded, 512 MB) and what is no regular file are refused in one
// line, and nothing is decoded beyond what the header allows.
TEST(Share, APhotoThatCannotBeReadIsRefusedBeforeAnyRequest) {
    vb::test::TempDir dir;
    device::VirtualCamera camera;
    const std::vector<uint8_t> still = device::encodeStillJpeg(camera.takeStill(device::makeInteriorScene(320, 240), {1.0 / 60, 100}, 0), 0.9);
    const uint8_t startOfScan[] = {0xFF, 0xDA}, startOfFrame[] = {0xFF, 0xC0};
    const long scan = std::search(still.begin(), still.end(), std::begin(startOfScan), std::end(startOfScan)) - still.begin();
    ASSERT_LT(scan + 1000, static_cast<long>(still.size()));
    auto write = [&](const std::string& name, std::vector<uint8_t> bytes) {
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // 256 bytes of the image data garbled halfway through it.
    std::vector<uint8_t> damaged = still;
    uint32_t noise = 1;
    for (auto at = damaged.begin() + (scan + static_cast<long>(still.size())) / 2, end = at + 256; at != end; ++at)
        *at = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 16);
    write("damaged.jpg", damaged);
    // The frame header claiming 11585 x 11585 pixels over the small picture's data.
    std::vector<uint8_t> huge = still;
    const auto frame = std::search(huge.begin(), huge.end(), std::begin(startOfFrame), std::end(startOfFrame));
    ASSERT_NE(frame, huge.end());
    for (int at : {5, 7}) frame[at] = 11585 >> 8, frame[at + 1] = 11585 & 0xFF;
    write("huge.jpg", huge);
    ASSERT_EQ(::mkfifo(dir.file("fifo.jpg").c_str(), 0600), 0);

    const struct {
        const char* photo;
        const char* line;
    } cases[] = {
        {"damaged.jpg", "cannot read damaged.jpg: the photo is damaged (its image data is corrupt or cut short)"},
        {"huge.jpg", "cannot read huge.jpg: the photo is 11585 x 11585 pixels (134 megapixels); at most 64 megapixels are shared"},
        {"/dev/zero", "cannot read /dev/zero: not a regular file"},
        {"fifo.jpg", "cannot read fifo.jpg: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        const auto r = runVindlebarr({"share", "flickr", c.photo, "--fake-services", "-o", "out"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vindlebarr: " + std::string(c.line) + "\n");
        EXPECT_EQ(r.out, "") << "no request, no screen";
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
        EXPECT_LT(r.peakMemoryKiB, 300L << 10) << "peak memory in KiB";
    }
}

TEST(Share, BadCommandLinesAreRefusedBeforeAnythingRuns) {
    const struct {
        std::vector<std::string> args;
        const char* complaint;
    } cases[] = {
        {{"share", "flickr", "x.jpg"}, "add --fake-services"},
        {{"share", "myspace", "x.jpg", "--fake-services"}, "not \"myspace\""},
        {{"share", "twitter", "x.jpg", "--fake-services", "--fake-fault", "albums"}, "no \"albums\" step"},
        {{"share", "flickr", "--fake-services"}, "a service and a photo"},
        {{"share", "flickr", "x.jpg", "--fake-services", "--fake-token-age", "2"}, "only the facebook share"},
        {{"share", "facebook", "x.jpg", "--fake-services", "--fake-token-age", "-1"}, "a number of days"},
    };
    for (const auto& c : cases) {
        vb::test::TempDir dir;
        const auto r = runVindlebarr(c.args, dir.path());
        EXPECT_EQ(r.exitCode, 2) << c.complaint;
        EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out/share")));
    }
}

}  // namespace
