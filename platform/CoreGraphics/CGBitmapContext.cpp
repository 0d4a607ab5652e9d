// Bitmap context creation, the memory <-> cairo surface synchronisation, images and PNG snapshots.
#include "context_impl.h"
#include "log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {
// The largest own allocation a context makes (1 GiB); larger requests fail instead of exhausting memory.
constexpr size_t kMaxContextBytes = size_t(1) << 30;

// cairo's native 32-bit layouts on this machine (little-endian words).
constexpr cg::PixelFormat kCairoRGB24{4, 2, 1, 0, -1, true};

bool sameLayout(const cg::PixelFormat& a, const cg::PixelFormat& b) {
    return a.bytesPerPixel == b.bytesPerPixel && a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a &&
           a.premultiplied == b.premultiplied;
}

// A context with alpha uses cairo's ARGB layout; one without uses the RGB24 layout, whose a is -1.
const cg::PixelFormat& surfaceLayout(const CGContext& c) { return c.format.a >= 0 ? cg::kCairoARGB : kCairoRGB24; }
}  // namespace

// The cairo context holds the surface, so it is destroyed first.
CGContext::~CGContext() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
}

// Copies the caller's pixels into cairo's surface for the window the shape can touch. In direct
// mode the surface already is that memory, so only cairo's cache is invalidated. endDrawing copies
// back the same window, so the two calls must be paired and the window fields must not change
// between them.
void CGContext::beginDrawing(CGRect area) {
    if (direct) {
        cairo_surface_mark_dirty(surface);
        return;
    }
    // The whole bitmap is the window for a null area or an unbounded blend mode.
    firstRow = 0, endRow = height, firstColumn = 0, endColumn = width;
    // Operators that change pixels outside the shape need every pixel.
    const bool unbounded = state.blend == kCGBlendModeSourceIn || state.blend == kCGBlendModeSourceOut ||
                           state.blend == kCGBlendModeDestinationIn || state.blend == kCGBlendModeDestinationAtop ||
                           state.blend == kCGBlendModeCopy;
    if (!CGRectIsNull(area) && !unbounded) {
        // Default space is y up: its max y is the top row. Two pixels of margin cover antialiasing.
        auto clampTo = [](double v, size_t limit) {
            return v <= 0 ? size_t(0) : v >= double(limit) ? limit : size_t(v);
        };
        // Row 0 is the top row. With height 100 and an area spanning y 10..30, firstRow = 100 − 30
        // − 2 = 68 and endRow = ceil(100 − 10 + 2) = 92. Columns need no flip: x 5..20 gives
        // 3..22.
        firstRow = clampTo(double(height) - CGRectGetMaxY(area) - 2, height);
        // The max keeps the window from going negative when the area lies outside the bitmap.
        endRow = std::max(firstRow, clampTo(std::ceil(double(height) - CGRectGetMinY(area) + 2), height));
        firstColumn = clampTo(CGRectGetMinX(area) - 2, width);
        endColumn = std::max(firstColumn, clampTo(std::ceil(CGRectGetMaxX(area) + 2), width));
    }
    // cairo's stride can differ from bytesPerRow, so each side is addressed with its own; the
    // surface always uses 4 bytes per pixel.
    const size_t stride = size_t(cairo_image_surface_get_stride(surface));
    const size_t bpp = size_t(format.bytesPerPixel);
    // Flush before writing into the surface's bytes, and mark it dirty afterwards, so that cairo
    // rereads them.
    cairo_surface_flush(surface);
    cg::convert(data + firstRow * bytesPerRow + firstColumn * bpp, bytesPerRow, format,
                cairo_image_surface_get_data(surface) + firstRow * stride + firstColumn * 4, stride,
                surfaceLayout(*this), endColumn - firstColumn, endRow - firstRow);
    cairo_surface_mark_dirty(surface);
}

// Once a cairo context is in error, it refuses every later call. A fresh context is created, and
// one save is pushed for each entry in saved so that later restores still pair up.
void CGContext::checkCairo() {
    const cairo_status_t status = cairo_status(cr);
    if (status == CAIRO_STATUS_SUCCESS) return;
    // cairo refuses every later call once in error; start over with a fresh one (the clip is lost).
    cg::log("drawing failed (%s); the context's clip was reset", cairo_status_to_string(status));
    cairo_destroy(cr);
    cr = cairo_create(surface);
    for (size_t i = 0; i < saved.size(); ++i) cairo_save(cr);
}

