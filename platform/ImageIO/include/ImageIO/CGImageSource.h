// Image sources: decode JPEG, PNG, GIF (every frame) and WebP data, and read their properties and metadata.
//
//   CGImageSourceRef src = CGImageSourceCreateWithData(NSData::dataWithContentsOfFile(path), nullptr);
//   CGImageRef image = CGImageSourceCreateImageAtIndex(src, 0, nullptr);        // null with a logged reason
//   auto props = CGImageSourceCopyPropertiesAtIndex(src, 0, nullptr);           // "PixelWidth", "{Exif}", ...
#pragma once

#include <CoreGraphics/CGImage.h>
#include <Foundation/Foundation.h>
#include <ImageIO/CGImageProperties.h>

#include <memory>
#include <string>

enum CGImageSourceStatus {
    kCGImageStatusUnexpectedEOF = -5,
    kCGImageStatusInvalidData = -4,
    kCGImageStatusUnknownType = -3,
    kCGImageStatusReadingHeader = -2,
    kCGImageStatusIncomplete = -1,
    kCGImageStatusComplete = 0,
};

class CGImageSource;
using CGImageSourceRef = std::shared_ptr<CGImageSource>;

// A source over complete data. Null (logged) for null or empty data; data of an unknown format still makes a
// source whose status is kCGImageStatusUnknownType and whose count is 0, as on the platform.
CGImageSourceRef CGImageSourceCreateWithData(const std::shared_ptr<NSData>& data,
                                             const std::shared_ptr<NSDictionary>& options);
// The same over data handed over: held as it is, without a copy, when nobody else holds it.
CGImageSourceRef CGImageSourceCreateWithData(std::shared_ptr<NSData>&& data, const std::shared_ptr<NSDictionary>& options);
// A source that receives its data piece by piece with CGImageSourceUpdateData.
CGImageSourceRef CGImageSourceCreateIncremental(const std::shared_ptr<NSDictionary>& options);
// Replaces the data with everything received so far; `final` marks the end of the data.
void CGImageSourceUpdateData(const CGImageSourceRef& source, const std::shared_ptr<NSData>& data, bool final);

CGImageSourceStatus CGImageSourceGetStatus(const CGImageSourceRef& source);
// After a decode: kCGImageStatusInvalidData when the image's data was damaged (a JPEG whose entropy data is
// corrupt or cut short; the image made from it is still returned, with made-up parts).
CGImageSourceStatus CGImageSourceGetStatusAtIndex(const CGImageSourceRef& source, size_t index);
// "public.jpeg", "public.png", "com.compuserve.gif", "org.webmproject.webp"; empty when unknown.
std::string CGImageSourceGetType(const CGImageSourceRef& source);
// Number of images (GIF frames); 0 while the header is unreadable.
size_t CGImageSourceGetCount(const CGImageSourceRef& source);

// File-level properties: "FileSize", and for GIFs "{GIF}" with "LoopCount". Null when the header is unreadable.
std::shared_ptr<NSDictionary> CGImageSourceCopyProperties(const CGImageSourceRef& source,
                                                          const std::shared_ptr<NSDictionary>& options);
// Properties of one image: "PixelWidth", "PixelHeight", "Depth", "ColorModel", "HasAlpha", "Orientation" and the
// "{Exif}", "{TIFF}", "{GPS}" dictionaries when the file has them, "{GIF}" delays for GIF frames.
// Null (logged) for a bad index or an unreadable header.
std::shared_ptr<NSDictionary> CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index,
                                                                 const std::shared_ptr<NSDictionary>& options);
// The decoded image (premultiplied RGBA rows padded to 16 bytes), or null with a logged reason. EXIF orientation
// is reported in the properties, never applied to the pixels. An incremental source that is not final yields the
// rows received so far for JPEG (the rest grey) and nothing for the other formats.
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index,
                                           const std::shared_ptr<NSDictionary>& options);
// A reduced copy of image `index`: its longer side at most kCGImageSourceThumbnailMaxPixelSize (absent: full
// size; never enlarged), the aspect ratio kept, drawn with averaging. With kCGImageSourceCreateThumbnailWithTransform
// true the EXIF orientation is applied, so the thumbnail is upright. Null (logged) when the image is unreadable.
CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index,
                                               const std::shared_ptr<NSDictionary>& options);
