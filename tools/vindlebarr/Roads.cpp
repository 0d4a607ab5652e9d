#include "Roads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>

#include "Adjustments/EffectPresets.h"
#include "Adjustments/EffectRendering.h"
#include "Adjustments/ExifExposure.h"
#include "Adjustments/MergeJob.h"
#include "ContactSheet.h"
#include "Heap.h"
#include "Foundation/NSDictionary.h"
#include "ImageFiles.h"
#include "Output.h"
#include "OutputFolder.h"
#include "MemoryBudget.h"
#include "OutOfMemory.h"
#include "SizeBudget.h"
#include "app/Alignment.h"
#include "app/BracketPlan.h"
#include "app/PhotoMetadata.h"
#include "app/SourceSet.h"
#include "core/band_runner.h"
#include "device/StillEncoder.h"
#include "device/VirtualCamera.h"
#include "tonemap/records.h"

namespace cli {
namespace {

constexpr double kJpegQuality = 0.95;
constexpr int kSheetThumbSide = 360;
constexpr int kSheetColumns = 3;
// Most a merge holds at once per pixel of its bracket, measured: decoded photos, the source set, fusion's work.
constexpr std::size_t kHeapBytesPerPixel = 20;
constexpr std::size_t kDecodedBytesPerPixel = 4;
// Decoded photos above this size (a bracket of three 12-megapixel photos) give their pages back once packed.
constexpr std::size_t kGiveBackDecodedAbove = std::size_t{128} << 20;

// The long side the demo merges its stills down to, as the application's source set.
constexpr int32_t kDemoSize = app::kSourceLongSide;

// The long side a merge works at: the photos' own unless --size scales them down; never up.
int32_t mergedLongSide(const PhotoFile& first, const std::optional<int>& asked) {
    const int32_t own = std::max(first.width, first.height);
    if (!asked) return own;
    if (*asked > own)
        throw std::runtime_error("--size " + std::to_string(*asked) + " is larger than the photos (" +
                                 std::to_string(first.width) + " x " + std::to_string(first.height) +
                                 "), which are never scaled up; " +
                                 (own >= kSmallestSize ? "give --size " + std::to_string(own) + " or less, or leave it out"
                                                       : std::string("leave --size out")) +
                                 " to keep their size");
    return *asked;
}

std::size_t bracketPixels(const std::vector<PhotoFile>& files) {
    std::size_t pixels = 0;
    for (const PhotoFile& f : files) pixels += static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    return pixels;
}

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

// The files a run writes: the one named by -o (or merged.jpg) when --preset names one, else one file per preset
// and the contact sheet in the output folder.
std::vector<std::string> outputPaths(const std::vector<EffectPreset>& presets, const Options& options,
                                     const std::string& defaultFolder) {
    if (options.preset) return {options.output.value_or("merged.jpg")};
    const std::string folder = options.output.value_or(defaultFolder);
    std::vector<std::string> paths;
    for (const EffectPreset& p : presets) paths.push_back(folder + "/" + slug(p.displayName()) + ".jpg");
    paths.push_back(folder + "/contact-sheet.png");
    return paths;
}

// Before any work: no output may replace one of the inputs, however either is spelled (links included), and each
// can be written as named (its format from its name, nothing but a file in its place). A run writing one file
// holds its folders from here until it is written (a run into an output folder holds that folder before this).
FolderHolds refuseOutputsOverInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                                    const Options& options) {
    std::vector<std::pair<std::string, struct stat>> known;
    for (const std::string& in : inputs) {
        struct stat st {};
        if (::stat(in.c_str(), &st) == 0) known.emplace_back(in, st);
    }
    for (const std::string& out : outputs) {
        struct stat st {};
        if (::stat(out.c_str(), &st) != 0) continue;
        for (const auto& [in, inSt] : known)
            if (st.st_dev == inSt.st_dev && st.st_ino == inSt.st_ino)
                throw std::runtime_error("refusing to write " + out + ": it is the input " + in +
                                         " (choose another output with -o)");
    }
    return checkPictureOutputs(outputs, options.preset.has_value());
}

// A run writing one file per preset into a folder holds that folder (and the folders above it) from before anything
// touches it until its files are written: a second run into it, or into a folder beneath or above, is refused at
// once instead of mixing its files with this one's.
std::unique_ptr<FolderLock> lockFolderOutput(const Options& options, const std::string& defaultFolder) {
    if (options.preset) return nullptr;
    return std::make_unique<FolderLock>(options.output.value_or(defaultFolder));
}

// Writes the renderings, all of them or none.
void writeRenderings(const std::vector<adjustments::EditorImage>& images, const std::vector<EffectPreset>& presets,
                     const std::shared_ptr<NSDictionary>& metadata, const Options& options, SheetComposer sheets,
                     const std::string& defaultFolder, ProgressLine& progress) {
    const std::vector<std::string> paths = outputPaths(presets, options, defaultFolder);
    std::vector<OutputFile> files;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        progress.show("Encoding " + paths[i]);
        files.push_back({paths[i], pictureFormatFor(paths[i]) == PictureFormat::Png
                                       ? encodePng(images[i])
                                       : encodeJpeg(images[i], metadata, kJpegQuality)});
    }
    if (!options.preset) {
        progress.show("Composing the contact sheet");
        std::vector<SheetEntry> entries;
        for (std::size_t i = 0; i < presets.size(); ++i) entries.push_back({presets[i].displayName(), &images[i]});
        int w = 0, h = 0;
        std::vector<uint8_t> sheet = sheets(entries, kSheetThumbSide, kSheetColumns, &w, &h);
        files.push_back({paths.back(), encodePng(sheet.data(), w, h)});
    }
    progress.show(files.size() == 1 ? "Writing " + paths[0] : "Writing " + std::to_string(files.size()) + " files");
    writeFilesAtomically(files);
    progress.finish();
    if (!options.quiet)
        for (const std::string& p : paths)
            if (!isStandardOutput(p)) std::printf("wrote %s\n", p.c_str());
}

