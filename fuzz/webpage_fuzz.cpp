// The web view's reading of a fetched page: its title is all it takes from the body.
#include <UIKit/UIWebView.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string html(reinterpret_cast<const char*>(data), size);
    std::string title = vb::htmlPageTitle(html);
    if (title.size() > html.size()) __builtin_trap();  // decoding only ever shortens
    return 0;
}
