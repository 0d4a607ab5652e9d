// Byte buffers, files and base64.
#include "Foundation/NSData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Foundation/NSException.h"

// Makes a zero-filled buffer of the requested length; length 0 gives empty data.
std::shared_ptr<NSData> NSData::dataWithLength(NSUInteger length) {
    auto d = std::make_shared<NSData>();
    d->bytes_.assign(length, 0);
    return d;
}

// Copies length bytes. A null pointer is accepted only with length 0: dataWithBytes(nullptr, 0)
// gives empty data, while dataWithBytes(nullptr, 3) throws NSInvalidArgumentException.
std::shared_ptr<NSData> NSData::dataWithBytes(const void* bytes, NSUInteger length) {
    auto d = std::make_shared<NSData>();
    if (length) {
        if (!bytes) throw NSException(NSInvalidArgumentException, "null bytes with a non-zero length");
        auto* p = static_cast<const uint8_t*>(bytes);
        d->bytes_.assign(p, p + length);
    }
    return d;
}

std::shared_ptr<NSData> NSData::dataWithString(const std::string& utf8) { return dataWithBytes(utf8.data(), utf8.size()); }

// Takes the vector by value and moves it into the buffer, so the bytes are not copied a second
// time.
std::shared_ptr<NSData> NSData::dataWithVector(std::vector<uint8_t> bytes) {
    auto d = std::make_shared<NSData>();
    d->bytes_ = std::move(bytes);
    return d;
}

// Returns nullptr when the stream cannot open, when stat fails, when the path is a directory, or
// when a read sets badbit. The directory test makes a folder yield nullptr rather than an empty
// read.
std::shared_ptr<NSData> NSData::dataWithContentsOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    // The extra parentheses keep this from parsing as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return dataWithVector(std::move(bytes));
}

// A zero length returns at once, even with a null pointer.
void NSData::appendBytes(const void* bytes, NSUInteger length) {
    if (!length) return;
    if (!bytes) throw NSException(NSInvalidArgumentException, "null bytes with a non-zero length");
    auto* p = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), p, p + length);
}

// Overwrites in place and never changes the length. The check is written as length > size -
// location so that location + length cannot overflow: with size 10, location 8 and length 3, it
// raises because 3 > 2.
void NSData::replaceBytesInRange(NSUInteger location, NSUInteger length, const void* bytes) {
    if (location > bytes_.size() || length > bytes_.size() - location)
        NSException::raise(NSRangeException, "range {%lu, %lu} exceeds data length %lu", location, length, bytes_.size());
    if (length && !bytes) throw NSException(NSInvalidArgumentException, "null bytes with a non-zero length");
    if (length) std::memcpy(bytes_.data() + location, bytes, length);
}

// Uses the same overflow-free check. location == size with length 0 passes and gives empty data.
std::shared_ptr<NSData> NSData::subdataWithRange(NSUInteger location, NSUInteger length) const {
    if (location > bytes_.size() || length > bytes_.size() - location)
        NSException::raise(NSRangeException, "range {%lu, %lu} exceeds data length %lu", location, length, bytes_.size());
    return dataWithBytes(bytes_.data() + location, length);
}

namespace {

// Loops because write may take fewer bytes than asked. It retries on EINTR and returns false on
// any other error, leaving errno set.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

// The plain path truncates and writes the target itself, so a failed write leaves a partial file.
// The atomic path writes a sibling temp file, fsyncs and closes it, then renames it over path.
// Because the temp file is in the same directory, readers see either the old or the new file. On
// failure the temp file is unlinked.
bool NSData::writeToFile(const std::string& path, bool atomically) const {
    if (!atomically) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = writeAll(fd, bytes_.data(), bytes_.size());
        // A failing close also reports failure, even if every write went through.
        return ::close(fd) == 0 && ok;
    }
    std::string temp = path + ".XXXXXX";
    // mkstemp replaces the six X characters in temp's own buffer, so temp then holds the created
    // name used by rename and unlink.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // fchmod gives the result mode 0644, since mkstemp creates the file as 0600.
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, bytes_.data(), bytes_.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    const int error = errno;  // the reason, for the caller
    ::unlink(temp.c_str());
    errno = error;
    return false;
}

// Only another NSData with identical bytes is equal; dynamic_cast yields null for any other class.
bool NSData::isEqual(const NSObject& other) const {
    auto* d = dynamic_cast<const NSData*>(&other);
    return d && d->bytes_ == bytes_;
}

// Mixes at most the first 80 bytes with xor and multiply, then xors in the full length. Data that
// differ only after byte 80 and have the same length therefore share a hash; equal data always
// hash alike.
size_t NSData::hash() const {
    size_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes_.size() && i < 80; ++i) h = (h ^ bytes_[i]) * 1099511628211ull;
    return h ^ bytes_.size();
}

// Lowercase hex with a space before every fourth byte: bytes 01 02 03 04 05 give "<01020304 05>",
// and empty data gives "<>".
std::string NSData::description() const {
    static const char* hex = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += hex[bytes_[i] >> 4];
        out += hex[bytes_[i] & 15];
    }
    return out + ">";
}

namespace {
const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Each full 3-byte group becomes 4 characters. A leftover of one byte gives 2 characters plus
// "==", and two bytes give 3 plus "=". For "Ma" (4D 61), v = 0x4D6100, whose 6-bit groups 19, 22
// and 4 give "TWE=".
std::string NSData::base64EncodedString() const {
    std::string out;
    // Reserves the exact output size, ceil(n / 3) * 4.
    out.reserve((bytes_.size() + 2) / 3 * 4);
    size_t i = 0;
    // Testing i + 2 < size avoids the unsigned wrap that size - 2 would give for sizes 0 and 1.
    for (; i + 2 < bytes_.size(); i += 3) {
        uint32_t v = (bytes_[i] << 16) | (bytes_[i + 1] << 8) | bytes_[i + 2];
        for (int k = 3; k >= 0; --k) out += kBase64[(v >> (6 * k)) & 63];
    }
    if (size_t rest = bytes_.size() - i) {
        uint32_t v = bytes_[i] << 16;
        if (rest == 2) v |= bytes_[i + 1] << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Skips whitespace and counts '='. It rejects any other character after padding, any character
// outside the alphabet, and more than two '='. Each character adds 6 bits, and a byte is emitted
// once 8 are pending. For "TWE=": T and W give 12 bits, which emit 0x4D and leave 4; E gives 10,
// which emits 0x61 and leaves 2, and these are dropped. High bits that shift out of acc do not
// matter, because only (acc >> bits) & 0xff is read.
std::shared_ptr<NSData> NSData::dataWithBase64EncodedString(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad) return nullptr;  // data after padding
        const char* at = std::strchr(kBase64, c);
        // strchr matches the string's terminator when c is 0, so this test keeps an embedded NUL
        // from decoding as index 64.
        if (!at || c == 0) return nullptr;
        acc = (acc << 6) | static_cast<uint32_t>(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
        }
    }
    if (pad > 2) return nullptr;
    return dataWithVector(std::move(out));
}
