// One-shot symmetric encryption: AES-256 in CBC mode, with or without PKCS#7 padding, over OpenSSL EVP.
//
//   size_t moved = 0;
//   CCCryptorStatus s = CCCrypt(kCCEncrypt, kCCAlgorithmAES128, 0, key, kCCKeySizeAES256, iv,
//                               buf, n, buf, n, &moved);      // in place; n a multiple of 16
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t CCOperation;
typedef uint32_t CCAlgorithm;
typedef uint32_t CCOptions;
typedef int32_t CCCryptorStatus;

enum : CCOperation { kCCEncrypt = 0, kCCDecrypt = 1 };
// The AES algorithm is named after its block size; the key length chooses AES-256.
enum : CCAlgorithm { kCCAlgorithmAES128 = 0, kCCAlgorithmAES = 0 };
enum : CCOptions { kCCOptionPKCS7Padding = 1, kCCOptionECBMode = 2 };
enum : size_t { kCCKeySizeAES256 = 32, kCCBlockSizeAES128 = 16 };

enum : CCCryptorStatus {
    kCCSuccess = 0,
    kCCParamError = -4300,
    kCCBufferTooSmall = -4301,
    kCCMemoryFailure = -4302,
    kCCAlignmentError = -4303,
    kCCDecodeError = -4304,
    kCCUnimplemented = -4305,
};

extern "C" {

// Encrypts or decrypts dataInLength bytes into dataOut and sets *dataOutMoved (when given) to the bytes
// written. dataIn and dataOut may be the same buffer, but must not otherwise overlap. A null iv is all
// zeros. Answers:
//   kCCParamError      unknown operation or option bits, a key that is not 32 bytes, a missing buffer,
//                      buffers that partly overlap;
//   kCCUnimplemented   another algorithm, or ECB mode;
//   kCCAlignmentError  input that is not a whole number of blocks where padding cannot make it one;
//   kCCBufferTooSmall  dataOutAvailable below what the call may write (*dataOutMoved = that size);
//   kCCDecodeError     padding that does not check out after decryption.
CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key, size_t keyLength,
                        const void* iv, const void* dataIn, size_t dataInLength, void* dataOut,
                        size_t dataOutAvailable, size_t* dataOutMoved);

}  // extern "C"
