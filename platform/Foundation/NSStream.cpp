/*
 * Wraps a C stdio file handle and tracks the stream's status. Closing releases the handle once and
 * marks the stream closed. A failed close becomes a POSIX-domain NSError with the strerror text,
 * unless an error is already recorded, which then stays.
 */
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
