// Image destinations: encode an image to JPEG (at a quality) or PNG, with metadata written by exiv2.
//
//   auto out = NSMutableData::data();
//   CGImageDestinationRef dest = CGImageDestinationCreateWithData(out, "public.jpeg", 1, nullptr);
//   CGImageDestinationAddImage(dest, image, NSDictionary::with({{kCGImageDestinationLossyCompressionQuality, 0.95}}));
//   bool ok = CGImageDestinationFinalize(dest);                                    // out now holds the file
#pragma once

#include <CoreGraphics/CGImage.h>
#include <Foundation/Foundation.h>
#include <ImageIO/CGImageProperties.h>

#include <memory>
#include <string>

class CGImageDestination;
using CGImageDestinationRef = std::shared_ptr<CGImageDestination>;

// A destination writing into `data` (replaced on a successful finalize, untouched otherwise). Types:
// "public.jpeg" and "public.png". Null (logged) for null data, another type, or a count other than 1.
CGImageDestinationRef CGImageDestinationCreateWithData(const std::shared_ptr<NSData>& data, const std::string& type,
                                                       size_t count, const std::shared_ptr<NSDictionary>& options);
// A destination that writes the file at `path` on finalize (through a temp file and a rename).
CGImageDestinationRef CGImageDestinationCreateWithPath(const std::string& path, const std::string& type, size_t count,
                                                       const std::shared_ptr<NSDictionary>& options);
// Adds the image with its properties: kCGImageDestinationLossyCompressionQuality (0..1, default 0.75 as on the
// platform), "Orientation", "{Exif}", "{TIFF}", "{GPS}". A second image is refused (logged).
void CGImageDestinationAddImage(const CGImageDestinationRef& dest, const CGImageRef& image,
                                const std::shared_ptr<NSDictionary>& properties);
// Adds an image of `source` with that source's metadata, overridden by `properties`.
void CGImageDestinationAddImageFromSource(const CGImageDestinationRef& dest, const std::shared_ptr<class CGImageSource>& source,
                                          size_t index, const std::shared_ptr<NSDictionary>& properties);
// Properties for the whole file; merged under the image's own.
void CGImageDestinationSetProperties(const CGImageDestinationRef& dest, const std::shared_ptr<NSDictionary>& properties);
// Writes the source's file unchanged except for its metadata: replaced by `metadata`, or merged with it (key by
// key inside "{Exif}", "{TIFF}", "{GPS}") when `options` hold kCGImageDestinationMergeMetadata true. The pixels
// are not re-encoded. Source and destination must have the same type and the destination no image yet; the
// destination is finalized by this call. False (logged) otherwise, and nothing is written.
bool CGImageDestinationCopyImageSource(const CGImageDestinationRef& dest, const std::shared_ptr<class CGImageSource>& source,
                                       const std::shared_ptr<NSDictionary>& metadata,
                                       const std::shared_ptr<NSDictionary>& options);
// Encodes and writes. False (logged) when there is no image or encoding or writing fails; nothing is written then.
bool CGImageDestinationFinalize(const CGImageDestinationRef& dest);
