// Reads bytes from data or a file, in chunks.
//
//   auto in = NSInputStream::inputStreamWithFileAtPath(path);  in->open();
//   uint8_t buf[4096]; while (in->hasBytesAvailable()) { NSInteger n = in->read(buf, sizeof buf); if (n <= 0) break; }
//   in->close();
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSStream.h"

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
