/*
 * Decodes the maps that the first view needs, at sizes chosen from the view and a byte budget.
 * Textures still encoded are listed, probed for their dimensions and given a target size, and
 * those sizes are halved together until they fit beside what is already committed. Workers then
 * decode them in parallel, each recording an outcome per entry. Once they have ended, the calling
 * thread counts the outcomes and switches materials to cutout where the colour map's alpha calls
 * for it.
 */
#include "tarnwick/texture/texture_opening.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/saturating.h"
#include "tarnwick/base/bands.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/scene/emission.h"
#include "tarnwick/texture/texture_plan.h"
#include "tarnwick/texture/texture_prepare.h"

namespace tarnwick {
namespace {


// Outcome of one entry. not_attempted survives just for entries no worker started, as after a
// cancel, and is not counted as a failure.
enum : uint8_t { not_attempted = 0, failed = 1, decoded = 2, decoded_cutout = 3 };

// width and height are the probed source dimensions; size is the side to decode to, and the budget
// loop may lower it.
struct OpeningEntry {
    size_t texture;
    uint32_t width, height, size;
};

// Flags, by texture index, the emissive maps of glowing materials. They are not decoded here, but
// their expected size is reserved from the budget.
std::vector<uint8_t> glowing_maps(const Scene& scene) {
    std::vector<uint8_t> glowing(scene.textures.size(), 0);
    for (const Material& m : scene.materials) {
        if (material_glows(m, glowing.size()) && m.emissive_texture >= 0) glowing[size_t(m.emissive_texture)] = 1;
    }
    return glowing;
}

// Returns a shared pointer copied under the texture's mutex, so the texels stay alive for the
// caller after the lock is released.
std::shared_ptr<KeptTexels> kept_of(const SceneTexture& t) {
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.kept;
}

}  // namespace

// Tells a mask from smooth translucency by its alpha spread. Of 1000 texels, at least 10 must be
// below 64, at least 100 above 191, and at most 350 in between. The early return matters because
// with zero texels all three comparisons would hold.
bool is_cutout_alpha(std::span<const uint8_t> texels) {
    const size_t n = texels.size() / 4;
    if (n == 0) return false;
    size_t transparent = 0, opaque = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = texels[4 * i + 3];
        transparent += a < 64;
        opaque += a > 191;
    }
    const double count = double(n);
    return double(transparent) >= 0.01 * count && double(opaque) >= 0.10 * count &&
           double(n - opaque - transparent) <= 0.35 * count;
}

