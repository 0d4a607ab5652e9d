// Facts about the running process and the (simulated) system.
//
//   int threads = NSProcessInfo::processInfo()->activeProcessorCount();   // 1..32
//   NSProcessInfo::processInfo()->setOperatingSystemVersion({8, 3, 0});    // tests and the driver
//   std::string v = NSProcessInfo::processInfo()->operatingSystemVersionString();  // "Version 8.3.0"
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Foundation/NSObject.h"

struct NSOperatingSystemVersion {
    NSInteger majorVersion = 8;
    NSInteger minorVersion = 3;
    NSInteger patchVersion = 0;
};

// The Foundation version the toolkit branches on (<= 993 means the old text and status-bar rules).
double NSFoundationVersionNumber();
void setNSFoundationVersionNumber(double version);

class NSProcessInfo : public NSObject {
public:
    static std::shared_ptr<NSProcessInfo> processInfo();

    // The online processor count, clamped to 1..32 (the imaging engines' thread limit).
    NSUInteger processorCount() const;
    NSUInteger activeProcessorCount() const { return processorCount(); }
    NSOperatingSystemVersion operatingSystemVersion() const;
    void setOperatingSystemVersion(NSOperatingSystemVersion version);
    // "Version 8.3.0"
    std::string operatingSystemVersionString() const;
    // "8.3.0", or "8.3" when the patch is 0 (as UIDevice's systemVersion answers).
    std::string systemVersionString() const;
    bool isOperatingSystemAtLeastVersion(NSOperatingSystemVersion version) const;
    std::string processName() const;
    int processIdentifier() const;
    std::map<std::string, std::string> environment() const;
    // A new unique string per call.
    std::string globallyUniqueString() const;

private:
    mutable std::mutex mutex_;
    NSOperatingSystemVersion version_;
};
