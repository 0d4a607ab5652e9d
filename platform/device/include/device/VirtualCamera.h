// A camera that photographs a RadianceMap: exposure time x ISO through a fixed aperture, a response curve,
// clipping, sensor noise from a fixed seed and a small hand-shake shift and rotation per shot.
//
//   VirtualCamera camera;                                   // default lens and sensor
//   ExposureRange range = camera.meter(scene);              // shortest and longest time at one ISO
//   Still s = camera.takeStill(scene, {1.0 / 60, 100}, 0);  // 8-bit RGB, same size as the scene
//
//   FrameScene prepared = prepareFrameScene(scene);          // once per scene
//   camera.renderFrameBGRA(prepared, {1.0 / 60, 100}, pixels, bytesPerRow);   // a video frame, no shake or noise
//
// Everything is deterministic: the same scene, settings, shot index and seed give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "device/SyntheticScene.h"

namespace device {

struct ExposureSettings {
    double exposureTime = 1.0 / 60.0;  // seconds
    double iso = 100.0;
};

struct CameraModel {
    double apertureValue = 2.0;        // APEX Av; the f-number is 2^(Av / 2), so 2.0 is f/2
    double sensitivity = 120.0;        // linear signal per unit radiance at 1 s, ISO 100, f/1
    double shakeShift = 0.006;         // largest hand-shake shift, as a fraction of the width
    double shakeRotationDegrees = 0.3; // largest hand-shake rotation
    double shotNoise = 0.0004;         // photon noise variance per unit signal at ISO 100
    double readNoise = 0.0015;         // read noise standard deviation at ISO 100
    uint64_t seed = 0x5eedc0de;
};

// One still as the sensor delivers it, before any encoding.
struct Still {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // packed rows of 8-bit R, G, B
    ExposureSettings exposure;
    double apertureValue = 0.0;  // APEX
    // The hand shake applied to this shot (pixels and degrees), for tests that check alignment.
    double shiftX = 0.0, shiftY = 0.0, rotationDegrees = 0.0;
};

// What a metering pass finds for a scene: the bracket's shortest and longest time at one ISO.
struct ExposureRange {
    double shortest = 0.0;
    double longest = 0.0;
    double iso = 100.0;
};

// A scene prepared for video-rate frames: every sample's radiance as a log code (1/1024 stop steps from
// 2^-24), so a frame is one table lookup per sample whatever the exposure.
struct FrameScene {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> codes;  // packed rows, R, G, B per pixel
};
FrameScene prepareFrameScene(const RadianceMap& scene);

class VirtualCamera {
public:
    explicit VirtualCamera(CameraModel model = {});

    const CameraModel& model() const { return model_; }

    // Linear signal per unit radiance for these settings: time x ISO / 100 x sensitivity / f-number^2.
    double exposureFactor(const ExposureSettings& settings) const;

    // Photographs the scene. shotIndex picks this shot's hand shake and noise. Throws std::invalid_argument
    // for a non-positive time or ISO.
    Still takeStill(const RadianceMap& scene, const ExposureSettings& settings, int32_t shotIndex) const;
    // The same into `out`, reusing its pixel storage (a camera taking still after still).
    void takeStill(const RadianceMap& scene, const ExposureSettings& settings, int32_t shotIndex, Still& out) const;

    // A preview frame through the same exposure and response as a still, without shake or noise: bytes B, G,
    // R, 255 per pixel, rows `bytesPerRow` apart (the padding is left as it is). Throws std::invalid_argument
    // for a non-positive time or ISO or rows shorter than the frame.
    void renderFrameBGRA(const FrameScene& scene, const ExposureSettings& settings, uint8_t* bgra,
                         std::size_t bytesPerRow) const;

    // Finds the shortest time that keeps the window's highlights below clipping and the longest that lifts
    // the room's shadows out of the noise, at ISO 100 unless the longest would pass 1/20 s (then the ISO
    // rises, at most to 1600, as a hand-held camera would).
    ExposureRange meter(const RadianceMap& scene) const;

private:
    CameraModel model_;
};

}  // namespace device
