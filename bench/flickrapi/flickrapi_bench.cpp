// The photo-sharing client: signing cost, XML mapping of a large answer, and a 4 MB upload to the fake
// site (run in a child process, so its copy of the body does not count) with the peak memory it took.
//
//   build/bin/flickrapi_bench --benchmark_filter=Upload
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Foundation/NSArray.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/Sandbox.h"
#include "flickrapi/FLFlickrAPIRequest.h"
#include "flickrapi/FLXMLMapper.h"
#include "support/FakePhotoSite.h"

namespace {

constexpr const char* kKey = "5e0c9a7d2b4f6183c7a9e1d3f5b70284";
constexpr const char* kSecret = "0d377db607b89696";

// Builds count entries keyed arg0, arg1 and so on, with spaces, slashes and tildes in every value.
std::shared_ptr<NSDictionary> arguments(int count) {
    auto d = NSDictionary::dictionary();
    for (int i = 0; i < count; ++i) d->setObject("value number " + std::to_string(i) + " with spaces/and~marks", "arg" + std::to_string(i));
    return d;
}

// The context, token and arguments are set up once, so the loop times only the signing; arguments
// 4 and 20 show how the cost grows with the number of arguments.
void SignOAuth(benchmark::State& state) {
    auto context = FLFlickrAPIContext::initWithAPIKey(kKey, kSecret);
    context->setOAuthToken("72157600000000001-0123456789abcdef");
    context->setOAuthTokenSecret("fedcba9876543210");
    auto args = arguments(static_cast<int>(state.range(0)));
    auto base = NSURL::URLWithString("https://api.example.test/services/rest/");
    for (auto _ : state) benchmark::DoNotOptimize(context->signedOAuthHTTPQueryArguments(args.get(), *base, "POST"));
}
BENCHMARK(SignOAuth)->Arg(4)->Arg(20)->Unit(benchmark::kMicrosecond);

void MapPhotosAnswer(benchmark::State& state) {
    // Builds 5000 photo elements, each with its index in the id and the title so no two are equal.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\"><photos page=\"1\" pages=\"1\" perpage=\"5000\" total=\"5000\">";
    for (int i = 0; i < 5000; ++i) {
        xml += "<photo id=\"" + std::to_string(5000000000LL + i) + "\" owner=\"12345678@N00\" secret=\"abcdef0123\" server=\"1234\" "
               "farm=\"5\" title=\"A photo with a title long enough to make the answer about one megabyte " + std::to_string(i) + "\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\"/>\n";
    }
    xml += "</photos></rsp>";
    auto data = NSData::dataWithBytes(xml.data(), xml.size());
    for (auto _ : state) {
        auto mapped = FLXMLMapper::dictionaryMappedFromXMLData(data);
        // A null mapping, or any count other than 5000 at rsp.photos.photo, marks the run as
        // failed.
        if (!mapped || Value(mapped).valueForKeyPath("rsp.photos.photo").array()->count() != 5000) state.SkipWithError("mapping");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
    state.counters["KB"] = static_cast<double>(xml.size()) / 1024;
}
BENCHMARK(MapPhotosAnswer)->Unit(benchmark::kMillisecond);

// Finds the first line of /proc/self/status that starts with field and parses the number after it:
// stol skips the blanks and stops at " kB", so "VmRSS:\t 12345 kB" gives 12345. It returns -1 when
// no line matches.
long statusKB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

class Receiver : public FLFlickrAPIRequestDelegate {
public:
    // done is set on both success and failure so the wait loop always ends; ok is set only on
    // success.
    bool didCompleteWithResponse(FLFlickrAPIRequest&, const std::shared_ptr<NSDictionary>&) override { return done = ok = true; }
    bool didFailWithError(FLFlickrAPIRequest&, const std::shared_ptr<NSError>&) override { return done = true; }
    bool done = false, ok = false;
};

// The fake site lives in a child process; answers its port through a pipe and stays until the pipe closes.
uint16_t startSiteProcess() {
    // The static initializer forks the child only once per process, and later calls return the
    // same port; a failed pipe, or a failed fork (no writer remains, so the read gets end of
    // file), yields 0.
    static uint16_t port = [] {
        int toParent[2], fromParent[2];
        if (pipe(toParent) != 0 || pipe(fromParent) != 0) return uint16_t{0};
        pid_t pid = fork();
        if (pid == 0) {
            close(toParent[0]);
            close(fromParent[1]);
            vb::test::FakePhotoSite site(kKey, kSecret);
            uint16_t p = site.server().port();
            if (write(toParent[1], &p, sizeof p) != sizeof p) _exit(1);
            char c;
            // Blocks until the parent exits and the last write end of fromParent closes; then
            // _exit ends the child without running destructors or atexit handlers.
            while (read(fromParent[0], &c, 1) > 0) {}
            _exit(0);
        }
        close(toParent[1]);
        close(fromParent[0]);  // fromParent[1] stays open for the parent's life: the child's lifeline
        uint16_t p = 0;
        if (read(toParent[0], &p, sizeof p) != sizeof p) return uint16_t{0};
        return p;
    }();
    return port;
}

void UploadFourMegabytes(benchmark::State& state) {
    uint16_t port = startSiteProcess();
    if (port == 0) return state.SkipWithError("no site process");
    std::string root = std::filesystem::temp_directory_path() / ("flickrapi_bench_" + std::to_string(getpid()));
    vb::Sandbox::setRoot(root);
    // Created after setRoot so it is the temporary directory under the new sandbox root.
    std::filesystem::create_directories(NSTemporaryDirectory());

    // 4 MiB of seeded random bytes; they are copied into NSData and the string's buffer is
    // released, so only one copy of the input is live before any measuring.
    std::string jpeg(4 << 20, '\0');
    std::mt19937 rng(7);
    for (auto& c : jpeg) c = static_cast<char>(rng());
    auto jpegData = NSData::dataWithBytes(jpeg.data(), jpeg.size());
    jpeg.clear();
    jpeg.shrink_to_fit();

    std::string base = "http://127.0.0.1:" + std::to_string(port);
    auto context = FLFlickrAPIContext::initWithAPIKey(kKey, kSecret);
    context->setUploadEndpoint(base + "/services/upload/");
    context->setOAuthToken("AT");
    context->setOAuthTokenSecret("AS");
    auto request = FLFlickrAPIRequest::initWithAPIContext(context);
    auto receiver = std::make_shared<Receiver>();
    request->setDelegate(receiver);
    request->setRequestTimeoutInterval(30);

    double growthKB = 0, seconds = 0;
    for (auto _ : state) {
        // Both flags are reset so the wait loop below waits for this iteration's upload.
        receiver->done = receiver->ok = false;
        {
            // Opened in its own scope so the write reaches the file before VmRSS is read.
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";  // restart the peak at the current size
        }
        long before = statusKB("VmRSS:");
        auto start = std::chrono::steady_clock::now();
        if (!request->uploadImageStream(NSInputStream::inputStreamWithData(jpegData), "bench", "image/jpeg", nullptr))
            return state.SkipWithError("upload did not start");
        auto loop = NSRunLoop::currentRunLoop();
        while (!receiver->done) loop->runModeBeforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.05));
        // Only the last iteration's duration is kept, and MB_per_s is computed from it.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!receiver->ok) return state.SkipWithError("upload failed");
        // The high-water mark minus the size before the upload, keeping the largest across
        // iterations.
        growthKB = std::max(growthKB, static_cast<double>(statusKB("VmHWM:") - before));
    }
    state.counters["peak_rss_growth_MB"] = growthKB / 1024;
    // Growth per 4 MB of JPEG: for example, 8192 KB of growth is 8 MB, giving 2.
    state.counters["growth_per_jpeg"] = growthKB / 1024 / 4;
    // For example, 0.5 s gives 8 MB/s.
    state.counters["MB_per_s"] = 4 / seconds;
    std::filesystem::remove_all(root);
}
BENCHMARK(UploadFourMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
