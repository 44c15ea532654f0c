/*
 * Turns a request's settings, its camera and a scene box into placement numbers for the guides,
 * then records their draws from push constants with no vertex buffer bound. overlay_guides_of is
 * plain arithmetic that touches no GPU object, and overlay_draw_guides reads its result for
 * positions, kinds and the bed's vertex count. overlay_create has to succeed first, because
 * drawing returns at once without the normal pipeline. The two pipelines share one layout and
 * differ only in their depth test.
 */
#include "passes/overlay/overlay.h"

#include <algorithm>
#include <cmath>

#include "frame_data/frame_math.h"
#include "gpu/pipeline.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {
namespace {

using V3 = std::array<float, 3>;

float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 add(const V3& a, const V3& b, float s = 1.0f) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }
// The fallback is taken for a zero vector, for NaN, and when the squares overflow: components of
// 1e20 already square to infinity in a float.
V3 normalised(const V3& a, const V3& fallback) {
    const float l = std::sqrt(dot(a, a));
    return l > 0.0f && std::isfinite(l) ? V3{a[0] / l, a[1] / l, a[2] / l} : fallback;
}
// For a unit axis this is the box's size along it. The absolute values make the axis's sign
// irrelevant, which matters because w is (0, -1, 0) when z is up.
float extent_along(const V3& x, const std::array<float, 6>& b) {
    return std::fabs(x[0]) * (b[3] - b[0]) + std::fabs(x[1]) * (b[4] - b[1]) + std::fabs(x[2]) * (b[5] - b[2]);
}

}  // namespace

Overlay_Guides overlay_guides_of(const Request_View& request, const std::array<float, 6>& b) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& cam = request.header.camera;
    Overlay_Guides g;
    const V3 u = cam.up_axis == 0 ? V3{0, 1, 0} : V3{0, 0, 1};
    const V3 v{1, 0, 0};
    const V3 w = cross(v, u);
    const float e = std::max({b[3] - b[0], b[4] - b[1], b[5] - b[2]});
    const float q = e / 4.0f;
    // An extent of 10 gives q 2.5 and p 1, so the step is 2; an extent of 30 gives q 7.5 and the
    // step 5. A box without a positive finite extent keeps the default step of 1, so the later
    // division by the step stays defined.
    if (q > 0.0f && std::isfinite(q)) {
        const float p = std::pow(10.0f, std::floor(std::log10(q)));
        g.step = q / p >= 5.0f ? 5.0f * p : q / p >= 2.0f ? 2.0f * p : p;
    }
    const V3 lo{b[0], b[1], b[2]}, hi{b[3], b[4], b[5]};
    const V3 centre{0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])};
    // Only the up coordinate changes: the centre's own height is taken out and the box's lower end
    // plus floor_height put in its place.
    g.anchor = add(centre, u, s.floor_height + std::min(dot(u, lo), dot(u, hi)) - dot(u, centre));

    const V3 f = normalised({cam.target_x - cam.eye_x, cam.target_y - cam.eye_y, cam.target_z - cam.eye_z}, {0, 0, 1});
    const V3 r = normalised(cross(f, {cam.up_x, cam.up_y, cam.up_z}), {0, 0, 1});
    // Removing the up component leaves the level part of the camera's right. It vanishes when the
    // camera is rolled until its right is vertical, and then w is taken with a positive sign.
    const V3 flat = add(r, u, -dot(u, r));
    if (dot(flat, flat) < 1e-12f) {
        g.side = w, g.other = v, g.sign = 1.0f;
    } else {
        const V3 rn = normalised(flat, w);
        // The axis closer to the camera's right wins, and a tie goes to w. With y up, a right of
        // (0.6, 0, -0.8) picks w with sign -1.
        if (std::fabs(dot(w, rn)) >= std::fabs(dot(v, rn))) {
            g.side = w, g.other = v, g.sign = dot(w, rn) >= 0.0f ? 1.0f : -1.0f;
        } else {
            g.side = v, g.other = w, g.sign = dot(v, rn) >= 0.0f ? 1.0f : -1.0f;
        }
    }
    const V3 a = g.side;
    const float far_side = std::max(g.sign * dot(a, add(hi, g.anchor, -1.0f)), g.sign * dot(a, add(lo, g.anchor, -1.0f)));
    const float k = std::ceil(far_side / g.step);
    // Kind 2 is set half a step further along positive a, so the negative side needs one more step
    // to mirror the positive one. With a far side of 5 and a step of 2, k is 3 and the offset 6 or
    // -8, which puts kind 2 at 7 or -7.
    g.offset = g.sign > 0.0f ? k * g.step : -(k + 1.0f) * g.step;

    const bool plain = !(s.flags & 1u);
    g.drawn[0] = plain && (s.flags & (1u << 26));
    g.drawn[1] = plain && (s.flags & (1u << 25));
    const float ratio = e / 1.75f;
    // The limits admit extents from 0.175 to 175. Kind 2 is never drawn without kind 1, which is
    // why any() can leave it out.
    g.drawn[2] = g.drawn[1] && ratio >= 0.1f && ratio <= 100.0f;
    g.drawn[3] = plain && s.print_bed_x > 0.0f && s.print_bed_y > 0.0f;
    // The bits add up: a box 250 along v and 100 along w on a bed of 200 by 200 gives 1. The
    // height takes part only when the bed has one.
    g.fit = (s.print_bed_x < extent_along(v, b) ? 1u : 0u) | (s.print_bed_y < extent_along(w, b) ? 2u : 0u) |
            (s.print_bed_z > 0.0f && s.print_bed_z < extent_along(u, b) ? 4u : 0u);
    g.print_bed_vertices = s.print_bed_z > 0.0f ? 72 : 24;

    g.vectors[0] = {0, 0, 0, g.step};
    const V3 kind1 = add(g.anchor, a, g.offset);
    g.vectors[1] = {kind1[0], kind1[1], kind1[2], g.step};
    const V3 kind2 = add(add(g.anchor, a, g.offset + 0.5f * g.step), g.other, 0.5f * g.step);
    g.vectors[2] = {kind2[0], kind2[1], kind2[2], 1.75f};
    const V3 kind3 = add(g.anchor, u, 0.025f * g.step);
    g.vectors[3] = {kind3[0], kind3[1], kind3[2], g.step};
    return g;
}

