// Byte streams over data or a file, read and written in chunks.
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

class NSInputStream : public NSStream {
public:
    static std::shared_ptr<NSInputStream> inputStreamWithData(const std::shared_ptr<NSData>& data);
    static std::shared_ptr<NSInputStream> inputStreamWithFileAtPath(const std::string& path);
    void open() override;
    bool hasBytesAvailable() const;
    // Bytes read (0 at the end, -1 on an error or when not open).
    NSInteger read(uint8_t* buffer, NSUInteger maxLength);

private:
    std::shared_ptr<NSData> data_;
    std::string path_;
    NSUInteger offset_ = 0;
};

class NSOutputStream : public NSStream {
public:
    static std::shared_ptr<NSOutputStream> outputStreamToMemory();
    // append false truncates the file when opened.
    static std::shared_ptr<NSOutputStream> outputStreamToFileAtPath(const std::string& path, bool append);
    void open() override;
    bool hasSpaceAvailable() const { return status_ == NSStreamStatusOpen; }
    // Bytes written, -1 on an error or when not open.
    NSInteger write(const uint8_t* buffer, NSUInteger length);
    // What a memory stream holds (NSStreamDataWrittenToMemoryStreamKey); null for a file stream.
    std::shared_ptr<NSData> dataWrittenToMemory() const { return memory_; }

private:
    std::shared_ptr<NSData> memory_;
    std::string path_;
    bool append_ = false;
};
