// The user-defaults load path: any bytes in a defaults file are read as settings or set aside whole,
// and the store over them writes a file that reads back as the same settings.
#include <Foundation/Foundation.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string& folder() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/defaults-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        return std::string(tmpl);
    }();
    return path;
}

bool readAll(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vb::setLogSink([](const std::string&) {});  // damaged files are logged; keep the run quiet
    const std::string path = folder() + "/org.tessamor.vindlebarr.plist";
    const std::string aside = path + ".corrupt";
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
    {
        NSUserDefaults defaults(path);
        auto read = defaults.dictionaryRepresentation();
        std::string kept;
        if (readAll(aside, kept)) {
            // Set aside: every byte kept, nothing of it read.
            if (kept != input || read->count() != 0) std::abort();
            ::unlink(aside.c_str());
        }
        defaults.setInteger(7, "FuzzCount");
        if (defaults.synchronize()) {
            NSUserDefaults again(path);
            if (again.integerForKey("FuzzCount") != 7) std::abort();
            if (!again.dictionaryRepresentation()->isEqual(*defaults.dictionaryRepresentation())) std::abort();
        }
    }
    ::unlink(path.c_str());
    return 0;
}
