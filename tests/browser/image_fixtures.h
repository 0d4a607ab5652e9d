// Small images made in the test with the real encoders: JPEG and PNG through ImageIO, GIF through giflib.
#pragma once

#include <ImageIO/ImageIO.h>
#include <UIKit/UIImage.h>

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace browser_test {

// A w x h opaque image whose pixel (x, y) is (x * 255 / w, y * 255 / h, 128).
inline CGImageRef gradient(size_t w, size_t h) {
    const size_t stride = CGImageRGBAStride(w);
    std::vector<uint8_t> px(stride * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = px.data() + y * stride + 4 * x;
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = 128;
            p[3] = 255;
        }
    return CGImageCreateRGBA(w, h, stride, std::move(px), true);
}

// JPEG (or PNG) of the image; exif 0 writes no orientation.
inline std::shared_ptr<NSData> encode(const CGImageRef& image, const char* type, int exif = 0) {
    auto out = NSMutableData::data();
    const auto dest = CGImageDestinationCreateWithData(out, type, 1, nullptr);
    auto props = exif ? NSDictionary::with({{kCGImageDestinationLossyCompressionQuality, 1.0},
                                            {kCGImagePropertyOrientation, exif}})
                      : NSDictionary::with({{kCGImageDestinationLossyCompressionQuality, 1.0}});
    CGImageDestinationAddImage(dest, image, props);
    return CGImageDestinationFinalize(dest) ? out : nullptr;
}

inline int appendGIFBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// A GIF of full-size frames, each of one palette colour (0 red, 1 green, 2 blue, 3 white), with the given
// delays in centiseconds.
inline std::shared_ptr<NSData> gif(int w, int h, const std::vector<int>& colours, const std::vector<int>& delays) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, appendGIFBytes, &error);
    EGifSetGifVersion(file, true);
    const GifColorType palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, palette);
    EGifPutScreenDesc(file, w, h, 8, 0, map);
    for (size_t i = 0; i < colours.size(); ++i) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = delays[i];
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(file, 0, 0, w, h, false, nullptr);
        std::vector<GifByteType> row(static_cast<size_t>(w), static_cast<GifByteType>(colours[i]));
        for (int y = 0; y < h; ++y) EGifPutLine(file, row.data(), w);
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return NSData::dataWithVector(std::move(out));
}

}  // namespace browser_test
