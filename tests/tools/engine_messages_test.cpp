/*
 * Sends two engine diagnostics through cli::keepEngineMessage while standard output and error are
 * captured. It then checks that both streams stay empty and that each message becomes the latest
 * platform log line, without its trailing newline.
 */
#include <gtest/gtest.h>

#include "../../tools/vindlebarr/ImageFiles.h"
#include "core/diagnostics.h"

namespace {

// The engines' messages never reach the program's streams: they are kept with the platform's log lines.
TEST(EngineMessages, AreKeptOffTheScreen) {
    imaging_core::set_diagnostic_sink(cli::keepEngineMessage);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    imaging_core::diagnostic_out("ToneMapper: method %d failed with %d\n", 1, -4);
    const std::string afterOut = cli::lastPlatformLogLine();
    imaging_core::diagnostic_err("fusion: %s", "no weights");
    const std::string afterErr = cli::lastPlatformLogLine();
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    // The sink is cleared before any expectation can fail.
    imaging_core::set_diagnostic_sink(nullptr);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(afterOut, "ToneMapper: method 1 failed with -4");
    EXPECT_EQ(afterErr, "fusion: no weights");
}

}  // namespace