Vk_Error overlay_create(const Device& d, Overlay_Pass& out) {
    out = Overlay_Pass{};
    // The device is recorded before anything is made, because overlay_destroy, which fail calls,
    // releases nothing without it. Only the pointer is kept, so the device must outlive the pass.
    out.device = &d;
    auto fail = [&](Vk_Error e) {
        overlay_destroy(out);
        return e;
    };
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, overlay_push_bytes};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    Vk_Error e = vk_check(vk.vkCreatePipelineLayout(d.device, &info, nullptr, &out.layout), Vk_Error::No_Feature);
    if (e != Vk_Error::None) return fail(e);
    Graphics_Pipeline_Desc desc;
    desc.vert = "overlay.vert";
    desc.frag = "overlay.frag";
    desc.layout = out.layout;
    desc.colour_formats[0] = desc.colour_formats[1] = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.depth_format = VK_FORMAT_D32_SFLOAT;
    // With depth writes off, both passes test against the scene's own depth, so a guide fragment
    // that fails one pipeline's test passes the other's.
    desc.depth_write = false;
    desc.cull_mode = VK_CULL_MODE_NONE;
    desc.blend = Blend_Mode::Premultiplied_Over;
    desc.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    if ((e = create_graphics_pipeline(d, desc, out.normal)) != Vk_Error::None) return fail(e);
    desc.depth_compare = VK_COMPARE_OP_GREATER;
    if ((e = create_graphics_pipeline(d, desc, out.xray)) != Vk_Error::None) return fail(e);
    return Vk_Error::None;
}

void overlay_destroy(Overlay_Pass& p) {
    if (const Device* d = p.device) {
        if (p.normal) vk.vkDestroyPipeline(d->device, p.normal, nullptr);
        if (p.xray) vk.vkDestroyPipeline(d->device, p.xray, nullptr);
        if (p.layout) vk.vkDestroyPipelineLayout(d->device, p.layout, nullptr);
    }
    // The reset clears the device too, so a second call has nothing to release.
    p = Overlay_Pass{};
}

void overlay_draw_guides(VkCommandBuffer cb, const Overlay_Pass& p, const Request_View& request,
                         const Overlay_Guides& g, std::array<float, 2> jitter) {
    if (!p.normal || !g.any()) return;
    Overlay_Push push;
    // The jitter moves clip x and y by that much of w.
    Mat4 m = view_projection_of(request);
    // The matrix is stored by columns, so element 0 of each column belongs to the x row and
    // element 3 to the w row. After the divide by w the shift is the same at every depth.
    for (int c = 0; c < 4; ++c) {
        m.m[c * 4 + 0] += jitter[0] * m.m[c * 4 + 3];
        m.m[c * 4 + 1] += jitter[1] * m.m[c * 4 + 3];
    }
    std::copy(std::begin(m.m), std::end(m.m), push.view_projection);
    const wire::RenderSettings& s = request.header.settings;
    const bool up_y = request.header.camera.up_axis == 0;
    push.up_y = up_y ? 1.0f : 0.0f;
    push.up_z = up_y ? 0.0f : 1.0f;
    push.common[0] = std::exp2(-s.exposure_ev);
    push.common[2] = 0.025f * g.step;
    const struct {
        VkPipeline pipeline;
        float alpha;
        bool print_bed;
    } passes[2] = {{p.xray, 0.35f, false}, {p.normal, 1.0f, true}};
    for (const auto& pass : passes) {
        if (!pass.pipeline) continue;
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pass.pipeline);
        push.common[1] = pass.alpha;
        for (uint32_t kind = 0; kind < overlay_kinds; ++kind) {
            if (!g.drawn[kind] || (kind == 3 && !pass.print_bed)) continue;
            std::copy(g.vectors[kind].begin(), g.vectors[kind].end(), push.guide);
            push.kind = float(kind);
            if (kind == 3) {
                push.print_bed[0] = s.print_bed_x;
                push.print_bed[1] = s.print_bed_y;
                push.print_bed[2] = std::max(s.print_bed_z, 0.0f);
                push.print_bed[3] = float(g.fit);
            } else {
                push.print_bed[0] = push.print_bed[1] = push.print_bed[2] = push.print_bed[3] = 0.0f;
            }
            vk.vkCmdPushConstants(cb, p.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                  sizeof push, &push);
            vk.vkCmdDraw(cb, kind == 3 ? g.print_bed_vertices : overlay_vertex_counts[kind], 1, 0, 0);
        }
    }
}

}  // namespace tarnwick::render
