#include "Foundation/NSStream.h"

#include <cerrno>
#include <cstring>

NSStream::~NSStream() {
    if (file_) std::fclose(file_);
}

void NSStream::close() {
    if (file_) {
        if (std::fclose(file_) != 0 && status_ != NSStreamStatusError) fail(errno, "");
        file_ = nullptr;
    }
    if (status_ != NSStreamStatusError) status_ = NSStreamStatusClosed;
}

void NSStream::fail(int posixError, const std::string& path) {
    status_ = NSStreamStatusError;
    error_ = NSError::errorWithDomain(NSPOSIXErrorDomain, posixError,
                                      NSDictionary::with({{NSLocalizedDescriptionKey, std::string(std::strerror(posixError))},
                                                          {NSFilePathErrorKey, path}}));
}

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithData(const std::shared_ptr<NSData>& data) {
    auto s = std::make_shared<NSInputStream>();
    s->data_ = data ? data : NSData::data();
    return s;
}

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithFileAtPath(const std::string& path) {
    auto s = std::make_shared<NSInputStream>();
    s->path_ = path;
    return s;
}

void NSInputStream::open() {
    if (status_ != NSStreamStatusNotOpen) return;
    if (!data_) {
        file_ = std::fopen(path_.c_str(), "rb");
        if (!file_) return fail(errno, path_);
    }
    status_ = NSStreamStatusOpen;
}

bool NSInputStream::hasBytesAvailable() const {
    if (status_ != NSStreamStatusOpen) return false;
    if (data_) return offset_ < data_->length();
    return true;  // a file says so only by reading 0
}

NSInteger NSInputStream::read(uint8_t* buffer, NSUInteger maxLength) {
    if (status_ == NSStreamStatusAtEnd) return 0;
    if (status_ != NSStreamStatusOpen || !buffer) return -1;
    NSUInteger n = 0;
    if (data_) {
        n = std::min<NSUInteger>(maxLength, data_->length() - offset_);
        std::memcpy(buffer, data_->bytes() + offset_, n);
        offset_ += n;
    } else {
        n = std::fread(buffer, 1, maxLength, file_);
        if (n == 0 && std::ferror(file_)) {
            fail(errno ? errno : EIO, path_);
            return -1;
        }
    }
    if (n == 0 && maxLength > 0) status_ = NSStreamStatusAtEnd;
    return static_cast<NSInteger>(n);
}

std::shared_ptr<NSOutputStream> NSOutputStream::outputStreamToMemory() {
    auto s = std::make_shared<NSOutputStream>();
    s->memory_ = NSData::data();
    return s;
}

std::shared_ptr<NSOutputStream> NSOutputStream::outputStreamToFileAtPath(const std::string& path, bool append) {
    auto s = std::make_shared<NSOutputStream>();
    s->path_ = path;
    s->append_ = append;
    return s;
}

void NSOutputStream::open() {
    if (status_ != NSStreamStatusNotOpen) return;
    if (!memory_) {
        file_ = std::fopen(path_.c_str(), append_ ? "ab" : "wb");
        if (!file_) return fail(errno, path_);
    }
    status_ = NSStreamStatusOpen;
}

NSInteger NSOutputStream::write(const uint8_t* buffer, NSUInteger length) {
    if (status_ != NSStreamStatusOpen || (!buffer && length)) return -1;
    if (memory_) {
        memory_->appendBytes(buffer, length);
        return static_cast<NSInteger>(length);
    }
    const size_t n = std::fwrite(buffer, 1, length, file_);
    if (n < length) {
        fail(errno ? errno : EIO, path_);
        return -1;
    }
    return static_cast<NSInteger>(n);
}
