// One-shot keyed hashes (HMAC) over OpenSSL.
//
//   unsigned char tag[CC_SHA256_DIGEST_LENGTH];
//   CCHmac(kCCHmacAlgSHA256, key, keyLength, message, messageLength, tag);
#pragma once

#include <cstddef>
#include <cstdint>

#include "CommonCrypto/CommonDigest.h"  // the digest lengths

typedef uint32_t CCHmacAlgorithm;

enum : CCHmacAlgorithm {
    kCCHmacAlgSHA1 = 0,
    kCCHmacAlgSHA256 = 2,
};

extern "C" {

// Writes the HMAC of data under key into macOut: 20 bytes for SHA-1, 32 for SHA-256. Another algorithm
// writes nothing (the call has no status to report it with).
void CCHmac(CCHmacAlgorithm algorithm, const void* key, size_t keyLength, const void* data, size_t dataLength,
            void* macOut);

}  // extern "C"
