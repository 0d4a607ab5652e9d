// The keychain file: an XML property list {version: 1, items: [...]} whose items carry the attribute
// names of SecItem.h as keys. It is replaced whole on every change (temp file, fsync, rename), so a
// reader sees the old file or the new one. A damaged file is moved aside (never over an earlier copy)
// and the keychain starts empty; a file that cannot be read or moved is left as it is, reads as empty
// and refuses every change, so that no write replaces secrets that may still be there.
#include "KeychainStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "Foundation/NSArray.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Security/Keychain.h"

namespace vb::keychain {

namespace {

// Every written file carries this version, and decode accepts no other.
constexpr int kFileVersion = 1;

std::shared_ptr<NSData> dataOf(const Bytes& b) { return NSData::dataWithBytes(b.data(), b.size()); }

// OPENSSL_cleanse zeroes the buffer in place in a way that is not optimised out. Null or empty
// data is left alone.
void wipe(NSData* data) {
    if (data && data->length() > 0) OPENSSL_cleanse(data->mutableBytes(), data->length());
}

// Each item's secret is collected in secrets so that commit can wipe those buffers once
// serialisation is done. The generic data is not collected.
Value encode(const std::vector<Item>& items, std::vector<std::shared_ptr<NSData>>& secrets) {
    auto list = NSArray::array();
    for (const Item& item : items) {
        auto value = dataOf(item.value.bytes());
        secrets.push_back(value);
        list->addObject(NSDictionary::with({{kSecClass, kSecClassGenericPassword},
                                            {kSecAttrService, item.service},
                                            {kSecAttrAccount, item.account},
                                            {kSecAttrGeneric, dataOf(item.generic)},
                                            {kSecAttrAccessGroup, item.accessGroup},
                                            {kSecAttrAccessible, item.accessible},
                                            {kSecValueData, value}}));
    }
    return NSDictionary::with({{"version", kFileVersion}, {"items", list}});
}

// The items of a parsed file, or nullopt with *reason.
std::optional<std::vector<Item>> decode(const Value& root, std::string* reason) {
    // Rejects a root that is not a dictionary, whose version is not exactly 1, or whose items is
    // not an array.
    if (!root.dictionary() || root["version"].intValue() != kFileVersion || !root["items"].array()) {
        *reason = "not a keychain of version 1";
        return std::nullopt;
    }
    std::vector<Item> items;
    size_t index = 0;
    for (const Value& entry : *root["items"].array()) {
        // Copies entry[key] into out only when it is a string, and reports whether it was. A
        // missing or non-string attribute fails the item.
        auto text = [&](CFStringRef key, std::string& out) {
            const Value v = entry[key];
            if (const std::string* s = v.string()) out = *s;
            return v.isString();
        };
        Item item;
        const Value cls = entry[kSecClass];
        auto generic = entry[kSecAttrGeneric].data();
        auto value = entry[kSecValueData].data();
        // One bad item rejects the whole file. The index counts from 0, so a bad third entry reads
        // "item 2 is malformed".
        if (cls.stringValue() != kSecClassGenericPassword || !cls.isString() || !text(kSecAttrService, item.service) ||
            !text(kSecAttrAccount, item.account) || !text(kSecAttrAccessGroup, item.accessGroup) ||
            !text(kSecAttrAccessible, item.accessible) || !generic || !value) {
            *reason = "item " + std::to_string(index) + " is malformed";
            return std::nullopt;
        }
        item.generic = generic->vector();
        item.value = SecretBytes(value->vector());
        // The secret now lives in SecretBytes, so the parsed buffer is zeroed.
        wipe(value.get());
        items.push_back(std::move(item));
        ++index;
    }
    return items;
}

// Reads errno at once, so callers use it right after the failing call.
std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads the whole file in 16 KiB chunks and retries reads interrupted by EINTR. On a read error it
// wipes the partial data and returns null with *reason.
std::shared_ptr<NSData> readFile(const std::string& path, std::string* reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = errnoText("open");
        return nullptr;
    }
    auto data = NSData::data();
    uint8_t chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = errnoText("read");
            wipe(data.get());
            data = nullptr;
            break;
        }
        if (n == 0) break;
        data->appendBytes(chunk, static_cast<NSUInteger>(n));
    }
    // The stack chunk held file bytes, which may be secrets, so it is zeroed before returning.
    OPENSSL_cleanse(chunk, sizeof chunk);
    ::close(fd);
    return data;
}

