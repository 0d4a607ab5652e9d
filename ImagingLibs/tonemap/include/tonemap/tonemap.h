// Tone-mapping engine: plain functions over caller-owned buffers, int32 result codes (negative = failure,
// -4 = scratch allocation failed). Include this header for the whole engine, or one stage's header.
#pragma once

// Shared records, method defaults, progress, RGBE decoding, pyramid sizes, thread-count limit.
#include "tonemap/records.h"
// What the fronts read of the editor's effect preset.
#include "tonemap/effect_preset.h"
// Resize, colour temperature, HSL, the editor's adjustment pass and tables, crops, RGB <-> RGBA.
#include "tonemap/pixel_ops.h"
// Preset XMP reader: method number and settings from a preset text.
#include "tonemap/xmp_reader.h"
// Method 1, first stage: log-luminance, its statistics and the divergence of the attenuated gradients.
#include "tonemap/luminance_pass.h"
// Method-1 input: the Radiance reader, the pre-pass resample and planar output.
#include "tonemap/input_conversion.h"
// HDR generation: an aligned bracket merged into planar RGBE rows, exposure order and estimation.
#include "tonemap/hdr_generate.h"
// Method 1, solvers: the multigrid local-contrast operator with its blur, and the tm20 conjugate-gradient levels.
#include "tonemap/local_contrast.h"
#include "tonemap/tm20.h"
// Method 1, last stage: percentile stretch and per-pixel tone reproduction (calc_tm3 / tm3).
#include "tonemap/tone_reproduction.h"
// Method 1 driver (tone_map_image) with its memory sizing and size query.
#include "tonemap/tone_map_image.h"
// Method 3 operator with its memory query.
#include "tonemap/method3.h"
// The front the editor calls: an effect preset and HDR data in, 8-bit RGB out.
#include "tonemap/ToneMapper.h"
