/*
 * Finds gobo pictures, draws the procedural patterns and keeps the chosen mask in a GPU image.
 * gobo_prepare() drives the rest: it copies the settings into the state, returns early when the
 * image already holds the wanted mask, and otherwise fills a CPU buffer from a picture or a
 * formula and uploads it through a staging buffer. In the state, `kind` says what is active after
 * the latest call, while the `prepared_` fields say what the image holds. The two differ while the
 * gobo is off, which lets it come back without an upload.
 */
#include "env/gobo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "env/picture.h"
#include "gpu/log_stream.h"
#include "gpu/platform.h"
#include "gpu/staging.h"
#include "gpu/vk_dispatch.h"
#include "tarnwick/base/sys.h"

namespace tarnwick::render {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Expects a name already in lower case, since the comparison is exact.
bool is_picture_name(const std::string& low) {
    for (const char* ext : {".png", ".jpg", ".jpeg", ".bmp", ".tga"}) {
        const size_t n = std::strlen(ext);
        if (low.size() >= n && low.compare(low.size() - n, n, ext) == 0) return true;
    }
    return false;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// floor() rounds down, so the result is at least 0 for negative input too: -0.25 gives 0.75.
float fract(float v) { return v - std::floor(v); }

}  // namespace

Gobo_Kind gobo_kind_of_flags(uint32_t flags) {
    // Example: flags 0x300 give 3, Window. 7 is the one value of the three bits that has no
    // enumerator, so it is mapped before the cast.
    const uint32_t bits = (flags >> 8) & 7;
    return bits == 7 ? Gobo_Kind::None : Gobo_Kind(bits);
}

std::string gobo_bundled_dir() {
    const std::string exe = exe_dir();
    return exe.empty() ? std::string() : exe + "/gobos";
}

std::string gobo_user_dir(const Helper_Options& options) {
    if (options.app_data && !options.app_data->empty()) return *options.app_data + "/Tarnwick/gobos";
    return {};
}

std::vector<std::string> gobo_scan(const std::string& folder) {
    std::vector<std::string> paths;
    if (folder.empty()) return paths;
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::u8path(folder), ec);
    if (ec) return paths;
    for (const auto& entry : it) {
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec)) continue;
        const std::u8string u8name = entry.path().filename().u8string();
        const std::string name(u8name.begin(), u8name.end());
        if (is_picture_name(lower(name))) paths.push_back(folder + "/" + name);
    }
    // gobo_gallery() numbers its entries in this order, so an unsorted directory listing would let
    // ids move between calls.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Scans the disk on each call and keeps nothing, so unlike gallery() it needs no lock. Bundled
// gobos come first and win over a user's file of the same name in any case; the extension belongs
// to the key, so "leaf.png" and "leaf.jpg" both stay.
std::vector<Gallery_Entry> gobo_gallery(const Helper_Options& options) {
    std::vector<Gallery_Entry> entries;
    std::set<std::string> taken;
    for (const std::string& folder : {gobo_bundled_dir(), gobo_user_dir(options)}) {
        for (const std::string& path : gobo_scan(folder)) {
            const size_t cut = path.find_last_of("/\\");
            if (!taken.insert(lower(path.substr(cut + 1))).second) continue;
            entries.push_back({file_stem(path), path});
        }
    }
    return entries;
}

std::string gobo_for_id(const Helper_Options& options, uint32_t id) {
    if (id == 0) return {};
    const std::vector<Gallery_Entry> entries = gobo_gallery(options);
    return id <= entries.size() ? entries[id - 1].path : std::string();
}

// `pixels` is written only once the picture has been decoded and resized, so a false result leaves
// it untouched.
bool gobo_load_mask(const std::string& path, std::span<uint8_t> pixels) {
    if (pixels.size() < gobo_mask_bytes) return false;
    auto picture = decode_picture_file(path);
    if (!picture.ok()) return false;
    std::vector<uint8_t> rgba = std::move(picture->pixels);
    // Each axis is resampled to 512 on its own, so a picture that is not square is stretched, not
    // cropped or padded.
    if (picture->width != gobo_side || picture->height != gobo_side)
        rgba = downsample_rgba8(rgba, picture->width, picture->height, gobo_side, gobo_side);
    if (rgba.size() < gobo_mask_bytes) return false;
    for (size_t i = 0; i < size_t(gobo_side) * gobo_side; ++i) {
        // Rec. 709 luma weights applied to the bytes as stored. Pure green (0, 255, 0) gives 182.4
        // and is cut to 182; the clamp keeps float rounding from pushing white past 255 before the
        // cast.
        const float l = 0.2126f * rgba[4 * i] + 0.7152f * rgba[4 * i + 1] + 0.0722f * rgba[4 * i + 2];
        const uint8_t v = uint8_t(std::clamp(l, 0.0f, 255.0f));
        pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = v;
        pixels[4 * i + 3] = 255;
    }
    return true;
}

