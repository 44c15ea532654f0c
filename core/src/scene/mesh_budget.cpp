/*
 * Decides whether a model may be loaded, by holding its geometry, buffer data and texture images
 * against limits. A viewer budget derives its texture and working limits from device and host
 * memory, while a background budget uses fixed ones and must also reserve its bytes in a pool
 * shared by the whole process. The checks take running totals for the model, not increments, and
 * return an empty string for yes or the refusal text for no. What a budget has reserved goes back
 * to the pool when it is destroyed.
 */
#include "tarnwick/scene/mesh_budget.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/saturating.h"
#include "tarnwick/base/vram.h"

namespace tarnwick {

namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Bytes reserved by live background budgets, and their ceiling. Several threads may change the
// first at once, so reserve() updates it with a compare-and-exchange loop.
std::atomic<uint64_t> g_pool_current{0};
std::atomic<uint64_t> g_pool_limit{1ull << 30};

constexpr auto sat_add = saturating_add;
constexpr auto sat_mul = saturating_mul;

// Raised to the next multiple of 1 MiB (saturating).
uint64_t round_up_mib(uint64_t n) {
    const uint64_t rem = n % kMiB;
    return rem == 0 ? n : sat_add(n, kMiB - rem);
}

// Rounds down, so 1.5 MiB prints as 1 and a need just over a limit can show the same figure as the
// limit.
std::string mib(uint64_t n) { return std::to_string(n / kMiB); }

std::string counted(uint64_t n, const char* one, const char* many) {
    return group_digits(n) + " " + (n == 1 ? one : many);
}

// "X MB (1,234 bytes)".
std::string size_text(uint64_t n) { return mib(n) + " MB (" + group_digits(n) + " bytes)"; }

// Reads the counters afresh, so the figures can differ slightly from those that made reserve()
// fail.
std::string pool_refusal(const char* what) {
    return std::string("too many models are being thumbnailed at once (") + mib(g_pool_current.load()) +
           " MB" + what + " in flight, limit " + mib(g_pool_limit.load()) + " MB)";
}

}  // namespace

MeshBudgetMemory current_mesh_budget_memory() {
    MeshBudgetMemory m;
    m.device_budget = device_vram_budget();
    m.host_memory = host_memory();
    return m;
}

