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

TEST(AppRun, AnOutputFolderThatCannotBeWrittenIsOneLineAndExitCodeOne) {
    vb::test::TempDir dir;
    std::ofstream(dir.file("taken")) << "a file, not a folder";
    const vbtest::RunResult r = vbtest::runVindlebarr({"app", "--size", "320", "--out", "taken/run"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("cannot write to taken/run"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