// Draws in u and v from 0 to just under 1. The phase `p` moves only Caustics and Leaves. Their
// sine and cosine terms run through whole periods in u and v, so opposite edges meet when the mask
// is repeated.
void gobo_pattern(std::span<uint8_t> pixels, Gobo_Kind kind, float p) {
    if (pixels.size() < gobo_mask_bytes) return;
    constexpr float two_pi = 6.2831855f, four_pi = 12.566371f;
    for (uint32_t y = 0; y < gobo_side; ++y) {
        const float v = float(y) / 512.0f;
        // These three depend on the row alone, so they are computed once per row, outside the
        // pixel loop.
        const float A = 2.0f * std::sin(two_pi * v + 2.0f * p);
        const float B = std::cos(four_pi * v - 2.0f * p);
        const float C = std::cos(two_pi * v - p / 2.0f);
        for (uint32_t x = 0; x < gobo_side; ++x) {
            const float u = float(x) / 512.0f;
            float c = 1.0f;
            switch (kind) {
            // Eight bands of 64 pixels: x = 0 to 63 is 255, x = 64 to 127 is 0.12 * 255, cut to
            // 30, and so on in turn.
            case Gobo_Kind::Stripes: c = (int(8.0f * u) % 2 == 0) ? 1.0f : 0.12f; break;
            case Gobo_Kind::Window:
                // Dark bars form the cross and the frame: the vertical middle bar covers x = 244
                // to 268, the left edge x = 0 to 15 and the right edge x = 497 to 511.
                c = (std::fabs(u - 0.5f) < 0.025f || std::fabs(v - 0.5f) < 0.025f || u < 0.03f || u > 0.97f ||
                     v < 0.03f || v > 0.97f)
                        ? 0.08f
                        : 1.0f;
                break;
            case Gobo_Kind::Dapple: {
                // A 4 x 4 grid of soft discs. Brightness is 1 up to 0.1 from a cell's centre and
                // falls smoothly to 0.12 at 0.4; at 0.25, d is 0.5 and c is 0.56.
                const float du = fract(4.0f * u) - 0.5f, dv = fract(4.0f * v) - 0.5f;
                const float d = clamp01((std::sqrt(du * du + dv * dv) - 0.1f) / 0.3f);
                c = (1.0f - (3.0f - 2.0f * d) * d * d) * 0.88f + 0.12f;
                break;
            }
            // Reaches from -0.1 to 1.1, so it relies on the clamp01() at the byte conversion
            // below.
            case Gobo_Kind::Caustics: c = std::sin(four_pi * u + A + 3.0f * p) * B * 0.6f + 0.5f; break;
            case Gobo_Kind::Leaves: {
                // Maps the wave sum from -0.3..0.6 to 0..1, clamps it, then smooths both ends.
                const float t = clamp01((std::sin(two_pi * u + 0.7f * p) * C + 0.4f * std::sin(four_pi * u - p) + 0.3f) /
                                        0.9f);
                c = (3.0f - 2.0f * t) * t * t;
                break;
            }
            default: c = 1.0f;
            }
            const uint8_t b = uint8_t(clamp01(c) * 255.0f);
            uint8_t* px = &pixels[(size_t(y) * gobo_side + x) * 4];
            px[0] = px[1] = px[2] = b;
            px[3] = 255;
        }
    }
}

void generate_mips(VkCommandBuffer cb, Gpu_Image& image) { build_mip_chain(cb, image, VK_NULL_HANDLE, 0); }

// A null allocator means nothing was ever allocated. Resetting the state makes a second call
// harmless.
void gobo_destroy(Gobo_State& state) {
    if (state.allocator) gpu_image_destroy(*state.allocator, state.mask);
    state = Gobo_State{};
}

