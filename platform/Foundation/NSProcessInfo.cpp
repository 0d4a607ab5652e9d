/*
 * Answers process queries: processor count, PID, name, environment and a unique string. It also
 * keeps an operating-system version under a lock that can be set at run time, and a process-wide
 * Foundation version number.
 */
#include "Foundation/NSProcessInfo.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "Foundation/NSUUID.h"

extern char** environ;

namespace {
std::atomic<double> gFoundationVersion{1141.1};  // above 993: the current rules
}

double NSFoundationVersionNumber() { return gFoundationVersion.load(); }
void setNSFoundationVersionNumber(double version) { gFoundationVersion = version; }

std::shared_ptr<NSProcessInfo> NSProcessInfo::processInfo() {
    static auto* p = new std::shared_ptr<NSProcessInfo>(std::make_shared<NSProcessInfo>());
    return *p;
}

NSUInteger NSProcessInfo::processorCount() const {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on error, which the clamp turns into 1; large machines are capped, so 64
    // online processors report 32.
    return static_cast<NSUInteger>(std::clamp<long>(n, 1, 32));
}

NSOperatingSystemVersion NSProcessInfo::operatingSystemVersion() const {
    std::lock_guard lock(mutex_);
    return version_;
}

void NSProcessInfo::setOperatingSystemVersion(NSOperatingSystemVersion version) {
    std::lock_guard lock(mutex_);
    version_ = version;
}

std::string NSProcessInfo::operatingSystemVersionString() const {
    auto v = operatingSystemVersion();
    return "Version " + std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) + "." +
           std::to_string(v.patchVersion);
}

std::string NSProcessInfo::systemVersionString() const {
    auto v = operatingSystemVersion();
    std::string s = std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion);
    // A zero patch is left out: 10.15.0 prints as "10.15", while operatingSystemVersionString
    // always shows three parts.
    if (v.patchVersion) s += "." + std::to_string(v.patchVersion);
    return s;
}

bool NSProcessInfo::isOperatingSystemAtLeastVersion(NSOperatingSystemVersion want) const {
    auto v = operatingSystemVersion();
    // Compares major, then minor, then patch: 11.0.0 is at least 10.15.7, and an equal version
    // counts as at least.
    if (v.majorVersion != want.majorVersion) return v.majorVersion > want.majorVersion;
    if (v.minorVersion != want.minorVersion) return v.minorVersion > want.minorVersion;
    return v.patchVersion >= want.patchVersion;
}

std::string NSProcessInfo::processName() const { return program_invocation_short_name; }

int NSProcessInfo::processIdentifier() const { return static_cast<int>(::getpid()); }

std::map<std::string, std::string> NSProcessInfo::environment() const {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        // Each entry is split at its first '=', so "A=b=c" gives key A and value "b=c"; entries
        // without '=' are dropped, and a repeated key keeps its last value.
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

std::string NSProcessInfo::globallyUniqueString() const { return NSUUID::UUID()->UUIDString(); }
