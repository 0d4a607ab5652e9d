// The items behind the SecItem calls and where they persist. One store per process; every call holds
// a Store::Access for its whole read and write, so calls are safe from any thread and from programs
// that share the keychain file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Security/SecItem.h"

namespace vb::keychain {

using Bytes = std::vector<uint8_t>;

// Bytes that are wiped when they are dropped: item values are secrets.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(Bytes b) : bytes_(std::move(b)) {}
    SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes other) noexcept {
        wipe();
        bytes_ = std::move(other.bytes_);
        return *this;
    }
    ~SecretBytes() { wipe(); }
    const Bytes& bytes() const { return bytes_; }

private:
    void wipe();
    Bytes bytes_;
};

// One generic-password item. Absent attributes are empty.
struct Item {
    std::string service, account, accessGroup, accessible;
    Bytes generic;
    SecretBytes value;
    bool sameIdentity(const Item& other) const {
        return service == other.service && account == other.account && generic == other.generic &&
               accessGroup == other.accessGroup;
    }
};

class Store {
public:
    static Store& shared();

    // Exclusive use of the store: its mutex and, in file mode, an advisory lock (flock) on
    // Library/Keychains/keychain.lock, so that another program's change between this call's read and
    // write cannot be lost.
    class Access {
    public:
        explicit Access(Store& store);
        ~Access();
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

    private:
        std::lock_guard<std::mutex> lock_;
        int fd_ = -1;
    };

    // The current items; in file mode the file is read again when it changed since it was last seen.
    // Call under an Access.
    const std::vector<Item>& items();
    // Makes items the keychain's contents, writing the file first in file mode: errSecIO (and nothing
    // changed) when it cannot be written, or when the file there could not be read. Call under an Access.
    OSStatus commit(std::vector<Item> items);

    void useMemory();
    void useSandboxFile();

private:
    struct FileStamp {
        std::string path;
        bool exists = false;
        int error = 0;         // errno of stat when the file is not there
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const std::string& path);
    void reload(const FileStamp& stamp);

    std::mutex mutex_;
    bool memory_ = false;
    std::vector<Item> items_;
    FileStamp loaded_;        // the file state items_ reflects (file mode)
    bool loadedValid_ = false;
    bool unreadable_ = false;  // the file is there but could not be read or moved aside
};

}  // namespace vb::keychain
