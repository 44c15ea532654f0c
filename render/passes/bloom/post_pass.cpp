/*
 * Carries a frame through outline, depth of field, volumetric light, bloom and posterize, each
 * drawn from one image of a slot into another. post_route turns the active effects into a list of
 * steps with their images and descriptor sets. It is worked out twice a frame: post_prepare_slot
 * binds the sets from it, and post_record_chain records the passes from it, so both calls need the
 * same request and the same volumetric readiness. post_create starts the pipelines, and
 * post_pipelines_take must collect them before anything is recorded. Freeing a slot drops its
 * images but keeps its descriptor sets, which live as long as the pool.
 */
#include "passes/bloom/post_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// The images the frame is blitted into and out of keep the accumulation's
// format: lavapipe's blit between RGBA32F and RGBA16F crashes its queue
// thread. The bloom levels are only drawn and sampled, and stay half-float.
constexpr VkFormat post_format = VK_FORMAT_R32G32B32A32_SFLOAT;
constexpr VkFormat level_format = VK_FORMAT_R16G16B16A16_SFLOAT;
// Format of Image_4, the second target that the horizontal depth of field pass writes and the
// vertical one reads.
constexpr VkFormat coc_format = VK_FORMAT_R16_SFLOAT;
// One range serves all the pipelines through the shared layout, so no push struct may grow beyond
// it.
constexpr uint32_t push_bytes = 96;

// The order must follow the values of Post_Pipeline, because post_create and the recording index
// by them. Volumetric has no entry, since its step is recorded elsewhere.
constexpr const char* fragment_shaders[post_pipeline_count] = {
    "bloom_prefilter.frag", "bloom_down.frag", "bloom_up.frag", "bloom_composite.frag",
    "dofh.frag",            "dofv.frag",       "freestyle.frag", "posterize.frag"};

// A float setting that counts only above 0, else its stand-in; NaN fails
// every comparison and so takes the stand-in too.
float positive_or(float v, float fallback) { return v > 0.0f ? v : fallback; }
// NaN fails the comparison and becomes 0.
float non_negative(float v) { return v > 0.0f ? v : 0.0f; }

