// The multipart body of a large photo built by the request connection and handed to libcurl, counting
// every byte the program allocates: the peak of live allocations above the start of a step shows how
// many copies of the body exist at once. A program of its own, because it counts every allocation.
//
//   build/bin/facebook_upload_bench
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <thread>

#include "CoreGraphics/CGImage.h"
#include "Foundation/Foundation.h"
#include "UIKit/UIImage.h"
#include "facebook/FBRequestConnection.h"
#include "graph_bench_support.h"

namespace {

std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

void* counted(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const long long live = gLive.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
                           static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load(std::memory_order_relaxed);
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

void uncounted(void* p) {
    if (!p) return;
    gLive.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

// Peak of live allocations since the mark, in bytes above what was live at the mark.
class AllocationPeak {
public:
    AllocationPeak() : start_(gLive.load()) { gPeak = start_; }
    double bytes() const { return static_cast<double>(gPeak.load() - start_); }

private:
    long long start_;
};

}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

using vb::bench::pointAt;
using vb::bench::pump;

// A peer that reads a whole request, keeps none of it, and answers {}: so only the client's copies count.
class SinkServer {
public:
    SinkServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~SinkServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            // Only the head is kept (on the stack); the body is read and dropped.
            char head[8192];
            size_t kept = 0, total = 0;
            long remaining = -1;
            char chunk[64 * 1024];
            ssize_t n;
            while (remaining != 0 && (n = ::read(client, chunk, sizeof chunk)) > 0) {
                total += static_cast<size_t>(n);
                if (remaining >= 0) {
                    remaining = std::max(0L, remaining - n);
                    continue;
                }
                const size_t take = std::min(sizeof head - 1 - kept, static_cast<size_t>(n));
                std::memcpy(head + kept, chunk, take);
                kept += take;
                head[kept] = 0;
                const char* end = std::strstr(head, "\r\n\r\n");
                if (!end) continue;
                const char* length = strcasestr(head, "Content-Length: ");
                const long body = length ? std::atol(length + 16) : 0;
                const long bodyRead = static_cast<long>(total) - static_cast<long>(end + 4 - head);
                remaining = std::max(0L, body - bodyRead);
            }
            const char answer[] =
                "HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
            (void)!::write(client, answer, sizeof answer - 1);
            ::close(client);
        }
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Noise compresses poorly: 2400 x 2400 pixels give about 5 MB of JPEG at quality 90.
std::shared_ptr<UIImage> noiseImage(size_t width, size_t height) {
    auto pixels = NSData::dataWithLength(width * height * 4);
    std::mt19937 random(7);
    for (size_t i = 0; i < pixels->length(); ++i) pixels->mutableBytes()[i] = static_cast<uint8_t>(random());
    return UIImage::imageWithCGImage(CGImageCreate(width, height, 8, 32, width * 4, CGColorSpaceCreateDeviceRGB(),
                                                   kCGImageAlphaNoneSkipLast, CGDataProviderCreateWithCFData(pixels),
                                                   nullptr, false, kCGRenderingIntentDefault));
}

// Arg 0 posts the image, so the JPEG is encoded while the body is built; arg 1 posts the same JPEG as
// ready-made bytes, which leaves the encoder out and shows the body and its hand-off alone.
void BM_GraphPhotoUploadBody(benchmark::State& state) {
    SinkServer sink;
    pointAt("localhost:" + std::to_string(sink.port()));
    auto image = noiseImage(2400, 2400);
    const auto jpeg = UIImageJPEGRepresentation(image, 0.9);
    const double body = static_cast<double>(jpeg->length());
    const Value picture = state.range(0) ? Value(jpeg) : Value(image);
    if (!state.range(0)) {
        AllocationPeak encoder;
        UIImageJPEGRepresentation(image, 0.9);
        state.counters["encoder_alone_over_body"] = encoder.bytes() / body;
    }
    for (auto _ : state) {
        auto connection = FBRequestConnection::init();
        bool answered = false;
        connection->addRequest(FBRequest::requestWithGraphPath("me/photos", NSDictionary::with({{"picture", picture}}),
                                                               std::string("POST")),
                               [&](auto, auto, auto error) { answered = !error; });
        AllocationPeak peak;
        const auto start = vb::bench::Clock::now();
        connection->start();
        state.counters["build_and_start_ms"] =
            std::chrono::duration<double, std::milli>(vb::bench::Clock::now() - start).count();
        if (!pump([&] { return answered; })) {
            state.SkipWithError("the upload was not answered");
            return;
        }
        state.counters["peak_MB"] = peak.bytes() / (1 << 20);
        state.counters["peak_over_body"] = peak.bytes() / body;
        connection.reset();
        pump([] { return vb::urlLoadsInFlight() == 0; });
    }
    state.counters["body_MB"] = body / (1 << 20);
}
BENCHMARK(BM_GraphPhotoUploadBody)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
