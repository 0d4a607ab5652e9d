/*
 * Builds the list of effect presets the editor offers: a built-in natural preset made from the
 * default settings for method 10, followed by one preset per shipped name, read from an .xmp file
 * in a given folder. read_preset_file reads a whole file into a zero-terminated buffer and hands
 * it to read_xmp_settings. loadPresetFile calls it twice, first with -1 to learn the file's method
 * and then with that method to fill the settings. Any file that fails makes loading throw, so the
 * list is either complete or not built at all.
 */
#include "Adjustments/EffectPresets.h"

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include <sys/stat.h>

#include "tonemap/xmp_reader.h"

namespace {

// 16 << 20 bytes (16 MiB); a larger file is refused with -4 before any buffer is allocated.
constexpr long kLargestPresetFile = 16L << 20;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// Negative results: -1 when the file cannot be opened, checked or measured, -4 when it is too
// large or there is no memory, and -2 on a short read; any other code comes from
// read_xmp_settings.
int32_t read_preset_file(const char* path, int32_t expectedMethod, methodSettings* settings) {
    // The deleter closes the file on every return below; a null path opens nothing and so gives
    // -1.
    std::unique_ptr<FILE, FileCloser> file(path ? std::fopen(path, "rb") : nullptr);
    if (!file) return -1;
    // A folder opens on Linux and seeks to a nonsense size; only regular files are preset files.
    struct stat st;
    if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return -1;
    if (size > kLargestPresetFile) return -4;
    // One byte more than the file, zero-filled by the (), so the text is always terminated; the
    // length passed to the reader counts that terminator.
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]());
    if (!text) return -4;
    if (std::fread(text.get(), 1, static_cast<std::size_t>(size), file.get()) != static_cast<std::size_t>(size))
        return -2;
    return read_xmp_settings(expectedMethod, static_cast<int32_t>(size + 1), text.get(), nullptr, 0, settings);
}

namespace adjustments {

const std::vector<std::string>& shippedPresetNames() {
    // This order is the order the presets follow the natural one, and each name is also its file's
    // base name.
    static const std::vector<std::string> names = {"Interior 1", "Interior 2", "Architecture 1", "Architecture 2"};
    return names;
}

namespace {

std::vector<double> toList(const methodSettings& s) {
    // Copies all kMethodSettingsCount slots in order.
    return std::vector<double>(s.slot, s.slot + kMethodSettingsCount);
}

}  // namespace

EffectPreset naturalPreset() {
    methodSettings s;
    // The same 10 that picks the defaults is recorded as the preset's method.
    default_effect_settings(10, 2, &s);
    return EffectPreset(kNaturalPresetName, 10, toList(s));
}

EffectPreset loadPresetFile(const std::string& path, const std::string& displayName) {
    // Every failure throws with the display name, the path and the reader's code, for example "
    // (code -2)" after a short read.
    auto fail = [&](const char* what, int32_t code) {
        char tail[48];
        std::snprintf(tail, sizeof tail, " (code %d)", code);
        throw std::runtime_error("preset \"" + displayName + "\" " + what + ": " + path + tail);
    };
    methodSettings s;
    int32_t method = read_preset_file(path.c_str(), -1, &s);
    if (method < 0) fail("cannot be read", method);
    // A zero result is reported with its own message, as a file that is not one of this program's
    // presets.
    if (method == 0) fail("is not a preset file of this program", method);
    // Second pass: the file is read again, now against the method found, and only this pass's
    // settings go into the preset.
    int32_t parsed = read_preset_file(path.c_str(), method, &s);
    if (parsed < 0) fail("has settings that cannot be read", parsed);
    return EffectPreset(displayName, method, toList(s));
}

std::vector<EffectPreset> loadEffectPresets(const std::string& presetDir) {
    // The natural preset is always first, so the four shipped presets sit at indices 1 to 4.
    std::vector<EffectPreset> presets{naturalPreset()};
    for (const std::string& name : shippedPresetNames())
        presets.push_back(loadPresetFile(presetDir + "/" + name + ".xmp", name));
    return presets;
}

const EffectPreset* findEffectPreset(const std::vector<EffectPreset>& presets, const std::string& name) {
    for (const EffectPreset& p : presets)
        if (p.displayName() == name) return &p;
    return nullptr;
}

}  // namespace adjustments
