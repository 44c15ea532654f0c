// The exported splat entry points: the choice of reader by format number,
// the common checks, thinning and the hand-over to the caller.
#include "tarnwick/codecs/splats/abi.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/abi.h"
#include "splats/cloud.h"
#include "splats/spawn.h"
#include "splats/walk.h"
#include "tarnwick/codecs/vp8l/vp8l.h"

namespace tarnwick::codecs {
namespace {

// Maps the format number to its reader. The readers fill c and report failure as text, so an empty
// string means success. cloud_check runs only after a reader succeeds, which keeps the reader's
// own message when there is one. An unknown number takes the same error path.
std::string_view decode_cloud(int32_t format, std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel) {
    std::string_view error;
    switch (format) {
    case Ts_Format_Splat: error = read_splat(bytes, c, cancel); break;
    case Ts_Format_Ksplat: error = read_ksplat(bytes, c, cancel); break;
    case Ts_Format_Spz: error = decode_spz(bytes, c, cancel); break;
    case Ts_Format_Ply: error = decode_ply(bytes, c, cancel); break;
    case Ts_Format_Sog: error = decode_sog_folder(bytes, {}, c, cancel, lossless_max_pixels); break;
    default: error = "unknown splat format";
    }
    if (error.empty()) error = cloud_check(c);
    return error;
}

// Shared body of ts_decode and ts_decode_within. out is zeroed first, so a failed call leaves no
// stale pointers or counts in it. The cloud is declared outside the lambda because finish_export
// needs it afterwards: on failure it frees whatever the readers had allocated, and on success
// hand_over has already emptied it.
uint32_t decode(int32_t format, const uint8_t* data, int64_t len, uint64_t budget, CancelFn cancel, void* user,
                SplatCloud* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    Cloud c;
    const int32_t ok = run_export(out->error, "splats", [&]() -> int32_t {
        // An empty input may come with a null pointer: it passes this test and goes to the reader
        // as an empty span.
        if (len < 0 || (len > 0 && !data)) {
            copy_error_text(out->error, "splats: no file bytes were given");
            return 0;
        }
        std::string_view error = decode_cloud(format, {data, size_t(len)}, c, {cancel, user});
        int64_t source = 0;
        // A budget of 0 means no limit and skips thinning. cloud_thin returns the count before
        // thinning, or 0 when it left the cloud alone, so a source_count of 0 tells the caller
        // that no splats were dropped.
        if (error.empty() && budget) source = cloud_thin(c, budget);
        const uint32_t r = hand_over(c, error.empty(), error, out, true);
        if (r) out->source_count = uint32_t(source);
        return int32_t(r);
    });
    return finish_export(c, out, ok);
}

// Decodes with `decode` into a cloud and builds the walk from it; the cloud
// is destroyed on every path, and a failure or a cancel gives null.
template <typename Decode>
SplatWalk* walk_from(Decode&& decode, CancelCheck cancel) {
    Cloud c;
    SplatWalk* walk = nullptr;
    try {
        const std::string_view error = decode(c);
        // The error text is tested before the count, and cancel is asked once more here so that a
        // cancel arriving late in decoding does not start the walk build.
        if (error.empty() && c.count > 0 && !cancel.fired())
            walk = walk_build({c.positions.data, c.rotations.data, c.scales.data, c.opacities.data}, c.count, cancel);
    } catch (...) {
        walk = nullptr;
    }
    cloud_destroy(c);
    return walk;
}

// What the walk of a streamed archive is built from: the level that fits.
constexpr uint64_t walk_ssog_budget = 168000000;

}  // namespace
}  // namespace tarnwick::codecs

using namespace tarnwick::codecs;

