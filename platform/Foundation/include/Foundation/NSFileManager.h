// Files, and the paths of the application's sandbox (vb::Sandbox chooses its root).
//
//   std::string caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true)[0];
//   NSFileManager::defaultManager()->createDirectoryAtPath(caches + "/images", true, nullptr);
//   if (!NSFileManager::defaultManager()->fileExistsAtPath(caches + "/images/1.jpg")) ...
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSError.h"

namespace vb {

// Moves a damaged file out of the way, to the first free name of <path>.corrupt, <path>.corrupt.1, ...
// A copy already there is never replaced, even one another program makes meanwhile. Returns the new
// path, or "" (errno set) when the file could not be moved.
std::string setFileAside(const std::string& path);

}  // namespace vb

enum NSSearchPathDirectory : NSUInteger {
    NSLibraryDirectory = 5,
    NSDocumentationDirectory = 8,
    NSDocumentDirectory = 9,
    NSCachesDirectory = 13,
};
enum NSSearchPathDomainMask : NSUInteger { NSUserDomainMask = 1 };

// One path inside the sandbox (Documentation lives under Library); empty for other directories.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domains, bool expandTilde);
// The sandbox's tmp/ folder, with a trailing slash.
std::string NSTemporaryDirectory();
std::string NSHomeDirectory();

inline constexpr const char* NSFileSize = "NSFileSize";
inline constexpr const char* NSFileModificationDate = "NSFileModificationDate";
inline constexpr const char* NSFileType = "NSFileType";
inline constexpr const char* NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* NSFilePosixPermissions = "NSFilePosixPermissions";

// One entry of a folder walk.
struct NSDirectoryEntry {
    std::string path;         // full path
    std::string relativePath; // below the walked folder
    bool isDirectory = false;
    NSUInteger fileSize = 0;
    NSUInteger allocatedSize = 0;  // blocks on disk x 512
    NSDate modificationDate;
};

enum NSDirectoryEnumerationOptions : NSUInteger {
    NSDirectoryEnumerationSkipsSubdirectoryDescendants = 1,
    NSDirectoryEnumerationSkipsHiddenFiles = 4,
};

class NSFileManager : public NSObject {
public:
    static std::shared_ptr<NSFileManager> defaultManager();

    bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;
    // mkdir (-p with intermediates); true when the folder exists afterwards.
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, std::shared_ptr<NSError>* error);
    // Writes data atomically (temp file + rename); false on failure.
    bool createFileAtPath(const std::string& path, const std::shared_ptr<NSData>& contents);
    std::shared_ptr<NSData> contentsAtPath(const std::string& path) const;
    // Removes a file or a whole folder; false with *error when it cannot (a missing path is an error).
    bool removeItemAtPath(const std::string& path, std::shared_ptr<NSError>* error);
    bool moveItemAtPath(const std::string& from, const std::string& to, std::shared_ptr<NSError>* error);
    bool copyItemAtPath(const std::string& from, const std::string& to, std::shared_ptr<NSError>* error);
    // Names in a folder, sorted; empty with *error when it cannot be read.
    std::vector<std::string> contentsOfDirectoryAtPath(const std::string& path, std::shared_ptr<NSError>* error) const;
    // NSFileSize, NSFileModificationDate, NSFileType, NSFilePosixPermissions; null with *error when absent.
    std::shared_ptr<NSDictionary> attributesOfItemAtPath(const std::string& path, std::shared_ptr<NSError>* error) const;
    // Everything below path (depth first, names sorted), optionally without hidden names or descendants.
    std::vector<NSDirectoryEntry> enumerateAtPath(const std::string& path, NSUInteger options) const;
};
