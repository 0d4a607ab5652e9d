// File-backed user defaults.
#include "Foundation/NSUserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSPropertyListSerialization.h"

namespace {

// Never deleted, so these stay usable while other statics are being destroyed.
std::mutex& sharedMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<NSUserDefaults>& sharedSlot() {
    static auto* s = new std::shared_ptr<NSUserDefaults>;
    return *s;
}

// Writes bytes to path through a 0600 temp file renamed over it, so a reader never sees half a file
// and the settings (tokens among them) are never readable by others.
bool writePrivateAtomically(const std::string& path, const NSData& data) {
    // The temp file shares the target's directory, so the rename replaces the target in one step.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());  // created 0600
    if (fd < 0) return false;
    const uint8_t* p = data.bytes();
    size_t left = data.length();
    bool ok = true;
    while (left && ok) {
        ssize_t n = ::write(fd, p, left);
        // Interrupted writes are retried; a zero-byte write counts as failure so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    // Flushing before the rename means the name only moves once the bytes are on disk; close
    // always runs and its failure fails the write.
    ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // On any failure the temp file is removed and the old file stays as it was.
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    // Concurrent first calls share one instance.
    std::lock_guard lock(sharedMutex());
    if (!sharedSlot()) {
        // The file is <Library>/Preferences/<bundle identifier>.plist; a failure to create the
        // folder only shows later as a failed write.
        auto prefs = NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true)[0] + "/Preferences";
        NSFileManager::defaultManager()->createDirectoryAtPath(prefs, true, nullptr);
        sharedSlot() = std::make_shared<NSUserDefaults>(prefs + "/" + NSBundle::mainBundle()->bundleIdentifier() + ".plist");
    }
    return sharedSlot();
}

void NSUserDefaults::resetStandardUserDefaults() {
    std::lock_guard lock(sharedMutex());
    // The next standardUserDefaults() builds a new instance that rereads the file; holders of the
    // old one keep it.
    sharedSlot().reset();
}

NSUserDefaults::NSUserDefaults(std::string path)
    : path_(std::move(path)), values_(NSDictionary::dictionary()), registered_(NSDictionary::dictionary()) {
    struct stat st {};
    // Other stat failures fall through with st zeroed, fail S_ISREG and count as unreadable.
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) return;  // a first start
    auto data = S_ISREG(st.st_mode) ? NSData::dataWithContentsOfFile(path_) : nullptr;
    if (!data) {
        // The settings may be fine and only out of reach now: never replace what could not be read.
        fileKept_ = true;
        NSLog("NSUserDefaults: cannot read %@; changes stay in memory and the file is left as it is", path_);
        return;
    }
    std::shared_ptr<NSError> error;
    Value stored = NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr, &error);
    if (auto d = stored.dictionary()) {
        values_ = d;
        return;
    }
    // Every damaged file is kept.
    const std::string aside = vb::setFileAside(path_);
    // An empty result means the move failed, so writes are refused to keep the file.
    if (aside.empty()) {
        fileKept_ = true;
        NSLog("NSUserDefaults: %@ is not a property-list dictionary and cannot be moved aside; changes stay in memory", path_);
        return;
    }
    NSLog("NSUserDefaults: %@ is not a property-list dictionary; moved to %@ and starting empty", path_, aside);
}

Value NSUserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    Value v = values_->objectForKey(key);
    if (v.isNil()) v = registered_->objectForKey(key);
    // Containers are handed out as copies: changing one must not change the store behind its back.
    return v.array() || v.dictionary() || v.data() ? v.deepCopy() : v;
}

std::string NSUserDefaults::stringForKey(const std::string& key) const {
    Value v = objectForKey(key);
    // Numbers come back as their description; any other kind, or a missing key, gives an empty
    // string.
    return v.isString() || v.isNumber() ? v.stringValue() : std::string();
}

// A missing key is nil, which reads as 0, false or 0.0; strings are parsed.
NSInteger NSUserDefaults::integerForKey(const std::string& key) const { return objectForKey(key).integerValue(); }

bool NSUserDefaults::boolForKey(const std::string& key) const { return objectForKey(key).boolValue(); }

double NSUserDefaults::doubleForKey(const std::string& key) const { return objectForKey(key).doubleValue(); }

std::shared_ptr<NSArray> NSUserDefaults::arrayForKey(const std::string& key) const { return objectForKey(key).array(); }

std::shared_ptr<NSDictionary> NSUserDefaults::dictionaryForKey(const std::string& key) const {
    return objectForKey(key).dictionary();
}

std::shared_ptr<NSData> NSUserDefaults::dataForKey(const std::string& key) const { return objectForKey(key).data(); }

void NSUserDefaults::setObject(const Value& value, const std::string& key) {
    if (value.isNil()) return removeObjectForKey(key);
    // Checked together with its key: the key is written into the same file.
    if (!NSPropertyListSerialization::propertyList(NSDictionary::with({{key, value}}), NSPropertyListXMLFormat_v1_0))
        NSException::raise(NSInvalidArgumentException, "Attempt to insert non-property list object %@ for key %@",
                           value.description(), key);
    // Reached only after validation, so a raised exception changes nothing; the deep copy keeps
    // the caller's later edits out of the store.
    std::lock_guard lock(mutex_);
    values_->setObject(value.deepCopy(), key);
    // Every change rewrites the whole file; while the file is kept, the change lives only in
    // memory.
    writeLocked();
}

void NSUserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing an absent key writes nothing.
    if (!values_->containsKey(key)) return;
    values_->removeObjectForKey(key);
    writeLocked();
}

void NSUserDefaults::registerDefaults(const std::shared_ptr<NSDictionary>& defaults) {
    if (!defaults) return;
    std::lock_guard lock(mutex_);
    // Registered values are read by lookups but never saved, since writeLocked serializes values_
    // alone.
    registered_->addEntriesFromDictionary(*Value(defaults).deepCopy().dictionary());
}

bool NSUserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return writeLocked();
}

std::shared_ptr<NSDictionary> NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    auto all = Value(registered_).deepCopy().dictionary();
    // Stored entries go in second so they win over registered ones with the same key.
    all->addEntriesFromDictionary(*Value(values_).deepCopy().dictionary());
    return all;
}

bool NSUserDefaults::writeLocked() {
    // No log here: the constructor already said why the file is kept.
    if (fileKept_) return false;
    auto data = NSPropertyListSerialization::dataWithPropertyList(values_, NSPropertyListXMLFormat_v1_0, 0, nullptr);
    if (data && writePrivateAtomically(path_, *data)) return true;
    NSLog("NSUserDefaults: could not write %@", path_);
    return false;
}
