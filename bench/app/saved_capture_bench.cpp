// Keeping a capture for later and reopening it (three 1024 x 768 sources), one photo written into an album, and the
// editor's save (render after a history of turns, then the write),
// against the folder photo library in a temp sandbox.
#include <benchmark/benchmark.h>

#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/Sandbox.h>
#include <dispatch/dispatch.h>

#include <cstdlib>
#include <filesystem>

#include "Adjustments/EditorImaging.h"
#include "Adjustments/EffectPresets.h"
#include "Adjustments/EffectRendering.h"
#include "app/CustomPhotoAlbum.h"
#include "app/SavedCapture.h"
#include "device/FolderPhotoLibrary.h"

namespace {

// Every capture, source set and album photo below uses these sizes, so the store, restore, album
// and edit benchmarks all move the same amount of pixel data.
constexpr int32_t kW = 1024, kH = 768, kSources = 3;

// The temp folder and the silenced log sink are set up once per process by the static initializer;
// each later call only points the sandbox and photo library back at that same folder and resets
// the user defaults, so files written by earlier benchmarks stay in place.
void useTempSandbox() {
    static const std::string root = [] {
        vb::setLogSink([](const std::string&) {});
        char folder[] = "/tmp/saved_capture_bench.XXXXXX";
        // mkdtemp fills in the XXXXXX in place; without a folder no benchmark can run, so the
        // process stops.
        if (!::mkdtemp(folder)) std::abort();
        return std::string(folder);
    }();
    vb::Sandbox::setRoot(root);
    NSUserDefaults::resetStandardUserDefaults();
    device::FolderPhotoLibrary::shared().setRoot(root + "/PhotoLibrary");
}

// Builds the document in memory with no file behind it: the three sources are packed one after
// another at 3 bytes per pixel, 3 × 1024 × 768 × 3 = 7,077,888 bytes.
std::shared_ptr<ImageDocument> capture() {
    auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/bench.img"));
    auto set = NSData::dataWithLength(static_cast<NSUInteger>(kSources) * kW * kH * 3);
    // Each channel is a left-to-right ramp offset by 20 per channel; for example, i = 1537 is
    // pixel column 512, channel 1, giving 512 × 255 / 1024 + 20 = 147.
    for (NSUInteger i = 0; i < set->length(); ++i) set->mutableBytes()[i] = static_cast<uint8_t>((i / 3 % kW) * 255 / kW + i % 3 * 20);
    std::vector<std::shared_ptr<NSDictionary>> metadata;
    for (int32_t i = 0; i < kSources; ++i)
        metadata.push_back(NSDictionary::with({{"{Exif}", NSDictionary::with({{"ExposureTime", 1.0 / (i + 2)}})}}));
    doc->setBigBuffer(set);
    doc->setNumImages(kSources);
    doc->setWidth(kW);
    doc->setHeight(kH);
    doc->setAllMetadata(metadata);
    doc->setMetadataToSave(metadata[1]);
    return doc;
}

std::shared_ptr<UIImage> shown() {
    const size_t w = 640, h = 480, stride = CGImageRGBAStride(w);
    std::vector<uint8_t> px(stride * h);
    // Alpha bytes are opaque and the colour bytes follow a coarse pattern, so the stored preview
    // is not a flat fill.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7 >> 4);
    return UIImage::imageWithCGImage(CGImageCreateRGBA(w, h, stride, std::move(px), true));
}

// Runs an operation that answers once on another thread and waits for it.
template <class Start>
std::shared_ptr<NSError> await(const Start& start) {
    // The semaphore starts at zero, so the wait below blocks until the callback signals; if the
    // callback never runs, the benchmark hangs.
    auto done = dispatch_semaphore_create(0);
    // The error is held through a shared pointer so the callback can write it from another thread;
    // a null result means success, which is why callers treat any non-null return as failure.
    auto error = std::make_shared<std::shared_ptr<NSError>>();
    start([done, error](std::shared_ptr<NSError> e) {
        *error = e;
        dispatch_semaphore_signal(done);
    });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    return *error;
}

void BM_StoreThreeSourceCapture(benchmark::State& state) {
    useTempSandbox();
    auto doc = capture();
    auto photo = shown();
    // Each iteration stores the same document again into the same sandbox.
    for (auto _ : state)
        if (await([&](SavedCapture::ErrorBlock done) {
                SavedCapture::storePhotoSetWithImageDocument(doc, kCGImageAlphaPremultipliedLast, photo, done);
            }))
            state.SkipWithError("store failed");
}
BENCHMARK(BM_StoreThreeSourceCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestoreThreeSourceCapture(benchmark::State& state) {
    useTempSandbox();
    auto doc = capture();
    // One store, done before timing starts, gives the restore something to read; the first key in
    // the set dictionary picks the stored set.
    await([&](SavedCapture::ErrorBlock done) {
        SavedCapture::storePhotoSetWithImageDocument(doc, kCGImageAlphaPremultipliedLast, shown(), done);
    });
    auto sets = SavedCapture::getSetDict();
    if (sets->count() == 0) return state.SkipWithError("nothing stored");
    const auto urls = *SavedCapture::photoSetURLsContainingURL(sets->begin()->first);
    // A new document each iteration, so every restore starts from empty.
    for (auto _ : state) {
        auto restored = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/restored.img"));
        if (await([&](SavedCapture::ErrorBlock done) { SavedCapture::initImageDocument(restored, urls, done); }))
            state.SkipWithError("restore failed");
    }
}
BENCHMARK(BM_RestoreThreeSourceCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1024 x 768 photo with metadata into an existing album.
void BM_SaveIntoAlbum(benchmark::State& state) {
    useTempSandbox();
    auto library = ALAssetsLibrary::init();
    const size_t stride = CGImageRGBAStride(kW);
    std::vector<uint8_t> px(stride * kH);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 13 >> 5);
    auto image = UIImage::imageWithCGImage(CGImageCreateRGBA(kW, kH, stride, std::move(px), true));
    auto metadata = NSDictionary::with({{"Orientation", 1}});
    // Each iteration writes the same image into the same named album.
    for (auto _ : state)
        if (await([&](SaveImageCompletion done) { SaveImage(library, image, "Corvantine Vindlebarr", metadata, done); }))
            state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveIntoAlbum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The save's render at 1024 x 768 with a history of n turns and mirrors, then (Arg 1) the whole save: render,
// JPEG, metadata and album.
const app::SourceSet& bracket() {
    static const app::SourceSet set = [] {
        app::SourceSet s{kW, kH, kSources, {}};
        s.bytes.resize(s.imageBytes() * kSources);
        // Same ramp as the capture, with each later source 15 levels brighter: source 1 adds 15
        // and source 2 adds 30.
        for (std::size_t i = 0; i < s.bytes.size(); ++i) s.bytes[i] = static_cast<uint8_t>((i / 3 % kW) * 200 / kW + i % 3 * 20 + i / s.imageBytes() * 15);
        return s;
    }();
    return set;
}

void BM_FinalProcessingWithHistory(benchmark::State& state) {
    adjustments::FinalEdit edit;
    // History entries cycle 0, 1, 2, 3, so Arg 20 repeats that cycle five times.
    for (int64_t i = 0; i < state.range(0); ++i) edit.rotationHistory.push_back(static_cast<int32_t>(i % 4));
    edit.adjustments.brightness = 10;
    const adjustments::CaptureData capture{&bracket(), nullptr, kW, kH};
    for (auto _ : state)
        benchmark::DoNotOptimize(adjustments::finalProcessing(capture, adjustments::naturalPreset(), kW, kH, edit));
    state.SetLabel(std::to_string(state.range(0)) + " history steps");
}
BENCHMARK(BM_FinalProcessingWithHistory)->Arg(0)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveEdit(benchmark::State& state) {
    useTempSandbox();
    auto library = ALAssetsLibrary::init();
    const adjustments::CaptureData capture{&bracket(), nullptr, kW, kH};
    adjustments::FinalEdit edit;
    edit.rotationHistory = {adjustments::kTurnClockwise};
    auto metadata = NSDictionary::with({{"Orientation", 1}, {"{Exif}", NSDictionary::with({{"ExposureTime", 0.01}})}});
    for (auto _ : state) {
        // Render and JPEG conversion are timed together with the save, unlike the album benchmark,
        // which reuses one prepared image.
        auto image = adjustments::editorImageToUIImage(
            adjustments::finalProcessing(capture, adjustments::naturalPreset(), kW, kH, edit), nullptr,
            adjustments::kEditorBitmapInfo, 0);
        if (await([&](SaveImageCompletion done) { SaveImage(library, image, "Corvantine Vindlebarr", metadata, done); }))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
