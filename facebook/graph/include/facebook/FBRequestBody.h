// The body of a Graph request as multipart/form-data with one fixed boundary: form fields, JPEG images
// and opaque data, one part each, with no closing delimiter. Each append also describes its part to a
// logger for the request log.
//
//   auto body = FBRequestBody::init();
//   body->appendWithKey("message", std::string("hello"), logger);
//   body->appendWithKey("picture", image, attachmentLogger);          // JPEG at the configured quality
//   request->setHTTPBody(body->data());  request->setValue(FBRequestBody::mimeContentType(), "Content-Type");
#pragma once

#include <memory>
#include <string>

#include "Foundation/NSData.h"

class FBLogger;
class UIImage;

class FBRequestBody : public NSObject {
public:
    // 40 characters, the same for every body; the service parses against it.
    static constexpr const char* kBoundary = "2x6hfByf3oNLjFouMxqcCtUhFdZVegMRZvdo9y6d";

    static std::shared_ptr<FBRequestBody> init() { return std::make_shared<FBRequestBody>(); }
    // "multipart/form-data; boundary=<kBoundary>".
    static std::string mimeContentType();

    // The opening "--<boundary>\r\n" first when the body is still empty, then text's bytes.
    void appendUTF8(const std::string& text);
    void appendRecordBoundary();

    // Form field, JPEG image (quality FBSettings defaultJPEGCompressionQuality) and data part; the logger
    // (may be null) receives one description line. Nothing is escaped, so a key holding CR, LF or '"',
    // or a field value or data holding a record boundary, would forge parts: such input raises
    // NSInvalidArgumentException and leaves the body as it was. An image that cannot be encoded raises too.
    void appendWithKey(const std::string& key, const std::string& formValue, const std::shared_ptr<FBLogger>& logger);
    void appendWithKey(const std::string& key, const std::shared_ptr<UIImage>& imageValue,
                       const std::shared_ptr<FBLogger>& logger);
    void appendWithKey(const std::string& key, const std::shared_ptr<NSData>& dataValue,
                       const std::shared_ptr<FBLogger>& logger);

    // The bytes so far: the buffer itself, not a copy, so handing it on costs nothing.
    const std::shared_ptr<NSData>& data() const { return data_; }
    const std::shared_ptr<NSData>& mutableData() const { return data_; }

    FBRequestBody() : data_(NSData::data()) {}

private:
    void appendBytes(const uint8_t* bytes, size_t length);
    void appendFilePart(const std::string& key, const char* contentType, const uint8_t* bytes, size_t length);

    std::shared_ptr<NSData> data_;
};
