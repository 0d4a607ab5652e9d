// Media types and the framework's error codes, shared by devices, inputs and outputs.
//
//   auto camera = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
//   if (error && error->code() == AVErrorDeviceNotConnected) showNoCamera();
//   if (connection == output->connectionWithMediaType(AVMediaTypeVideo)) ...
#pragma once

#include <Foundation/Foundation.h>

#include <string>

typedef std::string AVMediaType;
inline constexpr const char* AVMediaTypeVideo = "vide";
inline constexpr const char* AVMediaTypeAudio = "soun";

inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
enum : NSInteger {
    AVErrorUnknown = -11800,
    AVErrorSessionNotRunning = -11803,
    AVErrorDeviceNotConnected = -11814,
};
