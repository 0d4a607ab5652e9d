/*
 * Writes bytes into an in-memory NSData or into a file that open() creates, truncating it or
 * appending as chosen at creation. A memory stream never fails a write; for a file, a failed open
 * or a short write goes through fail with errno, or EIO when errno is zero.
 */
#include "Foundation/NSOutputStream.h"

#include <cerrno>
#include <cstring>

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
    // write returns -1 unless the stream is open; a null buffer is accepted only with length zero.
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
