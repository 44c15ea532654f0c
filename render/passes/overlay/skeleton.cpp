#include "passes/overlay/skeleton.h"

#include <algorithm>

#include "gpu/pipeline.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

Skin_Scratch skin_scratch_make(uint32_t bones) {
    const size_t n = std::max<uint32_t>(bones, 1);
    return {std::vector<Bone_Matrix>(n), std::vector<Bone_Matrix>(n)};
}

Joint_Box skeleton_bounds_of(std::vector<Joint_Matrix>& scratch, const Request_View& request) {
    if (scratch.size() < request.bones.size()) scratch.assign(request.bones.size(), Joint_Matrix{});
    return joint_bounds(request, scratch);
}

Bone_Boxes skin_bone_boxes(const Request_View& request) {
    Bone_Boxes out;
    const size_t vertices = request.positions.size() / 3;
    if (request.bones.empty() || request.skin.size() != vertices) return out;
    const size_t bones = request.bones.size();
    std::vector<Bone_Matrix> matrices(bones);
    for (size_t b = 0; b < bones; ++b) {
        // Stored as four columns of three: x axis, y axis, z axis, translation.
        const float* c = request.bones[b].inverse_bind;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) matrices[b][size_t(4 * r + k)] = c[3 * k + r];
    }
    out.boxes.assign(bones, empty_bone_box);
    for (size_t v = 0; v < vertices; ++v) {
        const wire::SkinVertex& skin = request.skin[v];
        const float* p = &request.positions[3 * v];
        bool bound = false;
        for (int i = 0; i < 4; ++i) {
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

Vk_Error skeleton_create(const Device& device, Skeleton_Pass& p) {
    p = Skeleton_Pass{};
    p.device = &device;
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                   uint32_t(sizeof(Skeleton_Push))};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    Vk_Error e = vk_check(vk.vkCreatePipelineLayout(device.device, &info, nullptr, &p.layout), Vk_Error::No_Feature);
    Graphics_Pipeline_Desc desc;
    desc.vert = "skeleton.vert";
    desc.frag = "skeleton.frag";
    desc.layout = p.layout;
    desc.colour_formats[0] = desc.colour_formats[1] = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.depth_format = VK_FORMAT_D32_SFLOAT;
    desc.depth_write = false;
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
    p = Skeleton_Pass{};
}

}  // namespace tarnwick::render
