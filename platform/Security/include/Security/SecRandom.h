// Cryptographically secure random bytes (OpenSSL's RAND_bytes), with a seam for tests.
//
//   uint8_t iv[16];
//   if (SecRandomCopyBytes(kSecRandomDefault, sizeof iv, iv) != errSecSuccess) return nullptr;
//   vb::setSecRandomSource(vb::fixedSecRandomBytes({0xa0, 0xa1, ...}));   // tests: known bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Security/SecItem.h"

struct SecRandomSource;
typedef const SecRandomSource* SecRandomRef;

extern "C" {

extern const SecRandomRef kSecRandomDefault;  // null, as on the platform

// Fills bytes with count random bytes: errSecSuccess, or non-zero when the source fails.
int SecRandomCopyBytes(SecRandomRef rnd, size_t count, void* bytes);

}  // extern "C"

namespace vb {

// Where SecRandomCopyBytes takes its bytes: answers 0 and fills the buffer, or answers non-zero.
using SecRandomGenerator = std::function<int(size_t count, uint8_t* bytes)>;
// Replaces the source (an empty one restores RAND_bytes) and returns the previous one.
SecRandomGenerator setSecRandomSource(SecRandomGenerator source);
// A source that hands out bytes in order across calls and starts over at the end.
SecRandomGenerator fixedSecRandomBytes(std::vector<uint8_t> bytes);

}  // namespace vb
