// What the Graph benchmarks share: the client pointed at a loopback service, and the main run loop pumped.
#pragma once

#include <chrono>
#include <set>
#include <string>

#include "Foundation/Foundation.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace vb::bench {

using Clock = std::chrono::steady_clock;

inline void pointAt(const std::string& domain) {
    FBServiceConfiguration configuration;
    configuration.graphURLPrefix = "http://graph.";
    configuration.serviceDomain = domain;
    FBUtility::setServiceConfiguration(configuration);
    FBSettings::setLoggingBehavior(std::set<std::string>{});
    FBSettings::setShouldAutoPublishInstall(false);
    FBSettings::setDefaultAppID("123");
    FBSettings::setClientToken("ct");
}

// Pumps this (the main) thread's run loop until done() or 30 s; false on time-out.
template <class Done>
bool pump(Done done) {
    const auto until = Clock::now() + std::chrono::seconds(30);
    auto loop = NSRunLoop::currentRunLoop();
    while (!done()) {
        if (Clock::now() > until) return false;
        loop->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.001));
    }
    return true;
}

}  // namespace vb::bench
