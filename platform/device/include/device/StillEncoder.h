// The camera's output as a phone delivers it: a JPEG still with its EXIF data.
//
//   std::vector<uint8_t> jpeg = encodeStillJpeg(still, 0.95);   // exposure time, ISO, aperture, orientation
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/VirtualCamera.h"

class NSDictionary;

namespace device {

// The still's image properties: "Orientation" (1 unless the connection turned it; the pixels stay landscape as
// the sensor is read), "{Exif}" with "ExposureTime",
// "ISOSpeedRatings" (one element), "ApertureValue" (APEX), "FNumber", "PixelXDimension", "PixelYDimension",
// and "{TIFF}" naming the camera.
std::shared_ptr<NSDictionary> stillProperties(const Still& still, int exifOrientation = 1);

// JPEG bytes of the still at `quality` (0..1) carrying stillProperties(). Throws std::runtime_error when the
// encoder refuses the still.
std::vector<uint8_t> encodeStillJpeg(const Still& still, double quality, int exifOrientation = 1);

}  // namespace device
