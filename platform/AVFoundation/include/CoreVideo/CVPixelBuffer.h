// Pixel buffers: a block of rows in one pixel format, read between a lock and an unlock.
//
//   CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
//   auto* row = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer)) + y * CVPixelBufferGetBytesPerRow(buffer);
//   CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
#pragma once

#include <Foundation/NSObject.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

typedef int32_t CVReturn;
typedef uint32_t OSType;
typedef uint64_t CVOptionFlags;

enum : CVReturn {
    kCVReturnSuccess = 0,
    kCVReturnError = -6660,
    kCVReturnInvalidArgument = -6661,
    kCVReturnInvalidPixelFormat = -6680,
    kCVReturnUnsupported = -6685,
};

inline constexpr OSType kCVPixelFormatType_32BGRA = 0x42475241;  // 'BGRA'
inline constexpr CVOptionFlags kCVPixelBufferLock_ReadOnly = 1;
inline constexpr const char* kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";

class CVPixelBuffer : public NSObject {
public:
    // Wraps rows already in memory (shared, not copied).
    CVPixelBuffer(size_t width, size_t height, size_t bytesPerRow, OSType format,
                  std::shared_ptr<std::vector<uint8_t>> bytes)
        : width_(width), height_(height), bytesPerRow_(bytesPerRow), format_(format), bytes_(std::move(bytes)) {}
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    OSType pixelFormat() const { return format_; }
    size_t dataSize() const { return bytes_ ? bytes_->size() : 0; }
    int lockCount() const { return locks_; }

private:
    friend CVReturn CVPixelBufferLockBaseAddress(const std::shared_ptr<CVPixelBuffer>&, CVOptionFlags);
    friend CVReturn CVPixelBufferUnlockBaseAddress(const std::shared_ptr<CVPixelBuffer>&, CVOptionFlags);
    friend void* CVPixelBufferGetBaseAddress(const std::shared_ptr<CVPixelBuffer>&);
    size_t width_, height_, bytesPerRow_;
    OSType format_;
    std::shared_ptr<std::vector<uint8_t>> bytes_;
    std::atomic<int> locks_{0};
};
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;
using CVImageBufferRef = CVPixelBufferRef;

// A new zeroed buffer; only kCVPixelFormatType_32BGRA is made (kCVReturnInvalidPixelFormat otherwise). Rows
// are padded to 64 bytes.
CVReturn CVPixelBufferCreate(size_t width, size_t height, OSType format, CVPixelBufferRef* out);
CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags flags);
// kCVReturnError for an unlock without a lock.
CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags flags);
// The first row; null while the buffer is not locked (a read outside a lock is a bug the stand-in shows).
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& buffer);
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer);