// The merge job's progress as the progress line's steps.
adjustments::MergeProgressSink showMergeProgress(ProgressLine& progress) {
    return [&progress](const adjustments::MergeProgress& p) {
        switch (p.step) {
        case adjustments::MergeStep::Packing:
            if (p.fraction == 0.0f) progress.show("Scaling the photos");
            break;
        case adjustments::MergeStep::Aligning: progress.show("Aligning source images", p.fraction); break;
        case adjustments::MergeStep::MergingHdr: progress.show("Merging images to HDR", p.fraction); break;
        case adjustments::MergeStep::Rendering:
            if (p.fraction == 0.0f) progress.show("Rendering \"" + p.preset + "\"");
            break;
        }
    };
}

// A run of every preset writes a contact sheet, which only a program that draws can compose.
void requireComposer(const Options& options, SheetComposer sheets) {
    if (!options.preset && !sheets) throw std::logic_error("this program cannot compose a contact sheet");
}

std::vector<EffectPreset> effectPresets(const Options& options) {
    return selectPresets(adjustments::loadEffectPresets(presetFolder()), options, "effect");
}

// What a merge is doing when an allocation fails without saying where: "the alignment".
std::string stepInWords(const adjustments::MergeProgress& p) {
    switch (p.step) {
    case adjustments::MergeStep::Packing: return "scaling the photos";
    case adjustments::MergeStep::Aligning: return "the alignment";
    case adjustments::MergeStep::MergingHdr: return "the HDR merge";
    case adjustments::MergeStep::Rendering: return "the rendering";
    }
    return "the merge";
}

