// The loopback HTTP server: POSIX sockets, a thread per connection, OpenSSL for TLS.
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vb::test {

namespace {

using Steady = std::chrono::steady_clock;

constexpr double kMaxWait = 30;             // no scripted wait lasts longer
constexpr double kIdleConnection = 10;      // a silent client is dropped after this
// Largest request head, 1 MiB.
constexpr size_t kMaxRequestHead = 1 << 20;
// Largest request body, 256 MiB, for Content-Length and chunked bodies alike.
constexpr size_t kMaxRequestBody = 256u << 20;

// Reason phrase for the status line. Any status not listed gets the word Status, unless the reply
// sets its own reason.
std::string reasonFor(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Byte-wise lower-casing through unsigned char, used to compare header values without regard to
// case.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// ---- certificates: a test CA and a server certificate for 127.0.0.1 and localhost, made once per run ----

struct TlsMaterial {
    // Server key and certificate shared by every TLS server in the run; caPEM is the CA
    // certificate that clients must trust.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string caPEM;
};

X509* makeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                      long serial) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
    X509_set_pubkey(x, subjectKey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
        // An extension that fails to build is left out.
        if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
    };
    if (ca) {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add(NID_basic_constraints, "critical,CA:FALSE");
        add(NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add(NID_ext_key_usage, "serverAuth");
        add(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    X509_sign(x, issuerKey, EVP_sha256());
    return x;
}

// A function-local static, so the material is made once per run on first use even with several
// threads. The CA key and certificate are freed once the CA PEM has been copied out.
const TlsMaterial& tlsMaterial() {
    static TlsMaterial m = [] {
        TlsMaterial out;
        EVP_PKEY* caKey = EVP_EC_gen("P-256");
        X509* ca = makeCertificate(caKey, "Vindlebarr Loopback Test CA", nullptr, caKey, true, 1);
        out.key = EVP_EC_gen("P-256");
        out.cert = makeCertificate(out.key, "127.0.0.1", ca, caKey, false, 2);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, ca);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        out.caPEM.assign(data, static_cast<size_t>(n));
        BIO_free(bio);
        X509_free(ca);
        EVP_PKEY_free(caKey);
        return out;
    }();
    return m;
}

// ---- one accepted connection, plain or TLS ----

class Stream {
public:
    // Owns the descriptor and, for TLS, the SSL object; destruction sends a TLS shutdown and then
    // closes the socket.
    Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Stream() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        ::close(fd_);
    }
    // Up to n bytes; 0 at the end, the idle bound or when stopping.
    size_t read(char* buf, size_t n, const std::atomic<bool>& stopping) {
        // The idle deadline is set once per call, so it bounds how long a single read waits for
        // data.
        auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(kIdleConnection));
        for (;;) {
            if (stopping) return 0;
            // Bytes that OpenSSL has already decrypted do not show on the socket, so the poll is
            // skipped when SSL_pending reports some. Otherwise a 50 ms poll lets the stop flag be
            // checked regularly.
            if (!ssl_ || SSL_pending(ssl_) == 0) {
                pollfd p{fd_, POLLIN, 0};
                int r = ::poll(&p, 1, 50);
                if (r == 0) {
                    if (Steady::now() >= deadline) return 0;
                    continue;
                }
                if (r < 0) return 0;
            }
            if (ssl_) {
                // SSL_read takes an int length, so each read asks for at most 1 MiB.
                int got = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(n, 1 << 20)));
                if (got > 0) return static_cast<size_t>(got);
                int err = SSL_get_error(ssl_, got);
                // A retry goes back through poll and the idle deadline.
                if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) continue;
                return 0;
            }
            ssize_t got = ::recv(fd_, buf, n, 0);
            if (got > 0) return static_cast<size_t>(got);
            if (got < 0 && errno == EINTR) continue;
            return 0;
        }
    }
    // Loops until every byte is written; false means the peer is gone. MSG_NOSIGNAL keeps a closed
    // peer from raising SIGPIPE on plain sockets.
    bool write(const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            if (ssl_) {
                int put = SSL_write(ssl_, bytes.data() + off, static_cast<int>(std::min<size_t>(bytes.size() - off, 1 << 20)));
                if (put <= 0) return false;
                off += static_cast<size_t>(put);
            } else {
                ssize_t put = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return false;
                off += static_cast<size_t>(put);
            }
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_;
};

