// The disk cache's index file: whatever bytes "cache.db" holds, the cache opens (rebuilt, or memory only),
// answers look-ups, stores, trims and removes without crashing, and never touches a file outside its folder.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Foundation/NSLog.h"
#include "Foundation/NSURL.h"
#include "dispatch/dispatch.h"
#include "facebook/FBDataDiskCache.h"

namespace {

const std::string& root() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/cache-index-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        return std::string(tmpl);
    }();
    return path;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vb::setLogSink([](const std::string&) {});  // damaged files are logged; keep the run quiet
    const std::string folder = root() + "/DataDiskCache";
    const std::string outside = root() + "/outside";
    if (!exists(outside)) {
        FILE* o = std::fopen(outside.c_str(), "wb");
        if (!o) std::abort();
        std::fclose(o);
    }
    ::mkdir(folder.c_str(), 0700);
    FILE* f = std::fopen((folder + "/cache.db").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) std::remove((folder + "/cache.db" + suffix).c_str());

    dispatch_queue_t databaseQueue;
    {
        auto cache = FBDataDiskCache::initWithFolder(folder);
        if (cache->cacheIndex()) databaseQueue = cache->cacheIndex()->databaseQueue();
        if (cache->cacheIndex()) cache->cacheIndex()->setDiskCapacity(64);  // every store trims
        for (const char* key : {"http://img.fbcdn.net/a.jpg", "http://x/b", "http://g/me?access_token=T"})
            cache->dataForURL(NSURL::URLWithString(key));
        cache->setData(NSData::dataWithString(std::string(80, 'b')), NSURL::URLWithString("http://img.fbcdn.net/new.jpg"));
        cache->removeDataForUrl(NSURL::URLWithString("http://x/b"));
        cache->removeDataForSession(std::string("T"));
        cache->waitForPendingWork();
    }
    if (databaseQueue) dispatch_sync(databaseQueue, [] {});  // the index closes its database there
    if (!exists(outside)) std::abort();
    return 0;
}
