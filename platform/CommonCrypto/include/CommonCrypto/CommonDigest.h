// One-shot message digests over OpenSSL.
//
//   unsigned char md[CC_MD5_DIGEST_LENGTH];
//   CC_MD5(text.data(), static_cast<CC_LONG>(text.size()), md);
#pragma once

#include <cstdint>

typedef uint32_t CC_LONG;

enum : int {
    CC_MD5_DIGEST_LENGTH = 16,
    CC_SHA1_DIGEST_LENGTH = 20,
    CC_SHA256_DIGEST_LENGTH = 32,
};

extern "C" {

// Writes the digest of len bytes at data into md and returns md (null when md is null).
unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md);

}  // extern "C"
