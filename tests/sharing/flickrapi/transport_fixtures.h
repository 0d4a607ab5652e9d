// Real-clock pumping of this thread's run loop for transport tests against the loopback server.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/NSRunLoop.h"
#include "flickrapi/LWHTTPRequest.h"

namespace flickrapi_test {

// Runs the current run loop until pred holds or seconds of real time pass; answers pred().
inline bool pumpUntil(const std::function<bool()>& pred, double seconds = 10) {
    // The deadline uses the steady clock, so it measures real time no matter which clock vb::Clock
    // is set to.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto loop = NSRunLoop::currentRunLoop();
    // The predicate is checked before the deadline, so a condition met during the last pump still
    // returns true.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Each pass lets the run loop serve timers and sockets for up to 20 ms before the
        // predicate is checked again.
        loop->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.02));
    }
    return true;
}

// Keeps every transport call in order.
class RecordingHTTPDelegate : public LWHTTPRequestDelegate {
public:
    bool didReceiveStatusCode(LWHTTPRequest&, NSUInteger status, const std::shared_ptr<NSURL>& url,
                              const std::shared_ptr<NSHTTPURLResponse>& header) override {
        events.push_back("status " + std::to_string(status));
        // A null URL is stored as an empty string, and the response header is kept for later
        // checks.
        finalURL = url ? url->absoluteString() : "";
        response = header;
        return true;
    }
    bool sentBytes(LWHTTPRequest&, NSUInteger sent, NSUInteger total) override {
        sentReports.emplace_back(sent, total);
        return true;
    }
    bool receivedBytes(LWHTTPRequest&, NSUInteger received, NSUInteger expected) override {
        receivedReports.emplace_back(received, expected);
        return true;
    }
    bool writeReceivedBytes(LWHTTPRequest&, const uint8_t* bytes, NSUInteger size, NSUInteger) override {
        // With takesBytes false, the delegate declines the bytes by returning false; otherwise it
        // appends them and tracks the largest single chunk in largestRead.
        if (!takesBytes) return false;
        taken.append(reinterpret_cast<const char*>(bytes), size);
        largestRead = std::max<NSUInteger>(largestRead, size);
        return true;
    }
    bool httpRequestDidComplete(LWHTTPRequest&) override {
        events.push_back("complete");
        return true;
    }
    bool didFailWithError(LWHTTPRequest&, const std::string& error) override {
        events.push_back("fail " + error);
        // The failure time comes from vb::Clock, so it follows whichever clock the test selected.
        failedAt = vb::Clock::now();
        return true;
    }
    bool httpRequestDidCancel(LWHTTPRequest&) override {
        events.push_back("cancel");
        return true;
    }

    // Only completion or failure counts as the end; a cancel event does not.
    bool ended() const {
        return !events.empty() && (events.back() == "complete" || events.back().rfind("fail", 0) == 0);
    }

    bool takesBytes = false;
    std::vector<std::string> events;
    std::vector<std::pair<NSUInteger, NSUInteger>> sentReports, receivedReports;
    std::string finalURL, taken;
    NSUInteger largestRead = 0;
    std::shared_ptr<NSHTTPURLResponse> response;
    double failedAt = 0;
};

}  // namespace flickrapi_test
