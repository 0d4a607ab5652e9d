// Turning downloaded or cached bytes into images ready to draw: format sniffing, decoding with the EXIF
// orientation recorded, animated GIFs, the scale implied by a cache key, and a force-decode step that
// redraws an image into a bitmap so drawing on the main thread does not decode.
//
//   std::string type = wc_contentTypeForImageData(data);        // "image/jpeg", ... or "" when unknown
//   auto image = decodedImageWithImage(WCImageScaledForCacheKey(key, wc_imageWithData(data)));
#pragma once

#include <Foundation/Foundation.h>
#include <ImageIO/ImageIO.h>
#include <UIKit/UIImage.h>

#include <memory>
#include <string>

// MIME type named by the first byte (twelve for WebP); "" for empty, absent or unknown data.
std::string wc_contentTypeForImageData(const std::shared_ptr<NSData>& data);
// The older name of the same.
std::string contentTypeForImageData(const std::shared_ptr<NSData>& data);

// GIF data becomes an animated image (a still one for a single frame); anything else goes through the
// platform decoder with the EXIF orientation recorded. Null for undecodable data.
std::shared_ptr<UIImage> wc_imageWithData(const std::shared_ptr<NSData>& data);
// The EXIF orientation of image 0 as UIImageOrientation; up when there is none.
UIImageOrientation wc_imageOrientationFromImageData(const std::shared_ptr<NSData>& data);
UIImageOrientation wc_exifOrientationToiOSOrientation(int exifOrientation);

// Every frame at the main screen's scale, played for the sum of the frame durations. One frame or none:
// the platform decoder's still image. Null for absent or undecodable data.
std::shared_ptr<UIImage> wc_animatedGIFWithData(const std::shared_ptr<NSData>& data);
// Seconds frame `index` shows: the unclamped delay, else the delay, else 0.1; below 0.011 it is 0.1.
float wc_frameDurationAtIndex(size_t index, const CGImageSourceRef& source);
// name@2x.gif first on screens above scale 1, then name.gif from the main bundle, else UIImage::imageNamed.
std::shared_ptr<UIImage> wc_animatedGIFNamed(const std::string& name);
// Scales the frames to fill `size` (cropped evenly on the overflowing axis), each frame drawn on a cleared
// canvas. The image itself when it already has that size or the size is zero.
std::shared_ptr<UIImage> wc_animatedImageByScalingAndCroppingToSize(const std::shared_ptr<UIImage>& image,
                                                                    CGSize size);

// A copy redrawn into a fresh bitmap with the same scale and orientation. Animated images, images whose
// bitmap cannot be made, and images above the decoder's pixel limit come back unchanged.
std::shared_ptr<UIImage> decodedImageWithImage(const std::shared_ptr<UIImage>& image);

// The image at scale 2 when `key` ends in "@2x." and a 3- or 4-letter extension, else at scale 1; animated
// images frame by frame. Null for a null image.
std::shared_ptr<UIImage> WCImageScaledForCacheKey(const std::string& key, const std::shared_ptr<UIImage>& image);
