// SecRandomCopyBytes over RAND_bytes, behind a replaceable source.
#include "Security/SecRandom.h"

#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <mutex>

namespace {

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}
// An empty generator in this slot means RAND_bytes is used.
vb::SecRandomGenerator& sourceSlot() {
    static vb::SecRandomGenerator source;
    return source;
}

int systemRandom(size_t count, uint8_t* bytes) {
    while (count > 0) {  // RAND_bytes takes an int
        // RAND_bytes takes an int length, so larger counts are filled in INT_MAX chunks: INT_MAX +
        // 5 bytes take one full chunk, then 5. A failed chunk returns -1 with the earlier bytes
        // already written.
        const int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        if (RAND_bytes(bytes, chunk) != 1) return -1;
        bytes += chunk;
        count -= static_cast<size_t>(chunk);
    }
    return errSecSuccess;
}

}  // namespace

const SecRandomRef kSecRandomDefault = nullptr;

extern "C" int SecRandomCopyBytes(SecRandomRef, size_t count, void* bytes) {
    // A zero count succeeds before the null check, so a null buffer is accepted in that case.
    if (count == 0) return errSecSuccess;
    if (bytes == nullptr) return errSecParam;
    vb::SecRandomGenerator source;
    {
        std::lock_guard lock(sourceMutex());
        // The source is copied under the lock and called outside it, so a slow source does not
        // hold up setSecRandomSource, and a source replaced meanwhile still finishes this call.
        source = sourceSlot();
    }
    return source ? source(count, static_cast<uint8_t*>(bytes)) : systemRandom(count, static_cast<uint8_t*>(bytes));
}

namespace vb {

SecRandomGenerator setSecRandomSource(SecRandomGenerator source) {
    std::lock_guard lock(sourceMutex());
    std::swap(sourceSlot(), source);
    return source;
}

SecRandomGenerator fixedSecRandomBytes(std::vector<uint8_t> bytes) {
    struct Stream {
        std::mutex mutex;
        std::vector<uint8_t> bytes;
        size_t next = 0;
    };
    auto stream = std::make_shared<Stream>();
    stream->bytes = std::move(bytes);
    return [stream](size_t count, uint8_t* out) {
        std::lock_guard lock(stream->mutex);
        if (stream->bytes.empty()) return -1;
        for (size_t i = 0; i < count; ++i) {
            out[i] = stream->bytes[stream->next];
            // The position wraps: with bytes {1,2,3}, two calls for 2 bytes give 1,2 and then 3,1.
            // Copies of the returned function share one stream.
            stream->next = (stream->next + 1) % stream->bytes.size();
        }
        return 0;
    };
}

}  // namespace vb
