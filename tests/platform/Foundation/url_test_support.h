// A delegate that records every connection call (with the thread it came on) and a fixture that loads
// through it while pumping the main loop, with the shared cookie store and URL cache emptied per test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Foundation.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/LoopbackServer.h"
#include "support/test_paths.h"

namespace vb::test {

// Records each delegate call as a short event string, along with the thread it came on. Optional
// hooks let a test answer a redirect, a challenge or a cache call, or act during a data call.
class RecordingDelegate : public NSURLConnectionDataDelegate {
public:
    std::vector<std::string> events;
    // This is parallel to events: note pushes one entry onto each.
    std::vector<std::thread::id> threads;
    std::shared_ptr<NSURLResponse> response;
    std::string body;
    std::shared_ptr<NSError> error;
    int finishes = 0, failures = 0;
    std::vector<std::shared_ptr<NSURLAuthenticationChallenge>> challenges;

    // Hooks a test sets to answer or to act inside a call.
    std::function<std::optional<std::shared_ptr<NSURLRequest>>(const std::shared_ptr<NSURLRequest>&,
                                                               const std::shared_ptr<NSURLResponse>&)> onRedirect;
    std::function<void(NSURLConnection&, const std::shared_ptr<NSURLAuthenticationChallenge>&)> onChallenge;
    std::function<void(NSURLConnection&)> onData;
    std::function<std::optional<std::shared_ptr<NSCachedURLResponse>>(const std::shared_ptr<NSCachedURLResponse>&)> onCache;

    // True once either ending has been seen; load and runUntil wait on this.
    bool done() const { return finishes + failures > 0; }
    // This gives -1 for a response that is not HTTP, while the private status gives 0.
    NSInteger statusCode() const {
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        return http ? http->statusCode() : -1;
    }

    std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(NSURLConnection&, const std::shared_ptr<NSURLRequest>& r,
                                                                           const std::shared_ptr<NSURLResponse>& redirect) override {
        // The event holds the new request's path, plus the redirect's status when there is one;
        // for example "willSend /new after 302".
        note("willSend " + r->URL()->path() + (redirect ? " after " + std::to_string(status(redirect)) : ""));
        // Without a hook the delegate returns nullopt, and the request goes out unchanged.
        if (onRedirect) return onRedirect(r, redirect);
        return std::nullopt;
    }
    bool connectionDidReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>& r) override {
        note("response " + std::to_string(status(r)));
        response = r;
        return true;
    }
    bool connectionDidReceiveData(NSURLConnection& c, const std::shared_ptr<NSData>& d) override {
        note("data");
        body += d->stringValue();
        // The hook runs after the piece has been appended, so a cancel here keeps that piece in
        // body.
        if (onData) onData(c);
        return true;
    }
    std::optional<std::shared_ptr<NSCachedURLResponse>> connectionWillCacheResponse(NSURLConnection&,
                                                                                    const std::shared_ptr<NSCachedURLResponse>& c) override {
        // Without a hook, no "willCache" event is recorded, so the event lists in other tests stay
        // unchanged.
        if (!onCache) return std::nullopt;
        note("willCache");
        return onCache(c);
    }
    bool connectionWillSendRequestForAuthenticationChallenge(NSURLConnection& c,
                                                             const std::shared_ptr<NSURLAuthenticationChallenge>& ch) override {
        // Without a hook the call returns false and records nothing.
        if (!onChallenge) return false;
        note("challenge " + std::to_string(ch->previousFailureCount()));
        challenges.push_back(ch);
        onChallenge(c, ch);
        return true;
    }
    bool connectionDidFinishLoading(NSURLConnection&) override {
        note("finish");
        ++finishes;
        return true;
    }
    bool connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>& e) override {
        note("fail " + std::to_string(e->code()));
        error = e;
        ++failures;
        return true;
    }

    // The events with runs of "data" folded into one.
    std::vector<std::string> foldedEvents() const {
        // Only consecutive "data" entries merge: {"data","data","finish","data"} becomes
        // {"data","finish","data"}.
        std::vector<std::string> out;
        for (const auto& e : events)
            if (out.empty() || e != "data" || out.back() != "data") out.push_back(e);
        return out;
    }

private:
    // Gives 0 for a response that is not HTTP, such as a file answer.
    static long status(const std::shared_ptr<NSURLResponse>& r) {
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r);
        return http ? http->statusCode() : 0;
    }
    // events and threads always grow together, so each index matches one call to its thread.
    void note(std::string e) {
        events.push_back(std::move(e));
        threads.push_back(std::this_thread::get_id());
    }
};

// Adds helpers to the main-loop fixture that load a request through a RecordingDelegate.
class URLLoadingTest : public MainLoopTest {
protected:
    // Shared state is cleared both before and after each test, so one test's cookies, cached
    // answers or network setting cannot reach the next.
    void SetUp() override { resetShared(); }
    void TearDown() override { resetShared(); }

    static void resetShared() {
        // Removing the cookies set since the distant past removes all of them.
        NSHTTPCookieStorage::sharedHTTPCookieStorage()->removeCookiesSinceDate(NSDate::distantPast());
        NSURLCache::sharedURLCache()->removeAllCachedResponses();
        setURLTrustedCertificates("");
        setURLNetworkUnavailable(false);
    }

    static std::shared_ptr<NSMutableURLRequest> request(const std::string& url, double timeout = 10) {
        // Ignoring the local cache keeps the URL cache from answering a test; the timeout defaults
        // to 10 s.
        return NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalCacheData, timeout);
    }

    // Starts a connection and pumps main until its delegate heard a finish or a failure (10 s at most).
    std::shared_ptr<RecordingDelegate> load(std::shared_ptr<NSURLRequest> r,
                                            std::shared_ptr<RecordingDelegate> d = std::make_shared<RecordingDelegate>()) {
        // The connection is held in a local until the wait below ends.
        auto connection = NSURLConnection::connectionWithRequest(std::move(r), d);
        // EXPECT rather than ASSERT: the delegate is still returned, so the caller's own checks
        // report what did arrive.
        EXPECT_TRUE(runUntil([&] { return d->done(); })) << "the load did not end";
        return d;
    }

    // Pumps main for a span of real time (to see that nothing more arrives).
    void pumpFor(double seconds) {
        // The condition is never true, so the loop runs for the whole span.
        runUntil([] { return false; }, seconds);
    }
};

}  // namespace vb::test