// Checks the drawing status and then copies the window back into the caller's layout; a direct
// context needs only the flush.
void CGContext::endDrawing() {
    checkCairo();
    cairo_surface_flush(surface);
    if (direct) return;
    const size_t stride = size_t(cairo_image_surface_get_stride(surface));
    const size_t bpp = size_t(format.bytesPerPixel);
    cg::convert(cairo_image_surface_get_data(surface) + firstRow * stride + firstColumn * 4, stride,
                surfaceLayout(*this), data + firstRow * bytesPerRow + firstColumn * bpp, bytesPerRow, format,
                endColumn - firstColumn, endRow - firstRow);
}

// Maps y up to cairo's y down: y' = height − y, so with height 100 the point y 0 is device row
// 100, the bottom edge.
void CGContext::useDefaultSpace() {
    cairo_matrix_t m;
    cairo_matrix_init(&m, 1, 0, 0, -1, 0, double(height));
    cairo_set_matrix(cr, &m);
}

// Applies the CTM and then the flip. A singular or non-finite CTM returns false and leaves cairo's
// matrix as it was.
bool CGContext::useUserSpace() {
    const CGAffineTransform& t = state.ctm;
    const double det = t.a * t.d - t.b * t.c;
    if (det == 0 || !std::isfinite(det)) return false;
    const CGAffineTransform full = CGAffineTransformConcat(t, CGAffineTransformMake(1, 0, 0, -1, 0, double(height)));
    cairo_matrix_t m;
    cairo_matrix_init(&m, full.a, full.b, full.c, full.d, full.tx, full.ty);
    cairo_set_matrix(cr, &m);
    return true;
}

// Three components get 32 bits per pixel and any other count gets 8. Each refusal is logged and
// returns null.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo) {
    if (!space || width == 0 || height == 0) {
        cg::log("bitmap context needs a colour space and a non-zero size");
        return nullptr;
    }
    const size_t components = space->numberOfComponents();
    const size_t bitsPerPixel = components == 3 ? 32 : 8;
    const uint32_t alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
    // Contexts draw premultiplied only; straight alpha is an image-only layout.
    const bool alphaOk = components == 1 ? alpha == kCGImageAlphaNone
                                         : (alpha == kCGImageAlphaPremultipliedLast ||
                                            alpha == kCGImageAlphaPremultipliedFirst ||
                                            alpha == kCGImageAlphaNoneSkipLast || alpha == kCGImageAlphaNoneSkipFirst);
    const auto format = cg::describe(bitsPerComponent, bitsPerPixel, components, bitmapInfo);
    if (!alphaOk || !format) {
        cg::log("unsupported bitmap context parameters: %zu bits per component, %zu components, info 0x%x",
                bitsPerComponent, components, bitmapInfo);
        return nullptr;
    }
    // cairo addresses 4 bytes per pixel with int strides, so width × 4 and height must fit an int.
    if (width > size_t(std::numeric_limits<int>::max() / 4) || height > size_t(std::numeric_limits<int>::max())) {
        cg::log("bitmap context of %zu x %zu is too large", width, height);
        return nullptr;
    }
    // A zero bytesPerRow picks the row length rounded up to 16 bytes: 10 RGB pixels take 40 bytes
    // and become 48.
    const size_t minRow = width * bitsPerPixel / 8;
    if (bytesPerRow == 0) bytesPerRow = (minRow + 15) / 16 * 16;
    if (bytesPerRow < minRow) {
        cg::log("bitmap context row of %zu bytes is shorter than %zu pixels", bytesPerRow, width);
        return nullptr;
    }
    // The division keeps bytesPerRow × height from overflowing while it enforces the 1 GiB limit.
    if (height > kMaxContextBytes / bytesPerRow) {
        cg::log("bitmap context of %zu x %zu is too large", width, height);
        return nullptr;
    }

    auto c = std::make_shared<CGContext>();
    c->width = width;
    c->height = height;
    c->bytesPerRow = bytesPerRow;
    c->info = bitmapInfo;
    c->space = space;
    c->format = *format;
    c->path = CGPathCreateMutable();
    // Caller memory is used in place and is not owned, so it must outlive the context; the
    // context's own memory starts zeroed.
    if (data) {
        c->data = static_cast<uint8_t*>(data);
    } else {
        try {
            c->ownMemory.assign(bytesPerRow * height, 0);
        } catch (const std::bad_alloc&) {
            cg::log("no memory for a bitmap context of %zu x %zu", width, height);
            return nullptr;
        }
        c->data = c->ownMemory.data();
    }

    const cairo_format_t cairoFormat = c->format.a >= 0 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    // When the layout and stride match cairo's, cairo draws straight into data. Otherwise a
    // separate surface is used, and beginDrawing and endDrawing convert pixels between the two.
    c->direct = sameLayout(*format, surfaceLayout(*c)) && bytesPerRow % 4 == 0;
    if (c->direct) {
        c->surface = cairo_image_surface_create_for_data(c->data, cairoFormat, int(width), int(height),
                                                         int(bytesPerRow));
    } else {
        c->surface = cairo_image_surface_create(cairoFormat, int(width), int(height));
    }
    // Returning here drops c, whose destructor destroys the surface.
    if (cairo_surface_status(c->surface) != CAIRO_STATUS_SUCCESS) {
        cg::log("cannot make a drawing surface of %zu x %zu", width, height);
        return nullptr;
    }
    c->cr = cairo_create(c->surface);
    return c;
}

