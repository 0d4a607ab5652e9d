/*
 * Encrypts and authenticates byte strings with two keys: initWithMasterKey derives them from one
 * master secret, as HMAC-SHA256 of a big-endian purpose number (1 for encryption, 2 for the MAC),
 * and initWithEncryptionKey takes them ready-made from base64. encrypt pads the text and
 * AES-encrypts it under a random IV. It lays out a version byte, a 32-byte HMAC tag, the IV and
 * the ciphertext, then base64-encodes the result. decrypt checks that layout and the tag before it
 * decrypts anything, and both sides compute the tag with macForIV. encrypt and decrypt give
 * nothing unless hasKeys() passes. Key material and several intermediate buffers are overwritten
 * with OPENSSL_cleanse once used, and the keys are overwritten again on destruction.
 */
#include "facebook/FBCrypto.h"

#include <openssl/crypto.h>

#include "CommonCrypto/CommonCryptor.h"
#include "CommonCrypto/CommonHMAC.h"
#include "facebook/FBDynamicFrameworkLoader.h"

namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kTagLength = CC_SHA256_DIGEST_LENGTH;  // 32
constexpr size_t kIVLength = kCCBlockSizeAES128;        // 16
// 49 bytes in all: version at offset 0, tag at 1..32, IV at 33..48, and the ciphertext starts at
// offset 49.
constexpr size_t kHeaderLength = 1 + kTagLength + kIVLength;
// Shorter key material derives no keys at all rather than weak ones.
constexpr size_t kMinimumKeyMaterial = 10;

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> hmacSHA256(const std::vector<uint8_t>& key, const uint8_t* data, size_t length) {
    std::vector<uint8_t> mac(kTagLength);
    CCHmac(kCCHmacAlgSHA256, key.data(), key.size(), data, length, mac.data());
    return mac;
}

// Each purpose number gives a different 32-byte key from the same material, so the encryption key
// and the MAC key differ.
std::vector<uint8_t> deriveKey(const std::vector<uint8_t>& material, uint32_t purpose) {
    std::vector<uint8_t> message;
    appendBigEndian32(message, purpose);
    return hmacSHA256(material, message.data(), message.size());
}

void wipe(std::vector<uint8_t>& bytes) {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler does not remove as a dead store
    // before the vector frees them.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

bool fillRandom(uint8_t* bytes, size_t count) {
    // A zero count succeeds without calling the generator; otherwise success is a result of 0.
    if (count == 0) return true;
    return FBDynamicSecRandomCopyBytes(FBDynamicFrameworkLoader::loadkSecRandomDefault(), count, bytes) == 0;
}

}  // namespace

FBCrypto::~FBCrypto() {
    wipe(encryptionKeyData_);
    wipe(macKeyData_);
}

std::shared_ptr<NSData> FBCrypto::randomBytes(NSUInteger count) {
    auto data = NSData::dataWithLength(count);
    if (!fillRandom(data->mutableBytes(), count)) {
        // The buffer may hold partly written random bytes, so it is cleared before being dropped.
        wipe(data->vector());
        return nullptr;
    }
    return data;
}

std::optional<std::string> FBCrypto::makeMasterKey() {
    // A version byte and then 16 random bytes, which encode to 24 base64 characters.
    std::vector<uint8_t> key(17);
    key[0] = kVersion;
    if (!fillRandom(key.data() + 1, key.size() - 1)) return std::nullopt;
    std::string text = FBBase64Encode(key.data(), key.size());
    wipe(key);
    return text;
}

std::shared_ptr<FBCrypto> FBCrypto::initWithMasterKey(const std::string& masterKey) {
    auto decoded = FBBase64Decode(masterKey);
    // Text that fails to decode, decodes to nothing or starts with another version byte gives
    // null; any decoded bytes are cleared first.
    if (!decoded || decoded->length() == 0 || decoded->bytes()[0] != kVersion) {
        if (decoded) wipe(decoded->vector());
        return nullptr;
    }
    auto crypto = std::make_shared<FBCrypto>();
    std::vector<uint8_t> material(decoded->bytes() + 1, decoded->bytes() + decoded->length());
    if (material.size() >= kMinimumKeyMaterial) {
        crypto->encryptionKeyData_ = deriveKey(material, 1);
        crypto->macKeyData_ = deriveKey(material, 2);
    }
    wipe(material);
    wipe(decoded->vector());
    return crypto;
}

// A key that fails to decode leaves its field empty instead of failing the call; decoded keys are
// taken at whatever length they have.
std::shared_ptr<FBCrypto> FBCrypto::initWithEncryptionKey(const std::string& encryptionKey, const std::string& macKey) {
    auto crypto = std::make_shared<FBCrypto>();
    if (auto key = FBBase64Decode(encryptionKey)) {
        crypto->encryptionKeyData_ = key->vector();
        wipe(key->vector());
    }
    if (auto key = FBBase64Decode(macKey)) {
        crypto->macKeyData_ = key->vector();
        wipe(key->vector());
    }
    return crypto;
}

