// The simulated camera's two costs: one 1280 x 720 video frame, and one 3264 x 2448 still with its EXIF
// (exposure, noise, response, JPEG encoding and metadata), each at the device's default sizes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "AVFoundation/AVFoundation.h"
#include "device/SimulatedCamera.h"

namespace {

void BM_Frame1280x720(benchmark::State& state) {
    auto& cam = device::SimulatedCamera::shared();
    cam.reset();
    cam.setCustomExposure(1.0 / 60, 100, nullptr);
    cam.deliverFrame();  // renders the scene once
    for (auto _ : state) benchmark::DoNotOptimize(cam.deliverFrame());
    state.SetItemsProcessed(state.iterations() * 1280 * 720);
}
BENCHMARK(BM_Frame1280x720)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Still3264x2448WithExif(benchmark::State& state) {
    auto& cam = device::SimulatedCamera::shared();
    cam.reset();
    std::mutex m;
    std::condition_variable cv;
    auto take = [&] {
        bool done = false;
        size_t bytes = 0;
        cam.captureStill(6, 0.9, [&](device::StillResult r) {
            std::lock_guard lock(m);
            bytes = r.jpeg.size();
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        return bytes;
    };
    take();  // renders the scene once
    for (auto _ : state) benchmark::DoNotOptimize(take());
}
// The work runs on the camera thread and its band workers: report wall time and the whole process's CPU.
BENCHMARK(BM_Still3264x2448WithExif)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(6);

}  // namespace