void* CGBitmapContextGetData(const CGContextRef& c) { return c ? c->data : nullptr; }
size_t CGBitmapContextGetWidth(const CGContextRef& c) { return c ? c->width : 0; }
size_t CGBitmapContextGetHeight(const CGContextRef& c) { return c ? c->height : 0; }
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c) { return c ? c->bytesPerRow : 0; }
// Reports 8 for every context.
size_t CGBitmapContextGetBitsPerComponent(const CGContextRef& c) { return c ? 8 : 0; }
size_t CGBitmapContextGetBitsPerPixel(const CGContextRef& c) { return c ? size_t(c->format.bytesPerPixel) * 8 : 0; }
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& c) { return c ? c->info : 0; }
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(const CGContextRef& c) {
    return static_cast<CGImageAlphaInfo>(c ? (c->info & kCGBitmapAlphaInfoMask) : 0);
}
CGColorSpaceRef CGBitmapContextGetColorSpace(const CGContextRef& c) { return c ? c->space : nullptr; }

// Copies the pixels, so later drawing does not change the image.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& c) {
    if (!c) return nullptr;
    std::vector<uint8_t> copy(c->data, c->data + c->bytesPerRow * c->height);
    return CGImageCreate(c->width, c->height, 8, size_t(c->format.bytesPerPixel) * 8, c->bytesPerRow, c->space,
                         c->info, CGDataProviderCreateWithBytes(std::move(copy)), nullptr, false,
                         kCGRenderingIntentDefault);
}

// Always converts into a fresh ARGB surface, whatever the context's layout or direct mode.
bool CGContextWritePNGSnapshot(const CGContextRef& c, const std::string& path) {
    if (!c) {
        cg::log("no context to snapshot into %s", path.c_str());
        return false;
    }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(c->width), int(c->height));
    cairo_surface_flush(out);
    cg::convert(c->data, c->bytesPerRow, c->format, cairo_image_surface_get_data(out),
                size_t(cairo_image_surface_get_stride(out)), cg::kCairoARGB, c->width, c->height);
    cairo_surface_mark_dirty(out);
    // Write beside the target and rename, so a reader never sees half a file.
    const std::string temp = path + ".partial";
    errno = 0;
    const cairo_status_t status = cairo_surface_write_to_png(out, temp.c_str());
    // cairo's status says only "error while writing"; the system's reason is the errno its stdio calls left.
    int error = status == CAIRO_STATUS_NO_MEMORY ? ENOMEM : errno != 0 ? errno : EIO;
    cairo_surface_destroy(out);
    bool written = status == CAIRO_STATUS_SUCCESS;
    // A failed rename replaces the reason with the rename's errno.
    if (written && std::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        std::remove(temp.c_str());
        cg::log("cannot write the snapshot %s: %s", path.c_str(), std::strerror(error));
        // Restores the reason to errno, because remove and the log may have overwritten it.
        errno = error;
    }
    return written;
}