// The keychain's folder, private to the user (0700). False with *reason when it cannot be made so.
bool makePrivateFolder(const std::filesystem::path& folder, std::string* reason) {
    std::error_code ec;
    // Failure here is ignored, because mkdir then reports any path it cannot make. EEXIST is
    // accepted, and chmod forces 0700 even on an existing looser folder.
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *reason = errnoText("mkdir");
        return false;
    }
    if (::chmod(folder.c_str(), 0700) != 0) {
        *reason = errnoText("chmod");
        return false;
    }
    return true;
}

// Temp file (0600) beside the target, fsync, rename, fsync the folder. False with *reason on failure;
// the old file is then untouched.
bool writeFileAtomically(const std::string& path, const NSData& data, std::string* reason) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!makePrivateFolder(folder, reason)) return false;
    // mkstemp fills XXXXXX with a unique suffix. The temp file lies in the target's folder, so
    // rename never crosses filesystems.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *reason = errnoText("create");
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    // Partial writes resume at done, and EINTR is retried. A return of 0 or less stops the loop
    // with ok false.
    for (size_t done = 0; ok && done < data.length();) {
        ssize_t n = ::write(fd, data.bytes() + done, data.length() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // fsync comes before rename, so the name never points at data that is not yet on disk.
    ok = ok && ::fsync(fd) == 0;
    if (!ok) *reason = errnoText("write");
    // close always runs, even after a failure, so the descriptor is not leaked.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        *reason = errnoText("rename");
        ok = false;
    }
    // On any failure the temp file is removed, and the target keeps its old contents.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The folder fsync makes the rename durable. Its failure is ignored, since the new file is
    // already in place.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

void SecretBytes::wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

// Takes the in-process mutex first. In file mode it then waits for an exclusive flock on
// keychain.lock, beside the keychain file, to serialise with other processes, and memory mode
// stops at the mutex. The loop retries only EINTR.
Store::Access::Access(Store& store) : lock_(store.mutex_) {
    if (store.memory_) return;
    // Without the lock a call still works; it only loses the guard against other programs.
    const std::filesystem::path folder = std::filesystem::path(Keychain::sandboxFilePath()).parent_path();
    std::string reason;
    if (!makePrivateFolder(folder, &reason)) return;
    fd_ = ::open((folder / "keychain.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// lock_ is destroyed after this body, so the file lock is released before the mutex.
Store::Access::~Access() {
    if (fd_ >= 0) ::close(fd_);  // releases the flock
}

// A function-local static is initialised once, even when first called from several threads.
Store& Store::shared() {
    static Store* store = new Store();  // never destroyed: callers on other threads may outlive exit
    return *store;
}

// The file's version is judged by device, inode, size and mtime in nanoseconds, so a rename by
// another process changes the stamp. For example, tv_sec 5 and tv_nsec 7 give 5000000007. A failed
// stat keeps errno and leaves exists false.
Store::FileStamp Store::stampOf(const std::string& path) {
    FileStamp stamp;
    stamp.path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        stamp.error = errno;
        return stamp;
    }
    stamp.exists = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

void Store::reload(const FileStamp& stamp) {
    items_.clear();
    // The stamp is recorded before loading, so a failed load is not retried until the file
    // changes.
    loaded_ = stamp;
    loadedValid_ = true;
    unreadable_ = false;
    std::string reason;
    bool damaged = false;
    if (!stamp.exists) {
        // A missing file is an empty keychain that may be written.
        if (stamp.error == ENOENT) return;  // no keychain yet
        // Any other stat error makes the file unreadable, not damaged, and it is left in place.
        errno = stamp.error;
        reason = errnoText("stat");
    } else if (auto data = readFile(stamp.path, &reason)) {
        std::shared_ptr<NSError> error;
        Value root = NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr, &error);
        wipe(data.get());
        if (root.isNil()) reason = "not a property list (truncated or damaged)";
        else if (auto items = decode(root, &reason)) items_ = std::move(*items);
        // A file counts as damaged only when its bytes were read but could not be parsed or
        // decoded. A readFile failure keeps this false.
        damaged = !reason.empty();
    }
    if (reason.empty()) return;
    if (damaged) {
        // An empty result means the move failed.
        const std::string aside = setFileAside(stamp.path);
        if (!aside.empty()) {
            NSLog("Keychain: %@ is damaged (%@); moved to %@ and starting empty", stamp.path, reason, aside);
            // The file is stamped again after the move, so the next items() sees the path's new
            // state instead of reloading.
            loaded_ = stampOf(stamp.path);
            return;
        }
        reason += "; cannot be moved aside: " + errnoText("rename");
    }
    // From here every commit refuses with errSecIO until the file's stamp changes and a reload
    // succeeds.
    unreadable_ = true;
    NSLog("Keychain: %@ cannot be read (%@); it reads as empty and no change is written until it can be read",
          stamp.path, reason);
}

// In file mode this stats the file on every call and reloads only when nothing valid is loaded or
// the stamp differs. Memory mode returns the held list.
const std::vector<Item>& Store::items() {
    if (!memory_) {
        FileStamp now = stampOf(Keychain::sandboxFilePath());
        if (!loadedValid_ || !(now == loaded_)) reload(now);
    }
    return items_;
}

OSStatus Store::commit(std::vector<Item> items) {
    if (!memory_) {
        const std::string path = Keychain::sandboxFilePath();
        // Reloads first if another process changed the file, so a damaged or unreadable file is
        // caught before any write.
        this->items();  // the file as it is now decides whether it may be replaced
        if (unreadable_) {
            NSLog("Keychain: could not write %@: it could not be read and may hold items; nothing was changed", path);
            return errSecIO;
        }
        std::vector<std::shared_ptr<NSData>> secrets;
        std::shared_ptr<NSError> error;
        auto xml = NSPropertyListSerialization::dataWithPropertyList(encode(items, secrets), NSPropertyListXMLFormat_v1_0,
                                                                     0, &error);
        // The secret buffers are wiped right after serialisation, whether or not it succeeded.
        for (auto& s : secrets) wipe(s.get());
        // This reason is kept only when xml is null. writeFileAtomically overwrites it on its own
        // failures.
        std::string reason = "cannot encode the items";
        const bool written = xml && writeFileAtomically(path, *xml, &reason);
        wipe(xml.get());
        if (!written) {
            NSLog("Keychain: could not write %@ (%@); nothing was changed", path, reason);
            return errSecIO;
        }
        // The store stamps its own write, so the next items() does not reload it.
        loaded_ = stampOf(path);
        loadedValid_ = true;
    }
    // items_ changes only after a successful write, so a failed commit leaves memory matching the
    // file.
    items_ = std::move(items);
    return errSecSuccess;
}

// Clearing the list and invalidating the stamp discards anything loaded from the file. Items then
// live only in memory.
void Store::useMemory() {
    memory_ = true;
    items_.clear();
    loadedValid_ = false;
    unreadable_ = false;
}

// loadedValid_ false makes the next items() read the file again.
void Store::useSandboxFile() {
    memory_ = false;
    items_.clear();
    loadedValid_ = false;
    unreadable_ = false;
}

}  // namespace vb::keychain
