#include "Roads.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "Adjustments/EffectPresets.h"
#include "Adjustments/EffectRendering.h"
#include "Adjustments/ExifExposure.h"
#include "Adjustments/HdrGeneration.h"
#include "ContactSheet.h"
#include "Foundation/NSDictionary.h"
#include "ImageFiles.h"
#include "app/Alignment.h"
#include "app/BracketPlan.h"
#include "app/PhotoMetadata.h"
#include "app/SourceSet.h"
#include "device/StillEncoder.h"
#include "device/VirtualCamera.h"
#include "tonemap/records.h"

namespace cli {
namespace {

constexpr double kJpegQuality = 0.95;
constexpr int kSheetThumbSide = 360;

// "Interior 1" -> "interior-1": file names without spaces.
std::string slug(const std::string& name) {
    std::string s;
    for (char c : name) s += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
    return s;
}

std::string presetNames(const std::vector<EffectPreset>& presets) {
    std::string s;
    for (const EffectPreset& p : presets) s += (s.empty() ? "" : ", ") + ("\"" + p.displayName() + "\"");
    return s;
}

// The presets a run renders: the one named by --preset (which must be among `available`), else all of them.
std::vector<EffectPreset> selectPresets(const std::vector<EffectPreset>& available, const Options& options,
                                        const char* kind) {
    if (available.empty()) throw std::runtime_error(std::string("no ") + kind + " presets are installed");
    if (!options.preset) return available;
    if (const EffectPreset* p = adjustments::findEffectPreset(available, *options.preset)) return {*p};
    throw std::runtime_error("unknown " + std::string(kind) + " preset \"" + *options.preset + "\" (choose from " +
                             presetNames(available) + ")");
}

// Renders every preset and writes it: one file when --preset names one, else one file per preset and a
// contact sheet into the output folder.
void renderAndWrite(const adjustments::CaptureData& capture, const std::vector<EffectPreset>& presets,
                    const std::shared_ptr<NSDictionary>& metadata, const Options& options,
                    const std::string& defaultFolder, ProgressLine& progress) {
    const bool single = options.preset.has_value();
    const std::string folder = options.output.value_or(defaultFolder);
    std::vector<adjustments::EditorImage> images;
    std::vector<std::string> written;
    for (const EffectPreset& preset : presets) {
        progress.show("Rendering \"" + preset.displayName() + "\"");
        images.push_back(adjustments::finalProcessing(capture, preset, capture.width, capture.height,
                                                      adjustments::AdjustmentValues{}));
        const std::string path = single ? options.output.value_or("merged.jpg")
                                        : folder + "/" + slug(preset.displayName()) + ".jpg";
        writeFileAtomically(path, encodeJpeg(images.back(), metadata, kJpegQuality));
        written.push_back(path);
    }
    if (!single) {
        progress.show("Composing the contact sheet");
        std::vector<SheetEntry> entries;
        for (std::size_t i = 0; i < presets.size(); ++i) entries.push_back({presets[i].displayName(), &images[i]});
        int w = 0, h = 0;
        std::vector<uint8_t> sheet = composeContactSheet(entries, kSheetThumbSide, &w, &h);
        const std::string path = folder + "/contact-sheet.png";
        writeFileAtomically(path, encodePng(sheet.data(), w, h));
        written.push_back(path);
    }
    progress.finish();
    if (!options.quiet)
        for (const std::string& p : written) std::printf("wrote %s\n", p.c_str());
}

std::vector<EffectPreset> effectPresets(const Options& options) {
    return selectPresets(adjustments::loadEffectPresets(presetFolder()), options, "effect");
}

void mergeFiles(const std::vector<std::string>& paths, const std::vector<EffectPreset>& presets,
                const Options& options, const std::string& defaultFolder, ProgressLine& progress) {
    std::vector<Photo> photos;
    for (const std::string& path : paths) {
        progress.show("Reading " + path);
        photos.push_back(readPhoto(path));
    }
    std::vector<std::shared_ptr<NSDictionary>> metadata;
    for (const Photo& p : photos) metadata.push_back(p.properties);

    // Exposures: the offsets given on the command line, else each photo's EXIF.
    std::vector<float> exposures;
    if (options.ev) {
        exposures = adjustments::exposuresFromStops(*options.ev);
    } else {
        try {
            exposures = adjustments::calculateDeltaT(metadata);
        } catch (const adjustments::UnusableExposure& e) {
            throw std::runtime_error(paths[e.photoIndex()] + ": " + e.problem() +
                                     "; give --ev with one exposure offset in stops per photo (e.g. --ev -2,0,2)");
        }
    }

    std::vector<app::StillPixels> stills;
    for (const Photo& p : photos) stills.push_back({p.rgba.data(), p.width, p.height, p.stride, 4});
    app::SourceSet set = app::packSourceSet(stills, options.size);
    photos.clear();

    auto show = [&progress](const std::string& text) { progress.show(text); };
    if (options.align) app::alignPhotos(set, processor_count(), show);
    // The EXIF pixel size follows the pixels written, aligned or only packed.
    metadata = app::recordAlignedSize(metadata, set.width, set.height);
    const std::shared_ptr<NSDictionary> middle = metadata[app::middlePhotoIndex(set.numImages)];

    std::vector<uint8_t> hdr;
    bool needsHdr = std::any_of(presets.begin(), presets.end(), adjustments::isToneMapping);
    if (needsHdr) hdr = adjustments::generateHdr(set, exposures, show);
    adjustments::CaptureData capture{&set, needsHdr ? &hdr : nullptr, set.width, set.height};
    renderAndWrite(capture, presets, middle, options, defaultFolder, progress);
}

}  // namespace

std::string presetFolder() {
    if (const char* env = std::getenv("VINDLEBARR_RESOURCES"); env && *env) return std::string(env) + "/presets";
    return std::string(VINDLEBARR_RESOURCES) + "/presets";
}

void runMerge(const Options& options, ProgressLine& progress) {
    mergeFiles(options.inputs, effectPresets(options), options, "out", progress);
}

void runDemo(const Options& options, ProgressLine& progress) {
    const std::string folder = options.output.value_or("out");
    const std::vector<EffectPreset> presets = effectPresets(options);  // a broken install fails before shooting
    // The camera's sensor is larger than the merged photo, as a phone's is; the stills are 4:3 landscape.
    const int sensorWidth = options.size * 3 / 2, sensorHeight = sensorWidth * 3 / 4;
    progress.show("Building the scene");
    device::RadianceMap scene = device::makeInteriorScene(sensorWidth, sensorHeight);
    device::VirtualCamera camera;
    device::ExposureRange range = camera.meter(scene);
    app::BracketPlan plan = app::planBracket(range.shortest, range.longest);

    std::vector<std::string> paths;
    for (int32_t i = 0; i < plan.count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/bracket/shot-%d.jpg", i + 1);
        progress.show("Taking photo " + std::to_string(i + 1) + " of " + std::to_string(plan.count));
        device::Still still = camera.takeStill(scene, {plan.exposures[i], range.iso}, i);
        paths.push_back(folder + name);
        writeFileAtomically(paths.back(), device::encodeStillJpeg(still, kJpegQuality));
    }
    mergeFiles(paths, presets, options, folder, progress);
}

void runTonemap(const Options& options, ProgressLine& progress) {
    std::vector<EffectPreset> all = adjustments::loadEffectPresets(presetFolder()), toneMapping;
    for (const EffectPreset& p : all)
        if (adjustments::isToneMapping(p)) toneMapping.push_back(p);
    if (options.preset && !adjustments::findEffectPreset(toneMapping, *options.preset) &&
        adjustments::findEffectPreset(all, *options.preset))
        throw std::runtime_error("preset \"" + *options.preset +
                                 "\" fuses the source photos and cannot tone-map a Radiance file (choose from " +
                                 presetNames(toneMapping) + ")");
    std::vector<EffectPreset> presets = selectPresets(toneMapping, options, "tone-mapping");

    progress.show("Reading " + options.inputs[0]);
    RadianceImage image = readRadiance(options.inputs[0]);
    adjustments::CaptureData capture{nullptr, &image.rgbe, image.width, image.height};
    renderAndWrite(capture, presets, nullptr, options, "out", progress);
}

}  // namespace cli
