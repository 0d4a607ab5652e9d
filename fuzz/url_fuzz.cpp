// The URL parser: any text, alone and resolved against a base, and the accessors the clients call.
#include <Foundation/Foundation.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const auto base = NSURL::URLWithString("https://api.example.com/v2/photos/list?page=2#top");
    for (auto url : {NSURL::URLWithString(text), NSURL::URLWithString(text, base)}) {
        if (!url) continue;
        url->path();
        url->pathComponents();
        url->pathExtension();
        url->resourceSpecifier();
        if (auto up = url->URLByDeletingLastPathComponent()) up->absoluteString();
        if (auto down = url->URLByAppendingPathComponent("a b")) down->path();
        // What a URL prints reads back as the same URL.
        auto again = NSURL::URLWithString(url->absoluteString());
        if (!again || !again->isEqual(*url)) std::abort();
    }
    return 0;
}
