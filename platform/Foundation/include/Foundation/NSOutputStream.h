// Writes bytes to memory or a file, in chunks.
//
//   auto out = NSOutputStream::outputStreamToFileAtPath(path, false);  out->open();
//   if (out->write(bytes, length) < 0) report(out->streamError());
//   out->close();
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSStream.h"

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
