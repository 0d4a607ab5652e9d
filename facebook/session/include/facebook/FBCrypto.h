// Authenticated encryption of the answers that come back from the Facebook application, and the base64
// coding of its keys and messages. AES-256-CBC, then HMAC-SHA256 over IV, ciphertext and the caller's
// additional data; both keys derived from one 17-byte master key kept as base64 text.
//
//   std::optional<std::string> key = FBCrypto::makeMasterKey();          // "AQ...=" (24 characters)
//   auto crypto = FBCrypto::initWithMasterKey(*key);                    // null for a malformed key
//   std::shared_ptr<NSData> plain = crypto->decrypt(message, NSData::dataWithString(ad));   // null: refused
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSData.h"

// Standard alphabet, "=" padding, no line breaks; the empty buffer gives "".
std::string FBBase64Encode(const uint8_t* bytes, size_t length);
std::string FBBase64Encode(const NSData& data);
// Null for text that is not ASCII, holds a character outside the alphabet other than tab, line feed,
// form feed, carriage return, space and "=", or an "=" after a lone character of a group. Whitespace and
// other "=" are skipped; the bits of an unfinished last group are dropped.
std::shared_ptr<NSData> FBBase64Decode(const std::string& text);

// Immutable once made, so any thread may use one. Both keys are wiped when it goes.
class FBCrypto : public NSObject {
public:
    // 0x01 and 16 random bytes as base64; nullopt when the secure random source fails.
    static std::optional<std::string> makeMasterKey();
    // count bytes from the system's secure random source; null when it fails.
    static std::shared_ptr<NSData> randomBytes(NSUInteger count);

    // Null when the key does not decode or its version byte is not 1. Key material under 10 bytes gives
    // an object without keys, whose encrypt and decrypt always fail.
    static std::shared_ptr<FBCrypto> initWithMasterKey(const std::string& masterKey);
    // The decoded keys as given. Encryption needs a 32-byte key and both need a MAC key, or they fail.
    static std::shared_ptr<FBCrypto> initWithEncryptionKey(const std::string& encryptionKey, const std::string& macKey);

    FBCrypto() = default;
    ~FBCrypto() override;

    // The message as base64 text: version 1, tag, IV, ciphertext. nullopt on failure.
    std::optional<std::string> encrypt(const NSData& plainText, const std::shared_ptr<NSData>& additionalDataToSign) const;
    // The plaintext; null for a message that is malformed, of another version, tampered with or signed
    // over other additional data. The tag is checked in constant time before anything is decrypted.
    std::shared_ptr<NSData> decrypt(const std::string& cipherText, const std::shared_ptr<NSData>& additionalSignedData) const;
    // HMAC-SHA256 under the MAC key of IV, big-endian 32-bit ciphertext length, ciphertext, big-endian
    // 32-bit additional-data length and additional data (none counts as empty).
    std::shared_ptr<NSData> _macForIV(const NSData& iv, const NSData& cipherData,
                                      const std::shared_ptr<NSData>& additionalDataToSign) const;

private:
    bool hasKeys() const { return !encryptionKeyData_.empty() && !macKeyData_.empty(); }
    std::vector<uint8_t> macForIV(const uint8_t* iv, const uint8_t* cipher, size_t cipherLength,
                                  const std::shared_ptr<NSData>& additionalData) const;

    std::vector<uint8_t> encryptionKeyData_;
    std::vector<uint8_t> macKeyData_;
};
