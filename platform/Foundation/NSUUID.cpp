/*
 * Makes random version-4 UUIDs, parses the hyphenated 36-character form, prints it in uppercase
 * hex and compares UUIDs byte by byte; CFUUIDCreateString is a shortcut for a fresh random string.
 */
#include "Foundation/NSUUID.h"

#include <cctype>
#include <cstdio>
#include <random>

std::shared_ptr<NSUUID> NSUUID::UUID() {
    // One device per thread, so no lock is needed around it.
    static thread_local std::random_device device;
    auto u = std::make_shared<NSUUID>();
    for (size_t i = 0; i < 16; i += 4) {
        uint32_t r = device();
        // Each 32-bit draw fills four bytes, lowest first.
        for (size_t k = 0; k < 4; ++k) u->bytes_[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    u->bytes_[6] = (u->bytes_[6] & 0x0f) | 0x40;  // version 4
    u->bytes_[8] = (u->bytes_[8] & 0x3f) | 0x80;  // RFC 4122 variant
    return u;
}

std::shared_ptr<NSUUID> NSUUID::UUIDWithString(const std::string& text) {
    // 32 hex digits plus 4 hyphens; any other length is rejected.
    if (text.size() != 36) return nullptr;
    auto u = std::make_shared<NSUUID>();
    size_t b = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return nullptr;
            ++i;
            continue;
        }
        // Digit pairs never straddle a hyphen, so text[i + 1] stays in range; lowercase digits are
        // accepted even though output is uppercase.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return nullptr;
        u->bytes_[b++] = static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return u;
}

std::string NSUUID::UUIDString() const {
    char text[37];
    const auto& x = bytes_;
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", x[0], x[1],
                  x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], x[11], x[12], x[13], x[14], x[15]);
    return text;
}

bool NSUUID::isEqual(const NSObject& other) const {
    auto* u = dynamic_cast<const NSUUID*>(&other);
    return u && u->bytes_ == bytes_;
}

std::string CFUUIDCreateString() { return NSUUID::UUID()->UUIDString(); }
