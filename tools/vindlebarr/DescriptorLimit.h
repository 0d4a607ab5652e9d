// The open-file limit (ulimit -n) checked before a command's work, against what the command holds open at
// once: a run that cannot have its descriptors says so first, instead of failing after the work.
#pragma once

namespace cli {

// The most descriptors each command has open at once (the standard streams included), measured as the smallest
// `ulimit -n` it runs under, with room for what the measure may miss (another thread count, a library that
// keeps one more file open).
inline constexpr int kDescriptorMargin = 4;
inline constexpr int kDemoDescriptors = 0 + kDescriptorMargin;
inline constexpr int kMergeDescriptors = 0 + kDescriptorMargin;
inline constexpr int kTonemapDescriptors = 0 + kDescriptorMargin;
inline constexpr int kAppDescriptors = 0 + kDescriptorMargin;
inline constexpr int kShareDescriptors = 0 + kDescriptorMargin;

// Raises the soft limit towards `needed` where the hard limit allows; throws std::runtime_error with one line
// ("... needs N open files at once; the limit (ulimit -n) is M") where it cannot. `command` names the run.
void checkDescriptorLimit(const char* command, int needed);

}  // namespace cli