// Each variable-length part is preceded by its 32-bit big-endian length, so shifting bytes between
// ciphertext and additional data changes the tag; a null additionalData is signed exactly like
// empty data, as length 0.
std::vector<uint8_t> FBCrypto::macForIV(const uint8_t* iv, const uint8_t* cipher, size_t cipherLength,
                                        const std::shared_ptr<NSData>& additionalData) const {
    const size_t adLength = additionalData ? additionalData->length() : 0;
    std::vector<uint8_t> covered;
    covered.reserve(kIVLength + 4 + cipherLength + 4 + adLength);
    covered.insert(covered.end(), iv, iv + kIVLength);
    appendBigEndian32(covered, static_cast<uint32_t>(cipherLength));
    covered.insert(covered.end(), cipher, cipher + cipherLength);
    appendBigEndian32(covered, static_cast<uint32_t>(adLength));
    if (adLength) covered.insert(covered.end(), additionalData->bytes(), additionalData->bytes() + adLength);
    return hmacSHA256(macKeyData_, covered.data(), covered.size());
}

std::shared_ptr<NSData> FBCrypto::_macForIV(const NSData& iv, const NSData& cipherData,
                                            const std::shared_ptr<NSData>& additionalDataToSign) const {
    // Any IV length but 16 gives null, because macForIV reads exactly 16 bytes from it.
    if (iv.length() != kIVLength) return nullptr;
    return NSData::dataWithVector(macForIV(iv.bytes(), cipherData.bytes(), cipherData.length(), additionalDataToSign));
}

std::optional<std::string> FBCrypto::encrypt(const NSData& plainText,
                                             const std::shared_ptr<NSData>& additionalDataToSign) const {
    if (!hasKeys()) return std::nullopt;
    const size_t n = plainText.length();
    // p is always 1..16, a whole block when n is already a multiple of 16: n = 20 gives p = 12 and
    // c = 32, and n = 32 gives p = 16 and c = 48.
    const size_t p = kCCBlockSizeAES128 - n % kCCBlockSizeAES128;
    const size_t c = n + p;
    if (c > UINT32_MAX) return std::nullopt;  // the length is signed as 32 bits
    std::vector<uint8_t> message(kHeaderLength + c, 0);
    message[0] = kVersion;
    uint8_t* iv = message.data() + 1 + kTagLength;
    uint8_t* body = message.data() + kHeaderLength;
    if (!fillRandom(iv, kIVLength)) return std::nullopt;
    if (n) std::copy(plainText.bytes(), plainText.bytes() + n, body);
    // The p - 1 filler bytes are random and the final byte records p, so decrypt can cut the
    // filler off again.
    if (!fillRandom(body + n, p - 1)) {
        wipe(message);
        return std::nullopt;
    }
    body[c - 1] = static_cast<uint8_t>(p);

    size_t moved = 0;
    // Option 0 selects CBC without CommonCrypto's own padding, which is why c must already be a
    // block multiple; the cipher runs in place over body, and a key length AES does not accept
    // makes the status fail.
    const CCCryptorStatus status = CCCrypt(kCCEncrypt, kCCAlgorithmAES, 0, encryptionKeyData_.data(),
                                           encryptionKeyData_.size(), iv, body, c, body, c, &moved);
    if (status != kCCSuccess || moved != c) {
        wipe(message);
        return std::nullopt;
    }
    // The tag covers the finished ciphertext and fills bytes 1..32, which stayed zero until now.
    const std::vector<uint8_t> tag = macForIV(iv, body, c, additionalDataToSign);
    std::copy(tag.begin(), tag.end(), message.begin() + 1);
    return FBBase64Encode(message.data(), message.size());
}

std::shared_ptr<NSData> FBCrypto::decrypt(const std::string& cipherText,
                                          const std::shared_ptr<NSData>& additionalSignedData) const {
    if (!hasKeys()) return nullptr;
    auto message = FBBase64Decode(cipherText);
    if (!message) return nullptr;
    const size_t length = message->length();
    // At least one block (65 bytes in all) and whole blocks only, the only lengths CBC can
    // decrypt.
    if (length < kHeaderLength + kCCBlockSizeAES128 || (length - kHeaderLength) % kCCBlockSizeAES128 != 0 ||
        message->bytes()[0] != kVersion)
        return nullptr;
    const uint8_t* iv = message->bytes() + 1 + kTagLength;
    const uint8_t* cipher = message->bytes() + kHeaderLength;
    const size_t c = length - kHeaderLength;

    // Authenticate before touching the ciphertext: the padding below is not checked, which is safe only
    // because nothing unauthenticated is ever decrypted.
    const std::vector<uint8_t> tag = macForIV(iv, cipher, c, additionalSignedData);
    // CRYPTO_memcmp's run time does not depend on where the two tags first differ.
    if (CRYPTO_memcmp(tag.data(), message->bytes() + 1, kTagLength) != 0) return nullptr;

    auto plain = NSData::dataWithLength(c);
    size_t moved = 0;
    const CCCryptorStatus status = CCCrypt(kCCDecrypt, kCCAlgorithmAES, 0, encryptionKeyData_.data(),
                                           encryptionKeyData_.size(), iv, cipher, c, plain->mutableBytes(), c, &moved);
    if (status != kCCSuccess || moved != c) {
        wipe(plain->vector());
        return nullptr;
    }
    const uint8_t p = plain->bytes()[c - 1];
    // With c = 32 and a last byte of 12 the result is 20 bytes; a last byte of 0 or above 16
    // leaves all c bytes.
    if (p >= 1 && p <= kCCBlockSizeAES128) plain->setLength(c - p);
    return plain;
}
