// How the device's orientation at capture time travels with the photos: the camera connection's video
// orientation, the image orientation the editor shows the capture with, and the EXIF orientation saved.
//
//   connection->setVideoOrientation(videoOrientationForDevice(UIDevice::currentDevice()->orientation()));
//   record->setObject(exifOrientationForDevice(o), "Orientation");     // agrees with imageOrientationForDevice(o)
#pragma once

#include <cstdint>

namespace app {

// Device orientation 1 portrait, 2 upside down, 3 landscape left, 4 landscape right; anything else (flat,
// unknown) is taken as portrait by all four.
int32_t videoOrientationForDevice(int64_t deviceOrientation);        // 1, 2, 3, 4
int32_t imageOrientationForDevice(int64_t deviceOrientation);        // 3 right, 2 left, 0 up, 1 down
int32_t exifOrientationForDevice(int64_t deviceOrientation);         // 6, 8, 1, 3: the EXIF of that image orientation
int32_t videoOrientationForInterface(int64_t interfaceOrientation);  // 1, 2, 3, 4

}  // namespace app