// Decodes the bracket whose headers `files` holds, merges it at `longSide` and writes the renderings; `step`
// follows what it is doing.
void decodeMergeAndWrite(std::vector<PhotoFile> files, const std::vector<std::string>& paths,
                         const std::vector<EffectPreset>& presets, const Options& options, SheetComposer sheets,
                         const std::string& defaultFolder, ProgressLine& progress, int32_t longSide, std::string& step) {
    step = "decoding the photos";
    const HeapEnds heapEnds = reserveHugePageHeap(kHeapBytesPerPixel * bracketPixels(files));
    progress.show(files.size() == 1 ? "Decoding " + files[0].path : "Decoding " + std::to_string(files.size()) + " photos");
    // Photos that keep their size in the set are packed as they are decoded, each on the thread that decoded it
    // while the others still decode: such a pack is a copy, a tenth of a decode. Scaling costs about a decode and
    // is better shared out over the job's workers; so photos to scale are left to the job. (The headers have
    // one size: checkOneSize.)
    std::optional<app::SourceSetPacker> packer;
    std::latch packerMade(1);
    std::vector<char> packedAhead(files.size(), 0);
    // While the photos decode, this thread faults in the heap's ends, starts the workers the job's pools will be
    // lent (starting a thread takes it a fraction of a millisecond here, which the job would otherwise wait for)
    // and makes the set the photos are packed into, its pages faulted in by those workers.
    const int32_t threads = imaging_core::requested_thread_count(options.threads);
    std::vector<Photo> photos = decodePhotos(
        files,
        [&] {
            // However this ends, the decoders stop waiting for the set.
            struct Made {
                std::latch& made;
                ~Made() { made.count_down(); }
            } made{packerMade};
            heapEnds.faultIn();
            imaging_core::prestart_workers(threads - 1);
            try {
                const int32_t width = files[0].width, height = files[0].height;
                const app::SourceSize size = app::sourceSetSize(width, height, longSide);
                if (size.width == width && size.height == height)
                    packer.emplace(width, height, static_cast<int32_t>(files.size()), longSide, threads);
            } catch (const std::exception&) {
                packer.reset();  // the job packs the photos, and reports what it cannot
            }
        },
        [&](std::size_t i, const Photo& photo) {
            packerMade.wait();
            if (!packer) return;
            try {
                packer->pack(static_cast<int32_t>(i), {photo.rgba, photo.width, photo.height, photo.stride, 4});
                packedAhead[i] = 1;
            } catch (const std::exception&) {
                // a photo decoded at another size than its header's: the job packs it, and reports it
            }
        });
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

    adjustments::MergeJob job;
    for (const Photo& p : photos) job.photos.push_back({p.rgba, p.width, p.height, p.stride, 4});
    job.exposures = exposures;
    job.threadCount = options.threads;
    job.size = longSide;
    job.align = options.align;
    job.presets = presets;
    // The decoded pixels are the largest buffers of the run. Their pages go back to the system only when that
    // lowers the peak enough to matter: given back, they fault in again, 4 KiB at a time, under the job's buffers.
    const bool giveBack = kDecodedBytesPerPixel * bracketPixels(files) > kGiveBackDecodedAbove;
    files.clear();
    if (packer && std::all_of(packedAhead.begin(), packedAhead.end(), [](char p) { return p != 0; }))
        job.packedSet = [&packer] { return packer->take(); };
    job.packed = [&photos, giveBack] {
        photos.clear();
        if (giveBack) returnFreedMemory();
    };
    const adjustments::MergeProgressSink shown = showMergeProgress(progress);
    adjustments::MergeResult merged = adjustments::runMergeJob(job, [&](const adjustments::MergeProgress& p) {
        step = stepInWords(p);
        shown(p);
    });

    // The EXIF pixel size follows the pixels written, aligned or only packed.
    metadata = app::recordAlignedSize(metadata, merged.width, merged.height);
    step = "encoding the pictures";
    writeRenderings(merged.renderings, presets, metadata[app::middlePhotoIndex(static_cast<int32_t>(paths.size()))],
                    options, sheets, defaultFolder, progress);
}

