// What byte streams share: opening, closing, a status and an error. NSInputStream reads and
// NSOutputStream writes, over data or a file, in chunks.
//
//   auto in = NSInputStream::inputStreamWithFileAtPath(path);  in->open();
//   uint8_t buf[4096]; while (in->hasBytesAvailable()) { NSInteger n = in->read(buf, sizeof buf); if (n <= 0) break; }
//   in->close();
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"

enum NSStreamStatus : NSUInteger {
    NSStreamStatusNotOpen = 0,
    NSStreamStatusOpen = 2,
    NSStreamStatusAtEnd = 5,
    NSStreamStatusClosed = 6,
    NSStreamStatusError = 7,
};

class NSStream : public NSObject {
public:
    ~NSStream() override;
    // Opening a missing file (or writing into a missing folder) puts the stream in the error status.
    virtual void open() = 0;
    void close();
    NSStreamStatus streamStatus() const { return status_; }
    const std::shared_ptr<NSError>& streamError() const { return error_; }

protected:
    void fail(int posixError, const std::string& path);
    NSStreamStatus status_ = NSStreamStatusNotOpen;
    std::shared_ptr<NSError> error_;
    FILE* file_ = nullptr;
};
