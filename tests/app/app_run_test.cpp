#include <gtest/gtest.h>

#include <Foundation/NSData.h>
#include <ImageIO/CGImageSource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sys/stat.h>

#include "device/FolderPhotoLibrary.h"
#include "run_program.h"
#include "support/test_paths.h"

namespace {

using device::FolderPhotoLibrary;

// "album "NAME": N photo(s)" lines of the run.
std::map<std::string, int> albumLines(const std::string& out) {
    std::map<std::string, int> albums;
    const std::regex line("album \"([^\"]+)\": ([0-9]+) photos?");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) albums[(*it)[1]] = std::stoi((*it)[2]);
    return albums;
}

int screensLine(const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("screens: ([0-9]+)")) ? std::stoi(m[1]) : -1;
}

std::vector<device::AssetRecord> album(const std::string& name) {
    auto& library = FolderPhotoLibrary::shared();
    for (const auto& a : library.albums())
        if (a.name == name) return library.assetsInAlbum(a.id);
    return {};
}

double exifNumber(const std::shared_ptr<NSDictionary>& properties, const char* key) {
    return properties ? (*properties)["{Exif}"][key].doubleValue() : -1;
}

// The EXIF data written into the photo's file itself.
std::shared_ptr<NSDictionary> fileProperties(const std::string& path) {
    auto source = CGImageSourceCreateWithData(NSData::dataWithContentsOfFile(path), nullptr);
    return source ? CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr) : nullptr;
}

TEST(AppRun, PlaysTheApplicationThroughAndSavesTheEditedPhotoWithTheCapturesExposure) {
    vb::test::TempDir dir;
    const vbtest::RunResult r = vbtest::runVindlebarr({"app", "--size", "320", "--out", "run", "--quiet"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    // The screens passed, numbered in order, the last one the entry screen of the second launch.
    const int screens = screensLine(r.out);
    const std::vector<std::string> files = vbtest::listFiles(dir.file("run/screens"));
    ASSERT_EQ(int(files.size()), screens);
    for (const char* expected : {"01-capture.png", "02-capturing-scene.png", "saved-capture.png", "photo-library.png",
                                 "restored-editor.png", "effect-interior-1.png", "crop-16x9.png", "cropped.png", "saved.png", "back.png"})
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.find(expected) != std::string::npos; }))
            << expected;
    EXPECT_NE(files.back().find("-entry.png"), std::string::npos);
    // Every picture a screen asked for was in the bundle.
    std::ifstream log(dir.file("run/platform.log"));
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(logged.empty());
    EXPECT_EQ(logged.find("no image named"), std::string::npos) << logged;

    // The saved session: the processed photo and every source of the bracket; the finished photo.
    const auto albums = albumLines(r.out);
    ASSERT_EQ(albums.count("Corvantine VB Saved Sessions"), 1u) << r.out;
    EXPECT_EQ(albums.at("Corvantine Vindlebarr"), 1);
    FolderPhotoLibrary::shared().setRoot(dir.file("run/library"));
    const auto session = album("Corvantine VB Saved Sessions");
    ASSERT_EQ(int(session.size()), albums.at("Corvantine VB Saved Sessions"));
    ASSERT_GE(session.size(), 3u);
    std::vector<double> exposures;
    for (const auto& asset : session) exposures.push_back(exifNumber(asset.metadata, "ExposureTime"));
    // The processed photo carries the middle source's exposure, so one time appears twice; the sources differ.
    std::sort(exposures.begin(), exposures.end());
    const auto repeated = std::adjacent_find(exposures.begin(), exposures.end());
    ASSERT_NE(repeated, exposures.end());
    exposures.erase(repeated);
    EXPECT_EQ(std::adjacent_find(exposures.begin(), exposures.end()), exposures.end());
    const double middle = exposures[exposures.size() / 2];
    EXPECT_GT(middle, 0);

    const auto finished = album("Corvantine Vindlebarr");
    ASSERT_EQ(finished.size(), 1u);
    const auto written = fileProperties(finished[0].imagePath);
    ASSERT_NE(written, nullptr);
    EXPECT_NEAR(exifNumber(written, "ExposureTime"), middle, middle * 0.01);
    const double aperture = exifNumber(session.front().metadata, "ApertureValue");
    EXPECT_GT(aperture, 0);
    EXPECT_NEAR(exifNumber(written, "ApertureValue"), aperture, 0.01);
    // The 16:9 crop is in the photo (the camera's pictures are 4:3; the pixels lie as the sources' do, turned by
    // the orientation they share), and its EXIF tells its true size.
    const int width = (*written)["PixelWidth"].intValue(), height = (*written)["PixelHeight"].intValue();
    ASSERT_GT(std::min(width, height), 0);
    EXPECT_NEAR(double(std::max(width, height)) / std::min(width, height), 16.0 / 9, 0.01);
    EXPECT_EQ(exifNumber(written, "PixelXDimension"), width);
    EXPECT_EQ(exifNumber(written, "PixelYDimension"), height);
    FolderPhotoLibrary::shared().reset();
}

