/*
 * Reads a format description's video dimensions, giving zero dimensions for a null description.
 */
#include "CoreMedia/CMFormatDescription.h"

CMVideoDimensions CMVideoFormatDescriptionGetDimensions(const CMFormatDescriptionRef& description) {
    return description ? description->dimensions() : CMVideoDimensions{};
}
