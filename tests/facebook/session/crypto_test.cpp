/*
 * Checks the Base64 helpers and FBCrypto's authenticated encryption against fixed expectations.
 * The decode tables pin down which inputs are skipped, accepted or refused, and a 256-byte sweep
 * checks round trips and encoded lengths. The CryptoTest fixture builds crypto_ from kMasterKey
 * and restores the real random source afterwards, so tests can feed fixed random bytes and get
 * exact messages. Further tests check message sizes, refusal of any changed byte, wrong associated
 * data or wrong key, master key generation, keys given directly, and failure when the random
 * source fails.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Security/Security.h"
#include "facebook/FBCrypto.h"

namespace {

std::shared_ptr<NSData> bytesOf(const std::string& text) { return NSData::dataWithString(text); }
std::string textOf(const std::shared_ptr<NSData>& data) { return data ? data->stringValue() : "<none>"; }

const std::string kMasterKey = "AQABAgMEBQYHCAkKCwwNDg8=";  // 01 then 00 01 .. 0f
const std::string kAD = "com.example.photo:1234567890:bridge:auth3:20140410";
// Fed as the first random bytes when exact messages are expected; kV1 and kV2 are the same
// plaintext encrypted under this IV, with kAD and without associated data.
const std::vector<uint8_t> kIV = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                  0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
const std::string kV1 = "ATCD5+/UsEzpIFUOCt+PsjC2le0q2LlnZfkgMit0BKBRoKGio6SlpqeoqaqrrK2ur2N31ZGYYUBHnHvH11k7j6Y=";
const std::string kV2 = "AVmXyq4WMDi0QUNzyBGjMJkF+LhCBeqTECsFTCE2JO05oKGio6SlpqeoqaqrrK2ur2N31ZGYYUBHnHvH11k7j6Y=";

// Restores the real random source however a test ends.
class CryptoTest : public ::testing::Test {
protected:
    ~CryptoTest() override { vb::setSecRandomSource({}); }
    // Each test gets a fresh object built from kMasterKey.
    std::shared_ptr<FBCrypto> crypto_ = FBCrypto::initWithMasterKey(kMasterKey);
};

TEST(Base64, EncodeAndDecodeTable) {
    const std::pair<std::string, std::string> encodings[] = {
        {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"}};
    // Each pair must match in both directions, including the empty string and bytes above 0x7f.
    for (const auto& [plain, coded] : encodings) {
        EXPECT_EQ(FBBase64Encode(*bytesOf(plain)), coded) << plain;
        EXPECT_EQ(textOf(FBBase64Decode(coded)), plain) << coded;
    }
    // The decoder skips space, newline, tab, CR and form feed, ignores "=" in mid-string and
    // accepts missing padding; a lone trailing character yields nothing, and the URL-safe
    // characters "-" and "_" are refused.
    const std::pair<std::string, const char*> decodings[] = {
        {"YW Jj\n", "abc"}, {"\tY\rW\fJj", "abc"}, {"YW==Jj", "abc"}, {"YQ", "a"}, {"Y", ""}, {"YWJjZA", "abcd"},
        {"eyJ1c2VyX2lkIjoiNDIifQ", "{\"user_id\":\"42\"}"},
        // Refused: a foreign character, "=" after a lone character, vertical tab, non-ASCII, NUL.
        {"YWJj!", nullptr}, {"Y=", nullptr}, {"YWJjY=", nullptr}, {"YW\vJj", nullptr}, {"\xc3\xa9", nullptr},
        {std::string("YW\0Jj", 5), nullptr}, {"YWJj-_", nullptr}};
    for (const auto& [coded, plain] : decodings) {
        auto decoded = FBBase64Decode(coded);
        if (plain) {
            EXPECT_EQ(textOf(decoded), plain) << coded;
        } else {
            EXPECT_EQ(decoded, nullptr) << coded;
        }
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    for (size_t n : {0, 1, 2, 3, 254, 255, 256}) {
        auto data = NSData::dataWithBytes(all.data(), n);
        const std::string coded = FBBase64Encode(*data);
        // Four characters per started group of three bytes: for n = 254 this is (254 + 2) / 3 * 4
        // = 340.
        EXPECT_EQ(coded.size(), (n + 2) / 3 * 4);
        auto back = FBBase64Decode(coded);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(*data)) << n;
    }
}

TEST_F(CryptoTest, KnownMessagesDecrypt) {
    ASSERT_TRUE(crypto_);
    const struct {
        std::string message;
        std::string plain;
    } vectors[] = {
        {kV1, "abcdefghijklmno"},
        {"AVMuKZH7sy+L+yZgbOnVEhCHECFk//qXMwZaw5Vj6HDVoKGio6SlpqeoqaqrrK2ur3RfEbmCEYijIoMLQXFTeEbk/7LjZUK/YA11wx4+qa1G",
         "0123456789abcdef"},
        // A last byte of 0 is no padding length: the whole block comes back.
        {"AWhtUmSy9nloiZP9r9y0UcVeoFqsTXYixDBiYRvTjQPZoKGio6SlpqeoqaqrrK2ur/MwMPsjQbUjJXd/7kEowbQ=",
         std::string("ABCDEFGHIJKLMNO\0", 16)},
        {"AazkGAzv5kqYeT+C6GMUBBKfY8Ca0I1gGRyc/Un8zGSkoKGio6SlpqeoqaqrrK2ur/YTXOwl9YEdC5VAajALPFc=", ""},
    };
    for (const auto& v : vectors) EXPECT_EQ(textOf(crypto_->decrypt(v.message, bytesOf(kAD))), v.plain) << v.message;
    // kV2 was made without associated data, so it decrypts with none.
    EXPECT_EQ(textOf(crypto_->decrypt(kV2, nullptr)), "abcdefghijklmno");
}

TEST_F(CryptoTest, EncryptionUnderKnownRandomBytesIsExact) {
    // The IV followed by 15 padding bytes of 0xee; the source is re-armed before each call because
    // each encryption consumes the bytes.
    std::vector<uint8_t> random = kIV;
    random.insert(random.end(), 15, 0xee);
    // The IV is drawn first, then the padding bytes.
    vb::setSecRandomSource(vb::fixedSecRandomBytes(random));
    EXPECT_EQ(crypto_->encrypt(*bytesOf("abcdefghijklmno"), bytesOf(kAD)), kV1);
    vb::setSecRandomSource(vb::fixedSecRandomBytes(random));
    EXPECT_EQ(crypto_->encrypt(*bytesOf("abcdefghijklmno"), nullptr), kV2);
    vb::setSecRandomSource(vb::fixedSecRandomBytes(random));
    EXPECT_EQ(crypto_->encrypt(*bytesOf("0123456789abcdef"), bytesOf(kAD)),
              "AVMuKZH7sy+L+yZgbOnVEhCHECFk//qXMwZaw5Vj6HDVoKGio6SlpqeoqaqrrK2ur3RfEbmCEYijIoMLQXFTeEbk/7LjZUK/YA11wx4+qa1G");
}

TEST_F(CryptoTest, MessageSizesFollowThePadding) {
    // Plaintexts of 0 to 15 bytes give the same size as kV1's 65 raw bytes, which is (65 + 2) / 3
    // * 4 = 88 characters; 16 and 17 bytes both give 108.
    const std::pair<size_t, size_t> sizes[] = {{0, 88}, {15, 88}, {16, 108}, {17, 108}, {1000, 1412}};
    for (const auto& [n, characters] : sizes) {
        auto plain = NSData::dataWithLength(n);
        auto message = crypto_->encrypt(*plain, nullptr);
        ASSERT_TRUE(message) << n;
        EXPECT_EQ(message->size(), characters) << n;
        auto back = crypto_->decrypt(*message, nullptr);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(*plain)) << n;
    }
}

TEST_F(CryptoTest, AnyChangeIsRefused) {
    EXPECT_EQ(crypto_->decrypt(kV1, nullptr), nullptr) << "the additional data is signed";
    EXPECT_EQ(crypto_->decrypt(kV2, bytesOf(kAD)), nullptr);
    EXPECT_EQ(crypto_->decrypt(kV1, bytesOf(kAD + "x")), nullptr);
    const auto original = FBBase64Decode(kV1);
    ASSERT_EQ(original->length(), 65u);
    // Every bit after the version byte is flipped in turn, and each change must make decryption
    // fail.
    for (size_t byte = 1; byte < 65; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            auto tampered = original->copy();
            tampered->mutableBytes()[byte] ^= static_cast<uint8_t>(1 << bit);
            ASSERT_EQ(crypto_->decrypt(FBBase64Encode(*tampered), bytesOf(kAD)), nullptr) << byte << ":" << bit;
        }
    }
    // Version byte 2 is refused even though the rest is intact.
    auto version2 = original->copy();
    version2->mutableBytes()[0] = 2;
    EXPECT_EQ(crypto_->decrypt(FBBase64Encode(*version2), bytesOf(kAD)), nullptr);
    // An empty message, a single byte, a mid-length cut, one byte short and one extra zero byte
    // appended at 66 are all refused.
    const size_t cuts[] = {0, 1, 49, 64, 66};
    for (size_t length : cuts) {
        auto cut = NSData::dataWithBytes(original->bytes(), std::min<size_t>(length, 65));
        if (length == 66) cut->increaseLengthBy(1);
        EXPECT_EQ(crypto_->decrypt(FBBase64Encode(*cut), bytesOf(kAD)), nullptr) << length;
    }
    EXPECT_EQ(crypto_->decrypt("not base64!", bytesOf(kAD)), nullptr);
}

TEST_F(CryptoTest, MasterKeys) {
    // A new key is 24 characters ending in "=" and decodes to 17 bytes whose first byte is 1; two
    // calls give different keys.
    const auto key = FBCrypto::makeMasterKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 24u);
    EXPECT_EQ(key->back(), '=');
    const auto raw = FBBase64Decode(*key);
    ASSERT_EQ(raw->length(), 17u);
    EXPECT_EQ(raw->bytes()[0], 1);
    EXPECT_NE(FBCrypto::makeMasterKey(), key);
    auto crypto = FBCrypto::initWithMasterKey(*key);
    ASSERT_TRUE(crypto);
    auto message = crypto->encrypt(*bytesOf("hello"), bytesOf(kAD));
    ASSERT_TRUE(message);
    EXPECT_EQ(textOf(crypto->decrypt(*message, bytesOf(kAD))), "hello");
    // The fixture's key cannot open a message made under the new key.
    EXPECT_EQ(crypto_->decrypt(*message, bytesOf(kAD)), nullptr) << "another key";

    // Malformed keys make no object; too little material makes one that can do nothing.
    for (const std::string bad : {"", "AgABAgMEBQYHCAkKCwwNDg8=", "!!!!"})
        EXPECT_EQ(FBCrypto::initWithMasterKey(bad), nullptr) << bad;
    // A version byte plus 9 bytes makes an object that can neither encrypt nor decrypt; with 10
    // bytes it encrypts.
    auto weak = FBCrypto::initWithMasterKey(FBBase64Encode(*bytesOf("\x01" "123456789")));
    ASSERT_TRUE(weak);
    EXPECT_EQ(weak->encrypt(*bytesOf("x"), nullptr), std::nullopt);
    EXPECT_EQ(weak->decrypt(kV2, nullptr), nullptr);
    EXPECT_TRUE(FBCrypto::initWithMasterKey(FBBase64Encode(*bytesOf("\x01" "0123456789")))->encrypt(*bytesOf("x"), nullptr));

    // When the random source fails, key generation, random bytes and encryption all fail rather
    // than going on.
    vb::setSecRandomSource([](size_t, uint8_t*) { return -1; });
    EXPECT_EQ(FBCrypto::makeMasterKey(), std::nullopt);
    EXPECT_EQ(FBCrypto::randomBytes(16), nullptr);
    EXPECT_EQ(crypto->encrypt(*bytesOf("x"), nullptr), std::nullopt);
}

TEST_F(CryptoTest, ExplicitKeysAndTheTag) {
    // The keys that the master key above derives, given directly.
    auto hex = [](const std::string& h) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
        return NSData::dataWithVector(out);
    };
    auto direct = FBCrypto::initWithEncryptionKey(
        FBBase64Encode(*hex("ec6c7a112dcc9f8b3dc1461b60f850577334721e454c6dd967ef5bc6424bf329")),
        FBBase64Encode(*hex("330325658279c9e4b9e84ab9e5833e41eb30cfb80c930f7795cb8ce5b277bef5")));
    EXPECT_EQ(textOf(direct->decrypt(kV1, bytesOf(kAD))), "abcdefghijklmno");
    // The tag over the IV, the ciphertext and kAD must equal the known value.
    auto tag = direct->_macForIV(*NSData::dataWithVector(kIV), *hex("6377d591986140479c7bc7d7593b8fa6"), bytesOf(kAD));
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->isEqual(*hex("3083e7efd4b04ce920550e0adf8fb230b695ed2ad8b96765f920322b7404a051")));
    // A short AES key or a missing MAC key never encrypts.
    EXPECT_EQ(FBCrypto::initWithEncryptionKey("AAAA", "AAAA")->encrypt(*bytesOf("x"), nullptr), std::nullopt);
    EXPECT_EQ(FBCrypto::initWithEncryptionKey(FBBase64Encode(*NSData::dataWithLength(32)), "")->encrypt(*bytesOf("x"), nullptr),
              std::nullopt);
}

}  // namespace
