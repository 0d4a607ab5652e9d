// The libcurl side of URL loading: one thread drives every HTTP(S) transfer through a curl multi handle;
// the loads it serves hear back through the LoadSink interface, from that thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/NSURLRequest.h"

namespace vb::url {

using Fields = std::vector<std::pair<std::string, std::string>>;

// What one HTTP exchange reports, all on the engine thread and in this order: headers() once, then
// body() per piece, then exactly one of done() or failed(). A load that answers cancelled() true is
// dropped without further calls.
class LoadSink {
public:
    virtual ~LoadSink() = default;
    virtual bool cancelled() const = 0;
    // The final (non-1xx) answer's status line and fields. Returns true to hold the body back and get it
    // whole in done() (redirects, challenges), false to stream it through body().
    virtual bool headers(int status, const std::string& version, const Fields& fields) = 0;
    // False asks the engine to pause the transfer until resume() is called (the reader is behind).
    virtual bool body(const char* bytes, size_t length) = 0;
    virtual void uploaded(long long sent, long long total) = 0;
    virtual void done(std::string heldBody) = 0;
    virtual void failed(NSInteger code) = 0;
};

struct Exchange {
    std::shared_ptr<NSURLRequest> request;
    Fields extraHeaders;        // cookies, Authorization, added by the load
    double idleSeconds = 60;    // no progress for this long: NSURLErrorTimedOut
    long long maxBodyBytes = vb::kURLResponseLengthBudget;  // more: NSURLErrorDataLengthExceedsMaximum
    double answerSeconds = vb::kURLResponseTimeBudget;       // the answer's first line to its end
};

class Transfer;

// Starts an exchange; the returned handle cancels or resumes it from any thread.
std::shared_ptr<Transfer> startExchange(Exchange exchange, std::shared_ptr<LoadSink> sink);
void cancelExchange(const std::shared_ptr<Transfer>& transfer);
void resumeExchange(const std::shared_ptr<Transfer>& transfer);

// The request's header fields fit to send: names are tokens and nothing holds CR, LF or NUL.
bool headerFieldIsSendable(const std::string& name, const std::string& value);
// A method is an HTTP token ("GET", "PROPFIND").
bool methodIsSendable(const std::string& method);

// An answer's header block, fed one line at a time as libcurl hands them over (line ends included): the
// status line of each answer (interim 1xx ones too) starts the fields anew.
struct ResponseHead {
    static constexpr size_t kMaxBytes = 256 * 1024;
    enum class Step { More, Complete, TooLarge };

    int status = 0;
    std::string version;
    Fields fields;
    size_t bytes = 0;
    bool complete = false;  // the final answer's fields are all in
    // Complete once, at the blank line ending the first non-1xx answer; TooLarge past kMaxBytes of fields.
    Step addLine(const char* data, size_t size);
};

// Keeps "work in flight" counted while alive.
class Busy {
public:
    Busy();
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};
size_t busyCount();

// Extra trusted certificates (PEM), appended to the system's bundle for every new exchange.
void setTrustedCertificates(const std::string& pem);

}  // namespace vb::url
