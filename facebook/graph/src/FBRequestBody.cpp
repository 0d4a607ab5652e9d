/*
 * Builds a multipart/form-data body. The first append writes the opening delimiter, and each part
 * is a Content-Disposition header, a Content-Type line for files, the value and a record boundary.
 * Text, images encoded as JPEG at FBSettings' default quality, and raw data are accepted. Before
 * writing, a key holding CR, LF or a quote, or a value containing the record boundary, raises
 * NSInvalidArgumentException. An optional logger gets one line per part, with sizes instead of
 * contents for binary parts.
 */
#include "facebook/FBRequestBody.h"

#include <algorithm>
#include <cstring>

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "UIKit/UIImage.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"

namespace {

constexpr const char* kRecordBoundary = "\r\n--2x6hfByf3oNLjFouMxqcCtUhFdZVegMRZvdo9y6d\r\n";

// Integer division rounds down: 1536 bytes logs as 1 kB, and anything under 1024 bytes as 0 kB.
unsigned long kilobytes(size_t length) { return static_cast<unsigned long>(length / 1024); }

void checkKey(const std::string& key) {
    // The key sits inside the header's quoted name, so a quote or line break would end it early.
    // The message shows CR and LF as \r and \n.
    if (key.find_first_of("\r\n\"") != std::string::npos)
        NSException::raise(NSInvalidArgumentException,
                           "FBRequestBody: the form key \"%@\" holds a line break or a quote and cannot be sent",
                           NSString::stringByReplacingOccurrencesOfString(
                               NSString::stringByReplacingOccurrencesOfString(key, "\r", "\\r"), "\n", "\\n"));
}

// A record boundary inside a part would end it early and let the rest pass as parts of its own.
void checkContent(const std::string& key, const uint8_t* bytes, size_t length) {
    const char* boundary = kRecordBoundary;
    const size_t n = std::strlen(boundary);
    // An empty range, such as null data of length 0, finds nothing and passes.
    if (std::search(bytes, bytes + length, boundary, boundary + n) != bytes + length)
        NSException::raise(NSInvalidArgumentException,
                           "FBRequestBody: the value of \"%@\" holds the multipart boundary and cannot be sent", key);
}

}  // namespace

// sizeof counts the terminating null, so this holds the literal at 40 characters.
static_assert(sizeof("2x6hfByf3oNLjFouMxqcCtUhFdZVegMRZvdo9y6d") == 41);

std::string FBRequestBody::mimeContentType() {
    return NSString::stringWithFormat("multipart/form-data; boundary=%@", kBoundary);
}

void FBRequestBody::appendUTF8(const std::string& text) {
    appendBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void FBRequestBody::appendBytes(const uint8_t* bytes, size_t length) {
    // The opening delimiter goes in only while the body is empty, so it is written once, ahead of
    // the first part's headers.
    if (data_->length() == 0) {
        const std::string opening = NSString::stringWithFormat("--%@\r\n", kBoundary);
        data_->appendBytes(opening.data(), opening.size());
    }
    data_->appendBytes(bytes, length);
}

void FBRequestBody::appendRecordBoundary() { appendUTF8(kRecordBoundary); }

void FBRequestBody::appendWithKey(const std::string& key, const std::string& formValue,
                                  const std::shared_ptr<FBLogger>& logger) {
    // Both checks run before anything is written, so a rejected part leaves the body unchanged.
    checkKey(key);
    checkContent(key, reinterpret_cast<const uint8_t*>(formValue.data()), formValue.size());
    appendUTF8(NSString::stringWithFormat("Content-Disposition: form-data; name=\"%@\"\r\n\r\n", key));
    appendUTF8(formValue);
    appendRecordBoundary();
    if (logger) logger->appendFormat("\n    %@:\t%@", key, formValue);
}

void FBRequestBody::appendWithKey(const std::string& key, const std::shared_ptr<UIImage>& imageValue,
                                  const std::shared_ptr<FBLogger>& logger) {
    checkKey(key);
    // A null result from the JPEG encoder raises before the content check and before any bytes are
    // written.
    auto jpeg = UIImageJPEGRepresentation(imageValue, FBSettings::defaultJPEGCompressionQuality());
    if (!jpeg)
        NSException::raise(NSInvalidArgumentException, "FBRequestBody: the image of \"%@\" cannot be encoded as JPEG",
                           key);
    checkContent(key, jpeg->bytes(), jpeg->length());
    appendFilePart(key, "image/jpeg", jpeg->bytes(), jpeg->length());
    if (logger) logger->appendFormat("\n    %@:\t<Image - %lu kB>", key, kilobytes(jpeg->length()));
}

void FBRequestBody::appendWithKey(const std::string& key, const std::shared_ptr<NSData>& dataValue,
                                  const std::shared_ptr<FBLogger>& logger) {
    checkKey(key);
    const uint8_t* bytes = dataValue ? dataValue->bytes() : nullptr;
    const size_t length = dataValue ? dataValue->length() : 0;
    checkContent(key, bytes, length);
    // Null data yields a part whose body is empty.
    appendFilePart(key, "content/unknown", bytes, length);
    if (logger) logger->appendFormat("\n    %@:\t<Data - %lu kB>", key, kilobytes(length));
}

void FBRequestBody::appendFilePart(const std::string& key, const char* contentType, const uint8_t* bytes,
                                   size_t length) {
    // The key also serves as the filename.
    appendUTF8(NSString::stringWithFormat("Content-Disposition: form-data; name=\"%@\"; filename=\"%@\"\r\n", key, key));
    appendUTF8(NSString::stringWithFormat("Content-Type: %@\r\n\r\n", contentType));
    // The header lines above have opened the body, so the bytes go straight in; growing once to the size
    // the part ends at keeps a large image from being copied again by the buffer's doubling.
    auto& bytesSoFar = data_->vector();
    const size_t needed = bytesSoFar.size() + length + std::strlen(kRecordBoundary);
    if (bytesSoFar.capacity() < needed) bytesSoFar.reserve(needed);
    bytesSoFar.insert(bytesSoFar.end(), bytes, bytes + length);
    appendRecordBoundary();
}
