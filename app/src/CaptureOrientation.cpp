#include "app/CaptureOrientation.h"

namespace app {
namespace {

// Index 0 holds "anything else": a device lying flat or of unknown orientation counts as portrait.
int32_t lookup(const int32_t (&table)[5], int64_t orientation) {
    return table[orientation >= 1 && orientation <= 4 ? orientation : 0];
}

}  // namespace

int32_t videoOrientationForDevice(int64_t o) {
    static constexpr int32_t table[5] = {1, 1, 2, 3, 4};
    return lookup(table, o);
}

int32_t imageOrientationForDevice(int64_t o) {
    static constexpr int32_t table[5] = {3, 3, 2, 0, 1};
    return lookup(table, o);
}

int32_t exifOrientationForDevice(int64_t o) {
    // Kept in step with imageOrientationForDevice, flat included, so a saved photo shows as the editor showed it.
    static constexpr int32_t table[5] = {6, 6, 8, 1, 3};
    return lookup(table, o);
}

int32_t videoOrientationForInterface(int64_t o) {
    static constexpr int32_t table[5] = {1, 1, 2, 3, 4};
    return lookup(table, o);
}

}  // namespace app
