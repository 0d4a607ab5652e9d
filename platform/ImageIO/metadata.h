// EXIF, TIFF and GPS metadata between files and the platform's property dictionaries, through exiv2.
// Keys are named as the platform names them ("{Exif}" / "ExposureTime", "{TIFF}" / "Make", ...).
#pragma once

#include <Foundation/Foundation.h>

#include <cstdint>
#include <string>
#include <vector>

namespace imageio {

// Adds "Orientation" and the "{Exif}", "{TIFF}" and "{GPS}" dictionaries found in the file to `properties`.
// A file without metadata, or with metadata exiv2 cannot read, adds nothing.
void readMetadata(const uint8_t* data, size_t size, NSDictionary& properties);

// Writes "Orientation", "{Exif}", "{TIFF}" and "{GPS}" of `properties` into the encoded image `file`
// (replaced on success), replacing any EXIF block it had. Keys it does not know are skipped. A fresh file
// (`fresh`: no EXIF yet) with nothing to write is left as it is. False with a reason on failure; `file`
// unchanged.
bool writeMetadata(std::vector<uint8_t>& file, const NSDictionary& properties, bool fresh, std::string& error);

}  // namespace imageio
