/*
 * Resolves test inputs against folders given by the VB_* macros. Under a mutex it keeps a sorted
 * set of every file asked for and not found, so missingTestdata can name them all when a test ends
 * through endWithoutTestdata; that call fails the test under CI and skips it otherwise. outputDir
 * and TempDir give tests places to write: the first is kept under the build folder, the second is
 * removed when its object dies.
 */
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vb::test {

namespace {

std::mutex missingMutex;
std::set<std::string> missingFiles;  // what each test program asked for in vain, for the reason it gives

// `note` follows the path in the reason a test gives when the file is absent.
std::optional<std::string> find(const char* folder, const std::string& relative, const char* note = "") {
    fs::path p = fs::path(folder) / relative;
    std::error_code ec;
    // The error_code overloads report problems through ec instead of throwing; on such an error
    // exists returns false, so the file is recorded as missing.
    if (fs::exists(p, ec)) return fs::canonical(p, ec).string();
    std::lock_guard lock(missingMutex);
    missingFiles.insert(p.lexically_normal().string() + note);
    return std::nullopt;
}

}  // namespace

std::string sourceRoot() { return VB_SOURCE_ROOT; }

std::optional<std::string> testdata(const std::string& relative) { return find(VB_TESTDATA_DIR, relative); }

std::optional<std::string> sharedTestdata(const std::string& relative) {
    return find(VB_SHARED_TESTDATA_DIR, relative, " (written by another program; the repository may not carry it)");
}

std::string missingTestdata() {
    std::lock_guard lock(missingMutex);
    // The set is empty when every lookup so far succeeded, so the test gave up for some other
    // reason.
    if (missingFiles.empty()) return "test data present but unreadable";
    std::string reason = "missing test data:";
    for (const std::string& f : missingFiles) reason += " " + f;
    return reason;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool inCI() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr) return false;
    const std::string value = ci;
    return !value.empty() && value != "0" && value != "false";
}

void endWithoutTestdata(const char* file, int line) {
    if (inCI()) {
        GTEST_FAIL_AT(file, line) << missingTestdata() << " (a skip fails under CI)";
        return;
    }
    // GTEST_SKIP returns only from this function; VB_SKIP_WITHOUT_TESTDATA adds the return that
    // ends the test body.
    GTEST_SKIP() << missingTestdata();
}

std::string outputDir(const std::string& suite) {
    fs::path p = fs::path(VB_BINARY_ROOT) / "test-output" / suite;
    fs::create_directories(p);
    return p.string();
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vbtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in tmpl's own buffer, so tmpl then holds the
    // created path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

}  // namespace vb::test
