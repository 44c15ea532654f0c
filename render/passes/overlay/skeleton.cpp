/*
 * Measures a skinned mesh and its joints on the CPU, and draws the bones from push constants
 * alone. skin_bone_boxes and skeleton_bounds_of stand apart from the drawing and touch no GPU
 * object. skeleton_draw asks skeleton_shown, has skeleton_place_joints refill the pass's joint
 * array, and lets skeleton_bone_push write the values that change from bone to bone. The joint
 * array is shared by successive calls, so one pass must not be drawn from two threads at once.
 */
#include "passes/overlay/skeleton.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "frame_data/frame_math.h"
#include "gpu/pipeline.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

Skin_Scratch skin_scratch_make(uint32_t bones) {
    const size_t n = std::max<uint32_t>(bones, 1);
    return {std::vector<Bone_Matrix>(n), std::vector<Bone_Matrix>(n)};
}

Joint_Box skeleton_bounds_of(std::vector<Joint_Matrix>& scratch, const Request_View& request) {
    // A larger scratch is kept as it is, so its size can exceed the bone count and must not be
    // taken for it.
    if (scratch.size() < request.bones.size()) scratch.assign(request.bones.size(), Joint_Matrix{});
    return joint_bounds(request, scratch);
}

Bone_Boxes skin_bone_boxes(const Request_View& request) {
    Bone_Boxes out;
    const size_t vertices = request.positions.size() / 3;
    // These cases return no boxes and leave unbound false, so unbound says something about the
    // mesh only when boxes is not empty.
    if (request.bones.empty() || request.skin.size() != vertices) return out;
    const size_t bones = request.bones.size();
    std::vector<Bone_Matrix> matrices(bones);
    for (size_t b = 0; b < bones; ++b) {
        // Stored as four columns of three: x axis, y axis, z axis, translation.
        const float* c = request.bones[b].inverse_bind;
        // This turns the columns into rows: the translation's x in c[9] goes to element 3 and its
        // y in c[10] to element 7.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) matrices[b][size_t(4 * r + k)] = c[3 * k + r];
    }
    // The empty box is inverted, so the first point sets both ends. A bone that no vertex follows
    // keeps its minimum above its maximum, which readers of the boxes have to expect.
    out.boxes.assign(bones, empty_bone_box);
    for (size_t v = 0; v < vertices; ++v) {
        const wire::SkinVertex& skin = request.skin[v];
        const float* p = &request.positions[3 * v];
        bool bound = false;
        for (int i = 0; i < 4; ++i) {
            // The weight only decides whether an influence counts; it does not scale the point, so
            // a tiny weight grows the box as much as a full one. The index test also keeps
            // matrices and boxes from being read past their end.
            if (skin.weights[i] == 0 || skin.bones[i] >= bones) continue;
            bound = true;
            const Bone_Matrix& m = matrices[skin.bones[i]];
            Bone_Box& box = out.boxes[skin.bones[i]];
            for (int r = 0; r < 3; ++r) {
                const float q = m[size_t(4 * r)] * p[0] + m[size_t(4 * r + 1)] * p[1] + m[size_t(4 * r + 2)] * p[2] +
                                m[size_t(4 * r + 3)];
                box[size_t(r)] = std::min(box[size_t(r)], q);
                box[size_t(r + 3)] = std::max(box[size_t(r + 3)], q);
            }
        }
        out.unbound = out.unbound || !bound;
    }
    return out;
}

bool skeleton_shown(const Request_View& request) {
    const uint32_t flags = request.header.settings.flags;
    return (flags & (1u << 28)) && !request.bones.empty() && !((flags & 1u) && request.vertex_count > 0);
}

size_t skeleton_place_joints(std::vector<Joint_Matrix>& joints, const Request_View& request) {
    if (joints.size() < request.bones.size()) {
        // The old array goes first, so a growth that fails leaves none.
        std::vector<Joint_Matrix>().swap(joints);
        try {
            joints.resize(request.bones.size());
        } catch (const std::bad_alloc&) {
            std::vector<Joint_Matrix>().swap(joints);
        }
    }
    // The pose is worked out into the array first and then moved to world space. After a failed
    // growth the array is empty, the count is 0 and skeleton_draw stops there.
    return joints_to_world(request, current_pose_matrices(request, joints)).size();
}