// The body of a chunked request; trailers are not expected from the clients tested here.
bool readChunked(const ByteSource& more, std::string& buffer, std::string& body) {
    // Pulls more bytes until buffer holds n; false when the source ends first.
    auto need = [&](size_t n) {
        while (buffer.size() < n) {
            if (!more(buffer)) return false;
        }
        return true;
    };
    for (;;) {
        size_t e;
        // A size line still without CRLF after 1024 buffered bytes ends the request.
        while ((e = buffer.find("\r\n")) == std::string::npos)
            if (!need(buffer.size() + 1) || buffer.size() > 1024) return false;
        // Parsing stops at the first non-hex character, so an extension such as ";x=1" is ignored,
        // and text with no hex digits reads as 0, ending the body. Example: "1a\r\n" gives 26.
        size_t size = std::strtoull(buffer.c_str(), nullptr, 16);
        buffer.erase(0, e + 2);
        // Checking the single chunk first also keeps body.size() + size from wrapping around.
        if (size > kMaxRequestBody || body.size() + size > kMaxRequestBody) return false;
        // Waits for the chunk data plus its trailing CRLF; the two bytes after the data are
        // dropped without being checked.
        if (!need(size + 2)) return false;
        body.append(buffer, 0, size);
        buffer.erase(0, size + 2);
        // For "0\r\n\r\n", the size line takes the first CRLF and the two bytes dropped after the
        // empty data take the second, so the terminator is fully consumed.
        if (size == 0) return true;
    }
}

}  // namespace

// Reads one request, asking more for bytes as needed. Bytes past the request stay in buffer for
// the next call on a kept-alive connection. Returns false at end of input, on an oversized head or
// body, or on a request line without two separate spaces.
bool readHTTPRequest(const ByteSource& more, std::string& buffer, RecordedRequest& out) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        // Checked before each read, so the head can pass the limit by up to one read's worth.
        if (buffer.size() > kMaxRequestHead) return false;
        if (!more(buffer)) return false;
    }
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || a == b) return false;
    out.method = line.substr(0, a);
    out.target = line.substr(a + 1, b - a - 1);
    out.version = line.substr(b + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string field = head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = field.find(':');
        if (colon == std::string::npos) continue;
        // Leading spaces and tabs are dropped from values and trailing ones kept. Lines without
        // ':' are skipped, and repeated names are all kept in order.
        size_t v = field.find_first_not_of(" \t", colon + 1);
        out.headers.emplace_back(field.substr(0, colon), v == std::string::npos ? "" : field.substr(v));
    }
    // Chunked framing wins when Content-Length is also present.
    if (auto te = out.header("Transfer-Encoding"); te && lower(*te).find("chunked") != std::string::npos)
        return readChunked(more, buffer, out.body);
    size_t length = 0;
    // No Content-Length means no body; a non-numeric value parses as 0.
    if (auto cl = out.header("Content-Length")) length = std::strtoull(cl->c_str(), nullptr, 10);
    if (length > kMaxRequestBody) return false;
    while (buffer.size() < length) {
        if (!more(buffer)) return false;
    }
    out.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

// Opens the gate for good; notify_all wakes waiters at once.
void Gate::release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
}

// True once released; false when stopping reports true or the time runs out. The 20 ms bound lets
// stopping be polled, since it cannot notify.
bool Gate::wait(double seconds, const std::function<bool()>& stopping) {
    auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock lock(mutex_);
    while (!open_) {
        if ((stopping && stopping()) || Steady::now() >= until) return false;
        cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

// One body piece with no delay; Content-Type is its only header.
Reply Reply::text(std::string body, int status, std::string contentType) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(contentType));
    r.body.push_back({std::move(body), 0});
    return r;
}

