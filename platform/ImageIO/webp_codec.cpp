// WebP stills through libwebp; alpha comes out straight and is premultiplied here.
#include "codec.h"

#include <webp/decode.h>

namespace imageio {

// The header fields are filled before the animation check, so an animated file still leaves its
// size and alpha in header; the size limit is checked last.
bool readWebPHeader(const uint8_t* data, size_t size, Header& header, std::string& error) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) {
        error = "WebP header unreadable";
        return false;
    }
    header.format = Format::WebP;
    header.width = uint32_t(features.width);
    header.height = uint32_t(features.height);
    header.hasAlpha = features.has_alpha != 0;
    // A still image has exactly one frame entry.
    header.frames.assign(1, FrameInfo{});
    if (features.has_animation) {
        error = "animated WebP is not supported";
        return false;
    }
    return sizeAllowed(header.width, header.height, error);
}

CGImageRef decodeWebP(const uint8_t* data, size_t size, std::string& error) {
    Header header;
    if (!readWebPHeader(data, size, header, error)) return nullptr;
    // Pixels are held as header.height rows of CGImageRGBAStride(width) bytes, and libwebp is told
    // that stride so it writes each row in place.
    const size_t stride = CGImageRGBAStride(header.width);
    std::vector<uint8_t> pixels(stride * header.height);
    if (!WebPDecodeRGBAInto(data, size, pixels.data(), pixels.size(), int(stride))) {
        error = "WebP data unreadable";
        return nullptr;
    }
    // libwebp gives straight alpha, so each colour channel is scaled by a/255 with rounding,
    // skipping opaque pixels; 200 at alpha 128 gives (200*128+127)/255 = 100.
    if (header.hasAlpha) {
        for (size_t y = 0; y < header.height; ++y) {
            uint8_t* p = pixels.data() + y * stride;
            for (size_t x = 0; x < header.width; ++x, p += 4) {
                const unsigned a = p[3];
                if (a == 255) continue;
                for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((p[i] * a + 127) / 255);
            }
        }
    }
    // The last argument marks the image opaque when the file has no alpha.
    return CGImageCreateRGBA(header.width, header.height, stride, std::move(pixels), !header.hasAlpha);
}

}  // namespace imageio
