// One thread, one curl multi handle: every HTTP(S) exchange runs here, with an idle watchdog per transfer
// and connections reused between exchanges to the same server.
#include "url/URLEngine.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "Foundation/NSError.h"
#include "Foundation/NSLog.h"
#include "Foundation/Work.h"

namespace vb::url {

namespace {

using Steady = std::chrono::steady_clock;

// A held body (redirect or challenge answer) larger than this is refused as unreadable.
constexpr size_t kMaxHeldBody = 1 << 20;

// Counts live Busy objects; each Transfer owns one, so busyCount() stays above zero until every
// Transfer has been destroyed. It is atomic because Busy objects are made and dropped on any
// thread.
std::atomic<size_t> busy{0};

// Guards trustedBundle, which setTrustedCertificates writes from any thread and configure reads on
// the engine thread.
std::mutex trustMutex;
std::string trustedBundle;  // system bundle + extra PEM; empty: curl's defaults

// Any curl result not listed falls through to NSURLErrorBadServerResponse. For example,
// CURLE_PARTIAL_FILE, where the body was shorter than declared, reports a lost connection. A
// configure failure is passed in as CURLE_OUT_OF_MEMORY and so surfaces as NSURLErrorUnknown.
NSInteger codeForCurl(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
    case CURLE_COULDNT_CONNECT: return NSURLErrorCannotConnectToHost;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return NSURLErrorCannotFindHost;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return NSURLErrorNetworkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION: return NSURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED: return NSURLErrorSecureConnectionFailed;
    case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
    case CURLE_OUT_OF_MEMORY: return NSURLErrorUnknown;
    default: return NSURLErrorBadServerResponse;  // weird replies, HTTP/0.9, bad chunking, ...
    }
}

// True only for a non-empty run of printable ASCII with no HTTP separators. "PROPFIND" passes;
// "Content Type" fails on the space and "X:Y" on the colon. Any byte of 0x7f or above fails, so
// non-ASCII names are refused.
bool isToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
    return true;
}

}  // namespace

// Construction and destruction adjust the shared counter, so the object's lifetime alone marks
// work in flight.
Busy::Busy() { ++busy; }
Busy::~Busy() { --busy; }
size_t busyCount() { return busy.load(); }

// Trailing CR and LF are stripped before parsing. For "HTTP/1.1 100 Continue\r\n", version becomes
// "HTTP/1.1" and status becomes 100. The blank line that follows returns More because the status
// is below 200. The next status line clears the fields, and its blank line returns Complete.
ResponseHead::Step ResponseHead::addLine(const char* data, size_t size) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {  // a new status line: a 1xx answer or the final one
        status = 0;
        fields.clear();
        bytes = 0;
        const size_t sp = line.find(' ');
        version = line.substr(0, sp);
        // At most three characters after the first space are parsed. If they are not digits,
        // status stays 0, and the block can then never reach Complete.
        if (sp != std::string::npos) std::from_chars(line.data() + sp + 1, line.data() + std::min(line.size(), sp + 4), status);
        return Step::More;
    }
    // Only field lines count toward the limit, line ends included; each status line restarts the
    // count at zero.
    bytes += size;
    if (bytes > kMaxBytes) return Step::TooLarge;  // curl's own limit is a little higher
    if (!line.empty()) {
        const size_t start = line.find_first_not_of(" \t");
        // A line that begins with a space or tab continues the previous field's value, joined by
        // one space. Before any field exists, such a line is parsed as an ordinary field.
        if (start != 0 && !fields.empty()) {  // obsolete folding; a blank continuation adds nothing
            if (start != std::string::npos) fields.back().second += " " + line.substr(start);
            return Step::More;
        }
        const size_t colon = line.find(':');
        // A line without a colon is ignored rather than failing the answer.
        if (colon == std::string::npos) return Step::More;
        const size_t v = line.find_first_not_of(" \t", colon + 1);
        // The name is kept exactly as sent; the value loses its leading blanks but keeps any
        // trailing spaces.
        fields.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
        return Step::More;
    }
    // complete is never cleared, so the blank line ending a later block, such as trailers, returns
    // More instead of a second Complete.
    if (status < 200 || complete) return Step::More;  // the end of an interim answer
    complete = true;
    return Step::Complete;
}

