// Bundles over resource folders.
#include "Foundation/NSBundle.h"

#include <algorithm>
#include <cstdlib>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"

namespace {

// Never deleted, so the lock and the slot stay usable during static destruction.
std::mutex& mainMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<NSBundle>& mainSlot() {
    static auto* s = new std::shared_ptr<NSBundle>;
    return *s;
}

bool isDirectory(const std::string& path) {
    bool dir = false;
    return NSFileManager::defaultManager()->fileExistsAtPath(path, &dir) && dir;
}

bool isFile(const std::string& path) {
    bool dir = false;
    return NSFileManager::defaultManager()->fileExistsAtPath(path, &dir) && !dir;
}

// Resource names come from code, but never let one climb out of the bundle.
bool safeComponent(const std::string& s) { return s.find("..") == std::string::npos; }

}  // namespace

// Created lazily under the lock. The VINDLEBARR_RESOURCES environment variable names the folder
// when it is set and non-empty; otherwise the relative path "resources" is used. setMainBundlePath
// replaces the slot, but callers that already hold the old bundle keep it.
std::shared_ptr<NSBundle> NSBundle::mainBundle() {
    std::lock_guard lock(mainMutex());
    if (!mainSlot()) {
        const char* env = std::getenv("VINDLEBARR_RESOURCES");
        mainSlot() = std::make_shared<NSBundle>(env && *env ? env : "resources");
    }
    return mainSlot();
}

void NSBundle::setMainBundlePath(const std::string& path) {
    std::lock_guard lock(mainMutex());
    mainSlot() = std::make_shared<NSBundle>(path);
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::string& path) {
    // Unlike mainBundle, returns nullptr when the path is not an existing directory.
    if (!isDirectory(path)) return nullptr;
    return std::make_shared<NSBundle>(path);
}

// Strips trailing slashes so joined paths have a single separator; a lone "/" is kept.
NSBundle::NSBundle(std::string path) : path_(std::move(path)) {
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type, const std::string& inDirectory) const {
    // Any argument containing ".." returns the empty string, the same result as not found.
    if (!safeComponent(name) || !safeComponent(type) || !safeComponent(inDirectory)) return {};
    const std::string file = type.empty() ? name : name + "." + type;
    // Search order is inDirectory first, then the bundle root. Without inDirectory, each immediate
    // subfolder of the root is also tried in listing order. For example, "icon" of type "png"
    // tries root/icon.png, then root/<sub>/icon.png.
    std::vector<std::string> folders;
    if (!inDirectory.empty()) folders.push_back(path_ + "/" + inDirectory);
    folders.push_back(path_);
    for (const std::string& f : folders)
        if (isFile(f + "/" + file)) return f + "/" + file;
    // Naming a subfolder limits the search to that subfolder and the root.
    if (!inDirectory.empty()) return {};
    for (const std::string& sub : NSFileManager::defaultManager()->contentsOfDirectoryAtPath(path_, nullptr)) {
        const std::string candidate = path_ + "/" + sub + "/" + file;
        if (isFile(candidate)) return candidate;
    }
    return {};
}

std::vector<std::string> NSBundle::pathsForResourcesOfType(const std::string& type, const std::string& inDirectory) const {
    std::vector<std::string> out;
    if (!safeComponent(inDirectory)) return out;
    const std::string folder = inDirectory.empty() ? path_ : path_ + "/" + inDirectory;
    // Lists one folder without recursing. A match needs exactly that extension and must be a file,
    // not a directory.
    for (const std::string& name : NSFileManager::defaultManager()->contentsOfDirectoryAtPath(folder, nullptr))
        if (NSString::pathExtension(name) == type && isFile(folder + "/" + name)) out.push_back(folder + "/" + name);
    return out;
}

// Loaded once under mutex_. A missing file, or a property list that is not a dictionary, leaves an
// empty dictionary, which is cached too, so the file is not read again.
std::shared_ptr<NSDictionary> NSBundle::infoDictionary() const {
    std::lock_guard lock(mutex_);
    if (!info_) {
        info_ = NSDictionary::dictionary();
        if (auto data = NSData::dataWithContentsOfFile(path_ + "/Info.plist")) {
            Value v = NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr, nullptr);
            if (auto d = v.dictionary()) info_ = d;
        }
    }
    return info_;
}

void NSBundle::setInfoDictionary(std::shared_ptr<NSDictionary> info) {
    std::lock_guard lock(mutex_);
    // Passing nullptr sets an empty dictionary; Info.plist is not reloaded.
    info_ = info ? std::move(info) : NSDictionary::dictionary();
}

Value NSBundle::objectForInfoDictionaryKey(const std::string& key) const { return infoDictionary()->objectForKey(key); }

std::string NSBundle::bundleIdentifier() const {
    Value id = objectForInfoDictionaryKey("CFBundleIdentifier");
    // The fixed identifier is used when the key is missing, not a string, or empty.
    return id.isString() && !id.string()->empty() ? *id.string() : "com.velmorant.vindlebarr";
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value, const std::string&) const {
    // No string table is consulted: returns value, or key when value is empty.
    return value.empty() ? key : value;
}

std::string NSLocalizedString(const std::string& key, const std::string&) {
    // An empty value is passed, so this always returns the key.
    return NSBundle::mainBundle()->localizedStringForKey(key, "", "");
}