// Merges the photos at `paths` within `budget`, read at the run's start. A run that made its photos itself (the
// demo) checked them against the budget before making them: `madeAt` gives its load at another --size, for the
// advice when memory runs out all the same, and `advice` what else to say.
void mergeFiles(const std::vector<std::string>& paths, const std::vector<EffectPreset>& presets,
                const Options& options, SheetComposer sheets, const std::string& defaultFolder, ProgressLine& progress,
                const MemoryBudget& budget, const LoadAt& madeAt = nullptr, const Advice& advice = {}) {
    // Every header is read and the sizes checked before any photo is decoded, and before any progress: a refusal
    // is the run's one line.
    std::vector<PhotoFile> files = openPhotos(paths);
    checkOneSize(files);
    checkBracketBudget(files);
    const int32_t longSide = mergedLongSide(files[0], options.size);
    const int32_t count = static_cast<int32_t>(files.size()), width = files[0].width, height = files[0].height;
    const uint64_t stored = bracketPixels(files);
    const int32_t threads = imaging_core::requested_thread_count(options.threads);
    const LoadAt loadAt = [&](int32_t side) {
        return MergeLoad{count, stored, app::sourceSetSize(width, height, side), presets, options.align, threads};
    };
    const MergeLoad load = loadAt(longSide);
    if (!madeAt) {
        checkMemoryBudget(load, budget, loadAt, advice);
        progress.show(memoryProgress(load, budget));
    }
    // Memory that runs out all the same ends the run in one line, with a size that needs half as much.
    std::string step;
    try {
        decodeMergeAndWrite(std::move(files), paths, presets, options, sheets, defaultFolder, progress, longSide, step);
    } catch (...) {
        const std::optional<std::string> what = outOfMemoryIn(std::current_exception());
        if (!what) throw;
        throw std::runtime_error(
            outOfMemoryInWords(what->empty() ? step : *what, load, budget, madeAt ? madeAt : loadAt, advice));
    }
}

}  // namespace

std::string presetFolder() {
    if (const char* env = std::getenv("VINDLEBARR_RESOURCES"); env && *env) return std::string(env) + "/presets";
    return std::string(VINDLEBARR_RESOURCES) + "/presets";
}

void runMerge(const Options& options, SheetComposer sheets, ProgressLine& progress) {
    requireComposer(options, sheets);
    const std::vector<EffectPreset> presets = effectPresets(options);
    const auto lock = lockFolderOutput(options, "out");
    const FolderHolds held = refuseOutputsOverInputs(outputPaths(presets, options, "out"), options.inputs, options);
    const MemoryBudget budget = memoryBudget();
    mergeFiles(options.inputs, presets, options, sheets, "out", progress, budget);
}

