// Where tests find their inputs and put their outputs.
//
//   auto photo = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
//   if (!photo) GTEST_SKIP() << "shared test data absent";
//   vb::test::TempDir dir;              // private (0700) folder, removed with its contents
//   std::string out = dir.path() + "/x.hdr";
#pragma once

#include <optional>
#include <string>

namespace vb::test {

// Root of the source checkout (holds resources/, scripts/, README.md).
std::string sourceRoot();

// Absolute path of a file under the shared test data folder, or nullopt when it is absent.
std::optional<std::string> testdata(const std::string& relative);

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
