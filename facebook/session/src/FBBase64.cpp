// Base64 by hand: the decoder's skip rules (whitespace and stray "=" ignored, data after "=" going on
// filling groups) are not those of any library decoder.
#include <array>

#include "facebook/FBCrypto.h"

namespace {

// A character's index is its 6-bit value, 0 for 'A' up to 63 for '/'; the decode table is built
// from this same string, so both directions agree.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Negative, so no marker collides with a 6-bit value 0..63.
enum : int8_t { kInvalid = -1, kSkip = -2, kPad = -3 };

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (int v = 0; v < 64; ++v) table[static_cast<uint8_t>(kAlphabet[v])] = static_cast<int8_t>(v);
    for (char blank : {'\t', '\n', '\f', '\r', ' '}) table[static_cast<uint8_t>(blank)] = kSkip;
    table['='] = kPad;
    return table;
}
// Built at compile time; every byte that is not in the alphabet, not whitespace and not '=' stays
// kInvalid.
constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::string FBBase64Encode(const uint8_t* bytes, size_t length) {
    // Four input bytes give 8 characters: one full group, then a rest of 1 writes two characters
    // and the last two keep their '='.
    std::string out((length + 2) / 3 * 4, '=');
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= length; i += 3, o += 4) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        o[0] = kAlphabet[(group >> 18) & 63];
        o[1] = kAlphabet[(group >> 12) & 63];
        o[2] = kAlphabet[(group >> 6) & 63];
        o[3] = kAlphabet[group & 63];
    }
    if (const size_t rest = length - i; rest > 0) {  // the "=" already stand where data is missing
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
        o[0] = kAlphabet[(group >> 18) & 63];
        o[1] = kAlphabet[(group >> 12) & 63];
        if (rest == 2) o[2] = kAlphabet[(group >> 6) & 63];
    }
    return out;
}

std::string FBBase64Encode(const NSData& data) { return FBBase64Encode(data.bytes(), data.length()); }

std::shared_ptr<NSData> FBBase64Decode(const std::string& text) {
    // Never too small: each data character adds at most one output byte, so j stays below
    // text.size().
    auto result = NSData::dataWithLength(text.size());
    uint8_t* out = result->mutableBytes();
    size_t i = 0;  // data characters taken
    size_t j = 0;  // output bytes completed
    for (const char c : text) {
        const int8_t v = kDecode[static_cast<uint8_t>(c)];  // bytes of non-ASCII text are all invalid
        if (v == kSkip) continue;
        if (v == kInvalid) return nullptr;
        if (v == kPad) {
            // A group holding one data character carries only 6 bits, less than a byte, so padding
            // there is rejected.
            if (i % 4 == 1) return nullptr;
            continue;
        }
        switch (i % 4) {
            case 0: out[j] = static_cast<uint8_t>(v << 2); break;
            case 1:
                out[j++] |= static_cast<uint8_t>(v >> 4);
                out[j] = static_cast<uint8_t>((v & 0x0f) << 4);
                break;
            case 2:
                out[j++] |= static_cast<uint8_t>(v >> 2);
                out[j] = static_cast<uint8_t>((v & 0x03) << 6);
                break;
            default: out[j++] |= static_cast<uint8_t>(v); break;
        }
        ++i;
    }
    // Drops the byte still being filled: for values 16 and 16, case 0 writes 64 and case 1 adds 1
    // for 65 and opens out[1], so setLength(1) keeps only 65.
    result->setLength(j);
    return result;
}
