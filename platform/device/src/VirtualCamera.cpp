// Virtual camera: hand-shake warp, exposure, noise, response curve and 8-bit quantisation, in that order.
#include "device/VirtualCamera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "dispatch/dispatch.h"

namespace device {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHandHeldLimit = 1.0 / 20.0;
constexpr double kMaxIso = 1600.0;
constexpr double kShortestTime = 1.0 / 8000.0;

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // The generator is a counter, so jumping n draws ahead is one multiply: bands of a shot can start
    // where a single pass would be and give the same bytes.
    void skip(uint64_t n) { state_ += n * 0x9e3779b97f4a7c15ULL; }
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in (0, 1).
    double uniform() { return ((next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }
    // Uniform in [-1, 1).
    double symmetric() { return uniform() * 2.0 - 1.0; }
    // Approximately standard normal from one draw: the sum of its four 16-bit quarters as uniforms
    // (Irwin-Hall, mean 2, variance 1/3) centred and scaled. Tails end at 3.46 sigma, which sensor noise
    // never needs, and it costs a fraction of Box-Muller's logarithm and sine.
    float gaussian() {
        const uint64_t z = next();
        const uint32_t sum = static_cast<uint32_t>((z & 0xffff) + ((z >> 16) & 0xffff) + ((z >> 32) & 0xffff) + (z >> 48));
        return static_cast<float>((sum + 2.0) * (1.0 / 65536.0) - 2.0) * 1.7320508f;
    }

private:
    uint64_t state_;
};

// Camera response: the sRGB transfer curve from linear signal (1.0 = clipping) to 0..255, as a table.
constexpr int kCurveSize = 4096;
const std::array<float, kCurveSize + 1>& responseCurve() {
    static const std::array<float, kCurveSize + 1> table = [] {
        std::array<float, kCurveSize + 1> t{};
        for (int i = 0; i <= kCurveSize; ++i) {
            double x = static_cast<double>(i) / kCurveSize;
            double y = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
            t[i] = static_cast<float>(y * 255.0);
        }
        return t;
    }();
    return table;
}

uint8_t encode(float linear, const std::array<float, kCurveSize + 1>& curve) {
    if (!(linear > 0.0f)) return 0;
    if (linear >= 1.0f) return 255;
    float pos = linear * kCurveSize;
    int i = static_cast<int>(pos);
    float v = curve[i] + (curve[i + 1] - curve[i]) * (pos - i);
    return static_cast<uint8_t>(std::min(255.0f, v + 0.5f));
}

// Bilinear sample of the scene with edges extended.
void sample(const RadianceMap& scene, double x, double y, float out[3]) {
    x = std::clamp(x, 0.0, scene.width - 1.0);
    y = std::clamp(y, 0.0, scene.height - 1.0);
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = std::min(x0 + 1, scene.width - 1), y1 = std::min(y0 + 1, scene.height - 1);
    float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const float *a = scene.at(x0, y0), *b = scene.at(x1, y0), *c = scene.at(x0, y1), *d = scene.at(x1, y1);
    for (int k = 0; k < 3; ++k) {
        float top = a[k] + (b[k] - a[k]) * fx, bottom = c[k] + (d[k] - c[k]) * fx;
        out[k] = top + (bottom - top) * fy;
    }
}

// Value below which a fraction of the samples lie (nth_element on a copy).
float quantile(std::vector<float> values, double q) {
    if (values.empty()) return 0.0f;
    std::size_t k = static_cast<std::size_t>(q * (values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

}  // namespace

VirtualCamera::VirtualCamera(CameraModel model) : model_(model) {}

double VirtualCamera::exposureFactor(const ExposureSettings& s) const {
    double fNumber2 = std::exp2(model_.apertureValue);  // (2^(Av/2))^2
    return s.exposureTime * (s.iso / 100.0) * model_.sensitivity / fNumber2;
}

Still VirtualCamera::takeStill(const RadianceMap& scene, const ExposureSettings& settings, int32_t shotIndex) const {
    Still still;
    takeStill(scene, settings, shotIndex, still);
    return still;
}

void VirtualCamera::takeStill(const RadianceMap& scene, const ExposureSettings& settings, int32_t shotIndex,
                              Still& still) const {
    if (!(settings.exposureTime > 0.0) || !(settings.iso > 0.0))
        throw std::invalid_argument("exposure time and ISO must be positive");
    if (scene.width <= 0 || scene.height <= 0) throw std::invalid_argument("empty scene");

    Random rng(model_.seed ^ (0x51ed27e1ULL * static_cast<uint64_t>(shotIndex + 1)));
    still.width = scene.width;
    still.height = scene.height;
    still.exposure = settings;
    still.apertureValue = model_.apertureValue;
    still.shiftX = rng.symmetric() * model_.shakeShift * scene.width;
    still.shiftY = rng.symmetric() * model_.shakeShift * scene.width;
    still.rotationDegrees = rng.symmetric() * model_.shakeRotationDegrees;
    still.rgb.resize(static_cast<std::size_t>(scene.width) * scene.height * 3);

    const double gain = exposureFactor(settings);
    const double isoScale = settings.iso / 100.0;
    const float shotVar = static_cast<float>(model_.shotNoise * isoScale);
    const float readSd = static_cast<float>(model_.readNoise * isoScale);
    const auto& curve = responseCurve();

    // The camera turned by +angle and moved by +shift sees the scene point at the inverse transform.
    const double a = -still.rotationDegrees * kPi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    const double cx = (scene.width - 1) * 0.5, cy = (scene.height - 1) * 0.5;
    // Each pixel draws three times (one per channel) after the shake's three draws; bands of rows run in
    // parallel, each from its own place in the stream.
    const int32_t bandRows = std::max(1, std::min<int32_t>(scene.height, 64));
    const size_t bands = static_cast<size_t>((scene.height + bandRows - 1) / bandRows);
    dispatch_apply(bands, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t band) {
        const int32_t y0 = static_cast<int32_t>(band) * bandRows;
        const int32_t y1 = std::min(scene.height, y0 + bandRows);
        Random local = rng;
        local.skip(static_cast<uint64_t>(y0) * static_cast<uint64_t>(scene.width) * 3);
        uint8_t* out = still.rgb.data() + static_cast<std::size_t>(y0) * scene.width * 3;
        for (int32_t y = y0; y < y1; ++y) {
            const double dy = y - cy;
            for (int32_t x = 0; x < scene.width; ++x, out += 3) {
                const double dx = x - cx;
                float px[3];
                sample(scene, cx + ca * dx - sa * dy - still.shiftX, cy + sa * dx + ca * dy - still.shiftY, px);
                for (int k = 0; k < 3; ++k) {
                    float signal = static_cast<float>(px[k] * gain);
                    float sd = std::sqrt(std::max(0.0f, signal) * shotVar + readSd * readSd);
                    out[k] = encode(signal + sd * local.gaussian(), curve);
                }
            }
        }
    });
}

namespace {
constexpr int kCodeStepsPerStop = 1024;
constexpr int kCodeFloorStops = 24;  // code 0 is 2^-24 and below
}  // namespace

FrameScene prepareFrameScene(const RadianceMap& scene) {
    FrameScene out;
    out.width = scene.width;
    out.height = scene.height;
    out.codes.resize(scene.rgb.size());
    for (std::size_t i = 0; i < scene.rgb.size(); ++i) {
        float l = scene.rgb[i];
        double code = l > 0.0f ? (std::log2(static_cast<double>(l)) + kCodeFloorStops) * kCodeStepsPerStop : 0.0;
        out.codes[i] = static_cast<uint16_t>(std::clamp(std::lround(code), 0L, 65535L));
    }
    return out;
}

void VirtualCamera::renderFrameBGRA(const FrameScene& scene, const ExposureSettings& settings, uint8_t* bgra,
                                    std::size_t bytesPerRow) const {
    if (!(settings.exposureTime > 0.0) || !(settings.iso > 0.0))
        throw std::invalid_argument("exposure time and ISO must be positive");
    if (bytesPerRow < static_cast<std::size_t>(scene.width) * 4) throw std::invalid_argument("rows too short");
    // code -> 8-bit value at this exposure, rebuilt only when the exposure changes.
    static thread_local std::vector<uint8_t> table(65536);
    static thread_local double tableGain = -1.0;
    const double gain = exposureFactor(settings);
    if (gain != tableGain) {
        static const std::array<double, kCodeStepsPerStop> fraction = [] {
            std::array<double, kCodeStepsPerStop> f{};
            for (int i = 0; i < kCodeStepsPerStop; ++i) f[i] = std::exp2(static_cast<double>(i) / kCodeStepsPerStop);
            return f;
        }();
        const auto& curve = responseCurve();
        table[0] = 0;
        for (int c = 1; c < 65536; ++c) {
            double radiance = std::ldexp(fraction[c % kCodeStepsPerStop], c / kCodeStepsPerStop - kCodeFloorStops);
            table[c] = encode(static_cast<float>(radiance * gain), curve);
        }
        tableGain = gain;
    }
    const uint8_t* lut = table.data();
    const uint16_t* in = scene.codes.data();
    for (int32_t y = 0; y < scene.height; ++y) {
        uint8_t* out = bgra + static_cast<std::size_t>(y) * bytesPerRow;
        for (int32_t x = 0; x < scene.width; ++x, in += 3, out += 4) {
            out[0] = lut[in[2]];
            out[1] = lut[in[1]];
            out[2] = lut[in[0]];
            out[3] = 255;
        }
    }
}

ExposureRange VirtualCamera::meter(const RadianceMap& scene) const {
    if (scene.rgb.empty()) throw std::invalid_argument("empty scene");
    // Meter on a sparse grid: the brightest channel for highlights, luminance for shadows.
    std::vector<float> brightest, luma;
    const int step = std::max(1, std::min(scene.width, scene.height) / 128);
    for (int32_t y = 0; y < scene.height; y += step)
        for (int32_t x = 0; x < scene.width; x += step) {
            const float* p = scene.at(x, y);
            brightest.push_back(std::max({p[0], p[1], p[2]}));
            luma.push_back(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]);
        }
    const double highlight = std::max(1e-6f, quantile(brightest, 0.997));
    const double shadow = std::max(1e-6f, quantile(luma, 0.05));
    const double unitFactor = exposureFactor({1.0, 100.0});

    ExposureRange range;
    range.shortest = std::max(kShortestTime, 0.92 / highlight / unitFactor);
    range.longest = std::max(range.shortest, 0.07 / shadow / unitFactor);
    if (range.longest > kHandHeldLimit) {
        range.iso = std::min(kMaxIso, std::ceil(100.0 * range.longest / kHandHeldLimit));
        range.shortest = std::max(kShortestTime, range.shortest * 100.0 / range.iso);
        range.longest = std::max(range.shortest, range.longest * 100.0 / range.iso);
    }
    return range;
}

}  // namespace device
