#include "support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vb::test {

std::string sourceRoot() { return VB_SOURCE_ROOT; }

std::optional<std::string> testdata(const std::string& relative) {
    fs::path p = fs::path(VB_TESTDATA_DIR) / relative;
    std::error_code ec;
    if (!fs::exists(p, ec)) return std::nullopt;
    return fs::canonical(p, ec).string();
}

std::string outputDir(const std::string& suite) {
    fs::path p = fs::path(VB_BINARY_ROOT) / "test-output" / suite;
    fs::create_directories(p);
    return p.string();
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vbtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace vb::test
