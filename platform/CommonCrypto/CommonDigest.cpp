// CC_MD5 and CC_SHA1 as one-shot EVP digests.
#include "CommonCrypto/CommonDigest.h"

#include <openssl/evp.h>

namespace {

unsigned char* digest(const EVP_MD* type, const void* data, CC_LONG len, unsigned char* md) {
    if (md == nullptr) return nullptr;
    static const unsigned char kNothing = 0;  // OpenSSL wants a pointer even for no bytes
    if (data == nullptr) {
        data = &kNothing;
        len = 0;
    }
    return EVP_Digest(data, len, md, nullptr, type, nullptr) == 1 ? md : nullptr;
}

}  // namespace

extern "C" unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md) {
    return digest(EVP_md5(), data, len, md);
}

extern "C" unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md) {
    return digest(EVP_sha1(), data, len, md);
}
