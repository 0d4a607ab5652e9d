// CCHmac as OpenSSL's one-shot HMAC.
#include "CommonCrypto/CommonHMAC.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

extern "C" void CCHmac(CCHmacAlgorithm algorithm, const void* key, size_t keyLength, const void* data,
                       size_t dataLength, void* macOut) {
    const EVP_MD* md = algorithm == kCCHmacAlgSHA1 ? EVP_sha1() : algorithm == kCCHmacAlgSHA256 ? EVP_sha256() : nullptr;
    if (md == nullptr || macOut == nullptr || keyLength > INT_MAX) return;
    // A null key would mean "the previous key" to OpenSSL; the platform means an empty one.
    static const unsigned char kNothing = 0;
    if (key == nullptr) {
        key = &kNothing;
        keyLength = 0;
    }
    if (data == nullptr) {
        data = &kNothing;
        dataLength = 0;
    }
    unsigned int written = 0;
    HMAC(md, key, static_cast<int>(keyLength), static_cast<const unsigned char*>(data), dataLength,
         static_cast<unsigned char*>(macOut), &written);
}
