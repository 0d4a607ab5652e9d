// GIF through giflib, record by record (not DGifSlurp), so that every frame's size is checked before its
// row buffer exists, and only the frames up to the one asked for are decoded. Frames are composited onto the logical screen as browsers do: the frame rectangle
// is clipped to the screen, transparent pixels keep what is below, and each frame's disposal (0/1 keep,
// 2 clear its rectangle, 3 restore the previous screen) applies before the next frame.
#include "codec.h"

#include <algorithm>
#include <cstring>

#include <gif_lib.h>

namespace imageio {
namespace {

// A cursor over the caller's bytes that giflib pulls from through readBytes. It lives on walk's
// stack, so the giflib handle must be closed before walk returns.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

// Near the end, fewer bytes are copied than asked for and the real count is returned: 16 asked
// with 10 left copies and returns 10. A negative length reads nothing.
int readBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), r->size - r->offset);
    std::memcpy(out, r->data + r->offset, n);
    r->offset += n;
    return static_cast<int>(n);
}

// Holds the last graphics control block, applied to the next frame only and reset after it. A
// transparent value of -1 matches no palette index, since indices are bytes from 0 to 255.
struct Control {
    int disposal = 0;
    int transparent = -1;
    double delay = 0;
};

// A null text from GifErrorString falls back to a fixed message.
std::string gifError(int code, const char* what) {
    const char* text = GifErrorString(code);
    return std::string("GIF ") + what + ": " + (text ? text : "unknown error");
}

// What a decode asks for: the screen after frame `index` has been composited.
struct Target {
    // A zero-based frame number; image stays null unless that frame is reached.
    size_t index;
    CGImageRef image;
};

