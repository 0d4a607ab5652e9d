// Layout conversions: unpack a pixel to premultiplied RGBA, then pack it into the target layout.
#include "pixel_format.h"

#include <cstring>

namespace cg {

// Accepts only 8-bit integer components: either one-component grey with no alpha in default byte
// order, or three colour components in a 32-bit pixel with alpha or padding. Anything else,
// including float components, returns nullopt.
std::optional<PixelFormat> describe(size_t bitsPerComponent, size_t bitsPerPixel, size_t components,
                                    CGBitmapInfo info) {
    if (bitsPerComponent != 8 || (info & kCGBitmapFloatComponents)) return std::nullopt;
    const uint32_t alpha = info & kCGBitmapAlphaInfoMask;
    const uint32_t order = info & kCGBitmapByteOrderMask;
    if (components == 1) {
        if (bitsPerPixel != 8 || alpha != kCGImageAlphaNone) return std::nullopt;
        if (order != kCGBitmapByteOrderDefault) return std::nullopt;
        // Grey is one byte per pixel with a = -1; convert reads and writes byte 0 for 1-byte
        // pixels, so the colour offsets are not used.
        return PixelFormat{1, 0, 0, 0, -1, true};
    }
    if (components != 3 || bitsPerPixel != 32) return std::nullopt;
    // Only 32Little flips the offsets below, so default order reads the same as 32Big.
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big && order != kCGBitmapByteOrder32Little)
        return std::nullopt;
    // Component order as the 32-bit word reads from the most significant byte.
    int word[4];  // byte positions of R, G, B and A (or padding) within the word
    bool first = false, hasAlpha = true, premultiplied = true;
    switch (alpha) {
    case kCGImageAlphaPremultipliedLast: break;
    case kCGImageAlphaLast: premultiplied = false; break;
    case kCGImageAlphaNoneSkipLast: hasAlpha = false; break;
    case kCGImageAlphaPremultipliedFirst: first = true; break;
    case kCGImageAlphaFirst: first = true; premultiplied = false; break;
    case kCGImageAlphaNoneSkipFirst: first = true; hasAlpha = false; break;
    default: return std::nullopt;
    }
    // Alpha-first puts A at byte 0 and R, G, B at 1 to 3. With 32Little each becomes 3 - w, giving
    // R=2, G=1, B=0, A=3, which matches kCairoARGB.
    if (first) {
        word[3] = 0, word[0] = 1, word[1] = 2, word[2] = 3;
    } else {
        word[0] = 0, word[1] = 1, word[2] = 2, word[3] = 3;
    }
    // Little-endian words store their least significant byte first.
    if (order == kCGBitmapByteOrder32Little)
        for (int& w : word) w = 3 - w;
    PixelFormat f;
    f.bytesPerPixel = 4;
    f.r = word[0];
    f.g = word[1];
    f.b = word[2];
    // For skip layouts the padding position is not stored; convert recovers it from the three
    // colour offsets.
    f.a = hasAlpha ? word[3] : -1;
    f.premultiplied = premultiplied;
    return f;
}

namespace {

// The offsets of a 4-byte pixel are a permutation of 0 to 3, which sum to 6, so the byte left over
// is the padding. For example, r=0, g=1, b=2 gives 3.
inline int paddingOffset(const PixelFormat& f) { return 6 - f.r - f.g - f.b; }

// Rounded c*a/255. For example, c=200 and a=128 give (25600+127)/255 = 100.
inline uint8_t premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

inline uint8_t unpremultiply(uint8_t c, uint8_t a) {
    if (a == 0) return 0;
    // Rounded inverse of premultiply, clamped because a colour byte above its alpha would exceed
    // 255. For example, c=100 and a=128 give (25500+64)/128 = 199. With a=0 the colour is lost, so
    // the result is 0.
    const unsigned v = (c * 255u + a / 2) / a;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

void convert(const uint8_t* src, size_t srcStride, const PixelFormat& from, uint8_t* dst, size_t dstStride,
             const PixelFormat& to, size_t width, size_t height) {
    const bool same = from.bytesPerPixel == to.bytesPerPixel && from.r == to.r && from.g == to.g &&
                      from.b == to.b && from.a == to.a && from.premultiplied == to.premultiplied;
    // Only layouts with alpha take the row copy. Grey and padded layouts still go through the
    // paths below, which write padding as 255.
    if (same && from.a >= 0) {
        for (size_t y = 0; y < height; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, width * 4);
        return;
    }
    // Premultiplied to premultiplied between 32-bit layouts (RGBA <-> cairo's BGRA above all): a byte shuffle.
    if (from.bytesPerPixel == 4 && to.bytesPerPixel == 4 && from.premultiplied && to.premultiplied &&
        (from.a >= 0 || to.a < 0)) {
        const int fa = from.a, ta = to.a >= 0 ? to.a : paddingOffset(to);
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* s = src + y * srcStride;
            uint8_t* d = dst + y * dstStride;
            for (size_t x = 0; x < width; ++x, s += 4, d += 4) {
                const uint8_t r = s[from.r], g = s[from.g], b = s[from.b];
                // When the target has no alpha, ta is its padding byte and gets 255 whatever the
                // source holds.
                const uint8_t a = fa >= 0 && to.a >= 0 ? s[fa] : 255;
                d[to.r] = r;
                d[to.g] = g;
                d[to.b] = b;
                d[ta] = a;
            }
        }
        return;
    }
    // General path: each pixel is unpacked to premultiplied r, g, b, a and then packed. toPad is
    // used only for a 4-byte target without alpha.
    const int toPad = to.bytesPerPixel == 4 && to.a < 0 ? paddingOffset(to) : -1;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* d = dst + y * dstStride;
        for (size_t x = 0; x < width; ++x, s += from.bytesPerPixel, d += to.bytesPerPixel) {
            uint8_t r, g, b, a;
            if (from.bytesPerPixel == 1) {
                r = g = b = s[0];
                a = 255;
            } else {
                r = s[from.r];
                g = s[from.g];
                b = s[from.b];
                a = from.a >= 0 ? s[from.a] : 255;
                if (!from.premultiplied && a != 255) {
                    r = premultiply(r, a);
                    g = premultiply(g, a);
                    b = premultiply(b, a);
                }
            }
            if (to.bytesPerPixel == 1) {
                // Grey has no alpha: composite over black, which premultiplied values already are.
                d[0] = static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
                continue;
            }
            if (to.a >= 0) {
                if (!to.premultiplied && a != 255) {
                    r = unpremultiply(r, a);
                    g = unpremultiply(g, a);
                    b = unpremultiply(b, a);
                }
                d[to.a] = a;
            } else {
                // Without an alpha slot the premultiplied colour stays as it is, which is the
                // pixel over black.
                d[toPad] = 255;
            }
            d[to.r] = r;
            d[to.g] = g;
            d[to.b] = b;
        }
    }
}

}  // namespace cg
