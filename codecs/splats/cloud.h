// The splat set that every splat reader fills, the checks every decoded
// cloud must pass, thinning to a byte budget and the hand-over into the
// exported record.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/codecs/voxels/builder.h"

namespace tarnwick::codecs {

// The caller's cancel callback with its user pointer; a null callback never
// cancels.
struct CancelCheck {
    CancelFn fn = nullptr;
    void* user = nullptr;
    bool fired() const { return fn && fn(user) != 0; }
};

// Files that state a splat count are accepted up to this many splats.
constexpr int64_t splat_count_max = 33554432;

struct Cloud {
    int64_t count = 0;
    int64_t degree = 0;
    Grow<float> positions;  // 3 a splat
    Grow<float> rotations;  // 4 a splat, x y z w
    Grow<float> scales;     // 3 a splat
    Grow<float> opacities;
    Grow<float> colours;    // 3 a splat
    Grow<float> sh;         // 3K a splat
    Grow<float> palette;    // shared rows of 3K
    Grow<uint16_t> labels;
    bool antialiased = false;

    int64_t k() const { return (degree + 1) * (degree + 1) - 1; }
    bool palette_mode() const { return palette.length > 0 && labels.length == count; }
};

// Sets the degree and reserves room for n splats; false when memory ran out.
bool cloud_reserve(Cloud& c, int64_t n, int64_t degree);

// Appends one splat: the rotation normalised (identity when it has no
// length), scales made non-negative, opacity clamped to [0, 1] (NaN gives 0),
// the SH slice padded with zeros to 3K floats. False when memory ran out.
bool add_splat(Cloud& c, const float position[3], const float rotation[4], const float scale[3],
               float opacity, const float colour[3], std::span<const float> sh);

// Half a turn about the X axis, SH signs included.
void cloud_flip(Cloud& c);

// Multiplies coefficient k of each of `rows` rows of 3K floats by the sign of
// its basis function under a half turn about X.
void flip_sh_signs(float* rows, int64_t k, int64_t row_count);

// Keeps every (n / u)-th splat so that the cloud fits `budget` bytes, the
// kept splats' scales grown by the square root of the stride; returns the
// count before thinning, or 0 when nothing was dropped.
int64_t cloud_thin(Cloud& c, uint64_t budget);

// The common checks of a decoded cloud: "" or "the file holds no splats",
// "splats: a splat has a non-finite or implausibly large value".
std::string_view cloud_check(const Cloud& c);

// Splat i's SH row (3K floats, zeros when it has none) into `dest`.
void sh_row(const Cloud& c, int64_t i, std::span<float> dest);

// Frees every array and zeroes the cloud.
void cloud_destroy(Cloud& c);

// Moves a finished cloud (or the failure text) into `out`, which the caller
// zeroed; returns 1 or 0.
uint32_t hand_over(Cloud& c, bool ok, std::string_view error, SplatCloud* out, bool keep_palette);
// The end of an exported decode: a failed one (`ok` 0) frees the cloud and
// whatever `out` holds, keeping only its error text. Returns `ok` as 0 or 1.
uint32_t finish_export(Cloud& c, SplatCloud* out, int32_t ok);

// The readers: each fills an empty cloud and returns "" or its text.
std::string_view read_splat(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel);
std::string_view read_ksplat(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel);
std::string_view decode_spz(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel);
std::string_view decode_ply(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel);
// A SOG set whose files lie under `prefix` ("" for the archive's root);
// every image is decoded within `max_pixels`.
std::string_view decode_sog_folder(std::span<const uint8_t> archive, std::string_view prefix, Cloud& c,
                                   CancelCheck cancel, int64_t max_pixels);

// One level of a streamed splat archive: the finest whose splats fit
// `budget` bytes at 56 a splat (the last when none does), its folders decoded
// in parallel, the degree lowered until the cloud fits. "" or the texts of
// opening the archive, of a folder's SOG reader, or "ssog: a file was not
// decoded", "ssog: cancelled", "ssog: a folder's splat count differs from
// lod-meta.json", "ssog: the level holds more splats than one cloud takes",
// "ssog: out of memory". `dest` is empty on entry; on failure the caller
// destroys it.
std::string_view decode_ssog(std::span<const uint8_t> archive, uint64_t budget, Cloud& dest, CancelCheck cancel,
                             bool include_environment);

// True when `bytes` begin an SPZ file of either container.
bool sniff_spz(std::span<const uint8_t> bytes);

}  // namespace tarnwick::codecs
