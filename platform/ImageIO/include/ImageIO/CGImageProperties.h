// Keys of image property and metadata dictionaries, named as the platform names them.
//
//   auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
//   int orientation = (*props)[kCGImagePropertyOrientation].intValue();
//   double exposure = (*props)[kCGImagePropertyExifDictionary]["ExposureTime"].doubleValue();
#pragma once

// Top level of a frame's properties.
inline constexpr const char* kCGImagePropertyPixelWidth = "PixelWidth";
// Filled from the file header's height; for a GIF that is the logical screen, the same for every
// frame.
inline constexpr const char* kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kCGImagePropertyOrientation = "Orientation";  // EXIF values 1-8
// Filled from the header's depth, which is 8 unless a format reader sets another value.
inline constexpr const char* kCGImagePropertyDepth = "Depth";
inline constexpr const char* kCGImagePropertyColorModel = "ColorModel";  // "RGB" or "Gray"
// Set only when true; an image without alpha leaves the key out rather than storing false. Every
// GIF has it, since the GIF reader always sets hasAlpha.
inline constexpr const char* kCGImagePropertyHasAlpha = "HasAlpha";
// The count of bytes held by the source at the time of the call.
inline constexpr const char* kCGImagePropertyFileSize = "FileSize";  // file-level properties only
// These are the values of ColorModel: a header marked gray gives "Gray", and every other header
// gives "RGB".
inline constexpr const char* kCGImagePropertyColorModelRGB = "RGB";
inline constexpr const char* kCGImagePropertyColorModelGray = "Gray";

// Sub-dictionaries.
inline constexpr const char* kCGImagePropertyExifDictionary = "{Exif}";
inline constexpr const char* kCGImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr const char* kCGImagePropertyGPSDictionary = "{GPS}";
// Holds LoopCount at file level and the two delay keys at frame level.
inline constexpr const char* kCGImagePropertyGIFDictionary = "{GIF}";
inline constexpr const char* kCGImagePropertyPNGDictionary = "{PNG}";

// "{Exif}" keys.
inline constexpr const char* kCGImagePropertyExifExposureTime = "ExposureTime";  // seconds
inline constexpr const char* kCGImagePropertyExifFNumber = "FNumber";
inline constexpr const char* kCGImagePropertyExifISOSpeedRatings = "ISOSpeedRatings";  // array of numbers
inline constexpr const char* kCGImagePropertyExifApertureValue = "ApertureValue";      // APEX
inline constexpr const char* kCGImagePropertyExifShutterSpeedValue = "ShutterSpeedValue";
inline constexpr const char* kCGImagePropertyExifBrightnessValue = "BrightnessValue";
inline constexpr const char* kCGImagePropertyExifExposureBiasValue = "ExposureBiasValue";
inline constexpr const char* kCGImagePropertyExifFocalLength = "FocalLength";
inline constexpr const char* kCGImagePropertyExifFlash = "Flash";
inline constexpr const char* kCGImagePropertyExifDateTimeOriginal = "DateTimeOriginal";
inline constexpr const char* kCGImagePropertyExifDateTimeDigitized = "DateTimeDigitized";
// Read from the file's metadata, not from the header that gives PixelWidth and PixelHeight, so the
// two pairs need not agree.
inline constexpr const char* kCGImagePropertyExifPixelXDimension = "PixelXDimension";
inline constexpr const char* kCGImagePropertyExifPixelYDimension = "PixelYDimension";
inline constexpr const char* kCGImagePropertyExifExposureMode = "ExposureMode";
inline constexpr const char* kCGImagePropertyExifWhiteBalance = "WhiteBalance";
inline constexpr const char* kCGImagePropertyExifLensModel = "LensModel";

// "{TIFF}" keys.
inline constexpr const char* kCGImagePropertyTIFFMake = "Make";
inline constexpr const char* kCGImagePropertyTIFFModel = "Model";
inline constexpr const char* kCGImagePropertyTIFFSoftware = "Software";
inline constexpr const char* kCGImagePropertyTIFFDateTime = "DateTime";
// The same string as the top-level Orientation key; only the dictionary it sits in tells them
// apart.
inline constexpr const char* kCGImagePropertyTIFFOrientation = "Orientation";

// "{GPS}" keys. Latitude and Longitude are positive degrees; the Ref keys carry the hemisphere.
inline constexpr const char* kCGImagePropertyGPSLatitude = "Latitude";
inline constexpr const char* kCGImagePropertyGPSLatitudeRef = "LatitudeRef";
inline constexpr const char* kCGImagePropertyGPSLongitude = "Longitude";
inline constexpr const char* kCGImagePropertyGPSLongitudeRef = "LongitudeRef";
inline constexpr const char* kCGImagePropertyGPSAltitude = "Altitude";
inline constexpr const char* kCGImagePropertyGPSAltitudeRef = "AltitudeRef";
inline constexpr const char* kCGImagePropertyGPSTimeStamp = "TimeStamp";  // "HH:mm:ss.SS"
inline constexpr const char* kCGImagePropertyGPSDateStamp = "DateStamp";  // "yyyy:MM:dd"
inline constexpr const char* kCGImagePropertyGPSDOP = "DOP";

// "{GIF}" keys. DelayTime is clamped to 0.1 s below 0.011 s, as browsers play it; UnclampedDelayTime is as stored.
inline constexpr const char* kCGImagePropertyGIFDelayTime = "DelayTime";
// The delay as read from the control block, in seconds: hundredths divided by 100, so a stored 7
// reads 0.07.
inline constexpr const char* kCGImagePropertyGIFUnclampedDelayTime = "UnclampedDelayTime";
// Present only when the file has a NETSCAPE2.0 loop block; the value is the stored 16-bit number.
inline constexpr const char* kCGImagePropertyGIFLoopCount = "LoopCount";

// Options.
inline constexpr const char* kCGImageDestinationLossyCompressionQuality = "kCGImageDestinationLossyCompressionQuality";
// Read by CGImageDestinationCopyImageSource. When true, the new metadata is merged key by key
// inside the sub-dictionaries instead of replacing the old.
inline constexpr const char* kCGImageDestinationMergeMetadata = "kCGImageDestinationMergeMetadata";
// Bounds the longer side of a thumbnail; images smaller than it keep their size.
inline constexpr const char* kCGImageSourceThumbnailMaxPixelSize = "kCGImageSourceThumbnailMaxPixelSize";
inline constexpr const char* kCGImageSourceCreateThumbnailWithTransform = "kCGImageSourceCreateThumbnailWithTransform";
inline constexpr const char* kCGImageSourceShouldCache = "kCGImageSourceShouldCache";
inline constexpr const char* kCGImageSourceTypeIdentifierHint = "kCGImageSourceTypeIdentifierHint";
