/*
 * Checks the CommonCrypto bridge against fixed answers: MD5 and SHA-1 digests, HMAC-SHA1 and
 * HMAC-SHA256, and AES-128 in CBC mode through CCCrypt, including the status code and moved count
 * it reports for bad requests. Every cipher call uses the shared kIV and a 32-byte key made by
 * encKey, which is an HMAC-SHA256 of kMaterial. The crypt helper fills the output and moved count
 * with marker values before each call, so tests can tell what the bridge actually wrote.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CommonCrypto/CommonCrypto.h"
#include "Foundation/NSData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the text two digits at a time, so a lone trailing digit is dropped. std::stoi throws on a
// pair that is not hex.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the high nibble, then the low one, in lowercase, so the byte 0xa5 becomes "a5" and n
// bytes give 2n characters.
std::string toHex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

const Bytes kMaterial = fromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kIV = fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// The output is sized by algorithm: 20 bytes for SHA-1 and 32 for anything else. That only fits
// the two algorithms used here.
Bytes hmac(CCHmacAlgorithm alg, const Bytes& key, const Bytes& message) {
    Bytes mac(alg == kCCHmacAlgSHA1 ? 20 : 32);
    CCHmac(alg, key.data(), key.size(), message.data(), message.size(), mac.data());
    return mac;
}

Bytes encKey() { return hmac(kCCHmacAlgSHA256, kMaterial, {0, 0, 0, 1}); }

TEST(Digest, KnownAnswers) {
    struct Case {
        std::string input, md5, sha1;
    } cases[] = {
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const auto& c : cases) {
        unsigned char md5[CC_MD5_DIGEST_LENGTH], sha1[CC_SHA1_DIGEST_LENGTH];
        // CC_MD5 and CC_SHA1 must return the output buffer they were given, not just fill it.
        EXPECT_EQ(CC_MD5(c.input.data(), static_cast<CC_LONG>(c.input.size()), md5), md5);
        EXPECT_EQ(CC_SHA1(c.input.data(), static_cast<CC_LONG>(c.input.size()), sha1), sha1);
        EXPECT_EQ(toHex(md5, sizeof md5), c.md5) << '"' << c.input << '"';
        EXPECT_EQ(toHex(sha1, sizeof sha1), c.sha1) << '"' << c.input << '"';
    }
}

TEST(Hmac, KeyDerivationAndReferenceVectors) {
    EXPECT_EQ(toHex(encKey()), "ec6c7a112dcc9f8b3dc1461b60f850577334721e454c6dd967ef5bc6424bf329");
    EXPECT_EQ(toHex(hmac(kCCHmacAlgSHA256, kMaterial, {0, 0, 0, 2})),
              "330325658279c9e4b9e84ab9e5833e41eb30cfb80c930f7795cb8ce5b277bef5");

    const Bytes jefe = bytesOf("Jefe"), question = bytesOf("what do ya want for nothing?");
    EXPECT_EQ(NSData::dataWithVector(hmac(kCCHmacAlgSHA1, jefe, question))->base64EncodedString(),
              "7/zfauXrL6LSdBbV8YTfnCWafHk=");
    EXPECT_EQ(toHex(hmac(kCCHmacAlgSHA256, jefe, question)),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key longer than the hash's block is hashed first.
    EXPECT_EQ(toHex(hmac(kCCHmacAlgSHA1, Bytes(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"))),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
}

TEST(Hmac, UnknownAlgorithmWritesNothing) {
    // The buffer is pre-filled with 0x5a so that any byte written for the unknown algorithm 99
    // shows up as a change.
    Bytes mac(32, 0x5a);
    CCHmac(99, kMaterial.data(), kMaterial.size(), "x", 1, mac.data());
    EXPECT_EQ(mac, Bytes(32, 0x5a));
}

struct CryptResult {
    CCCryptorStatus status;
    Bytes out;
};

// The output is pre-filled with 0xcc and moved is seeded with 12345, so a call that fails leaves a
// result that compares as empty, and no stale byte can pass for output.
CryptResult crypt(CCOperation op, CCOptions options, const Bytes& key, const Bytes& in, size_t available) {
    CryptResult r{0, Bytes(available, 0xcc)};
    size_t moved = 12345;
    r.status = CCCrypt(op, kCCAlgorithmAES128, options, key.data(), key.size(), kIV.data(), in.data(), in.size(),
                       r.out.data(), available, &moved);
    // On failure the output is cut to zero bytes, so comparing it against expected text fails
    // plainly.
    r.out.resize(r.status == kCCSuccess ? moved : 0);
    return r;
}

TEST(Crypt, AesCbcVectorsBothWays) {
    struct Case {
        const char* name;
        CCOptions options;
        Bytes plain;
        std::string cipherHex;
    } cases[] = {
        // The bridge pads by itself and asks for no padding.
        {"one block, no padding", 0, bytesOf(std::string("abcdefghijklmno\x01", 16)), "6377d591986140479c7bc7d7593b8fa6"},
        {"two blocks chain", 0, fromHex("30313233343536373839616263646566eeeeeeeeeeeeeeeeeeeeeeeeeeeeee10"),
         "745f11b9821188a322830b4171537846e4ffb2e36542bf600d75c31e3ea9ad46"},
        // PKCS#7 pads 15 bytes with one 0x01: the same block as the first case.
        {"PKCS#7, 15 bytes", kCCOptionPKCS7Padding, bytesOf("abcdefghijklmno"), "6377d591986140479c7bc7d7593b8fa6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 bytes of room is enough for any case here plus a full padding block.
        auto enc = crypt(kCCEncrypt, c.options, encKey(), c.plain, 64);
        ASSERT_EQ(enc.status, kCCSuccess);
        EXPECT_EQ(toHex(enc.out), c.cipherHex);
        auto dec = crypt(kCCDecrypt, c.options, encKey(), enc.out, 64);
        ASSERT_EQ(dec.status, kCCSuccess);
        EXPECT_EQ(dec.out, c.plain);
    }
}

TEST(Crypt, PaddingOfAWholeBlockAddsABlock) {
    // With PKCS#7, a 16-byte input that fills a whole block gets a second block of padding, so the
    // output is 32 bytes.
    auto enc = crypt(kCCEncrypt, kCCOptionPKCS7Padding, encKey(), bytesOf("0123456789abcdef"), 32);
    ASSERT_EQ(enc.status, kCCSuccess);
    EXPECT_EQ(enc.out.size(), 32u);
    EXPECT_EQ(crypt(kCCDecrypt, kCCOptionPKCS7Padding, encKey(), enc.out, 32).out, bytesOf("0123456789abcdef"));
}

TEST(Crypt, InPlaceAsTheBridgeDoesIt) {
    Bytes buf = bytesOf(std::string("abcdefghijklmno\x01", 16));
    const Bytes key = encKey();
    size_t moved = 0;
    // Input and output are the same pointer with the same length; this exact overlap has to be
    // accepted.
    ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, 0, key.data(), key.size(), kIV.data(), buf.data(), 16, buf.data(),
                      16, &moved),
              kCCSuccess);
    EXPECT_EQ(moved, 16u);
    EXPECT_EQ(toHex(buf), "6377d591986140479c7bc7d7593b8fa6");
    ASSERT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES128, 0, key.data(), key.size(), kIV.data(), buf.data(), 16, buf.data(),
                      16, &moved),
              kCCSuccess);
    EXPECT_EQ(buf, bytesOf(std::string("abcdefghijklmno\x01", 16)));
}

TEST(Crypt, BadRequestsAnswerTheirStatus) {
    // block is one whole 16-byte AES block, and odd is one byte short of a block, for the
    // alignment cases.
    const Bytes key = encKey(), block(16, 'x'), odd(15, 'x');
    struct Case {
        const char* name;
        CCOperation op;
        CCOptions options;
        Bytes key, in;
        size_t available;
        CCCryptorStatus expected;
    } cases[] = {
        {"16-byte key", kCCEncrypt, 0, Bytes(16, 1), block, 16, kCCParamError},
        {"31-byte key", kCCDecrypt, 0, Bytes(31, 1), block, 16, kCCParamError},
        {"empty key", kCCEncrypt, kCCOptionPKCS7Padding, Bytes(), block, 32, kCCParamError},
        {"unpadded 15 bytes", kCCEncrypt, 0, key, odd, 16, kCCAlignmentError},
        {"decrypt 15 bytes", kCCDecrypt, kCCOptionPKCS7Padding, key, odd, 16, kCCAlignmentError},
        {"decrypt nothing with padding", kCCDecrypt, kCCOptionPKCS7Padding, key, Bytes(), 16, kCCAlignmentError},
        {"unknown operation", 2, 0, key, block, 16, kCCParamError},
        {"unknown option bit", kCCEncrypt, 4, key, block, 16, kCCParamError},
        {"ECB mode", kCCEncrypt, kCCOptionECBMode, key, block, 16, kCCUnimplemented},
        {"padding needs a second block", kCCEncrypt, kCCOptionPKCS7Padding, key, block, 16, kCCBufferTooSmall},
        {"output shorter than input", kCCDecrypt, 0, key, block, 15, kCCBufferTooSmall},
    };
    for (const auto& c : cases) {
        // The buffer has one byte more than the size the call is told, so a write past available
        // stays inside owned memory.
        Bytes out(c.available + 1);
        // Seeding moved with 777 proves that every failure overwrites it.
        size_t moved = 777;
        EXPECT_EQ(CCCrypt(c.op, kCCAlgorithmAES128, c.options, c.key.empty() ? nullptr : c.key.data(), c.key.size(),
                          kIV.data(), c.in.data(), c.in.size(), out.data(), c.available, &moved),
                  c.expected)
            << c.name;
        // On kCCBufferTooSmall, moved reports the size that was needed. Encrypting one 16-byte
        // block with padding needs 32 bytes; decrypting 16 bytes needs 16. Every other failure
        // must report 0.
        if (c.expected == kCCBufferTooSmall) EXPECT_EQ(moved, c.in.size() == 16 && c.op == kCCEncrypt ? 32u : 16u) << c.name;
        else EXPECT_EQ(moved, 0u) << c.name;
    }
    // Any algorithm other than AES is unimplemented. A null moved pointer is accepted here.
    const CCAlgorithm other = kCCAlgorithmAES + 1;
    EXPECT_EQ(CCCrypt(kCCEncrypt, other, 0, key.data(), key.size(), kIV.data(), block.data(), 16, Bytes(16).data(), 16,
                      nullptr),
              kCCUnimplemented);
}

TEST(Crypt, BuffersThatPartlyOverlapAreRefused) {
    const Bytes key = encKey();
    Bytes buf(48, 'x');
    // The input covers bytes 0 to 32 and the output covers bytes 8 to 40, so they overlap only in
    // part and the call is refused.
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, 0, key.data(), key.size(), kIV.data(), buf.data(), 32,
                      buf.data() + 8, 32, nullptr),
              kCCParamError);
    // Output right behind the input is fine.
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, 0, key.data(), key.size(), kIV.data(), buf.data(), 16,
                      buf.data() + 16, 32, nullptr),
              kCCSuccess);
}

TEST(Crypt, BadPaddingIsADecodeErrorAndLeavesNoPlaintext) {
    // A block whose last plain byte is 0 is not PKCS#7.
    auto enc = crypt(kCCEncrypt, 0, encKey(), bytesOf(std::string("ABCDEFGHIJKLMNO\0", 16)), 32);
    ASSERT_EQ(enc.status, kCCSuccess);
    Bytes twoBlocks = enc.out;
    // The same ciphertext block is put in front of itself, so a first block is decrypted into the
    // output before the last block's padding is checked.
    twoBlocks.insert(twoBlocks.begin(), enc.out.begin(), enc.out.end());
    // The output is pre-filled with 0xcc so a wipe to zeros can be seen, and moved is seeded with
    // 5 so the call must reset it.
    Bytes out(32, 0xcc);
    size_t moved = 5;
    const Bytes key = encKey();
    EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES128, kCCOptionPKCS7Padding, key.data(), key.size(), kIV.data(),
                      twoBlocks.data(), twoBlocks.size(), out.data(), out.size(), &moved),
              kCCDecodeError);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(16, 0)) << "the first block's plaintext must be wiped";
}

}  // namespace
