// One stored photo of an asset: its file, pixels, metadata and orientation, and the asset URLs that
// name it.
//
//   auto rep = asset->defaultRepresentation();
//   CGImageRef full = rep->fullScreenImage();   // upright, fitted to the screen; null when the file is gone
//   std::string id = ALAssetIdFromURL(rep->url());
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <string>

enum ALAssetOrientation : NSInteger {
    ALAssetOrientationUp = 0,
    ALAssetOrientationDown = 1,
    ALAssetOrientationLeft = 2,
    ALAssetOrientationRight = 3,
    ALAssetOrientationUpMirrored = 4,
    ALAssetOrientationDownMirrored = 5,
    ALAssetOrientationLeftMirrored = 6,
    ALAssetOrientationRightMirrored = 7,
};

class ALAssetRepresentation : public NSObject {
public:
    ALAssetRepresentation(std::string id, std::string path, std::string ext, std::shared_ptr<NSDictionary> metadata,
                          ALAssetOrientation orientation)
        : id_(std::move(id)), path_(std::move(path)), ext_(std::move(ext)), metadata_(std::move(metadata)),
          orientation_(orientation) {}

    std::shared_ptr<NSURL> url() const;
    std::string filename() const { return "asset." + ext_; }
    std::string UTI() const { return ext_ == "PNG" ? "public.png" : "public.jpeg"; }
    // The pixels as stored (the orientation is not applied); null when the file is gone or undecodable.
    CGImageRef fullResolutionImage() const;
    // Upright (orientation applied) and fitted inside the main screen's pixels, never enlarged; null as above.
    CGImageRef fullScreenImage() const;
    // The metadata the asset was written with (a copy).
    std::shared_ptr<NSDictionary> metadata() const;
    ALAssetOrientation orientation() const { return orientation_; }
    float scale() const { return 1.0f; }
    // Stored pixel size; zero when the file is gone.
    CGSize dimensions() const;
    long long size() const;
    // Stand-in: the file in the folder library.
    const std::string& filePath() const { return path_; }

private:
    std::string id_, path_, ext_;
    std::shared_ptr<NSDictionary> metadata_;
    ALAssetOrientation orientation_;
};

// "assets-library://asset/asset.JPG?id=<id>&ext=JPG"
std::shared_ptr<NSURL> ALAssetURLForId(const std::string& id, const std::string& ext);
// The id of an asset URL; "" unless the URL has that form with a valid id.
std::string ALAssetIdFromURL(const std::shared_ptr<NSURL>& url);