float camera_distance(const wire::CameraRecord& c) {
    const float dx = c.target_x - c.eye_x, dy = c.target_y - c.eye_y, dz = c.target_z - c.eye_z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Needs flag bit 11 set, bit 0 clear and a projection other than 1. The negated distance test also
// turns away NaN, and the bounds on half the field of view keep its tangent positive and finite
// for the focus sums.
bool depth_of_field_active(const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& c = request.header.camera;
    if (!(s.flags & (1u << 11)) || (s.flags & 1u) || c.projection == 1) return false;
    if (!(camera_distance(c) > 0.0f)) return false;
    const float half_fov = c.fov_y_radians * 0.5f;
    return half_fov > 0.0f && half_fov < std::numbers::pi_v<float> / 2;
}

// Relies on the enum's order: Image_0 to Image_4 in a row, then the down levels directly before
// the up levels, with Count last. A value moved out of its run would pick the wrong image. None
// gives null.
Gpu_Image* image_of(Post_Slot& slot, Post_Image id) {
    const uint32_t i = uint32_t(id);
    if (id == Post_Image::None) return nullptr;
    if (i >= uint32_t(Post_Image::Image_0) && i <= uint32_t(Post_Image::Image_4))
        return &slot.images[i - uint32_t(Post_Image::Image_0)];
    if (id == Post_Image::Outline) return &slot.outline;
    if (i >= uint32_t(Post_Image::Down_0) && i < uint32_t(Post_Image::Up_0))
        return &slot.down[i - uint32_t(Post_Image::Down_0)];
    if (i >= uint32_t(Post_Image::Up_0) && i < uint32_t(Post_Image::Count)) return &slot.up[i - uint32_t(Post_Image::Up_0)];
    return nullptr;
}

void destroy_slot_images(Gpu_Allocator& a, Post_Slot& slot) {
    for (Gpu_Image& image : slot.images) gpu_image_destroy(a, image);
    gpu_image_destroy(a, slot.outline);
    for (Gpu_Image& image : slot.down) gpu_image_destroy(a, image);
    for (Gpu_Image& image : slot.up) gpu_image_destroy(a, image);
}

Vk_Error ensure_targets(Post_Pass& pass, Post_Slot& slot, uint32_t w, uint32_t h) {
    // The targets are kept only while device and size both match; the level count follows from the
    // size and needs no test of its own.
    if (slot.device == pass.device && slot.width == w && slot.height == h && slot.images[0].image)
        return Vk_Error::None;
    post_slot_free(pass, slot);
    Gpu_Allocator& a = *pass.allocator;
    const uint32_t usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                           VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    const uint32_t levels = bloom_level_count(w, h);
    Vk_Error e = Vk_Error::None;
    // Images 0 to 2 are made here and Image_4 below. Image_3 gets no memory, and no route names
    // it.
    for (uint32_t i = 0; i < 3 && e == Vk_Error::None; ++i)
        e = alloc_image_ms(a, slot.images[i], w, h, 1, post_format, usage, 1);
    if (e == Vk_Error::None)
        e = alloc_image_ms(a, slot.images[4], w, h, 1, coc_format,
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                           1);
    const uint32_t level_usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    for (uint32_t k = 0; k < levels && e == Vk_Error::None; ++k) {
        const uint32_t lw = bloom_level_side(w, k), lh = bloom_level_side(h, k);
        e = alloc_image_ms(a, slot.down[k], lw, lh, 1, level_format, level_usage, 1);
        // The smallest level has no up image, because the way up starts from its down image. Three
        // levels make three down images and two up images.
        if (e == Vk_Error::None && k + 1 < levels)
            e = alloc_image_ms(a, slot.up[k], lw, lh, 1, level_format, level_usage, 1);
    }
    // A partly built slot is emptied, so the next call starts again from nothing.
    if (e != Vk_Error::None) {
        post_slot_free(pass, slot);
        return e;
    }
    slot.device = pass.device;
    slot.width = w;
    slot.height = h;
    slot.levels = levels;
    return Vk_Error::None;
}

// The outline has an image only while it is wanted. It takes its size from the slot, so
// ensure_targets must have run first.
Vk_Error ensure_outline_target(Post_Pass& pass, Post_Slot& slot, bool wanted) {
    Gpu_Allocator& a = *pass.allocator;
    if (!wanted) {
        gpu_image_destroy(a, slot.outline);
        return Vk_Error::None;
    }
    if (slot.outline.image && slot.outline.width == slot.width && slot.outline.height == slot.height)
        return Vk_Error::None;
    gpu_image_destroy(a, slot.outline);
    return alloc_image_ms(a, slot.outline, slot.width, slot.height, 1, post_format,
                          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                          1);
}

// One binding of a set: the image (null: the context's depth image) and
// how it is sampled.
struct Binding_Source {
    // The defaults let an entry that names only an image stand for a colour image with linear
    // sampling.
    Post_Image image = Post_Image::Image_0;
    bool depth = false;
    bool nearest = false;
};

// Fills all the sets on each call, also those of effects that don't run. Sets 0 and 1 serve depth
// of field, 2 the bright pass, 3 to 6 the way down, 7 to 10 the way up, 11 the composite, 12 the
// outline and 13 posterize. post_route uses the same numbers, so a change must be made in both.
// Vulkan requires that no pending command buffer still uses these sets.
void write_sets(Post_Pass& pass, Post_Slot& slot, const Post_Route& route, Gpu_Image& depth) {
    const uint32_t n = slot.levels;
    std::array<std::array<Binding_Source, 3>, post_sets_per_slot> table{};
    const Binding_Source ctx_depth{Post_Image::None, true, false};
    const Post_Image before = route.before_dof;
    table[0] = {{{before}, ctx_depth, {before}}};
    table[1] = {{{Post_Image::Image_1}, {Post_Image::Image_4}, {before}}};
    // The bright pass reads the frame and the depth; its second input is
    // bound to the frame and never read.
    table[2] = {{{route.bloom_source}, {route.bloom_source}, ctx_depth}};
    // Set 2 + k reads level k - 1 to draw level k. With three levels, sets 3 and 4 read levels 0
    // and 1, while 5 and 6 are bound to the frame and go unused.
    for (uint32_t k = 1; k <= 4; ++k) {
        const Post_Image in = k < n ? down_level(k - 1) : Post_Image::Image_0;
        table[2 + k] = {{{in}, {in}, {in}}};
    }
    for (uint32_t j = 0; j < 4; ++j) {
        if (j + 1 < n) {
            // The step into up level j reads the level below it and its own down level. With three
            // levels, j = 1 takes down 2 and down 1, then j = 0 takes up 1 and down 0.
            const Post_Image lower = j + 2 == n ? down_level(n - 1) : up_level(j + 1);
            table[7 + j] = {{{lower}, {down_level(j)}, {lower}}};
        } else {
            table[7 + j] = {{{Post_Image::Image_0}, {Post_Image::Image_0}, {Post_Image::Image_0}}};
        }
    }
    // A single level has no way up, so the composite takes the bright pass's result itself.
    const Post_Image bloom = n == 1 ? down_level(0) : up_level(0);
    table[11] = {{{route.bloom_source}, {bloom}, {route.bloom_source}}};
    // No depth-normal targets of their own: the line art reads the
    // context's depth and the frame for its second input.
    table[12] = {{{Post_Image::Image_0}, ctx_depth, {Post_Image::Image_0, false, true}}};
    table[13] = {{{route.posterize_source}, {route.posterize_source}, {route.posterize_source}}};

    std::array<VkDescriptorImageInfo, post_sets_per_slot * 3> infos{};
    std::array<VkWriteDescriptorSet, post_sets_per_slot * 3> writes{};
    for (uint32_t s = 0; s < post_sets_per_slot; ++s) {
        for (uint32_t b = 0; b < 3; ++b) {
            const Binding_Source& src = table[s][b];
            const Gpu_Image* image = src.image == Post_Image::None ? &depth : image_of(slot, src.image);
            // An image that was not made is replaced by the frame, so that each descriptor has a
            // view to point at.
            if (!image || !image->view) image = &slot.images[0];
            VkDescriptorImageInfo& info = infos[s * 3 + b];
            info.sampler = src.depth || src.nearest ? pass.nearest : pass.linear;
            info.imageView = image->view;
            // The depth image has to be in this layout when the passes run; the chain's own loop
            // does not transition it.
            info.imageLayout = src.depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                         : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            writes[s * 3 + b] = image_write(slot.sets[s], b, &info);
        }
    }
    // The writes point into infos, which has a fixed size and so does not move before this call
    // reads it.
    vk.vkUpdateDescriptorSets(pass.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

void to_shader_read(VkCommandBuffer cb, Gpu_Image& image) {
    image_transition(cb, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
}

}  // namespace

// Bit 0 is the main switch, and at least one of bits 1 to 3 must be set with it: flags 1 give
// false, flags 3 give true.
bool freestyle_wanted(const wire::RenderSettings& s) { return (s.freestyle_flags & 1u) && (s.freestyle_flags & 0xEu); }

Post_Effects post_effects_of(const Request_View& request, bool outline_target, bool volumetric_ready) {
    const wire::RenderSettings& s = request.header.settings;
    Post_Effects e;
    // The setting alone is not enough: without an outline image the step is left out and the chain
    // starts from the frame.
    e.outline = freestyle_wanted(s) && outline_target;
    e.depth_of_field = depth_of_field_active(request);
    const Volumetric_Settings volumetric = volumetric_settings(s);
    e.volumetric = volumetric.enabled && volumetric_ready;
    e.volumetric_before_bloom = e.volumetric && volumetric.before_bloom;
    e.bloom = non_negative(s.bloom_intensity) > 0.0f;
    // NaN fails this comparison too, so posterize stays off.
    e.posterize = s.cartoon_posterize_levels > 0.0f;
    return e;
}

// Level 0 is already half the size: a side of 1920 gives 960 at level 0 and 120 at level 3.
uint32_t bloom_level_side(uint32_t side, uint32_t level) { return std::max(1u, side >> (level + 1)); }

// Counts the levels whose shorter side is at least 8. For 1920 x 100 the short sides are 50, 25,
// 12 and 6, so three levels are kept. A tiny image still gets one.
uint32_t bloom_level_count(uint32_t w, uint32_t h) {
    uint32_t n = 0;
    while (n < bloom_max_levels && std::min(bloom_level_side(w, n), bloom_level_side(h, n)) >= 8) ++n;
    return std::max(n, 1u);
}

// Follows the image that holds the frame so far in c. A pass can't sample the image it draws to,
// so each step targets an image other than c. With depth of field, bloom and posterize the frame
// goes from Image_0 to Image_2, then Image_1, then Image_2 again. Image_0 is never a target.
Post_Route post_route(const Post_Effects& effects, uint32_t levels) {
    const uint32_t n = std::clamp(levels, 1u, bloom_max_levels);
    Post_Route r;
    Post_Image c = Post_Image::Image_0;
    // Swaps Image_1 and Image_2; from the frame or the outline it gives Image_2.
    auto other = [](Post_Image current) {
        return current == Post_Image::Image_2 ? Post_Image::Image_1 : Post_Image::Image_2;
    };
    if (effects.outline) {
        r.steps.push_back({Post_Pipeline::Freestyle, 12, Post_Image::Outline, Post_Image::None, c});
        c = Post_Image::Outline;
    }
    r.before_dof = c;
    if (effects.depth_of_field) {
        // The horizontal pass fills Image_1 and Image_4 together, and the vertical one reads both,
        // so these two steps can't be parted or swapped.
        r.steps.push_back({Post_Pipeline::Dof_Horizontal, 0, Post_Image::Image_1, Post_Image::Image_4, c});
        r.steps.push_back({Post_Pipeline::Dof_Vertical, 1, Post_Image::Image_2, Post_Image::None, Post_Image::Image_1});
        c = Post_Image::Image_2;
    }
    if (effects.volumetric && effects.volumetric_before_bloom) {
        // Here c is the frame, the outline or Image_2, never Image_1, so the target can be fixed.
        r.steps.push_back({Post_Pipeline::Volumetric, 0, Post_Image::Image_1, Post_Image::None, c});
        c = Post_Image::Image_1;
    }
    r.bloom_source = c;
    if (effects.bloom) {
        r.steps.push_back({Post_Pipeline::Bloom_Prefilter, 2, down_level(0), Post_Image::None, c});
        for (uint32_t k = 1; k < n; ++k)
            r.steps.push_back({Post_Pipeline::Bloom_Down, 2 + k, down_level(k), Post_Image::None, down_level(k - 1)});
        // The test comes before the decrement, so three levels visit j = 1 and then 0, and a
        // single level visits none.
        for (uint32_t j = n - 1; j-- > 0;) {
            const Post_Image lower = j + 2 == n ? down_level(n - 1) : up_level(j + 1);
            r.steps.push_back({Post_Pipeline::Bloom_Up, 7 + j, up_level(j), Post_Image::None, lower});
        }
        const Post_Image target = other(c);
        r.steps.push_back({Post_Pipeline::Bloom_Composite, 11, target, Post_Image::None, c});
        c = target;
    }
    if (effects.volumetric && !effects.volumetric_before_bloom) {
        const Post_Image target = c == Post_Image::Image_1 ? Post_Image::Image_2 : Post_Image::Image_1;
        // The set number is only a filler, as the recording handles this step before it looks up a
        // set.
        r.steps.push_back({Post_Pipeline::Volumetric, 0, target, Post_Image::None, c});
        c = target;
    }
    r.posterize_source = c;
    if (effects.posterize) {
        const Post_Image target = other(c);
        r.steps.push_back({Post_Pipeline::Posterize, 13, target, Post_Image::None, c});
        c = target;
    }
    // With no effect active the list is empty and the result is Image_0 itself.
    r.result = c;
    return r;
}

// Gives a and b such that a / (d + b) is the near distance at depth d = 0 and the far distance at
// d = 1. Near 1 and far 101 make both -1.01, so d = 0 gives 1 and d = 1 gives 101. Planes that are
// not in order, or NaN, give the fixed pair, which avoids a division by zero.
std::array<float, 2> linear_depth_terms(const wire::CameraRecord& c) {
    const float n = c.near_z, f = c.far_z;
    if (!(n > 0.0f) || !(f > n)) return {0.0f, 1.0f};
    return {-n * f / (f - n), f / (n - f)};
}

Outline_Push outline_push_of(const Request_View& request, uint32_t w, uint32_t h) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& c = request.header.camera;
    Outline_Push p{};
    p.thickness = s.freestyle_thickness > 0.0f ? std::min(s.freestyle_thickness, 12.0f) : 1.5f;
    p.opacity = positive_or(s.freestyle_opacity, 1.0f);
    p.depth_threshold = positive_or(s.freestyle_depth_threshold, 0.5f);
    // The angle becomes 1 - cos: 60 degrees give 0.5 and the cap of 180 gives 2. An angle of 0 or
    // below, or NaN, takes the constant instead.
    if (s.freestyle_crease_angle > 0.0f) {
        const float degrees = std::min(s.freestyle_crease_angle, 180.0f);
        p.crease_threshold = 1.0f - std::cos(degrees * std::numbers::pi_v<float> / 180.0f);
    } else {
        p.crease_threshold = std::bit_cast<float>(0x3E393034u);
    }
    p.texel[0] = 1.0f / float(std::max(w, 1u));
    p.texel[1] = 1.0f / float(std::max(h, 1u));
    p.size[0] = float(w);
    p.size[1] = float(h);
    p.edge_softness = positive_or(s.freestyle_edge_softness, 1.0f);
    p.crease_softness = positive_or(s.freestyle_crease_softness, 0.1f);
    p.depth_fade = non_negative(s.freestyle_depth_fade);
    // Bits 4 and 5 hold the line style, and the value 3 falls back to 0.
    const uint32_t style = (s.freestyle_flags >> 4) & 3u;
    p.line_style = style == 3 ? 0.0f : float(style);
    const auto terms = linear_depth_terms(c);
    p.depth_a = terms[0];
    p.depth_b = terms[1];
    p.dash_length = positive_or(s.freestyle_dash_length, 8.0f);
    p.dash_gap = positive_or(s.freestyle_dash_gap, 4.0f);
    p.colour[0] = s.freestyle_color_r;
    p.colour[1] = s.freestyle_color_g;
    p.colour[2] = s.freestyle_color_b;
    // The bits keep their places in the number: flags 0x0B become 10, not 5.
    p.modes = float(s.freestyle_flags & 0xEu);
    p.tile[0] = float(c.tile_x);
    p.tile[1] = float(c.tile_y);
    p.camera_distance = camera_distance(c);
    p.flag = (s.freestyle_flags & 2u) ? 1.0f : 0.0f;
    return p;
}

// Moves the focus from the target by a share of the view's half height there. At distance 10 with
// a 90 degree view, a bias of 0.5 gives 15. A bias of -1.5 would give -5, and the floor of a
// twentieth of the distance makes it 0.5. NaN counts as no bias.
float dof_focus_distance(const wire::CameraRecord& c, float focus_bias) {
    const float l = camera_distance(c);
    const float bias = std::isnan(focus_bias) ? 0.0f : std::clamp(focus_bias, -1.5f, 1.5f);
    const float f = l + bias * l * std::tan(c.fov_y_radians * 0.5f);
    return f >= 0.05f * l ? f : 0.05f * l;
}

Dof_Push dof_push_of(const Request_View& request, uint32_t w, uint32_t h) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& c = request.header.camera;
    Dof_Push p{};
    p.focus_distance = dof_focus_distance(c, s.dof_focus_bias);
    // The band scales with the view's half height at the focus distance, so it keeps its
    // proportion as the camera moves away.
    p.focus_band = p.focus_distance * std::tan(c.fov_y_radians * 0.5f) * positive_or(s.dof_focus_range, 0.45f);
    const float strength = positive_or(s.dof_strength, 0.025f);
    // A shorter side of 400 at the default strength gives 10, while 1080 gives 27 and is cut to
    // 24. post_record_chain replaces this value with one taken from the output's size.
    p.largest_radius = std::clamp(float(std::min(w, h)) * strength, 2.0f, 24.0f);
    const uint32_t blades = (s.flags >> 13) & 7u;
    // Bits 13 to 15 hold the choice: 0 stays 0, and 1 to 7 become 3 to 9 blades.
    p.blades = blades == 0 ? 0.0f : float(blades + 2);
    p.texel[0] = 1.0f / float(std::max(w, 1u));
    p.texel[1] = 1.0f / float(std::max(h, 1u));
    p.size_texel[0] = float(w);
    p.size_texel[1] = float(h);
    p.size_texel[2] = p.texel[0];
    p.size_texel[3] = p.texel[1];
    const auto terms = linear_depth_terms(c);
    p.depth_a = terms[0];
    p.depth_b = terms[1];
    p.bokeh_rotation = s.dof_bokeh_rotation;
    return p;
}

// Fills only what comes from the settings. The input's texel size and pass_value differ from step
// to step and are set during recording.
Bloom_Push bloom_push_of(const wire::RenderSettings& s) {
    Bloom_Push p{};
    p.threshold = non_negative(s.bloom_threshold);
    p.intensity = non_negative(s.bloom_intensity);
    p.radius = positive_or(s.bloom_radius, 1.0f);
    p.option = (s.flags & (1u << 29)) ? 1.0f : 0.0f;
    return p;
}

Posterize_Push posterize_push_of(const wire::RenderSettings& s) {
    Posterize_Push p{};
    // Any positive value becomes at least 2, so a setting of 0.5 still posterizes with two levels;
    // 0, below or NaN gives 0.
    p.levels = s.cartoon_posterize_levels > 0.0f ? std::clamp(s.cartoon_posterize_levels, 2.0f, 16.0f) : 0.0f;
    p.exposure_scale = std::exp2(s.exposure_ev);
    p.gamma = positive_or(s.gamma, 1.0f);
    p.op = float(s.tonemap_op);
    return p;
}

// Starts by overwriting the pass, so a live one must go through post_destroy first or its handles
// are lost. The device is set before anything can fail, because post_destroy does its work only
// when it is there.
Vk_Error post_create(const Device& device, Post_Pass& pass, Gpu_Allocator& allocator) {
    pass = Post_Pass{};
    pass.device = &device;
    pass.allocator = &allocator;
    auto fail = [&](Vk_Error e) {
        post_destroy(pass);
        return e;
    };
    auto made = [](VkResult r) { return vk_check(r, Vk_Error::No_Feature); };
    VkDescriptorSetLayoutBinding bindings[3]{};
    for (uint32_t i = 0; i < 3; ++i)
        bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 3;
    set_info.pBindings = bindings;
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(device.device, &set_info, nullptr, &pass.set_layout));
    if (e != Vk_Error::None) return fail(e);
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_bytes};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &pass.set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    if ((e = made(vk.vkCreatePipelineLayout(device.device, &layout_info, nullptr, &pass.layout))) != Vk_Error::None)
        return fail(e);
    if ((e = create_sampler(device, {.filter = VK_FILTER_LINEAR}, pass.linear)) != Vk_Error::None) return fail(e);
    if ((e = create_sampler(device, {.filter = VK_FILTER_NEAREST}, pass.nearest)) != Vk_Error::None) return fail(e);
    const VkDescriptorPoolSize per_set{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3};
    // The pool has room for exactly the sets allocated below, so none can be allocated a second
    // time.
    if ((e = create_descriptor_pool(device, {&per_set, 1}, post_slots * post_sets_per_slot, false, pass.pool)) !=
        Vk_Error::None)
        return fail(e);
    for (Post_Slot& slot : pass.slots) {
        for (VkDescriptorSet& set : slot.sets) {
            VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            alloc.descriptorPool = pass.pool;
            alloc.descriptorSetCount = 1;
            alloc.pSetLayouts = &pass.set_layout;
            if ((e = made(vk.vkAllocateDescriptorSets(device.device, &alloc, &set))) != Vk_Error::None)
                return fail(e);
        }
    }
    for (uint32_t i = 0; i < post_pipeline_count; ++i) {
        Graphics_Pipeline_Desc desc;
        desc.vert = "fullscreen.vert";
        desc.frag = fragment_shaders[i];
        desc.layout = pass.layout;
        const Post_Pipeline p = Post_Pipeline(i);
        const bool level = p == Post_Pipeline::Bloom_Prefilter || p == Post_Pipeline::Bloom_Down ||
                           p == Post_Pipeline::Bloom_Up;
        // A pipeline's colour formats must match the images it draws into: the three passes that
        // write bloom levels use the level format, while the composite writes a full-size image.
        desc.colour_formats[0] = level ? level_format : post_format;
        if (Post_Pipeline(i) == Post_Pipeline::Dof_Horizontal) desc.colour_formats[1] = coc_format;
        // Only starts the build; the pipeline handle stays null until post_pipelines_take.
        pass.started[i] = start_graphics_pipeline(device, desc);
    }
    return Vk_Error::None;
}