Vk_Error gobo_prepare(Gobo_State& s, const Scene_Bounds& bounds, Render_Context& context,
                      const wire::RenderSettings& settings) {
    const Gobo_Kind wanted = gobo_kind_of_flags(settings.flags);
    s.offset_u = settings.gobo_offset_u;
    s.offset_v = settings.gobo_offset_v;
    s.rotation = settings.gobo_rotation;
    s.phase = settings.gobo_phase;
    s.softness = clamp01(settings.gobo_softness);
    // Zero or less counts as unset and means full strength, so a very dim gobo needs a small
    // positive value.
    s.intensity = settings.gobo_intensity <= 0.0f ? 1.0f : std::min(settings.gobo_intensity, 1.0f);
    s.repeat = std::clamp(settings.gobo_repeat, 0.0f, 8.0f);
    s.border = clamp01(settings.gobo_border);
    s.image_id = settings.gobo_image_id;
    float extent = 0;
    if (bounds.present)
        for (int k = 0; k < 3; ++k) extent = std::max(extent, bounds.max[k] - bounds.min[k]);
    // Example: bounds of 4 x 2 x 1 with a scale of 0 give 4 * 2.5 * 1 = 10.
    s.size = extent * 2.5f * (settings.gobo_scale > 0.0f ? settings.gobo_scale : 1.0f);
    // Stays None on each early or failed return below, so the gobo becomes active only with a
    // matching mask in the image.
    s.kind = Gobo_Kind::None;
    // Written as !(size > 0) so that a NaN size also turns the gobo off. The mask and its
    // `prepared_` fields are kept.
    if (wanted == Gobo_Kind::None || (wanted == Gobo_Kind::Image && s.image_id == 0) || !bounds.present ||
        !(s.size > 0.0f))
        return Vk_Error::None;

    Gpu_Allocator* allocator = context.allocator;
    if (s.mask.image && s.allocator == allocator) {
        if (s.prepared_kind == wanted && s.prepared_phase == s.phase && s.prepared_image_id == s.image_id) {
            s.kind = wanted;
            return Vk_Error::None;
        }
    } else {
        // The old image has to go back to the allocator it came from, before `s.allocator` is
        // replaced.
        if (s.allocator) gpu_image_destroy(*s.allocator, s.mask);
        s.allocator = allocator;
        const Vk_Error e = alloc_image_ms(*allocator, s.mask, gobo_side, gobo_side, 10, VK_FORMAT_R8G8B8A8_UNORM,
                                          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                              VK_IMAGE_USAGE_SAMPLED_BIT,
                                          1);
        if (e != Vk_Error::None) return e;
        // A new image holds no mask yet. `wanted` cannot be None here, so this value never matches
        // and an upload must follow.
        s.prepared_kind = Gobo_Kind::None;
    }

    std::vector<uint8_t> pixels(gobo_mask_bytes);
    if (wanted == Gobo_Kind::Image) {
        const std::string path = gobo_for_id(options_of(context.device), s.image_id);
        // A failure is not remembered: the next call with the same id tries again. The image keeps
        // its former mask and key.
        if (path.empty() || !gobo_load_mask(path, pixels)) {
            log_stream_fmt(log_warn, "gobo {} ({}) could not be read as a mask", s.image_id, path);
            return Vk_Error::None;
        }
    } else {
        gobo_pattern(pixels, wanted, s.phase);
    }

    Gpu_Buffer staging;
    Vk_Error e = alloc_buffer(*allocator, staging, gobo_mask_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false,
                              false);
    if (e != Vk_Error::None) return e;
    if (!staging.allocation.mapped) {
        gpu_buffer_destroy(*allocator, staging);
        return Vk_Error::Out_Of_Device_Memory;
    }
    std::memcpy(staging.allocation.mapped, pixels.data(), pixels.size());
    // Mapped memory may not be host-coherent, in which case the GPU sees the copy only after a
    // flush.
    allocation_flush(*allocator, staging.allocation);

    e = begin_one_shot(context);
    if (e == Vk_Error::None) {
        const VkCommandBuffer cb = context.command_buffer;
        s.mask.layout = VK_IMAGE_LAYOUT_UNDEFINED;  // the old contents are replaced whole
        image_transition(cb, s.mask, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_WRITE_BIT);
        // A buffer row length and image height of zero, left by the empty initialiser, tell Vulkan
        // that the rows are tightly packed, as `pixels` is.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {gobo_side, gobo_side, 1};
        vk.vkCmdCopyBufferToImage(cb, staging.buffer, s.mask.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // With a single level there is no chain to build, so the move to shader-read happens here;
        // otherwise generate_mips() does it.
        if (s.mask.mip_levels < 2)
            image_transition(cb, s.mask, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        else
            generate_mips(cb, s.mask);
        e = submit_and_wait(context);
    }
    // The key is recorded only after a successful submit, so a failed upload is never taken for a
    // finished mask.
    if (e == Vk_Error::None) {
        s.prepared_kind = wanted;
        s.prepared_phase = s.phase;
        s.prepared_image_id = s.image_id;
        s.kind = wanted;
    }
    // The recorded copy reads from this buffer, so it is released only after submit_and_wait() has
    // returned, on success and failure alike.
    gpu_buffer_destroy(*allocator, staging);
    return e;
}

}  // namespace tarnwick::render
