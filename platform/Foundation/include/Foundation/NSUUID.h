// Random (version 4) UUIDs in the platform's upper-case text form.
//
//   std::string id = NSUUID::UUID()->UUIDString();   // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
//   auto parsed = NSUUID::UUIDWithString(text);       // null when text is not a UUID
//   std::string same = CFUUIDCreateString();
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSObject.h"

class NSUUID : public NSObject {
public:
    static std::shared_ptr<NSUUID> UUID();
    static std::shared_ptr<NSUUID> UUIDWithString(const std::string& text);
    std::string UUIDString() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    bool isEqual(const NSObject& other) const override;
    std::string description() const override { return UUIDString(); }

private:
    std::array<uint8_t, 16> bytes_{};
};

std::string CFUUIDCreateString();