// Goes on through all the pipelines after a failure, so that each started one is collected, and
// returns the first error. An entry with no job is fine if its pipeline is already there,
// otherwise it gives No_Device.
Vk_Error post_pipelines_take(Post_Pass& pass) {
    Vk_Error first = Vk_Error::None;
    for (uint32_t i = 0; i < post_pipeline_count; ++i) {
        if (!pass.started[i].valid()) {
            if (!pass.pipelines[i] && first == Vk_Error::None) first = Vk_Error::No_Device;
            continue;
        }
        const Vk_Error e = take_started_pipeline(pass.started[i], pass.pipelines[i]);
        if (e != Vk_Error::None && first == Vk_Error::None) first = e;
    }
    return first;
}

void post_slot_free(Post_Pass& pass, Post_Slot& slot) {
    if (pass.allocator) destroy_slot_images(*pass.allocator, slot);
    // The sets belong to the pool and are allocated once, so their handles are carried over the
    // reset.
    const auto sets = slot.sets;
    slot = Post_Slot{};
    slot.sets = sets;
}

void post_destroy(Post_Pass& pass) {
    if (!pass.device) {
        pass = Post_Pass{};
        return;
    }
    const VkDevice d = pass.device->device;
    // The jobs are dealt with before the layout they were started with is destroyed. The slots'
    // sets need no step of their own, since they go with the pool.
    for (std::shared_future<Pipeline_Answer>& job : pass.started) drop_started_pipeline(*pass.device, job);
    for (Post_Slot& slot : pass.slots) post_slot_free(pass, slot);
    for (VkPipeline p : pass.pipelines)
        if (p) vk.vkDestroyPipeline(d, p, nullptr);
    if (pass.pool) vk.vkDestroyDescriptorPool(d, pass.pool, nullptr);
    if (pass.linear) vk.vkDestroySampler(d, pass.linear, nullptr);
    if (pass.nearest) vk.vkDestroySampler(d, pass.nearest, nullptr);
    if (pass.layout) vk.vkDestroyPipelineLayout(d, pass.layout, nullptr);
    if (pass.set_layout) vk.vkDestroyDescriptorSetLayout(d, pass.set_layout, nullptr);
    pass = Post_Pass{};
}