bool headerFieldIsSendable(const std::string& name, const std::string& value) {
    if (!isToken(name)) return false;
    // The string is built with an explicit length of 3 so that NUL is part of the search set;
    // built from a C literal, it would end at the NUL.
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool methodIsSendable(const std::string& method) { return isToken(method); }

// An empty pem clears the bundle, so later exchanges go back to curl's own CA settings. If the
// system file cannot be read, the bundle holds only the given PEM. Only exchanges configured after
// this call see the change.
void setTrustedCertificates(const std::string& pem) {
    std::string bundle;
    if (!pem.empty()) {
        // CAINFO_BLOB replaces the default bundle, so the system's roots go in first.
        const char* system = "/etc/ssl/certs/ca-certificates.crt";
        if (curl_version_info_data* info = curl_version_info(CURLVERSION_NOW); info && info->cainfo) system = info->cainfo;
        std::ifstream in(system, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        bundle = ss.str() + "\n" + pem + "\n";
    }
    // The lock covers only the swap, so reading the file never blocks configure.
    std::lock_guard lock(trustMutex);
    trustedBundle = std::move(bundle);
}

// One exchange's state, shared by the caller's handle and the engine. Only cancelRequested is
// written from other threads; the callbacks and posted commands touch the rest on the engine
// thread.
class Transfer {
public:
    Transfer(Exchange ex, std::shared_ptr<LoadSink> sink) : exchange(std::move(ex)), sink(std::move(sink)) {}
    // Runs when the last owner lets go: the caller's handle, a posted command, or live_.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }

    Exchange exchange;
    std::shared_ptr<LoadSink> sink;
    Busy busy;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::shared_ptr<NSData> body;  // kept alive for curl, which reads it in place
    std::shared_ptr<NSInputStream> bodyStream;  // read here, on the engine thread, as curl asks
    // Registered as CURLOPT_ERRORBUFFER. curl writes its failure text here, and finish logs it for
    // TLS refusals.
    char errorText[CURL_ERROR_SIZE] = {};

    // Engine thread only.
    bool active = false, ended = false, paused = false;
    // Reset by every callback that shows progress; checkIdle measures idleSeconds from this point.
    Steady::time_point lastActivity = Steady::now();
    ResponseHead head;
    // Set from the sink's headers() answer. When true, body bytes collect in held and go out in
    // done() instead of through body().
    bool hold = false;
    std::string held;
    // Non-zero when a callback aborted for its own reason. finish reports this code in place of
    // curl's generic write or callback error.
    NSInteger abortCode = 0;
    // The highest upload count seen, so the sink hears of uploads only when they advance.
    long long lastUploaded = 0;
    long long received = 0;  // body bytes of the answer
    // Set at the first header line. From then on, answerSeconds bounds the whole answer, and
    // pausing does not stop this clock.
    std::optional<Steady::time_point> answerStarted;
    std::atomic<bool> cancelRequested{false};
};

namespace {

// Commands from any thread queue under mutex_ and run in order on the engine thread. live_ holds a
// strong reference to every transfer inside the multi handle, keyed by its easy handle, which the
// callbacks use to find it.
class Engine {
public:
    static Engine& shared() {
        static Engine* engine = new Engine;  // lives for the whole run; its thread never joins
        return *engine;
    }

    // The wakeup makes a sleeping curl_multi_poll return, so the command runs at the next turn of
    // the loop rather than after the poll times out.
    void post(std::function<void()> command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        curl_multi_wakeup(multi_);
    }

    // Cancellation is checked when the command runs, because cancelExchange may have been called
    // since. lastActivity is reset after configure, so time spent queued does not count as idle.
    void add(const std::shared_ptr<Transfer>& t) {
        post([this, t] {
            if (t->cancelRequested || t->sink->cancelled()) return;
            if (!configure(*t)) {
                finish(*t, CURLE_OUT_OF_MEMORY);
                return;
            }
            t->lastActivity = Steady::now();
            if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
                finish(*t, CURLE_OUT_OF_MEMORY);
                return;
            }
            t->active = true;
            live_[t->easy] = t;
        });
    }

    // The flag is set at once, so callbacks abort and finish stays silent even before detach runs.
    // detach never calls the sink, so a cancelled exchange gets no done() or failed().
    void remove(const std::shared_ptr<Transfer>& t) {
        t->cancelRequested = true;
        post([this, t] { detach(*t); });
    }

    // Ignored unless the transfer is still in the multi handle and paused. lastActivity is reset
    // so that paused time never counts as idle. CURLPAUSE_CONT makes curl hand the withheld piece
    // to onBody again.
    void resume(const std::shared_ptr<Transfer>& t) {
        post([t] {
            if (!t->active || !t->paused) return;
            t->paused = false;
            t->lastActivity = Steady::now();
            curl_easy_pause(t->easy, CURLPAUSE_CONT);
        });
    }

private:
    // CURLMOPT_MAXCONNECTS keeps up to 64 finished connections open for reuse. If the thread
    // cannot start, the exception escapes the static initializer in shared(), which the language
    // then retries on the next call.
    Engine() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 64L);
        try {
            vb::startDetachedThread([this] { run(); });
        } catch (const std::system_error&) {
            curl_multi_cleanup(multi_);  // shared() tries again at the next transfer
            throw;
        }
    }

    // Each turn runs queued commands first, so newly added handles are driven in the same perform.
    // It then reports finished transfers, enforces idle limits and sleeps. The sleep is the
    // shorter of checkIdle's answer and curl's own timeout: for example, 200 and 50 give 50, and
    // 200 with no curl timeout (-1) gives 200.
    void run() {
        for (;;) {
            std::deque<std::function<void()>> commands;
            {
                std::lock_guard lock(mutex_);
                commands.swap(commands_);
            }
            for (auto& c : commands) c();
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = live_.find(msg->easy_handle);
                if (it == live_.end()) continue;
                // A copy is taken because finish erases the live_ entry, which may be the
                // transfer's last owner.
                auto t = it->second;
                finish(*t, msg->data.result);
            }
            int waitMs = checkIdle();
            long curlMs = -1;
            curl_multi_timeout(multi_, &curlMs);
            if (curlMs >= 0) waitMs = std::min<int>(waitMs, static_cast<int>(curlMs));
            curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
        }
    }

    // Fails transfers idle past their limit; returns how long the loop may sleep.
    int checkIdle() {
        // At most 200 ms is returned. With idleSeconds 60 and the last activity 59.9 s ago, 100 ms
        // are left; adding 1 gives 101, so the loop wakes just after the deadline rather than just
        // before it. A paused transfer whose answer has not started has no limit and is skipped.
        auto now = Steady::now();
        int wait = 200;
        std::vector<std::shared_ptr<Transfer>> expired;
        auto leftOf = [&](Steady::time_point since, double seconds) {
            // Very large limits, infinity included, become 1e9 s. That is 1e18 ns, which still
            // fits in the clock's 64-bit ticks.
            const std::chrono::duration<double> limit(std::min(seconds, 1e9));  // no overflow below
            return since + std::chrono::duration_cast<Steady::duration>(limit) - now;
        };
        for (auto& [easy, t] : live_) {
            // Idle time counts only while the transfer runs; the answer's whole time always does.
            Steady::duration left = Steady::duration::max();
            if (!t->paused) left = leftOf(t->lastActivity, t->exchange.idleSeconds);
            if (t->answerStarted) left = std::min(left, leftOf(*t->answerStarted, t->exchange.answerSeconds));
            if (left == Steady::duration::max()) continue;
            if (left <= Steady::duration::zero()) {
                expired.push_back(t);
                continue;
            }
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
            wait = static_cast<int>(std::min<long long>(wait, ms));
        }
        // Expired transfers are finished only after the loop, because finish erases from live_ and
        // would invalidate the iteration.
        for (auto& t : expired) {
            t->abortCode = NSURLErrorTimedOut;
            finish(*t, CURLE_OPERATION_TIMEDOUT);
        }
        return wait;
    }

    // The caller must hold its own reference (remove's command, finish's keep), since erasing from
    // live_ may drop the last owner. The handle leaves the multi before that can happen.
    void detach(Transfer& t) {
        if (t.active) {
            curl_multi_remove_handle(multi_, t.easy);
            live_.erase(t.easy);
            t.active = false;
        }
    }

    // Reports at most once, thanks to ended. A cancelled transfer is silent. After that, in order:
    // an abortCode wins, then curl's error, then a missing final header block. Otherwise done()
    // gets the held body, which is empty when the body was streamed.
    void finish(Transfer& t, CURLcode result) {
        auto keep = live_.count(t.easy) ? live_[t.easy] : nullptr;  // t may be owned by live_ alone
        detach(t);
        if (t.ended) return;
        t.ended = true;
        if (t.cancelRequested || t.sink->cancelled()) return;
        if (t.abortCode != 0) return t.sink->failed(t.abortCode);
        if (result != CURLE_OK) {
            if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR)
                NSLog("TLS to %@ refused: %@", t.exchange.request->URL()->host(), std::string(t.errorText));
            return t.sink->failed(codeForCurl(result));
        }
        if (!t.head.complete) return t.sink->failed(NSURLErrorBadServerResponse);
        t.sink->done(std::move(t.held));
    }

    // Returning anything other than n makes curl abort the transfer; finish then reports
    // abortCode. Content-Length is checked before the sink sees the head, so a body declared too
    // long is refused before any of it arrives. HEAD answers are exempt because they carry no
    // body.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        size_t n = size * count;
        t.lastActivity = Steady::now();
        if (t.cancelRequested) return 0;
        if (!t.answerStarted) t.answerStarted = t.lastActivity;
        switch (t.head.addLine(data, n)) {
            case ResponseHead::Step::More: return n;
            case ResponseHead::Step::TooLarge: t.abortCode = NSURLErrorBadServerResponse; return 0;
            case ResponseHead::Step::Complete: break;
        }
        if (t.exchange.request->HTTPMethod() != "HEAD" && declaredLength(t.head.fields) > t.exchange.maxBodyBytes)
            return refuseLength(t);
        t.hold = t.sink->headers(t.head.status, t.head.version, t.head.fields);
        return n;
    }

    // This check also catches chunked answers or answers with no length that run past
    // maxBodyBytes. Held bodies stop at 1 MiB. CURL_WRITEFUNC_PAUSE makes curl keep this piece
    // until resumeExchange. While paused is set, checkIdle stops the idle clock.
    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        size_t n = size * count;
        t.lastActivity = Steady::now();
        if (t.cancelRequested) return 0;
        t.received += static_cast<long long>(n);
        if (t.received > t.exchange.maxBodyBytes) return refuseLength(t);
        if (t.hold) {
            if (t.held.size() + n > kMaxHeldBody) {
                t.abortCode = NSURLErrorBadServerResponse;
                return 0;
            }
            t.held.append(data, n);
            return n;
        }
        if (!t.sink->body(data, n)) {
            t.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        return n;
    }

    // Returns 0 so the calling write callback aborts the transfer with this code.
    static size_t refuseLength(Transfer& t) {
        NSLog("Answer from %@ refused: longer than the %lld bytes this load accepts", t.exchange.request->URL()->host(),
              t.exchange.maxBodyBytes);
        t.abortCode = NSURLErrorDataLengthExceedsMaximum;
        return 0;
    }

    // The Content-Length of an answer's fields; -1 when absent or unreadable.
    static long long declaredLength(const Fields& fields) {
        for (const auto& [name, value] : fields) {
            if (strcasecmp(name.c_str(), "Content-Length") != 0) continue;
            long long n = -1;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            return ec == std::errc() && end == value.data() + value.size() ? n : -1;
        }
        return -1;
    }

    // Only the upload figures are used. A non-zero return aborts the transfer. An advancing upload
    // counts as activity, so a slow but moving upload is not timed out.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
        auto& t = *static_cast<Transfer*>(user);
        if (t.cancelRequested) return 1;
        if (ulnow > t.lastUploaded) {
            t.lastUploaded = ulnow;
            t.lastActivity = Steady::now();
            t.sink->uploaded(ulnow, ultotal);
        }
        return 0;
    }

    // Returning 0 tells curl the body has ended.
    static size_t onReadBody(char* buffer, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        if (t.cancelRequested) return CURL_READFUNC_ABORT;
        NSInteger n = t.bodyStream->read(reinterpret_cast<uint8_t*>(buffer), size * count);
        if (n < 0) return CURL_READFUNC_ABORT;  // an unreadable body ends the exchange as lost
        t.lastActivity = Steady::now();
        return static_cast<size_t>(n);
    }

    // Environment proxies apply, but never to this machine's own addresses.
    static std::string noProxyList() {
        std::string list = "127.0.0.1,localhost,::1";
        for (const char* name : {"no_proxy", "NO_PROXY"})
            if (const char* v = std::getenv(name); v && *v) return std::string(v) + "," + list;
        return list;
    }

    // Returns false only if no easy handle can be made. Callbacks get &t as their user pointer;
    // live_ keeps t alive while curl holds the handle.
    bool configure(Transfer& t) {
        t.easy = curl_easy_init();
        if (!t.easy) return false;
        const NSURLRequest& r = *t.exchange.request;
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_URL, r.URL()->absoluteString().c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects go through the delegate
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // curl copies string options, so the temporary list may die after this call.
        curl_easy_setopt(e, CURLOPT_NOPROXY, noProxyList().c_str());
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        {
            std::lock_guard lock(trustMutex);
            if (!trustedBundle.empty()) {
                // CURL_BLOB_COPY makes curl keep its own copy, so the lock only has to cover this
                // call.
                curl_blob blob{trustedBundle.data(), trustedBundle.size(), CURL_BLOB_COPY};
                curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
            }
        }
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
        // The connect timeout follows idleSeconds, but is at least 1 ms; a 0.0004 s limit would
        // otherwise become 0, curl's "use the default".
        long connectMs = static_cast<long>(t.exchange.idleSeconds * 1000);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(connectMs, 1L));
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        // No Accept-Encoding: bodies arrive as sent, so their length matches Content-Length.

        const std::string& method = r.HTTPMethod();
        // A non-empty in-memory body takes precedence; the stream is used only when there is none.
        t.body = r.HTTPBody();
        bool hasBody = t.body && t.body->length() > 0;
        t.bodyStream = hasBody ? nullptr : r.HTTPBodyStream();
        std::optional<long long> streamLength;
        if (t.bodyStream) {
            // A request Content-Length made only of decimal digits fixes the upload size.
            // Otherwise the size stays unknown (-1) and the body goes chunked.
            if (auto declared = r.valueForHTTPHeaderField("Content-Length")) {
                char* end = nullptr;
                long long n = std::strtoll(declared->c_str(), &end, 10);
                if (end && *end == '\0' && n >= 0) streamLength = n;
            }
            t.bodyStream->open();
        }
        // CUSTOMREQUEST keeps the request's verb (such as PUT) while curl sends the body as it
        // would for POST. A HEAD request never sends a stream, even an opened one.
        if (t.bodyStream && method != "HEAD") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_READFUNCTION, &Engine::onReadBody);
            curl_easy_setopt(e, CURLOPT_READDATA, &t);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(streamLength.value_or(-1)));
            if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        } else if (method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (method == "GET" && !hasBody) {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hasBody ? t.body->length() : 0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, hasBody ? reinterpret_cast<const char*>(t.body->bytes()) : "");
            if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        }

        auto append = [&](const std::string& name, const std::string& value) {
            // "Name;" is curl's way of sending a field with an empty value.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        };
        bool hasContentType = false;
        for (const auto& [name, value] : r.allHTTPHeaderFields()) {
            // The name is shown only if it is itself a token; otherwise a placeholder is logged.
            if (!headerFieldIsSendable(name, value)) {
                NSLog("Header field \"%@\" dropped: its name or value holds a line break or is not a token",
                      headerFieldIsSendable(name, "") ? name : std::string("(unprintable)"));
                continue;
            }
            hasContentType = hasContentType || strcasecmp(name.c_str(), "Content-Type") == 0;
            append(name, value);
        }
        for (const auto& [name, value] : t.exchange.extraHeaders) append(name, value);
        // The default type applies only to in-memory bodies and only when the request names none.
        if (hasBody && !hasContentType) append("Content-Type", "application/x-www-form-urlencoded");
        if (t.bodyStream && !streamLength) append("Transfer-Encoding", "chunked");
        // A bare "Expect:" removes the header curl would otherwise add.
        t.headerList = curl_slist_append(t.headerList, "Expect:");  // no 100-continue round trip
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
        return true;
    }

    // Only curl_multi_wakeup touches this from other threads; every other use is on the engine
    // thread.
    CURLM* multi_;
    std::mutex mutex_;
    std::deque<std::function<void()>> commands_;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> live_;  // engine thread only
};

}  // namespace

// The handle returns before the engine adds the transfer. Commands run in order, so a cancel
// posted afterwards always sees the add first.
std::shared_ptr<Transfer> startExchange(Exchange exchange, std::shared_ptr<LoadSink> sink) {
    auto t = std::make_shared<Transfer>(std::move(exchange), std::move(sink));
    Engine::shared().add(t);
    return t;
}

// A null handle is ignored.
void cancelExchange(const std::shared_ptr<Transfer>& transfer) {
    if (transfer) Engine::shared().remove(transfer);
}

void resumeExchange(const std::shared_ptr<Transfer>& transfer) {
    if (transfer) Engine::shared().resume(transfer);
}

}  // namespace vb::url
