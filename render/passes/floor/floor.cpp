/*
 * Turns a request's floor choice into two sampled maps held in a Floor_Record, steered by three
 * picks: wanted, loaded and failed. floor_prepare sets the wanted pick and returns true when its
 * pictures must be read; floor_show then takes those pictures and either uploads them or records a
 * failure. A failure sets wanted back to neutral, so floor_ready answers false until a later
 * request. floor_show uses the allocator and device unchecked, so it may only follow a
 * floor_prepare that returned true.
 */
#include "passes/floor/floor.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "env/env.h"
#include "gpu/log_stream.h"
#include "gpu/staging.h"
#include "gpu/vk_dispatch.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::render {

namespace {

std::string pick_text(const Floor_Pick& p) {
    if (p.user != 0) return "user floor " + floor_hash_stem(p.user);
    const char* stem = floor_stem(p.material);
    return stem[0] ? stem : "neutral";
}

// Only the latest failed pick is remembered, so a floor that fails again after a different one has
// failed warns again. The warning must come before wanted is cleared, because its text names that
// pick.
void floor_fail(Floor_Record& f, Render_Context& c, const std::string& reason) {
    if (!(f.failed == f.wanted) && !reason.empty())
        log_stream_fmt(log_warn, "[WARN] floor: {} renders as the neutral grey - {}", pick_text(f.wanted), reason);
    f.failed = f.wanted;
    f.wanted = Floor_Pick{};
    c.degraded_flags |= wire::Degraded_Floor;
}

// Bytes up to 10 (10 / 255 = 0.039) take the linear branch; 128 gives about 0.216.
float srgb_to_linear(uint8_t byte) {
    const float v = float(byte) / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

const char* floor_stem(Floor_Material m) {
    // Indexed by the enum's value, so the order must match Floor_Material.
    static const char* const stems[13] = {"",     "marble", "tiles",    "woodfloor", "planks", "metal", "rock",
                                          "ground", "concrete", "showroom", "paving", "grass", "carpet"};
    const uint32_t i = uint32_t(m);
    return i < 13 ? stems[i] : "";
}

std::string floor_hash_stem(uint64_t hash) { return fmt::format("{:016x}", hash); }

Floor_Picture floor_downsample(const Floor_Picture& p, uint32_t n) {
    if (n == 0 || p.side <= n) return p;
    // The integer quotient leaves out the texels beyond n * c: a side of 3000 reduced to 1024
    // gives c = 2 and covers the top-left 2048. The 64-bit type also keeps the index products
    // below from wrapping.
    const uint64_t c = p.side / n, ch = p.channels;
    Floor_Picture out;
    out.side = n;
    out.channels = p.channels;
    out.pixels.resize(size_t(uint64_t(n) * n * ch));
    for (uint64_t y = 0; y < n; ++y)
        for (uint64_t x = 0; x < n; ++x)
            for (uint64_t k = 0; k < ch; ++k) {
                uint64_t sum = 0;
                for (uint64_t yy = 0; yy < c; ++yy)
                    for (uint64_t xx = 0; xx < c; ++xx) sum += p.pixels[((c * y + yy) * p.side + c * x + xx) * ch + k];
                // The mean is of the stored bytes, without sRGB decoding, and rounds down.
                out.pixels[(y * n + x) * ch + k] = uint8_t(sum / (c * c));
            }
    return out;
}

std::array<float, 3> floor_average_albedo(const Floor_Picture& p) {
    if (p.side == 0 || p.channels < 3) return {0.22f, 0.22f, 0.23f};
    // A side of 1024 steps by 128 and reads 8 x 8 = 64 texels; a side under 16 steps by 1 and
    // reads them all.
    const uint32_t g = std::max(p.side / 8, 1u);
    double sum[3] = {};
    uint64_t n = 0;
    for (uint32_t y = 0; y < p.side; y += g)
        for (uint32_t x = 0; x < p.side; x += g) {
            const uint8_t* px = &p.pixels[(uint64_t(y) * p.side + x) * p.channels];
            for (int k = 0; k < 3; ++k) sum[k] += srgb_to_linear(px[k]);
            ++n;
        }
    if (n == 0) return {0.22f, 0.22f, 0.23f};
    return {float(sum[0] / double(n)), float(sum[1] / double(n)), float(sum[2] / double(n))};
}

Floor_Pick floor_pick_of(const Request_View& request, Ground_Mode mode) {
    if (mode != Ground_Mode::Presentation_Floor) return {};
    const wire::RenderSettings& s = request.header.settings;
    // A user hash wins over floor_id, and the material stays Neutral so that two picks of the same
    // user floor compare equal.
    if (s.floor_user_hash != 0) return {Floor_Material::Neutral, s.floor_user_hash};
    return {s.floor_id < 13 ? Floor_Material(s.floor_id) : Floor_Material::Neutral, 0};
}

bool floor_ready(const Floor_Record& f) {
    // The view is tested too, since loaded can still name a floor whose images a failed floor_show
    // has destroyed.
    return !(f.wanted == Floor_Pick{}) && f.loaded == f.wanted && f.albedo.view;
}

void floor_release(Floor_Record& f) {
    if (f.allocator) {
        gpu_image_destroy(*f.allocator, f.albedo);
        gpu_image_destroy(*f.allocator, f.normal);
    }
    f.allocator = nullptr;
    f.loaded = Floor_Pick{};
    f.failed = Floor_Pick{};
    f.loaded_size = 0;
    f.average = {0.22f, 0.22f, 0.23f};
}

bool floor_prepare(Floor_Record& f, Render_Context& c, const Request_View& request, Ground_Mode mode) {
    const wire::RenderSettings& s = request.header.settings;
    // Placement is taken before any early return, so moving or scaling a floor already held needs
    // no reload. A scale of 2 gives 1.2; zero or less gives 0.6.
    f.scale = s.floor_scale > 0.0f ? 0.6f * s.floor_scale : 0.6f;
    f.rotation = {std::cos(s.floor_rotation), std::sin(s.floor_rotation)};
    f.offset = {s.floor_offset_u, s.floor_offset_v};
    f.wanted = floor_pick_of(request, mode);
    if (f.wanted == Floor_Pick{}) return false;
    if (f.allocator != c.allocator) {
        // floor_release destroys the images through their old allocator and clears failed;
        // restoring it keeps a known bad floor from being read and warned about again.
        const Floor_Pick failed = f.failed;
        floor_release(f);
        f.failed = failed;
        f.allocator = c.allocator;
    }
    if (!f.allocator || !c.device) return false;
    if (f.loaded == f.wanted && f.albedo.image) return false;
    if (f.failed == f.wanted) {
        // The empty reason suppresses the warning, but wanted is reset and the degraded flag
        // raised for this request as well.
        floor_fail(f, c, "");
        return false;
    }
    return true;
}

void floor_show(Floor_Record& f, Render_Context& c, const Floor_Files& files) {
    const std::string& folder = files.folder;
    const std::string& stem = files.stem;
    if (folder.empty()) return floor_fail(f, c, "there is no floors directory beside this helper");
    const std::optional<Floor_Picture>& albedo = files.albedo;
    const std::optional<Floor_Picture>& normal = files.normal;
    // One side serves both images, so unequal maps are refused. This return leaves the previous
    // floor's images and loaded pick intact, and asking for that floor again needs no upload.
    if (!albedo || !normal || albedo->side != normal->side)
        return floor_fail(
            f, c, fmt::format("{}/{}_albedo.png and _normal.png are missing, undecodable or mismatched in size", folder,
                              stem));
    Gpu_Allocator& a = *f.allocator;
    uint32_t side = std::min(albedo->side, 1024u);
    while (side > 255) {
        // The old maps go before the new ones are allocated, so both sets never need memory at
        // once; if no size works, the previous floor is gone.
        gpu_image_destroy(a, f.albedo);
        gpu_image_destroy(a, f.normal);
        // One level for each halving down to 1 x 1: 1024 gives 11, 256 gives 9.
        const uint32_t mips = uint32_t(std::bit_width(side));
        const uint32_t usage =
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        Vk_Error e = alloc_image_ms(a, f.albedo, side, side, mips, VK_FORMAT_R8G8B8A8_SRGB, usage, 1);
        if (e == Vk_Error::None) e = alloc_image_ms(a, f.normal, side, side, mips, VK_FORMAT_R8G8_UNORM, usage, 1);
        if (e == Vk_Error::None) {
            const Floor_Picture small_albedo = floor_downsample(*albedo, side);
            const Floor_Picture small_normal = floor_downsample(*normal, side);
            Staging_List list;
            e = stage_image(*c.device, list, f.albedo, small_albedo.pixels, a);
            if (e == Vk_Error::None) e = stage_image(*c.device, list, f.normal, small_normal.pixels, a);
            if (e == Vk_Error::None) e = submit_staging_copies(c, list, true, a);
            // Runs after a failed step too, as the list may already hold the first map's staging
            // memory.
            staging_release(a, list);
            if (e == Vk_Error::None) {
                // Set only once both maps are submitted, so a failed attempt is not taken for a
                // loaded floor.
                f.loaded = f.wanted;
                f.loaded_size = side;
                f.average = floor_average_albedo(small_albedo);
                if (side < 1024)
                    log_stream_fmt(log_info, "[INFO] floor: {} loaded at {}, not {}", pick_text(f.wanted), side, 1024);
                return;
            }
        }
        gpu_image_destroy(a, f.albedo);
        gpu_image_destroy(a, f.normal);
        // Half of 511 or less would fall below 256. A 1024 source tries 1024, 512 and 256; a 700
        // source tries 700 and 350.
        if (side <= 511) break;
        side /= 2;
    }
    gpu_image_destroy(a, f.albedo);
    gpu_image_destroy(a, f.normal);
    floor_fail(f, c, fmt::format("its maps would not fit on the device at any size down to {}", 256));
}

}  // namespace tarnwick::render