Vk_Error post_prepare_slot(Post_Pass& pass, const Render_Context& c, const Request_View& request, Gpu_Image& depth,
                           Post_Slot*& out, bool volumetric_ready) {
    out = nullptr;
    // Slots are taken in turn by the context's index, so the slot prepared now may have served an
    // earlier frame.
    Post_Slot& slot = pass.slots.at(c.index % post_slots);
    Vk_Error e = ensure_targets(pass, slot, c.output_width, c.output_height);
    if (e != Vk_Error::None) return e;
    // Comes before the sets are written, because the route depends on whether the outline image
    // exists.
    if ((e = ensure_outline_target(pass, slot, freestyle_wanted(request.header.settings))) != Vk_Error::None) {
        post_slot_free(pass, slot);
        return e;
    }
    write_sets(pass, slot,
               post_route(post_effects_of(request, slot.outline.image != VK_NULL_HANDLE, volumetric_ready),
                          slot.levels),
               depth);
    // Handed out only after every step has succeeded; on an error the caller gets null.
    out = &slot;
    return Vk_Error::None;
}

// Expects the frame in Image_0 and a slot that post_prepare_slot has just filled for the same
// request. Returns the image the last step wrote.
Gpu_Image& post_record_chain(VkCommandBuffer cb, Post_Pass& pass, Post_Slot& slot, const Request_View& request,
                             uint32_t output_width, uint32_t output_height, const Volumetric_Inputs* volumetric,
                             Gpu_Image* depth) {
    const Volumetric_Settings volumetric_values = volumetric_settings(request.header.settings);
    // Without a depth image no volumetric step enters the route, so the dereference of depth in
    // the loop is never reached with null.
    const bool volumetric_ready = depth && volumetric_runs(volumetric, volumetric_values);
    // Must come out equal to the route the sets were written from, otherwise a step would sample
    // an image bound for another order of passes.
    const Post_Route route = post_route(
        post_effects_of(request, slot.outline.image != VK_NULL_HANDLE, volumetric_ready), slot.levels);
    const wire::RenderSettings& s = request.header.settings;
    const Outline_Push outline = outline_push_of(request, slot.width, slot.height);
    Dof_Push dof = dof_push_of(request, slot.width, slot.height);
    // The blur's reach follows the output, not the slot, so a tile of a
    // larger frame blurs as the whole frame does.
    dof.largest_radius =
        std::clamp(float(std::min(output_width, output_height)) * positive_or(s.dof_strength, 0.025f), 2.0f, 24.0f);
    const Posterize_Push posterize = posterize_push_of(s);
    for (const Post_Step& step : route.steps) {
        Gpu_Image& target = *image_of(slot, step.target);
        if (step.pipeline == Post_Pipeline::Volumetric) {
            // This step brings its own recording and uses none of the slot's sets; the loop adds
            // no transition for its target.
            volumetric_record(cb, *volumetric, request, volumetric_values, *depth, *image_of(slot, step.input), target);
            continue;
        }
        Gpu_Image* second = image_of(slot, step.second);
        const VkPipeline pipeline = pass.pipelines[uint32_t(step.pipeline)];
        const VkDescriptorSet set = slot.sets.at(step.set);
        const void* push = nullptr;
        uint32_t size = 0;
        // Declared outside the switch because push may point to it until the pass is recorded.
        Bloom_Push bloom{};
        switch (step.pipeline) {
        case Post_Pipeline::Freestyle:
            push = &outline;
            size = sizeof(outline);
            break;
        case Post_Pipeline::Dof_Horizontal:
        case Post_Pipeline::Dof_Vertical:
            push = &dof;
            size = sizeof(dof);
            break;
        case Post_Pipeline::Posterize:
            push = &posterize;
            size = sizeof(posterize);
            break;
        default: {
            bloom = bloom_push_of(s);
            const Gpu_Image* input = image_of(slot, step.input);
            // The texel is that of the image being read, not of the target: when level 1 is drawn
            // from a level 0 of 960 wide, it is 1/960.
            bloom.input_texel[0] = 1.0f / float(std::max(input ? input->width : slot.width, 1u));
            bloom.input_texel[1] = 1.0f / float(std::max(input ? input->height : slot.height, 1u));
            // Set 3 belongs to the first step down, from level 0 to level 1, and only that one
            // gets 1.
            if (step.pipeline == Post_Pipeline::Bloom_Down) bloom.pass_value = step.set == 3 ? 1.0f : 0.0f;
            if (step.pipeline == Post_Pipeline::Bloom_Up) bloom.pass_value = bloom.radius;
            if (step.pipeline == Post_Pipeline::Bloom_Composite)
                bloom.pass_value = std::isnan(s.bloom_edge_fade) ? 0.0f : std::clamp(s.bloom_edge_fade, 0.0f, 0.5f);
            push = &bloom;
            size = sizeof(bloom);
        }
        }
        record_fullscreen_pass(cb, pass.layout, pipeline, set, push, size, target, second);
        // The next step samples this target, so it has to leave the attachment layout now. It also
        // means an image drawn last by this loop is returned ready to be sampled; with no steps,
        // Image_0 keeps the layout it came with.
        to_shader_read(cb, target);
        if (second) to_shader_read(cb, *second);
    }
    return *image_of(slot, route.result);
}

}  // namespace tarnwick::render
