// Sample buffers and their attachments.
#include "CoreMedia/CMSampleBuffer.h"

// Value and mode are written under the buffer's mutex into parallel dictionaries, so a reader
// never sees one without the other; setting a key again replaces both.
void CMSampleBuffer::setAttachment(const std::string& key, Value value, CMAttachmentMode mode) {
    std::lock_guard lock(synchronizationMutex());
    attachments_->setObject(std::move(value), key);
    modes_->setObject(static_cast<NSInteger>(mode), key);
}

Value CMSampleBuffer::attachment(const std::string& key, CMAttachmentMode* modeOut) const {
    std::lock_guard lock(synchronizationMutex());
    Value v = attachments_->objectForKey(key);
    // *modeOut is written only when the key has a value; for a missing key it is left as it was.
    if (modeOut && v) *modeOut = static_cast<CMAttachmentMode>(modes_->objectForKey(key).integerValue());
    return v;
}

CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->imageBuffer() : nullptr;
}

// A null buffer gives kCMTimeInvalid, as the other getters give null.
CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->presentationTime() : kCMTimeInvalid;
}

CMFormatDescriptionRef CMSampleBufferGetFormatDescription(const CMSampleBufferRef& buffer) {
    return buffer ? buffer->formatDescription() : nullptr;
}

// Validity here means only non-null.
bool CMSampleBufferIsValid(const CMSampleBufferRef& buffer) { return buffer != nullptr; }

// A null target gives an empty Value; CMSetAttachment ignores a null target.
Value CMGetAttachment(const CMSampleBufferRef& target, const std::string& key, CMAttachmentMode* modeOut) {
    return target ? target->attachment(key, modeOut) : Value();
}

void CMSetAttachment(const CMSampleBufferRef& target, const std::string& key, Value value, CMAttachmentMode mode) {
    if (target) target->setAttachment(key, std::move(value), mode);
}
