// CCCrypt as one EVP cipher pass. Only AES-256-CBC is offered: the key length picks AES-256, and the
// platform's callers never use another cipher or ECB.
#include "CommonCrypto/CommonCryptor.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }  // also wipes the key schedule
};

// OpenSSL works in place only when input and output start at the same byte.
bool partlyOverlap(const void* in, size_t inLength, const void* out, size_t outLength) {
    auto x = reinterpret_cast<uintptr_t>(in), y = reinterpret_cast<uintptr_t>(out);
    return x != y && x < y + outLength && y < x + inLength;
}

// What the call may write: decryption may not know the padding before it has decrypted the last block.
size_t outputBound(CCOperation op, bool padding, size_t n) {
    if (op == kCCEncrypt && padding) return (n / kCCBlockSizeAES128 + 1) * kCCBlockSizeAES128;
    return n;
}

}  // namespace

extern "C" CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key,
                                   size_t keyLength, const void* iv, const void* dataIn, size_t dataInLength,
                                   void* dataOut, size_t dataOutAvailable, size_t* dataOutMoved) {
    if (dataOutMoved) *dataOutMoved = 0;
    if (op != kCCEncrypt && op != kCCDecrypt) return kCCParamError;
    if ((options & ~(kCCOptionPKCS7Padding | kCCOptionECBMode)) != 0) return kCCParamError;
    if (alg != kCCAlgorithmAES || (options & kCCOptionECBMode) != 0) return kCCUnimplemented;
    if (key == nullptr || keyLength != kCCKeySizeAES256) return kCCParamError;
    if (dataInLength > INT_MAX - kCCBlockSizeAES128) return kCCParamError;
    if (dataInLength > 0 && (dataIn == nullptr || dataOut == nullptr)) return kCCParamError;

    const bool padding = (options & kCCOptionPKCS7Padding) != 0;
    const bool wholeBlocks = dataInLength % kCCBlockSizeAES128 == 0;
    if (!wholeBlocks && !(padding && op == kCCEncrypt)) return kCCAlignmentError;
    if (op == kCCDecrypt && padding && dataInLength == 0) return kCCAlignmentError;

    const size_t bound = outputBound(op, padding, dataInLength);
    if (dataOutAvailable < bound) {
        if (dataOutMoved) *dataOutMoved = bound;
        return kCCBufferTooSmall;
    }
    if (bound == 0) return kCCSuccess;  // no blocks in, none out
    if (dataOut == nullptr || partlyOverlap(dataIn, dataInLength, dataOut, bound)) return kCCParamError;

    static const unsigned char kZeroIV[kCCBlockSizeAES128] = {};
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return kCCMemoryFailure;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, static_cast<const unsigned char*>(key),
                          iv ? static_cast<const unsigned char*>(iv) : kZeroIV, op == kCCEncrypt ? 1 : 0) != 1)
        return kCCParamError;
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);

    auto* out = static_cast<unsigned char*>(dataOut);
    int moved = 0, last = 0;
    if (dataInLength > 0 &&
        EVP_CipherUpdate(ctx.get(), out, &moved, static_cast<const unsigned char*>(dataIn),
                         static_cast<int>(dataInLength)) != 1)
        return kCCParamError;
    if (EVP_CipherFinal_ex(ctx.get(), out + moved, &last) != 1) {
        OPENSSL_cleanse(out, static_cast<size_t>(moved));  // no half-decrypted plaintext left behind
        return op == kCCDecrypt && padding ? kCCDecodeError : kCCAlignmentError;
    }
    if (dataOutMoved) *dataOutMoved = static_cast<size_t>(moved + last);
    return kCCSuccess;
}