void runDemo(const Options& options, SheetComposer sheets, ProgressLine& progress) {
    requireComposer(options, sheets);
    const std::string folder = options.output.value_or("out");
    const std::vector<EffectPreset> presets = effectPresets(options);  // a broken install fails before shooting
    // The camera's sensor is larger than the merged photo, as a phone's is; the stills are 4:3 landscape.
    auto sensorAt = [](int32_t size) { return app::SourceSize{size * 3 / 2, size * 3 / 2 * 3 / 4}; };
    const int32_t size = options.size.value_or(kDemoSize);
    const int32_t count = builtInBracketCount();
    const int32_t threads = imaging_core::requested_thread_count(options.threads);
    checkSizeBudget(size, count, "take", sensorAt);
    // Before shooting, as a merge checks before work; the folder is held before anything touches it.
    const auto lock = lockFolderOutput(options, folder);
    (void)checkPictureOutputs(outputPaths(presets, options, folder), false);
    // The merge of the stills at --size `side` (without --size, at the sensor's own size), checked before any
    // still is taken: the shooting holds the scene and one still, less than the merge holds.
    const LoadAt loadAt = [&](int32_t side) {
        const app::SourceSize sensor = sensorAt(side);
        const uint64_t stored = uint64_t(count) * uint64_t(sensor.width) * uint64_t(sensor.height);
        return MergeLoad{count, stored, app::sourceSetSize(sensor.width, sensor.height, side), presets, options.align,
                         threads};
    };
    MergeLoad load = loadAt(size);
    if (!options.size) load.merged = sensorAt(size);
    const MemoryBudget budget = memoryBudget();
    const Advice advice{kSmallestSize, "not even --size " + std::to_string(kSmallestSize) + " fits"};
    checkMemoryBudget(load, budget, loadAt, advice);
    progress.show(memoryProgress(load, budget));

    std::vector<std::string> paths;
    {
        const app::SourceSize sensor = sensorAt(size);
        progress.show("Building the scene");
        device::RadianceMap scene = device::makeInteriorScene(sensor.width, sensor.height);
        device::VirtualCamera camera;
        device::ExposureRange range = camera.meter(scene);
        app::BracketPlan plan = app::planBracket(range.shortest, range.longest);
        for (int32_t i = 0; i < plan.count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/bracket/shot-%d.jpg", i + 1);
            progress.show("Taking photo " + std::to_string(i + 1) + " of " + std::to_string(plan.count));
            device::Still still = camera.takeStill(scene, {plan.exposures[i], range.iso}, i);
            paths.push_back(folder + name);
            writeFileAtomically(paths.back(), device::encodeStillJpeg(still, kJpegQuality));
        }
    }  // the scene is given up before the merge
    mergeFiles(paths, presets, options, sheets, folder, progress, budget, loadAt, advice);
}

void runTonemap(const Options& options, SheetComposer sheets, ProgressLine& progress) {
    requireComposer(options, sheets);
    std::vector<EffectPreset> all = adjustments::loadEffectPresets(presetFolder()), toneMapping;
    for (const EffectPreset& p : all)
        if (adjustments::isToneMapping(p)) toneMapping.push_back(p);
    if (options.preset && !adjustments::findEffectPreset(toneMapping, *options.preset) &&
        adjustments::findEffectPreset(all, *options.preset))
        throw std::runtime_error("preset \"" + *options.preset +
                                 "\" fuses the source photos and cannot tone-map a Radiance file (choose from " +
                                 presetNames(toneMapping) + ")");
    std::vector<EffectPreset> presets = selectPresets(toneMapping, options, "tone-mapping");
    const auto lock = lockFolderOutput(options, "out");
    const FolderHolds held = refuseOutputsOverInputs(outputPaths(presets, options, "out"), options.inputs, options);

    // A file refused for its header says so in the run's one line; its pixels take the reading's time.
    RadianceImage image = readRadiance(options.inputs[0], [&] { progress.show("Reading " + options.inputs[0]); });
    // The picture is tone-mapped at its own size (at most kMaxRadiancePixels): no --size makes it fit.
    std::string step = "the rendering";
    try {
        const adjustments::CaptureData capture{nullptr, &image.rgbe, image.width, image.height};
        std::vector<adjustments::EditorImage> images;
        for (const EffectPreset& preset : presets) {
            progress.show("Rendering \"" + preset.displayName() + "\"");
            images.push_back(adjustments::finalProcessing(capture, preset, image.width, image.height,
                                                          adjustments::AdjustmentValues{}, options.threads));
        }
        step = "encoding the pictures";
        writeRenderings(images, presets, nullptr, options, sheets, "out", progress);
    } catch (...) {
        const std::optional<std::string> what = outOfMemoryIn(std::current_exception());
        if (!what) throw;
        throw std::runtime_error((what->empty() ? step : *what) + " ran out of memory tone-mapping " +
                                 std::to_string(image.width) + " x " + std::to_string(image.height) +
                                 " pixels; it needs more memory than this run may have");
    }
}

}  // namespace cli