void decode_for_opening_view(Scene& scene, uint64_t budget, int max_size, int view_width, int view_height,
                             CancelCheck cancel, void* user) {
    const std::vector<uint8_t> glowing = glowing_maps(scene);
    std::vector<size_t> list;
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        const SceneTexture& t = scene.textures[i];
        // Takes textures that have an encoded source or a path to decode from, and no texels yet,
        // either their own or kept ones.
        if (t.texels.empty() && (!t.source.empty() || !t.path.empty()) && !kept_of(t) && !glowing[i])
            list.push_back(i);
    }
    if (list.empty()) return;

    ImageDecoderRegistry decoders;
    register_default_image_decoders(decoders);
    const uint32_t cap = uint32_t(std::max(max_size, 1));
    int w = view_width, h = view_height;
    // Without a usable view size, a square of half max_size stands in for it.
    if (w <= 0 || h <= 0) w = h = std::max(max_size / 2, 1);
    const auto need_start = std::chrono::steady_clock::now();
    const std::vector<double> need = opening_view_need(scene, w, h);
    const double need_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - need_start).count();

    // Sums what counts against the budget before this decode: texels held, texels kept, and
    // glowing maps at the full cap. A glowing map that cannot be probed adds nothing.
    uint64_t committed = 0;
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        const SceneTexture& t = scene.textures[i];
        uint32_t sw = 0, sh = 0;
        if (!t.texels.empty()) committed = saturating_add(committed, t.texels.size());
        else if (const std::shared_ptr<KeptTexels> kept = kept_of(t)) committed = saturating_add(committed, kept->texels.size());
        else if (glowing[i] && probe_texture_size(decoders, t, sw, sh))
            committed = saturating_add(committed, texture_bytes(sw, sh, cap));
    }

    std::vector<OpeningEntry> entries;
    for (size_t i : list) {
        uint32_t sw = 0, sh = 0;
        // Maps with unreadable dimensions are dropped here, so they do not appear in the failure
        // count.
        if (!probe_texture_size(decoders, scene.textures[i], sw, sh)) continue;
        entries.push_back({i, sw, sh, still_texture_size(need[i], sw, sh, cap)});
    }
    // Both values are unsigned, so overspending must become 0 instead of wrapping to a huge
    // allowance.
    const uint64_t room = committed > budget ? 0 : budget - committed;
    // Entries above 256 are halved in the same round, so sizes of 2048 and 300 become 1024 and
    // 150. When none is left above 256 the loop ends even if the total still exceeds the room, so
    // the budget is a target and not a hard limit.
    for (;;) {
        uint64_t total = 0;
        for (const OpeningEntry& e : entries) total = saturating_add(total, texture_bytes(e.width, e.height, e.size));
        if (total <= room) break;
        bool halved = false;
        for (OpeningEntry& e : entries)
            if (e.size > 256) {
                e.size >>= 1;
                halved = true;
            }
        if (!halved) break;
    }

    // Each worker takes the next entry and alone writes that entry's texture
    // and state byte; the tally below runs after every band has ended.
    std::vector<uint8_t> state(entries.size(), not_attempted);
    std::atomic<size_t> next{0};
    std::atomic<bool> cancelled{false};
    const bool mark_cutouts = !scene.alpha_from_base_texture.empty();
    auto work = [&] {
        for (;;) {
            const size_t k = next.fetch_add(1);
            if (k >= entries.size() || cancelled.load()) return;
            // Several workers may call this at the same time, so the callback has to tolerate
            // concurrent calls.
            if (cancel && cancel(user)) {
                cancelled.store(true);
                return;
            }
            // Set before the work starts, so each early continue below leaves the entry marked as
            // failed.
            state[k] = failed;
            SceneTexture& t = scene.textures[entries[k].texture];
            const bool from_file = !t.path.empty();
            if (t.source.empty()) {
                std::vector<uint8_t> bytes;
                std::string why;
                if (!reread_texture_file(t, bytes, why)) continue;
                t.source = SharedVec<uint8_t>(std::move(bytes));
            }
            std::string why;
            if (!decode_texels_checked(&decoders, t, entries[k].size, why, picture_pixel_limit, cancel, user, !from_file)) {
                // The file can be read again later, so its bytes need not stay in memory; an
                // embedded source is kept for a later decode.
                if (from_file) t.source.reset();
                continue;
            }
            state[k] = mark_cutouts && t.texels.size() >= 4 &&
                               is_cutout_alpha(std::span<const uint8_t>(t.texels.data(), t.texels.size()))
                           ? decoded_cutout
                           : decoded;
        }
    };
    // The thread count is raised to 1 in case it is reported as 0, and there are never more
    // workers than entries.
    const size_t workers = std::min<size_t>(entries.size(), std::max(sys_hardware_threads(), 1u));
    if (workers > 0) run_bands(uint32_t(workers), [&work](uint32_t) { work(); });

    uint32_t failures = 0, done = 0, from_files = 0, cut_out = 0;
    uint64_t texel_bytes = 0, encoded_bytes = 0;
    std::map<uint32_t, uint32_t> sizes;
    for (size_t k = 0; k < entries.size(); ++k) {
        if (state[k] == failed) ++failures;
        if (state[k] != decoded && state[k] != decoded_cutout) continue;
        const size_t index = entries[k].texture;
        const SceneTexture& t = scene.textures[index];
        ++done;
        ++sizes[entries[k].size];
        texel_bytes += t.texels.size();
        encoded_bytes += t.source.size();
        if (!t.path.empty()) ++from_files;
        if (state[k] != decoded_cutout) continue;
        // A material becomes a cutout if it asked for alpha from its base texture, uses this one,
        // and still has alpha_mode 0. A mode set earlier is respected. The two arrays may differ
        // in length, hence both bounds.
        for (size_t m = 0; m < scene.materials.size() && m < scene.alpha_from_base_texture.size(); ++m) {
            Material& material = scene.materials[m];
            if (scene.alpha_from_base_texture[m] == 0 || material.base_color_texture != int32_t(index) ||
                material.alpha_mode != 0)
                continue;
            material.alpha_mode = 1;
            material.alpha_cutoff = 0.5f;
            ++cut_out;
        }
    }
    // The map is ordered by size, so the list ascends, as in "512 px x 3, 1024 px x 2".
    std::string size_list;
    for (const auto& [size, count] : sizes) {
        if (!size_list.empty()) size_list += ", ";
        size_list += std::to_string(size) + " px x " + std::to_string(count);
    }
    if (cancelled.load())
        TW_WARN("mesh: the opening-view decode was cancelled after {} of {} maps; the writer decodes the rest", done,
                entries.size());
    if (failures > 0)
        TW_WARN("mesh: {} maps could not be decoded for the opening view; the writer decodes them", failures);
    if (cut_out > 0) TW_INFO("mesh: {} materials cut out by their colour map's alpha", cut_out);
    TW_INFO("mesh: {} maps probed for the opening view, {} decoded: {}; {} MB decoded, {} read from files, {} MB of "
            "embedded images kept; view need {:.0f} ms over {} triangles",
            entries.size(), done, size_list, texel_bytes >> 20, from_files, encoded_bytes >> 20, need_ms,
            scene.triangle_materials.size());
}

}  // namespace tarnwick