// Body "moved" with a Location header; status is used as given.
Reply Reply::redirect(int status, std::string location) {
    Reply r = text("moved", status);
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Reply Reply::basicChallenge(std::string realm) {
    Reply r = text("who are you?", 401);
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
    return r;
}

// Appends, so repeating a name produces repeated headers.
Reply& Reply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Replaces the body. Each part after the first waits delay seconds before being sent, e.g. three
// parts with 0.5 wait 0, 0.5 and 0.5.
Reply& Reply::pieces(const std::vector<std::string>& parts, double delay) {
    body.clear();
    for (size_t i = 0; i < parts.size(); ++i) body.push_back({parts[i], i == 0 ? 0 : delay});
    return *this;
}

// Names are matched without regard to case, and the first match wins.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

// The target up to '?', or all of it when there is no query.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

struct LoopbackServer::Impl {
    bool tls = false;
    int listenFd = -1;
    SSL_CTX* ctx = nullptr;
    // Set once by stop(); polled by the accept loop, by reads, by pauses and by gate waits.
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    // Guards the members that follow; mutable so that const accessors can lock it.
    mutable std::mutex mutex;
    // Notified on each recorded request and by stop(), waking waitForRequests and pause.
    mutable std::condition_variable changed;
    std::map<std::string, Handler> routes;
    Handler fallbackHandler;
    std::map<std::string, std::shared_ptr<const Reply>> fixedRoutes;  // answered without copying the body
    std::vector<RecordedRequest> recorded;
    // Joined by stop().
    std::vector<std::thread> workers;
    // connections counts accepted sockets and gives each its id; active is the number of requests
    // in flight and peak is its maximum.
    size_t connections = 0, active = 0, peak = 0;
    std::string failure;  // why the server stopped accepting, if it did

    // Sleeps up to seconds (capped), ending early when the server stops; false when stopping.
    bool pause(double seconds) {
        auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(std::min(seconds, kMaxWait)));
        std::unique_lock lock(mutex);
        while (!stopping && Steady::now() < until) changed.wait_until(lock, std::min(until, Steady::now() + std::chrono::milliseconds(20)));
        return !stopping;
    }

    // The 50 ms poll lets the loop notice stopping while the socket stays open.
    void acceptLoop() {
        while (!stopping) {
            pollfd p{listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 && (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)) continue;
            if (fd < 0) {
                // No descriptor for the connection (EMFILE, ENFILE): it would wait in the backlog and its client
                // with it. Closing the listening socket resets the waiting clients at once, and the reason stays.
                std::lock_guard lock(mutex);
                failure = std::string("cannot accept a connection: ") + std::strerror(errno);
                ::close(listenFd);
                listenFd = -1;
                return;
            }
            // TCP_NODELAY sends small pieces at once, so scripted delays reach the client as
            // timed.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The worker is started with mutex held, and stop() swaps the list out under the same
            // mutex, so it joins every thread started.
            size_t id = 0;
            try {
                std::lock_guard lock(mutex);
                id = connections++;
                workers.emplace_back([this, fd, id] { serve(fd, id); });
                continue;
            } catch (const std::system_error&) {
                // no thread for this connection: the acceptor serves it itself
            }
            serve(fd, id);
        }
    }

    // Serves one connection: a TLS handshake when needed, then requests in a loop until the client
    // leaves, a read fails or a reply closes the connection.
    void serve(int fd, size_t connectionId) {
        SSL* ssl = nullptr;
        if (tls) {
            // Five-second socket timeouts bound the blocking handshake, which runs before the
            // poll-based reads take over.
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) <= 0) {  // a client that refused our certificate ends here
                SSL_free(ssl);
                ::close(fd);
                return;
            }
        }
        Stream stream(fd, ssl);
        std::string buffer;
        // A 64 KiB buffer reused for every read on this connection.
        char chunk[64 * 1024];
        for (;;) {
            RecordedRequest request;
            // Appends what one read returned; false at end of input, on idle timeout or on stop.
            const ByteSource more = [&](std::string& into) {
                const size_t n = stream.read(chunk, sizeof chunk, stopping);
                into.append(chunk, n);
                return n > 0;
            };
            if (!readHTTPRequest(more, buffer, request)) return;
            request.connection = connectionId;
            request.tls = tls;
            Handler handler;
            std::shared_ptr<const Reply> fixed;
            {
                std::lock_guard lock(mutex);
                // order is the position in recorded, i.e. the order in which request heads
                // finished arriving across all connections.
                request.order = recorded.size();
                recorded.push_back(request);
                peak = std::max(peak, ++active);
                // Paths match exactly, with the query ignored. A fixed reply found below takes
                // precedence, though route() keeps only one kind per path.
                auto it = routes.find(request.path());
                if (it != routes.end()) handler = it->second;
                else handler = fallbackHandler;
                auto f = fixedRoutes.find(request.path());
                if (f != fixedRoutes.end()) fixed = f->second;
                changed.notify_all();
            }
            // Handlers run with mutex released, so a slow handler does not block other connections
            // or the test's accessors. With no handler at all, the reply is a 404.
            if (!fixed) fixed = std::make_shared<const Reply>(handler ? handler(request) : Reply::text("no route", 404));
            bool keepOpen = answer(stream, request, *fixed);
            {
                std::lock_guard lock(mutex);
                // active drops only after the reply is sent or has failed, so peak counts requests
                // in flight at the same time.
                --active;
            }
            if (!keepOpen) return;
        }
    }

    // Sends reply; false when the connection must close.
    bool answer(Stream& s, const RecordedRequest& request, const Reply& reply) {
        // Raw bytes are sent as they are, every other field is ignored, and the connection then
        // closes.
        if (reply.raw) {
            s.write(*reply.raw);
            return false;
        }
        // A gate still shut after 30 seconds, or a stop during the wait, closes the connection
        // without an answer.
        if (reply.gate && !reply.gate->wait(kMaxWait, [this] { return stopping.load(); })) return false;
        if (reply.stallBeforeHeaders > 0 && !pause(reply.stallBeforeHeaders)) return false;
        size_t bodySize = 0;
        for (const auto& p : reply.body) bodySize += p.bytes.size();
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                           (reply.reason.empty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
        for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
        bool chunked = reply.framing == Reply::Framing::Chunked;
        bool untilClose = reply.framing == Reply::Framing::UntilClose;
        if (chunked) head += "Transfer-Encoding: chunked\r\n";
        // Other framings send no length; UntilClose ends the body by closing the connection.
        if (reply.framing == Reply::Framing::ContentLength)
            head += "Content-Length: " + std::to_string(reply.declaredLength.value_or(bodySize)) + "\r\n";
        // The connection stays open unless the framing is UntilClose, closeAfterBody is set, or
        // the client sent Connection: close.
        bool close = untilClose || reply.closeAfterBody || lower(request.header("Connection").value_or("")) == "close";
        if (close) head += "Connection: close\r\n";
        head += "\r\n";
        if (!s.write(head)) return false;
        if (reply.stallAfterHeaders > 0 && !pause(reply.stallAfterHeaders)) return false;
        // HEAD gets every header, including the body's Content-Length, but no body.
        if (request.method != "HEAD") {
            for (const auto& piece : reply.body) {
                if (piece.delayBefore > 0 && !pause(piece.delayBefore)) return false;
                // Empty pieces are skipped, since a zero-size chunk would end a chunked body
                // early.
                if (piece.bytes.empty()) continue;
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.bytes.size());
                bool ok = chunked ? s.write(size + piece.bytes + "\r\n") : s.write(piece.bytes);
                if (!ok) return false;
            }
            // With closeAfterBody, a chunked body ends without its terminating chunk.
            if (chunked && !reply.closeAfterBody && !s.write("0\r\n\r\n")) return false;
        }
        return !close;
    }
};

