// What a sample holds: its codec (BGRA pixels or JPEG) and its video dimensions.
//
//   CMVideoDimensions d = CMVideoFormatDescriptionGetDimensions(CMSampleBufferGetFormatDescription(buffer));
//   if (format->codec() == kCMVideoCodecType_JPEG) ...
//   auto format = std::make_shared<CMFormatDescription>(kCVPixelFormatType_32BGRA, CMVideoDimensions{640, 480});
#pragma once

#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/NSObject.h>

#include <cstdint>
#include <memory>

struct CMVideoDimensions {
    int32_t width = 0;
    int32_t height = 0;
};

class CMFormatDescription : public NSObject {
public:
    CMFormatDescription(OSType codec, CMVideoDimensions dimensions) : codec_(codec), dimensions_(dimensions) {}
    OSType codec() const { return codec_; }
    CMVideoDimensions dimensions() const { return dimensions_; }

private:
    OSType codec_;
    CMVideoDimensions dimensions_;
};
using CMFormatDescriptionRef = std::shared_ptr<CMFormatDescription>;
using CMVideoFormatDescriptionRef = CMFormatDescriptionRef;
inline constexpr OSType kCMVideoCodecType_JPEG = 0x6a706567;  // 'jpeg'

// Zero dimensions for a null description.
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(const CMFormatDescriptionRef& description);