std::string group_digits(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    const size_t len = digits.size();
    for (size_t i = 0; i < len; ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets
        // one before the 2 and one before the 5.
        if (i != 0 && (len - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Saturates instead of wrapping, so that an enormous count declared by a file cannot turn into a
// small total and pass the caps. 1,000 vertices and 2,000 triangles make 48,000 bytes.
uint64_t geometry_bytes(uint64_t vertices, uint64_t triangles) {
    return sat_add(sat_mul(vertices, 24), sat_mul(triangles, 12));
}

std::string geometry_refusal_text(uint64_t vertices, uint64_t triangles, uint64_t limit_mib) {
    return "model needs " + mib(geometry_bytes(vertices, triangles)) + " MB of geometry (" +
           counted(vertices, "vertex", "vertices") + ", " + counted(triangles, "triangle", "triangles") +
           "), limit " + std::to_string(limit_mib) + " MB";
}

// Memory is queried for the viewer alone, since the background limits do not depend on it.
MeshBudget::MeshBudget(bool viewer_mode, uint32_t skip_texture_maps)
    : MeshBudget(viewer_mode, skip_texture_maps,
                 viewer_mode ? current_mesh_budget_memory() : MeshBudgetMemory{}) {}

MeshBudget::MeshBudget(bool viewer_mode, uint32_t skip_texture_maps, const MeshBudgetMemory& memory)
    : viewer_(viewer_mode), skip_texture_maps_(skip_texture_maps) {
    if (!viewer_) {
        texture_limit_ = 96 * kMiB;
        working_limit_ = 768 * kMiB;
        return;
    }
    const uint64_t d = memory.device_budget, r = memory.host_memory;
    device_budget_ = d;
    // A sixteenth of host memory, at least 256 MiB: 16 GiB gives 1 GiB. A reading of 0 falls back
    // to 2048 MiB.
    memory_share_ = r == 0 ? 2048 * kMiB : std::max(r / 16, 256 * kMiB);
    const uint64_t s = d == 0 ? 256 * kMiB : std::clamp(d / 6, 128 * kMiB, 2048 * kMiB);
    texture_limit_ = std::min(memory_share_, s);
    if (d == 0) {
        working_limit_ = 768 * kMiB;
    } else {
        // Sets aside four thirds of the texture share plus 256 MiB. For a 6144 MiB device s is
        // 1024 MiB, so a is about 4522 MiB, b is 5376 MiB and the smaller wins. The guards on both
        // subtractions keep small devices from wrapping below zero, and the result never falls
        // under 256 MiB.
        const uint64_t reserve = 4 * (s / 3) + 256 * kMiB;
        const uint64_t a = d > reserve ? d - reserve : 0;
        const uint64_t b = d <= 1024 * kMiB ? 256 * kMiB : d - 768 * kMiB;
        working_limit_ = std::max(256 * kMiB, std::min(a, b));
    }
}

// Can exceed texture_limit_ on a small device: 768 MiB of video memory limits textures to 128 MiB,
// yet with 16 GiB of host memory this returns 512 MiB.
uint64_t MeshBudget::opening_texture_budget() const {
    return std::max(std::min(memory_share_, 512 * kMiB), texture_limit_);
}

MeshBudget::~MeshBudget() {
    if (reservation_ != 0) g_pool_current.fetch_sub(reservation_);
}

std::string MeshBudget::suffix() const { return viewer_ ? "" : "; open it in the viewer pane to see it"; }

// Takes the new total for this budget, not an addition: holding 3 MiB and asking for 5 adds 2 to
// the pool. On failure neither the pool nor reservation_ changes.
bool MeshBudget::reserve(uint64_t wanted) {
    wanted = round_up_mib(wanted);
    const uint64_t held = reservation_;
    const uint64_t limit = g_pool_limit.load();
    uint64_t current = g_pool_current.load();
    for (;;) {
        uint64_t next;
        if (wanted >= held) {
            const uint64_t more = wanted - held;
            if (current > kMax - more) return false;
            next = current + more;
        } else {
            next = current - std::min(current, held - wanted);
        }
        if (next > limit) return false;
        // A failed exchange reloads current, so the next turn recomputes next and repeats the
        // limit check against the newer value.
        if (g_pool_current.compare_exchange_weak(current, next)) break;
    }
    reservation_ = wanted;
    return true;
}

std::string MeshBudget::refuse_geometry(uint64_t vertices, uint64_t triangles) {
    const uint64_t bytes = geometry_bytes(vertices, triangles);
    // Both figures must already be covered, because a mesh with fewer vertices but more triangles
    // can have the same byte count.
    if (bytes <= geometry_bytes_ && triangles <= triangles_) return {};
    const uint64_t tri_cap = viewer_ ? kViewerTriangleCap : kBackgroundTriangleCap;
    const uint64_t geo_cap = viewer_ ? kViewerGeometryCap : kBackgroundGeometryCap;
    if (triangles > tri_cap)
        return "model has " + counted(triangles, "triangle", "triangles") + ", limit " + group_digits(tri_cap) +
               suffix();
    if (bytes > geo_cap) return geometry_refusal_text(vertices, triangles, geo_cap / kMiB) + suffix();
    triangles_ = triangles;
    if (viewer_) {
        geometry_bytes_ = bytes;
        return {};
    }
    // The reservation covers all three kinds of data together, so the other two totals are added
    // to the new one; passing bytes alone would release their share.
    if (!reserve(sat_add(sat_add(buffer_bytes_, texture_bytes_), bytes)))
        return pool_refusal(" of geometry") + "; it will appear on the next pass, or open it in the viewer pane now";
    geometry_bytes_ = bytes;
    return {};
}

std::string MeshBudget::check_geometry(uint64_t vertices, uint64_t triangles) {
    return refuse_geometry(vertices, triangles);
}

std::string MeshBudget::check_geometry_at_least(uint64_t vertices, uint64_t triangles) {
    std::string text = refuse_geometry(vertices, triangles);
    // Depends on the wording of geometry_refusal_text. The triangle-cap and pool messages do not
    // contain "needs " and pass through unchanged.
    const size_t at = text.find("needs ");
    if (text.size() > 5 && at != std::string::npos) text.replace(at, 6, "needs at least ");
    return text;
}

std::string MeshBudget::check_buffer_data(uint64_t bytes) {
    if (bytes <= buffer_bytes_) return {};
    const uint64_t cap = viewer_ ? kViewerBufferCap : kBackgroundBufferCap;
    // The model's own cap is tested before the pool, so an oversized model is refused without
    // reserving anything.
    if (bytes > cap)
        return "model declares " + size_text(bytes) + " of buffer data, limit " + mib(cap) + " MB" + suffix();
    if (!viewer_ && !reserve(sat_add(sat_add(texture_bytes_, geometry_bytes_), bytes)))
        return pool_refusal("") +
               " - refused while reading this model's buffer data; it will appear on the next pass, or "
               "open it in the viewer pane now";
    buffer_bytes_ = bytes;
    return {};
}

std::string MeshBudget::check_texture_images(uint64_t bytes) {
    if (bytes <= texture_bytes_) return {};
    if (bytes > texture_limit_) {
        std::string text = "model needs " + size_text(bytes) + " of texture images, limit " +
                           mib(texture_limit_) + " MB";
        if (device_budget_ != 0)
            text += " (this device's share of " + mib(device_budget_) + " MB of usable video memory)";
        return text + suffix();
    }
    if (!viewer_ && !reserve(sat_add(sat_add(buffer_bytes_, geometry_bytes_), bytes)))
        return pool_refusal("") +
               " - refused while reading this model's texture images; it will appear on the next pass, or "
               "open it in the viewer pane now";
    texture_bytes_ = bytes;
    return {};
}

// Returns the previous limit so that a caller can put it back. Reservations already held are not
// affected.
uint64_t exchange_pool_limit(uint64_t limit) { return g_pool_limit.exchange(limit); }
uint64_t pool_in_flight() { return g_pool_current.load(); }

}  // namespace tarnwick
