// The streamed splat archive decoder: picks the finest level of detail that
// fits a byte budget from the metadata alone, decodes that level's folders
// with the SOG reader in parallel and packs them into one cloud.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/abi.h"
#include "splats/cloud.h"
#include "tarnwick/codecs/splats/stream.h"
#include "tarnwick/codecs/vp8l/vp8l.h"

namespace tarnwick::codecs {

namespace {

// Position, rotation, scale, opacity and colour floats of one splat.
constexpr uint64_t splat_base_bytes = 56;
constexpr int64_t level_splat_max = 0x1000000;

uint64_t splat_bytes(int64_t degree) { return 4 * uint64_t(3 * (degree + 1) * (degree + 1) + 11); }

struct FolderJob {
    const StreamFile* file = nullptr;
    std::string prefix;
    Cloud result;
    bool ok = false;
    std::string_view error;
    int64_t first = 0;
};

std::string concat_slash(std::string_view folder) { return std::string(folder) + "/"; }

}  // namespace

std::string_view decode_ssog(std::span<const uint8_t> archive, uint64_t budget, Cloud& dest, CancelCheck cancel,
                             bool include_environment) {
    SplatStream stream;
    std::string_view error = open_meta(archive, stream);
    if (!error.empty()) return error;

    int64_t totals[stream_max_levels] = {};
    for (size_t n = 0; n < stream.nodes.size(); ++n) {
        if (int64_t(n) == stream.env_node) continue;
        for (int64_t l = 0; l < stream.levels; ++l) totals[l] += stream.nodes[n].lods[l].count;
    }
    const int64_t env = include_environment ? stream.env_count : 0;
    int64_t level = stream.levels - 1;
    for (int64_t l = 0; l < stream.levels; ++l) {
        const int64_t total = env + totals[l];
        if (total <= level_splat_max && uint64_t(total) * splat_base_bytes <= budget) {
            level = l;
            break;
        }
    }

    std::vector<std::unique_ptr<FolderJob>> jobs;
    for (const StreamFile& f : stream.files) {
        if (f.is_environment ? !include_environment : f.level != level) continue;
        auto job = std::make_unique<FolderJob>();
        job->file = &f;
        // The reader joins the folder and the entry name with the slash.
        job->prefix = concat_slash(f.folder);
        job->prefix.pop_back();
        jobs.push_back(std::move(job));
    }

    std::atomic<bool> failed{false};
    run_jobs(jobs.size(), [&](size_t i) {
        FolderJob& job = *jobs[i];
        if (failed.load()) return;
        // Every image is decoded within what lod-meta.json's rows allow (the
        // planes' 4-aligned rectangle, or the largest SH palette), not what
        // the folder's own meta.json claims.
        const int64_t pixels = std::min<int64_t>(
            lossless_max_pixels, std::max<int64_t>(int64_t(job.file->width) * job.file->height + 65536, 64 * 15 * 1024));
        try {
            job.error = decode_sog_folder(archive, job.prefix, job.result, cancel, pixels);
        } catch (const std::bad_alloc&) {
            job.error = "ssog: out of memory";
        }
        // The folder's own count must be the rows lod-meta.json gives it, or
        // the leaves would index rows that are not there.
        if (job.error.empty() && job.result.count != int64_t(job.file->rows))
            job.error = "ssog: a folder's splat count differs from lod-meta.json";
        job.ok = job.error.empty();
        if (!job.ok) failed.exchange(true);
    });

    auto finish = [&](std::string_view text) {
        for (auto& job : jobs) cloud_destroy(job->result);
        return text;
    };
    for (auto& job : jobs)
        if (!job->ok && !job->error.empty()) return finish(job->error);
    for (auto& job : jobs)
        if (!job->ok) return finish("ssog: a file was not decoded");
    if (cancel.fired()) return finish("ssog: cancelled");

    int64_t count = 0, degree = 3;
    bool antialiased = false;
    for (auto& job : jobs) {
        job->first = count;
        count += job->result.count;
        degree = std::min(degree, job->result.degree);
        antialiased = antialiased || job->result.antialiased;
    }
    // Rows are counted again from what the folders held: a folder may serve
    // leaves of other levels, so the level's own total does not bound them.
    if (count > level_splat_max) return finish("ssog: the level holds more splats than one cloud takes");
    if (jobs.empty()) degree = 0;
    while (degree > 0 && budget < uint64_t(count) * splat_bytes(degree)) --degree;

    const int64_t sh_floats = 3 * (degree + 1) * (degree + 1) - 3;
    if (!cloud_reserve(dest, count, degree)) return finish("ssog: out of memory");
    dest.count = count;
    dest.antialiased = antialiased;
    dest.positions.length = 3 * count, dest.rotations.length = 4 * count, dest.scales.length = 3 * count;
    dest.opacities.length = count, dest.colours.length = 3 * count, dest.sh.length = sh_floats * count;

    run_jobs(jobs.size(), [&](size_t i) {
        const FolderJob& job = *jobs[i];
        const Cloud& c = job.result;
        const size_t n = size_t(c.count), at = size_t(job.first);
        if (n == 0) return;
        std::memcpy(dest.positions.data + 3 * at, c.positions.data, 3 * n * sizeof(float));
        std::memcpy(dest.rotations.data + 4 * at, c.rotations.data, 4 * n * sizeof(float));
        std::memcpy(dest.scales.data + 3 * at, c.scales.data, 3 * n * sizeof(float));
        std::memcpy(dest.opacities.data + at, c.opacities.data, n * sizeof(float));
        std::memcpy(dest.colours.data + 3 * at, c.colours.data, 3 * n * sizeof(float));
        if (!sh_floats) return;
        float row[45];
        for (size_t s = 0; s < n; ++s) {
            sh_row(c, int64_t(s), row);
            std::memcpy(dest.sh.data + (at + s) * size_t(sh_floats), row, size_t(sh_floats) * sizeof(float));
        }
    });
    return finish({});
}

}  // namespace tarnwick::codecs

using namespace tarnwick::codecs;

extern "C" {

TS_EXPORT uint32_t ts_decode_ssog(const uint8_t* data, int64_t len, uint64_t budget, int32_t include_environment,
                                  CancelFn cancel, void* user, SplatCloud* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    Cloud c;
    const int32_t ok = run_export(out->error, "ssog", [&]() -> int32_t {
        if (len < 0 || (len > 0 && !data)) {
            copy_error_text(out->error, "ssog: no file bytes were given");
            return 0;
        }
        std::string_view error =
            decode_ssog({data, size_t(len)}, budget, c, {cancel, user}, include_environment != 0);
        if (error.empty() && c.count) error = cloud_check(c);
        return int32_t(hand_over(c, error.empty(), error, out, false));
    });
    return finish_export(c, out, ok);
}

}  // extern "C"