TEST(AppRun, OnAPadOpenPhotoShowsTheGallery) {
    vb::test::TempDir dir;
    const vbtest::RunResult r = vbtest::runVindlebarr({"app", "--size", "320", "--pad", "--out", "pad"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> files = vbtest::listFiles(dir.file("pad/screens"));
    ASSERT_EQ(int(files.size()), screensLine(r.out));
    EXPECT_NE(files.back().find("-gallery.png"), std::string::npos);
    EXPECT_NE(r.err.find("the gallery lists"), std::string::npos) << r.err;
    EXPECT_EQ(albumLines(r.out).count("Corvantine VB Saved Sessions"), 1u);
}

// What a person sees on the screens of one run, read from their pixels.
class AppScreens : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new vb::test::TempDir;
        run_ = new vbtest::RunResult(vbtest::runVindlebarr({"app", "--size", "320", "--out", "run", "--quiet"}, dir_->path()));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }
    void SetUp() override { ASSERT_EQ(run_->exitCode, 0) << run_->out << run_->err; }
    static vbtest::Picture screen(const std::string& file) { return vbtest::readPicture(dir_->file("run/screens/" + file)); }
    static int luma(const unsigned char* p) { return (54 * p[0] + 183 * p[1] + 19 * p[2]) >> 8; }

    static vb::test::TempDir* dir_;
    static vbtest::RunResult* run_;
};
vb::test::TempDir* AppScreens::dir_ = nullptr;
vbtest::RunResult* AppScreens::run_ = nullptr;

// The capture screen shows the camera's live picture of the room (dark shelves, a bright window) behind its
// buttons, not a black screen.
TEST_F(AppScreens, TheCaptureScreenShowsWhatTheCameraSees) {
    const vbtest::Picture shot = screen("01-capture.png");
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 480);
    int black = 0, darkest = 255, brightest = 0;
    for (int y = 0; y < 400; ++y)  // above the buttons
        for (int x = 0; x < shot.width; ++x) {
            const int l = luma(shot.at(x, y));
            black += l < 8;
            darkest = std::min(darkest, l);
            brightest = std::max(brightest, l);
        }
    EXPECT_LT(black, 320 * 400 / 20) << "the preview covers the screen";
    EXPECT_GT(brightest, 230) << "the window";
    EXPECT_LT(darkest, 60) << "the shelves";
}

// The photo picker is drawn over the entry screen it was opened from: its bar, and the library's albums with
// a photo each.
TEST_F(AppScreens, ThePhotoPickerIsDrawnOverTheEntryScreen) {
    const vbtest::Picture entry = screen("07-entry.png"), picker = screen("08-photo-library.png");
    ASSERT_EQ(picker.width, entry.width);
    ASSERT_EQ(picker.height, entry.height);
    size_t differ = 0;
    for (size_t i = 0; i < picker.rgb.size(); i += 3) differ += !std::equal(&picker.rgb[i], &picker.rgb[i] + 3, &entry.rgb[i]);
    EXPECT_GT(differ, picker.rgb.size() / 3 / 2) << "most of the screen changed";
    EXPECT_EQ(luma(picker.at(200, 400)), 255) << "the list's white ground";
    // The first album's photo: the room, not a flat grey placeholder.
    int lo = 255, hi = 0;
    for (int y = 50; y < 118; ++y)
        for (int x = 6; x < 74; ++x) {
            lo = std::min(lo, luma(picker.at(x, y)));
            hi = std::max(hi, luma(picker.at(x, y)));
        }
    EXPECT_GT(hi - lo, 100);
}

// Every screen passed, small and named, on one sheet beside the screens: five to a row, each 160 x 240 under
// a name band, the first the capture screen scaled down.
TEST_F(AppScreens, TheContactSheetShowsEveryScreen) {
    const int screens = screensLine(run_->out);
    ASSERT_GT(screens, 5);
    const vbtest::Picture sheet = vbtest::readPicture(dir_->file("run/contact-sheet.png"));
    EXPECT_EQ(sheet.width, 16 + 5 * (160 + 16));
    EXPECT_EQ(sheet.height, 16 + (screens + 4) / 5 * (240 + 26 + 16));
    ASSERT_GT(sheet.height, 256);
    const vbtest::Picture first = screen("01-capture.png");
    auto mean = [](const vbtest::Picture& p, int x0, int y0, int w, int h) {
        double sum = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) sum += luma(p.at(x, y));
        return sum / (w * h);
    };
    EXPECT_NEAR(mean(sheet, 16, 16, 160, 240), mean(first, 0, 0, 320, 480), 3.0);
    int ink = 0;
    for (int y = 16 + 240 + 6; y < 16 + 240 + 26; ++y)
        for (int x = 16; x < 176; ++x) ink += luma(sheet.at(x, y)) > 100;
    EXPECT_GT(ink, 30) << "the screen's name under it";
}

TEST(AppRun, AnOutputFolderThatCannotBeWrittenIsOneLineAndExitCodeOne) {
    vb::test::TempDir dir;
    std::ofstream(dir.file("taken")) << "a file, not a folder";
    const vbtest::RunResult r = vbtest::runVindlebarr({"app", "--size", "320", "--out", "taken/run"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("cannot use taken as a folder: it is a file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
