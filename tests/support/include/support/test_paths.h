// Where tests find their inputs and put their outputs.
//
//   auto photo = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
//   if (!photo) VB_SKIP_WITHOUT_TESTDATA();   // skipped naming the file; a failure under CI
//   vb::test::TempDir dir;              // private (0700) folder, removed with its contents
//   std::string out = dir.path() + "/x.hdr";
#pragma once

#include <optional>
#include <string>

namespace vb::test {

// Root of the source checkout (holds resources/, scripts/, README.md).
std::string sourceRoot();

// Absolute path of a file the repository carries under tests/data/ (the brackets, our own Radiance file), or
// nullopt when it is absent.
std::optional<std::string> testdata(const std::string& relative);

// Absolute path of a file written by another program, which the repository may not carry: it is read from the
// shared test data beside the checkout (../shared/testdata), or nullopt when that is absent.
std::optional<std::string> sharedTestdata(const std::string& relative);

// The Radiance file the project wrote itself (tests/data/README.md says how), for tests that need any real one.
struct OwnRadiance {
    static constexpr const char* path = "radiance/OldHouse.hdr";
    static constexpr int width = 360, height = 240;
};

// Every data file asked for above and found absent so far in this process, with where it was looked for.
std::string missingTestdata();

// The whole of the file at `path`, as bytes; empty when it cannot be read.
std::string readText(const std::string& path);

// True when the environment says this is a CI run (CI set to anything but "", "0" or "false").
bool inCI();

// Ends the running test for want of data: skipped with missingTestdata() as the reason; under CI failed, since a
// CI run that passes without running its tests on real data hides whether they pass.
void endWithoutTestdata(const char* file, int line);

// Folder where tests leave pictures for a person to look at: build/test-output/<suite>. Created on demand.
std::string outputDir(const std::string& suite);

// A private temp folder made with mkdtemp, removed recursively when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace vb::test

// Returns from the test body after endWithoutTestdata.
#define VB_SKIP_WITHOUT_TESTDATA() return ::vb::test::endWithoutTestdata(__FILE__, __LINE__)
