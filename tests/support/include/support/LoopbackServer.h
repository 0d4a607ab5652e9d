// An HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: an ephemeral port, a thread per connection,
// optional TLS with a certificate made at start-up, scripted replies, and a record of every request.
// Every wait it makes (delays, stalls, gates, reads) ends by a real-time bound or when the server stops.
//
//   vb::test::LoopbackServer server;                       // or LoopbackServer({.tls = true})
//   server.route("/a.jpg", vb::test::Reply::text("bytes", 200, "image/jpeg"));
//   server.route("/old", vb::test::Reply::redirect(302, "/a.jpg"));
//   auto url = NSURL::URLWithString(server.url("/old"));  ...  EXPECT_EQ(server.requestCount("/a.jpg"), 1u);
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vb::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Holds replies back until the test releases it (or 30 s pass, or the server stops).
class Gate {
public:
    void release();
    // True once released; false when seconds passed or stopping() turned true first.
    bool wait(double seconds, const std::function<bool()>& stopping);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

struct ReplyPiece {
    std::string bytes;
    double delayBefore = 0;  // seconds of silence before this piece
};

struct Reply {
    enum class Framing { ContentLength, Chunked, UntilClose };

    int status = 200;
    std::string reason;  // "" : the usual text for the status
    HeaderList headers;
    std::vector<ReplyPiece> body;
    Framing framing = Framing::ContentLength;
    std::optional<size_t> declaredLength;  // Content-Length to announce instead of the body's size
    bool closeAfterBody = false;           // close once the pieces are out (mid-body if declared longer)
    double stallBeforeHeaders = 0;         // silence before anything is sent
    double stallAfterHeaders = 0;          // silence between the header block and the body
    std::shared_ptr<Gate> gate;            // wait for the test before answering
    std::optional<std::string> raw;        // these bytes instead of an answer, then close

    static Reply text(std::string body, int status = 200, std::string contentType = "text/plain");
    static Reply redirect(int status, std::string location);
    static Reply basicChallenge(std::string realm);
    Reply& header(std::string name, std::string value);
    // Replaces the body by pieces sent with delay seconds before each but the first.
    Reply& pieces(const std::vector<std::string>& parts, double delay = 0);
};

struct RecordedRequest {
    std::string method, target, version;
    HeaderList headers;
    std::string body;
    size_t order = 0;       // arrival order over the server's life, from 0
    size_t connection = 0;  // which accepted connection carried it, from 0
    bool tls = false;

    std::optional<std::string> header(const std::string& name) const;  // case-insensitive, first one
    std::string path() const;                                          // the target without its query
};

// Appends what arrives next to the buffer; false when nothing more will (the peer closed or the server stops).
using ByteSource = std::function<bool(std::string& buffer)>;
// Reads one request (head, then a Content-Length or chunked body) from the buffer and what more() adds,
// leaving the bytes after it in the buffer. False when the bytes end first, the request line is not
// "METHOD TARGET VERSION", or the head or body is beyond the server's limits.
bool readHTTPRequest(const ByteSource& more, std::string& buffer, RecordedRequest& out);

class LoopbackServer {
public:
    struct Options {
        bool tls = false;
    };
    using Handler = std::function<Reply(const RecordedRequest&)>;

    LoopbackServer();
    explicit LoopbackServer(Options options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (https with TLS) followed by pathAndQuery.
    std::string url(const std::string& pathAndQuery) const;
    // The same with the name "localhost", which the TLS certificate also covers.
    std::string localhostURL(const std::string& pathAndQuery) const;

    // Routes by path (query ignored); a path without a route answers 404.
    void route(const std::string& path, Handler handler);
    void route(const std::string& path, Reply reply);
    // Answers every path without a route (instead of 404).
    void fallback(Handler handler);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount(const std::string& path = "") const;
    size_t connectionCount() const;
    // The most requests that were being answered at one time.
    size_t peakConcurrency() const;
    // Why the server stopped taking connections ("cannot accept a connection: Too many open files"); "" while
    // it takes them. It stops at once rather than leave a client waiting on a connection it cannot accept.
    std::string failure() const;
    // Waits (at most seconds of real time) until n requests have arrived.
    bool waitForRequests(size_t n, double seconds = 5) const;

    // PEM of the certificate authority that signed this server's certificate ("" without TLS).
    std::string caCertificatePEM() const;

    // Closes the listening socket and every connection, and joins the threads (the destructor does too).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
uint16_t closedLoopbackPort();

}  // namespace vb::test
