// The web view's reading of a fetched page: its title, text lines and links.
#include <UIKit/UIWebPageText.h>
#include <UIKit/UIWebView.h>

#include <cstdint>
#include <string>

namespace {
bool folded(const std::string& s) {
    return s.find_first_of("\t\n\r\f") == std::string::npos && s.find("  ") == std::string::npos &&
           (s.empty() || (s.front() != ' ' && s.back() != ' '));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string html(reinterpret_cast<const char*>(data), size);
    const vb::WebPageText page = vb::readWebPageText(html);
    if (!folded(page.title) || page.title != vb::htmlPageTitle(html)) __builtin_trap();
    for (const auto& line : page.lines)
        if (line.empty() || !folded(line)) __builtin_trap();  // empty lines are dropped, white space folded
    for (const auto& link : page.links)
        if (!folded(link.text)) __builtin_trap();
    return 0;
}
