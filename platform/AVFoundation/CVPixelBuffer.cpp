// Pixel buffers.
#include "CoreVideo/CVPixelBuffer.h"

CVReturn CVPixelBufferCreate(size_t width, size_t height, OSType format, CVPixelBufferRef* out) {
    // A null out or a zero dimension is rejected before the format is checked.
    if (!out || width == 0 || height == 0) return kCVReturnInvalidArgument;
    if (format != kCVPixelFormatType_32BGRA) return kCVReturnInvalidPixelFormat;
    // Rows are padded to 64 bytes, so width 100 needs 400 bytes and gets 448; the zero-filled
    // storage is rowBytes times height.
    const size_t rowBytes = (width * 4 + 63) / 64 * 64;
    *out = std::make_shared<CVPixelBuffer>(width, height, rowBytes, format,
                                           std::make_shared<std::vector<uint8_t>>(rowBytes * height, 0));
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags) {
    if (!buffer) return kCVReturnInvalidArgument;
    // Locks are counted, so nested locks each need a matching unlock.
    ++buffer->locks_;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags) {
    if (!buffer) return kCVReturnInvalidArgument;
    int n = buffer->locks_.load();
    // The loop decrements only while the count is positive. An unlock with no matching lock
    // returns kCVReturnError and never drives the count negative.
    while (n > 0 && !buffer->locks_.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0 ? kCVReturnSuccess : kCVReturnError;
}

void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer) {
    // The address is given only while the buffer is locked; an unlocked buffer gives null.
    if (!buffer || buffer->locks_ <= 0 || !buffer->bytes_) return nullptr;
    return buffer->bytes_->data();
}

// These getters give 0 for a null buffer.
size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer) { return buffer ? buffer->width() : 0; }
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer) { return buffer ? buffer->height() : 0; }
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer) { return buffer ? buffer->bytesPerRow() : 0; }
size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& buffer) { return buffer ? buffer->dataSize() : 0; }
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer) { return buffer ? buffer->pixelFormat() : 0; }