LoopbackServer::LoopbackServer() : LoopbackServer(Options{}) {}

LoopbackServer::LoopbackServer(Options options) : impl_(std::make_unique<Impl>()) {
    std::signal(SIGPIPE, SIG_IGN);  // a client hanging up mid-write must not end the test program
    impl_->tls = options.tls;
    if (options.tls) {
        const TlsMaterial& m = tlsMaterial();
        impl_->ctx = SSL_CTX_new(TLS_server_method());
        // Every TLS server uses the shared certificate from tlsMaterial(); a failure here throws
        // before any socket is made.
        if (!impl_->ctx || SSL_CTX_use_certificate(impl_->ctx, m.cert) != 1 || SSL_CTX_use_PrivateKey(impl_->ctx, m.key) != 1)
            throw std::runtime_error("loopback server: TLS set-up failed");
    }
    impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl_->listenFd < 0)
        throw std::runtime_error(std::string("loopback server: cannot make a socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Backlog of 256 pending connections.
    if (::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(impl_->listenFd, 256) != 0 ||
        ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int error = errno;
        ::close(impl_->listenFd);
        throw std::runtime_error(std::string("loopback server: cannot listen on 127.0.0.1: ") + std::strerror(error));
    }
    port_ = ntohs(addr.sin_port);
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

LoopbackServer::~LoopbackServer() { stop(); }

// Runs only once, through exchange. The acceptor is joined before the listening socket is closed
// and the worker list is taken, so no worker can be added after the swap. Workers end within about
// 50 ms, since their reads poll the stop flag.
void LoopbackServer::stop() {
    if (impl_->stopping.exchange(true)) return;
    impl_->changed.notify_all();
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    // The acceptor sets listenFd to -1 after closing the socket itself on an accept failure.
    if (impl_->listenFd >= 0) ::close(impl_->listenFd);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        workers.swap(impl_->workers);
    }
    for (auto& w : workers) w.join();
    // Freed only after every worker that used it has been joined.
    if (impl_->ctx) SSL_CTX_free(impl_->ctx);
    impl_->ctx = nullptr;
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::string LoopbackServer::localhostURL(const std::string& pathAndQuery) const {
    return std::string(impl_->tls ? "https" : "http") + "://localhost:" + std::to_string(port_) + pathAndQuery;
}

// A handler replaces any fixed reply for the path, and the overload below does the reverse, so a
// path has at most one of the two.
void LoopbackServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->fixedRoutes.erase(path);
    impl_->routes[path] = std::move(handler);
}

// Stored once and shared by every request for the path, so its body is not copied per request.
void LoopbackServer::route(const std::string& path, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.erase(path);
    impl_->fixedRoutes[path] = std::make_shared<const Reply>(std::move(reply));
}

// Used for paths with neither kind of route; without a fallback, those paths get a 404.
void LoopbackServer::fallback(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallbackHandler = std::move(handler);
}

// A copy of every request recorded so far, in arrival order.
std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

// An empty path counts all requests; otherwise paths must match exactly, with the query ignored.
size_t LoopbackServer::requestCount(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    if (path.empty()) return impl_->recorded.size();
    return static_cast<size_t>(std::count_if(impl_->recorded.begin(), impl_->recorded.end(),
                                             [&](const RecordedRequest& r) { return r.path() == path; }));
}

size_t LoopbackServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

std::string LoopbackServer::failure() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->failure;
}

size_t LoopbackServer::peakConcurrency() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->peak;
}

// Waits up to seconds, at most 30, until at least n requests are recorded in total. The predicate
// is checked before waiting, so a count already reached returns true at once.
bool LoopbackServer::waitForRequests(size_t n, double seconds) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(std::min(seconds, kMaxWait)),
                                   [&] { return impl_->recorded.size() >= n; });
}

// Empty for a plain server.
std::string LoopbackServer::caCertificatePEM() const { return impl_->tls ? tlsMaterial().caPEM : ""; }

// Binds to port 0, reads the port the system picked and closes the socket, giving a loopback port
// with nothing listening at that moment.
uint16_t closedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace vb::test