// Walks the records. Without a target only the control blocks are read (image data is skipped) and every
// frame is counted; with one, frames are composited up to the target and the walk stops there.
bool walk(const uint8_t* data, size_t size, Target* target, Header& header, std::string& error) {
    Reader reader{data, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&reader, readBytes, &code);
    if (!gif) {
        error = gifError(code, "header unreadable");
        return false;
    }
    // Closes the handle on every return path after a successful open, including each error return.
    struct Closer {
        GifFileType* gif;
        ~Closer() {
            int ignored = 0;
            DGifCloseFile(gif, &ignored);
        }
    } closer{gif};

    const int screenW = gif->SWidth, screenH = gif->SHeight;
    // Negative sides become 0, so sizeAllowed refuses them as zero rather than as huge unsigned
    // values.
    if (!sizeAllowed(uint64_t(screenW < 0 ? 0 : screenW), uint64_t(screenH < 0 ? 0 : screenH), error)) return false;
    header.format = Format::GIF;
    header.width = uint32_t(screenW);
    header.height = uint32_t(screenH);
    header.hasAlpha = true;
    header.frames.clear();

    // The same stride is handed to CGImageCreateRGBA with the canvas, so the moved buffer and the
    // image agree on row layout.
    const size_t stride = CGImageRGBAStride(size_t(screenW));
    std::vector<uint8_t> canvas, previous, line;
    // Only a decode gets a canvas; all zeros is transparent black, the screen before any frame.
    if (target) canvas.assign(stride * size_t(screenH), 0);
    Control control;
    uint64_t decodedPixels = uint64_t(screenW) * uint64_t(screenH);  // the screen composited onto

    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            error = gifError(gif->Error, "data unreadable");
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &extCode, &ext) == GIF_ERROR) {
                error = gifError(gif->Error, "extension unreadable");
                return false;
            }
            bool netscape = false;
            // The block's first byte is its length, so a length of 4 or more means the flags,
            // delay and index bytes are there. Flag bits 2-4 hold the disposal and bit 0 the
            // transparency flag. The delay is little-endian hundredths, so bytes 10, 0 give 0.1 s.
            if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                control.disposal = (ext[1] >> 2) & 7;
                control.transparent = (ext[1] & 1) ? ext[4] : -1;
                control.delay = (ext[2] | (ext[3] << 8)) / 100.0;
            } else if (extCode == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 &&
                       std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0) {
                netscape = true;
            }
            // Every sub-block must be read, used or not, before the next record can be read.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    error = gifError(gif->Error, "extension unreadable");
                    return false;
                }
                // Sub-block id 1 holds the little-endian loop count; clearing netscape keeps the
                // first one found.
                if (netscape && ext && ext[0] >= 3 && ext[1] == 1) {
                    header.loopCount = ext[2] | (ext[3] << 8);
                    netscape = false;
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            error = gifError(gif->Error, "frame descriptor unreadable");
            return false;
        }
        const GifImageDesc& desc = gif->Image;
        if (!sizeAllowed(uint64_t(desc.Width < 0 ? 0 : desc.Width), uint64_t(desc.Height < 0 ? 0 : desc.Height),
                         error)) {
            error = "GIF frame: " + error;
            return false;
        }
        if (header.frames.size() >= kMaxGIFFrames) {
            error = "GIF holds more than " + std::to_string(kMaxGIFFrames) + " frames";
            return false;
        }
        // The delay comes from the latest control block. A frame without one gets 0, since Control
        // is reset after every frame.
        header.frames.push_back(FrameInfo{control.delay});
        // When only counting, the compressed data is stepped over block by block without decoding
        // any rows.
        if (!target) {
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) {
                error = gifError(gif->Error, "frame data unreadable");
                return false;
            }
            while (block) {
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
                    error = gifError(gif->Error, "frame data unreadable");
                    return false;
                }
            }
            control = Control{};
            continue;
        }

        // Frames are tiny to store and costly to decode: bound the work of reaching the target frame.
        decodedPixels += uint64_t(desc.Width) * uint64_t(desc.Height);
        // For a 100 by 100 screen the count starts at 10000. A full-screen frame with disposal 3
        // adds 20000: its own pixels plus the saved screen.
        if (control.disposal == 3) decodedPixels += uint64_t(screenW) * uint64_t(screenH);  // the saved screen
        if (decodedPixels > kMaxGIFDecodedPixels) {
            error = "GIF frames up to " + std::to_string(target->index) + " decode to more than " +
                    std::to_string(kMaxGIFDecodedPixels) + " pixels";
            return false;
        }
        // A local palette wins over the global one; with neither, drawn pixels come out black.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        // The screen is saved before this frame draws, so disposal 3 can put it back afterwards.
        if (control.disposal == 3) previous = canvas;
        line.resize(size_t(desc.Width));
        // Interlaced frames arrive in four passes of rows.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        // Interlaced rows arrive in stored order: pass one rows 0, 8, 16..., pass two 4, 12...,
        // pass three 2, 6, 10..., pass four the odd rows. The loops map each arriving row to its
        // real row.
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
            for (int row = start; row < desc.Height; row += step) {
                if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                    error = gifError(gif->Error, "frame data unreadable");
                    return false;
                }
                const int y = desc.Top + row;
                // Off-screen rows are still read above, so the compressed stream stays in step
                // with the row count.
                if (y < 0 || y >= screenH) continue;
                uint8_t* out = canvas.data() + size_t(y) * stride;
                for (int col = 0; col < desc.Width; ++col) {
                    const int x = desc.Left + col;
                    const int index = line[size_t(col)];
                    if (x < 0 || x >= screenW || index == control.transparent) continue;
                    uint8_t* p = out + 4 * size_t(x);
                    // Indices past the palette's end are drawn opaque black.
                    if (map && index < map->ColorCount) {
                        p[0] = map->Colors[index].Red;
                        p[1] = map->Colors[index].Green;
                        p[2] = map->Colors[index].Blue;
                    } else {
                        p[0] = p[1] = p[2] = 0;
                    }
                    // Every drawn pixel is fully opaque, so premultiplication leaves its colour
                    // unchanged.
                    p[3] = 255;
                }
            }
        }
        // The target is returned before its own disposal runs. Frames after it are never read, so
        // header.frames ends at the target.
        if (header.frames.size() == target->index + 1) {
            target->image = CGImageCreateRGBA(size_t(screenW), size_t(screenH), stride, std::move(canvas));
            return true;
        }

        // The cleared rectangle is clipped to the screen. A frame wholly off-screen gives x0 >= x1
        // or y0 >= y1 and clears nothing.
        if (control.disposal == 2) {
            const int x0 = std::max(0, desc.Left), x1 = std::min(screenW, desc.Left + desc.Width);
            const int y0 = std::max(0, desc.Top), y1 = std::min(screenH, desc.Top + desc.Height);
            for (int y = y0; y < y1 && x0 < x1; ++y)
                std::memset(canvas.data() + size_t(y) * stride + 4 * size_t(x0), 0, 4 * size_t(x1 - x0));
        } else if (control.disposal == 3 && !previous.empty()) {
            canvas.swap(previous);
        }
        control = Control{};
    }
    if (header.frames.empty()) {
        error = "GIF holds no frames";
        return false;
    }
    // Reached when the file ends first, such as index 5 in a 3-frame GIF.
    if (target) {
        error = "GIF image index " + std::to_string(target->index) + " out of range";
        return false;
    }
    return true;
}

}  // namespace

bool readGIFHeader(const uint8_t* data, size_t size, Header& header, std::string& error) {
    return walk(data, size, nullptr, header, error);
}

// The header filled during the walk is local and dropped; only the composited screen is returned.
CGImageRef decodeGIFFrame(const uint8_t* data, size_t size, size_t index, std::string& error) {
    Target target{index, nullptr};
    Header header;
    if (!walk(data, size, &target, header, error)) return nullptr;
    return target.image;
}

}  // namespace imageio
