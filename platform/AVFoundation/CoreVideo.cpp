// Pixel buffers and sample buffers.
#include "CoreMedia/CMSampleBuffer.h"
#include "CoreVideo/CVPixelBuffer.h"

// Only nonzero-sized 32BGRA buffers are made; a null out or zero size returns
// kCVReturnInvalidArgument, and that is checked before the format.
CVReturn CVPixelBufferCreate(size_t width, size_t height, OSType format, CVPixelBufferRef* out) {
    if (!out || width == 0 || height == 0) return kCVReturnInvalidArgument;
    if (format != kCVPixelFormatType_32BGRA) return kCVReturnInvalidPixelFormat;
    // Width 1 needs 4 bytes and pads to 64, while width 320 needs 1280, already a multiple of 64;
    // storage is zero-filled, rowBytes times height.
    const size_t rowBytes = (width * 4 + 63) / 64 * 64;
    *out = std::make_shared<CVPixelBuffer>(width, height, rowBytes, format,
                                           std::make_shared<std::vector<uint8_t>>(rowBytes * height, 0));
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags) {
    if (!buffer) return kCVReturnInvalidArgument;
    // Each lock adds one to the count and must be matched by one unlock.
    ++buffer->locks_;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags) {
    if (!buffer) return kCVReturnInvalidArgument;
    int n = buffer->locks_.load();
    // A failed compare_exchange_weak reloads n, so the loop retries against the current count and
    // stops at zero; an unbalanced unlock reports kCVReturnError.
    while (n > 0 && !buffer->locks_.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0 ? kCVReturnSuccess : kCVReturnError;
}

void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer) {
    // Null unless the buffer is locked and has storage.
    if (!buffer || buffer->locks_ <= 0 || !buffer->bytes_) return nullptr;
    return buffer->bytes_->data();
}

// A null buffer reads as 0 for every property.
size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer) { return buffer ? buffer->width() : 0; }
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer) { return buffer ? buffer->height() : 0; }
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer) { return buffer ? buffer->bytesPerRow() : 0; }
size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& buffer) { return buffer ? buffer->dataSize() : 0; }
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer) { return buffer ? buffer->pixelFormat() : 0; }

CMVideoDimensions CMVideoFormatDescriptionGetDimensions(const CMFormatDescriptionRef& description) {
    // A null description gives zero-initialized dimensions.
    return description ? description->dimensions() : CMVideoDimensions{};
}

// Value and mode go into parallel dictionaries under the buffer's mutex; a repeated key replaces
// both.
void CMSampleBuffer::setAttachment(const std::string& key, Value value, CMAttachmentMode mode) {
    std::lock_guard lock(synchronizationMutex());
    attachments_->setObject(std::move(value), key);
    modes_->setObject(static_cast<NSInteger>(mode), key);
}

Value CMSampleBuffer::attachment(const std::string& key, CMAttachmentMode* modeOut) const {
    std::lock_guard lock(synchronizationMutex());
    Value v = attachments_->objectForKey(key);
    // A missing key leaves *modeOut as it was.
    if (modeOut && v) *modeOut = static_cast<CMAttachmentMode>(modes_->objectForKey(key).integerValue());
    return v;
}

CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->imageBuffer() : nullptr;
}

CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->presentationTime() : kCMTimeInvalid;
}

CMFormatDescriptionRef CMSampleBufferGetFormatDescription(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->formatDescription() : nullptr;
}

// A buffer counts as valid whenever it is non-null.
bool CMSampleBufferIsValid(const CMSampleBufferRef& buffer) { return buffer != nullptr; }

Value CMGetAttachment(const CMSampleBufferRef& target, const std::string& key, CMAttachmentMode* modeOut) {
    // A null target reads as an empty Value.
    return target ? target->attachment(key, modeOut) : Value();
}

void CMSetAttachment(const CMSampleBufferRef& target, const std::string& key, Value value, CMAttachmentMode mode) {
    // Setting on a null target does nothing.
    if (target) target->setAttachment(key, std::move(value), mode);
}
