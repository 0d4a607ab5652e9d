// RGB <-> CIELAB of the in-memory fusion's tone step: Adobe RGB (1998) primaries, D65 white.
#include <cmath>

#include "fusion/fusion.h"

namespace {

// Rows give X, Y and Z from linear R, G, B; lab_to_rgb uses the inverse matrix below.
constexpr double kRgbToXyz[3][3] = {{0.5767309, 0.185554, 0.1881852},
                                    {0.2973769, 0.6273491, 0.0752741},
                                    {0.0270343, 0.0706872, 0.9911085}};
constexpr double kXyzToRgb[3][3] = {{2.041369, -0.5649464, -0.3446944},
                                    {-0.969266, 1.8760108, 0.041556},
                                    {0.0134474, -0.1183897, 1.0154096}};
// X and Z are divided by these before lab_f and multiplied back after inversion, so white (X/Xw =
// Y = Z/Zw = 1) maps to L = 100, a = b = 0.
constexpr float kWhiteX = 0.95047f, kWhiteY = 1.0f, kWhiteZ = 1.08883f;
constexpr float kEpsilon = 0.008856f, kKappa = 903.3f;

// Cube root above kEpsilon, linear segment below; at t = 0.008856 both sides give about 0.2069, so
// the curve is continuous.
inline float lab_f(float t) {
    return t > kEpsilon ? static_cast<float>(std::pow(static_cast<double>(t), 0.33333)) : (kKappa * t + 16.0f) / 116.0f;
}

}  // namespace

void rgb_to_lab(int32_t floatInput, const float rgb[3], const float* inTable, uint8_t r, uint8_t g, uint8_t b,
                float* L, float* a, float* bOut) {
    double lin[3];
    // Float input is taken as already linear; otherwise each 8-bit value indexes inTable, which
    // needs 256 entries.
    if (floatInput) {
        lin[0] = rgb[0];
        lin[1] = rgb[1];
        lin[2] = rgb[2];
    } else {
        lin[0] = inTable[r];
        lin[1] = inTable[g];
        lin[2] = inTable[b];
    }
    float xyz[3];
    for (int i = 0; i < 3; ++i)
        xyz[i] = static_cast<float>(kRgbToXyz[i][0] * lin[0] + kRgbToXyz[i][1] * lin[1] + kRgbToXyz[i][2] * lin[2]);
    const float fx = lab_f(xyz[0] / kWhiteX), fy = lab_f(xyz[1] / kWhiteY), fz = lab_f(xyz[2] / kWhiteZ);
    *L = 116.0f * fy - 16.0f;
    *a = 500.0f * (fx - fy);
    *bOut = 200.0f * (fy - fz);
}

void lab_to_rgb(int32_t floatOutput, float L, float a, float b, float rgb[3], int32_t s, const int32_t* outTable,
                int32_t out[3]) {
    const float fy = (L + 16.0f) / 116.0f;
    const float fx = fy + a / 500.0f;
    const float fz = fy - b / 200.0f;
    const float fx3 = fx * fx * fx, fz3 = fz * fz * fz;
    float X = fx3 > kEpsilon ? fx3 : (116.0f * fx - 16.0f) / kKappa;
    // Y is chosen by L against kKappa * kEpsilon (about 8) rather than by fy cubed.
    const float Y = L > kKappa * kEpsilon ? fy * fy * fy : L / kKappa;
    float Z = fz3 > kEpsilon ? fz3 : (116.0f * fz - 16.0f) / kKappa;
    X *= kWhiteX;
    Z *= kWhiteZ;
    for (int i = 0; i < 3; ++i) {
        const double v = kXyzToRgb[i][0] * X + kXyzToRgb[i][1] * Y + kXyzToRgb[i][2] * Z;
        if (floatOutput) {
            rgb[i] = static_cast<float>(v);
            continue;
        }
        // Rounds to the s scale: v = 0.5 with s = 255 gives 128. NaN and negatives fail `scaled >
        // 0` and take 0; outTable needs s + 1 entries.
        const double scaled = s * v + 0.5;
        int32_t k;
        if (!(scaled > 0.0))
            k = 0;
        else if (scaled >= s)
            k = s;
        else
            k = static_cast<int32_t>(scaled);
        out[i] = outTable[k];
    }
}