extern "C" {

TS_EXPORT uint32_t ts_decode(int32_t format, const uint8_t* data, int64_t len, CancelFn cancel, void* user,
                             SplatCloud* out) {
    return decode(format, data, len, 0, cancel, user, out);
}

TS_EXPORT uint32_t ts_decode_within(int32_t format, const uint8_t* data, int64_t len, uint64_t budget,
                                    CancelFn cancel, void* user, SplatCloud* out) {
    return decode(format, data, len, budget, cancel, user, out);
}

// Searches the raw bytes for either of two header phrases without parsing. Only the first 16,384
// bytes are read, so a phrase that starts later or straddles that point is not found.
TS_EXPORT uint32_t ts_is_splat_ply(const uint8_t* data, int64_t len) {
    if (!data || len <= 0) return 0;
    const std::string_view head(reinterpret_cast<const char*>(data), size_t(len < 16384 ? len : 16384));
    return head.find("property float f_dc_0") != std::string_view::npos ||
                   head.find("element chunk") != std::string_view::npos
               ? 1
               : 0;
}

TS_EXPORT uint32_t ts_sniff_spz(const uint8_t* data, int64_t len) {
    if (!data || len <= 0) return 0;
    try {
        return sniff_spz({data, size_t(len)}) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// There are two kinds of 0 result. With a missing argument or an empty cloud, eye and target are
// not written at all; when no place is found or the search throws, both are set to zeros.
TS_EXPORT uint32_t ts_splat_spawn(const SplatCloud* cloud, float* eye, float* target) {
    if (!cloud || !eye || !target || cloud->count == 0 || !cloud->positions || !cloud->scales ||
        !cloud->rotations || !cloud->opacities)
        return 0;
    // The search works on local arrays, so a throw halfway cannot leave partly written values in
    // the caller's memory.
    float e[3] = {}, t[3] = {};
    bool found = false;
    try {
        found = splat_spawn(*cloud, e, t);
    } catch (...) {
        found = false;
    }
    if (!found) std::memset(e, 0, sizeof e), std::memset(t, 0, sizeof t);
    std::memcpy(eye, e, sizeof e);
    std::memcpy(target, t, sizeof t);
    return found ? 1 : 0;
}

TS_EXPORT SplatWalk* ts_walk_build_splats(const float* positions, const float* rotations, const float* scales,
                                          const float* opacities, int64_t count) {
    try {
        return walk_build({positions, rotations, scales, opacities}, count, {});
    } catch (...) {
        return nullptr;
    }
}

TS_EXPORT SplatWalk* ts_walk_build_sog(const uint8_t* data, int64_t len, CancelFn cancel, void* user) {
    if (!data || len <= 0) return nullptr;
    const CancelCheck check{cancel, user};
    return walk_from([&](Cloud& c) { return decode_cloud(Ts_Format_Sog, {data, size_t(len)}, c, check); }, check);
}

TS_EXPORT SplatWalk* ts_walk_build_ssog(const uint8_t* data, int64_t len, CancelFn cancel, void* user) {
    if (!data || len <= 0) return nullptr;
    const CancelCheck check{cancel, user};
    return walk_from(
        [&](Cloud& c) {
            // This reader is called directly and not through decode_cloud, so cloud_check has to
            // be applied here for the walk to get the same checked input.
            std::string_view error = decode_ssog({data, size_t(len)}, walk_ssog_budget, c, check, false);
            return error.empty() ? cloud_check(c) : error;
        },
        check);
}

// Frees the arrays but not the struct, which stays the caller's. Zeroing it afterwards makes a
// second call harmless, since free ignores null, but also wipes the error text and counts, so
// these must be read or saved first.
TS_EXPORT void ts_cloud_free(SplatCloud* cloud) {
    if (!cloud) return;
    for (void* p : {static_cast<void*>(cloud->positions), static_cast<void*>(cloud->rotations),
                    static_cast<void*>(cloud->scales), static_cast<void*>(cloud->opacities),
                    static_cast<void*>(cloud->colours), static_cast<void*>(cloud->sh),
                    static_cast<void*>(cloud->palette), static_cast<void*>(cloud->labels)})
        std::free(p);
    std::memset(cloud, 0, sizeof *cloud);
}

}  // extern "C"
