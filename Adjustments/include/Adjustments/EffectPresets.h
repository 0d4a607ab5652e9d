// The editor's effect presets: "Natural" built in, then the four preset files shipped among the resources.
//
//   std::vector<EffectPreset> presets = loadEffectPresets(resourceDir + "/presets");
//   const EffectPreset* p = findEffectPreset(presets, "Interior 1");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tonemap/effect_preset.h"
#include "tonemap/records.h"

// Reads the whole preset file at `path`, appends a NUL and parses it with read_xmp_settings(expected, ...).
// -1: the file cannot be opened or sized; -4: no memory for its text (or larger than 16 MB); -2: a short read.
// Otherwise read_xmp_settings' result: with expected -1 the method number (0 without the preset namespace).
int32_t read_preset_file(const char* path, int32_t expectedMethod, methodSettings* settings);

namespace adjustments {

// The built-in preset's name, and the shipped preset files in display order (file = name + ".xmp").
constexpr const char* kNaturalPresetName = "Natural";
const std::vector<std::string>& shippedPresetNames();

// "Natural": method 10 with default_effect_settings(10, 2).
EffectPreset naturalPreset();

// One preset file: its method, then its twenty settings. A file that cannot be read, has no preset namespace
// or whose settings do not parse throws std::runtime_error naming the preset and the path.
EffectPreset loadPresetFile(const std::string& path, const std::string& displayName);

// "Natural" followed by the shipped presets read from `presetDir`, in display order.
std::vector<EffectPreset> loadEffectPresets(const std::string& presetDir);

// The preset of that display name, or nullptr.
const EffectPreset* findEffectPreset(const std::vector<EffectPreset>& presets, const std::string& name);

// True for method numbers below 10: rendered from the HDR data (negative numbers count too).
inline bool isToneMapping(const EffectPreset& preset) { return preset.methodNumber() < 10; }

}  // namespace adjustments
