// Sample buffers: one video frame (a pixel buffer) or one encoded still, with a time and attachments.
//
//   CVImageBufferRef pixels = CMSampleBufferGetImageBuffer(buffer);           // null for a JPEG still
//   Value exif = CMGetAttachment(buffer, kCGImagePropertyExifDictionary, nullptr);
//   CMVideoDimensions d = CMVideoFormatDescriptionGetDimensions(format);
#pragma once

#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMTime.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <string>

typedef uint32_t CMAttachmentMode;
inline constexpr CMAttachmentMode kCMAttachmentMode_ShouldNotPropagate = 0;
inline constexpr CMAttachmentMode kCMAttachmentMode_ShouldPropagate = 1;

class CMSampleBuffer : public NSObject {
public:
    CMSampleBuffer(CVImageBufferRef image, std::shared_ptr<NSData> encoded, CMFormatDescriptionRef format, CMTime time)
        : image_(std::move(image)), encoded_(std::move(encoded)), format_(std::move(format)), time_(time) {}
    const CVImageBufferRef& imageBuffer() const { return image_; }
    // The encoded bytes of a compressed sample (a JPEG still); null for raw frames.
    const std::shared_ptr<NSData>& encodedData() const { return encoded_; }
    const CMFormatDescriptionRef& formatDescription() const { return format_; }
    CMTime presentationTime() const { return time_; }
    // Every attachment, in the order set.
    std::shared_ptr<NSDictionary> attachments() const { return attachments_; }
    void setAttachment(const std::string& key, Value value, CMAttachmentMode mode);
    Value attachment(const std::string& key, CMAttachmentMode* modeOut) const;

private:
    CVImageBufferRef image_;
    std::shared_ptr<NSData> encoded_;
    CMFormatDescriptionRef format_;
    CMTime time_;
    std::shared_ptr<NSDictionary> attachments_ = NSDictionary::dictionary();
    std::shared_ptr<NSDictionary> modes_ = NSDictionary::dictionary();
};
using CMSampleBufferRef = std::shared_ptr<CMSampleBuffer>;

CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& buffer);
CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& buffer);
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(const CMSampleBufferRef& buffer);
bool CMSampleBufferIsValid(const CMSampleBufferRef& buffer);

// nil when absent or for a null buffer; modeOut (may be null) receives the attachment's mode.
Value CMGetAttachment(const CMSampleBufferRef& target, const std::string& key, CMAttachmentMode* modeOut);
void CMSetAttachment(const CMSampleBufferRef& target, const std::string& key, Value value, CMAttachmentMode mode);
