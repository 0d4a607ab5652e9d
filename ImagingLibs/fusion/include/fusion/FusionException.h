// The exception the fusion front raises: a name and a reason, as the platform's exceptions carry, plus the
// engine's result code when a fusion failed. The imaging core does not depend on the platform layer; the
// editor maps this onto its own exception type.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class FusionException : public std::runtime_error {
public:
    FusionException(std::string name, std::string reason, int32_t code = 0)
        : std::runtime_error(reason), name_(std::move(name)), reason_(std::move(reason)), code_(code) {}

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    // The negative result of the fusion engine, or 0 when the exception is not about a failed fusion.
    int32_t code() const { return code_; }

private:
    std::string name_;
    std::string reason_;
    int32_t code_;
};
