/*
 * Reads bytes from either an in-memory NSData or a file opened by open(). The stream moves from
 * not-open to open to at-end, and failures go through fail.
 */
#include "Foundation/NSInputStream.h"

#include <cerrno>
#include <cstring>

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithData(const std::shared_ptr<NSData>& data) {
    auto s = std::make_shared<NSInputStream>();
    // A null data argument becomes empty data, so a set data_ is what marks a memory stream.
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
        // offset_ never passes the data length, so the subtraction cannot wrap; at the end n is
        // zero.
        n = std::min<NSUInteger>(maxLength, data_->length() - offset_);
        std::memcpy(buffer, data_->bytes() + offset_, n);
        offset_ += n;
    } else {
        n = std::fread(buffer, 1, maxLength, file_);
        if (n == 0 && std::ferror(file_)) {
            // If fread left errno at zero, EIO still records a failure.
            fail(errno ? errno : EIO, path_);
            return -1;
        }
    }
    // A zero-byte read on a nonzero request marks the end; asking for zero bytes leaves the status
    // open.
    if (n == 0 && maxLength > 0) status_ = NSStreamStatusAtEnd;
    return static_cast<NSInteger>(n);
}