void skeleton_bone_push(const Request_View& request, std::span<const Joint_Matrix> joints, size_t i,
                        float scene_size, Skeleton_Push& push) {
    const Joint_Matrix& m = joints[i];
    const float at[3] = {m[3], m[7], m[11]};
    const int32_t parent = request.bones[i].parent;
    const bool has_parent = parent >= 0 && size_t(parent) < joints.size();
    // A bone without a usable parent is measured against itself, so its length and width are 0 and
    // its shape stays off, leaving just the joint.
    const Joint_Matrix& pm = has_parent ? joints[size_t(parent)] : m;
    const float from[3] = {pm[3], pm[7], pm[11]};
    const float dx = at[0] - from[0], dy = at[1] - from[1], dz = at[2] - from[2];
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    std::copy(std::begin(from), std::end(from), push.parent);
    std::copy(std::begin(at), std::end(at), push.position);
    push.bone_width = 0.09f * length;
    push.joint_radius = 0.007f * scene_size;
    // For a scene size of 10, bones longer than 0.02 and shorter than 4 get their shape, and the
    // joint radius is 0.07. Both limits are exclusive.
    push.shape = length > 0.002f * scene_size && length < 0.4f * scene_size ? 1.0f : 0.0f;
    push.zero = 0.0f;
}

void skeleton_draw(VkCommandBuffer cb, Skeleton_Pass& p, const Request_View& request,
                   const std::array<float, 6>& box, std::array<float, 2> jitter) {
    if (!p.in_front || !skeleton_shown(request)) return;
    const size_t n = skeleton_place_joints(p.skeleton_joints, request);
    if (n == 0) return;
    // The array may be longer than this request needs, so the span ends at n and the parent test
    // in skeleton_bone_push works against this request's joints.
    const std::span<const Joint_Matrix> joints(p.skeleton_joints.data(), n);
    Skeleton_Push push;
    // The jitter moves clip x and y by that much of w.
    Mat4 vp = view_projection_of(request);
    for (int c = 0; c < 4; ++c) {
        vp.m[c * 4 + 0] += jitter[0] * vp.m[c * 4 + 3];
        vp.m[c * 4 + 1] += jitter[1] * vp.m[c * 4 + 3];
    }
    std::copy(std::begin(vp.m), std::end(vp.m), push.view_projection);
    push.exposure = std::exp2(-request.header.settings.exposure_ev);
    const float ex = box[3] - box[0], ey = box[4] - box[1], ez = box[5] - box[2];
    const float scene_size = std::sqrt(ex * ex + ey * ey + ez * ez);
    const struct {
        VkPipeline pipeline;
        float alpha;
    } passes[2] = {{p.behind, skeleton_xray_alpha}, {p.in_front, 1.0f}};
    for (const auto& pass : passes) {
        if (!pass.pipeline) continue;
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pass.pipeline);
        push.alpha = pass.alpha;
        for (size_t i = 0; i < n; ++i) {
            skeleton_bone_push(request, joints, i, scene_size, push);
            // The values are copied into the command buffer as the command is recorded, so one
            // push block can be overwritten for each bone, and the joint array can be refilled
            // before the GPU has run these draws.
            vk.vkCmdPushConstants(cb, p.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                  sizeof push, &push);
            vk.vkCmdDraw(cb, skeleton_draw_vertices, 1, 0, 0);
        }
    }
}

Vk_Error skeleton_create(const Device& device, Skeleton_Pass& p) {
    p = Skeleton_Pass{};
    p.device = &device;
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                   uint32_t(sizeof(Skeleton_Push))};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    Vk_Error e = vk_check(vk.vkCreatePipelineLayout(device.device, &info, nullptr, &p.layout), Vk_Error::No_Feature);
    // If the layout failed, the description is still filled in but not used: each later step runs
    // only while e is None, and a single cleanup at the end serves every failure.
    Graphics_Pipeline_Desc desc;
    desc.vert = "skeleton.vert";
    desc.frag = "skeleton.frag";
    desc.layout = p.layout;
    desc.colour_formats[0] = desc.colour_formats[1] = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.depth_format = VK_FORMAT_D32_SFLOAT;
    desc.depth_write = false;
    // With blending on and depth writes off, culling back faces keeps the far side of a closed
    // shape from being blended in with its near side.
    desc.cull_mode = VK_CULL_MODE_BACK_BIT;
    desc.blend = Blend_Mode::Premultiplied_Over;
    if (e == Vk_Error::None) {
        desc.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
        e = create_graphics_pipeline(device, desc, p.in_front);
    }
    if (e == Vk_Error::None) {
        desc.depth_compare = VK_COMPARE_OP_GREATER;
        e = create_graphics_pipeline(device, desc, p.behind);
    }
    if (e != Vk_Error::None) skeleton_pass_destroy(p);
    return e;
}

void skeleton_pass_destroy(Skeleton_Pass& p) {
    if (p.device) {
        const VkDevice d = p.device->device;
        for (VkPipeline pipeline : {p.in_front, p.behind})
            if (pipeline) vk.vkDestroyPipeline(d, pipeline, nullptr);
        if (p.layout) vk.vkDestroyPipelineLayout(d, p.layout, nullptr);
    }
    // The reset also empties the joint array and sets failed to false. skeleton_create runs
    // through here on an error, so a caller that wants to remember the failure has to set the flag
    // afterwards.
    p = Skeleton_Pass{};
}

}  // namespace tarnwick::render
