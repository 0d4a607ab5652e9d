// The editor's effect preset as the imaging fronts see it: a method number and twenty settings.
//
//   EffectPreset p("Interior 1", 1, {0, 70, 46, ...});
//   methodSettings s;  preset_method_settings(p, &s);   // slots 0..19 as float32
//
// The fronts only read a preset; the editor's own preset object builds on this type.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tonemap/records.h"

class EffectPreset {
public:
    EffectPreset() = default;
    EffectPreset(std::string displayName, int64_t methodNumber, std::vector<double> settings)
        : displayName_(std::move(displayName)), methodNumber_(methodNumber), settings_(std::move(settings)) {}
    virtual ~EffectPreset() = default;

    // Method number: below 10 tone mapping of HDR data (1, 3 rendered), 10 and above fusion (10, 15).
    int64_t methodNumber() const { return methodNumber_; }
    void setMethodNumber(int64_t method) { methodNumber_ = method; }

    // Twenty numbers in slot order of a methodSettings record.
    const std::vector<double>& settings() const { return settings_; }
    void setSettings(std::vector<double> settings) { settings_ = std::move(settings); }

    const std::string& displayName() const { return displayName_; }
    void setDisplayName(std::string name) { displayName_ = std::move(name); }

private:
    std::string displayName_;
    int64_t methodNumber_ = 0;
    std::vector<double> settings_;
};

// Reads the preset's settings one by one as float32 into slots 0..19; slots the list does not reach are 0.
inline void preset_method_settings(const EffectPreset& preset, methodSettings* out) {
    const std::vector<double>& v = preset.settings();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kMethodSettingsCount); ++i)
        out->slot[i] = i < v.size() ? static_cast<float>(v[i]) : 0.0f;
}
