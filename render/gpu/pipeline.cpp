/*
 * Makes graphics and compute pipelines and copes with drivers that refuse a shader combination.
 * create_graphics_pipeline first looks up what an earlier refusal taught it, then tries the
 * description, tries again with optimisation off, and at last hands over to pipeline_fallback,
 * which looks for a replacement and records the outcome in the device's refusals. These graphics
 * attempts go through try_graphics_pipeline, which keeps a shader that cannot be loaded apart from
 * a driver's refusal. The started-job functions run the same path on another thread, and the
 * create calls are timed and counted in process-wide atomics.
 */
#include "gpu/pipeline.h"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "gpu/log_stream.h"
#include "gpu/pipeline_cache.h"
#include "gpu/spirv.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// Atomic because start_graphics_pipeline runs creations on other threads. The counters cover the
// whole process, not one device.
std::atomic<uint64_t> tally_made{0}, tally_hits{0}, tally_us{0};

// The driver's answer whether a pipeline came out of the cache: asked for
// only where it can be true (a cache is open) and the driver knows the
// feedback structure (Vulkan 1.3).
bool wants_feedback(const Device& device, VkPipelineCache cache) {
    return cache != VK_NULL_HANDLE && VK_API_VERSION_MINOR(device.properties.apiVersion) >= 3;
}

// Runs one create call, timed and counted.
template <typename Create>
VkResult tallied(const Device& device, VkPipelineCache cache, const void*& next, Create&& create) {
    VkPipelineCreationFeedback whole{};
    VkPipelineCreationFeedbackCreateInfo feedback{VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO};
    feedback.pPipelineCreationFeedback = &whole;
    // The feedback structure goes in front of whatever chain the caller had, so the rendering info
    // of a graphics pipeline stays reachable behind it. It lives in this frame, so the chain is
    // good for this create call alone.
    if (wants_feedback(device, cache)) {
        feedback.pNext = next;
        next = &feedback;
    }
    const auto start = std::chrono::steady_clock::now();
    const VkResult result = create();
    tally_us += uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    if (result == VK_SUCCESS) {
        ++tally_made;
        // The driver fills flags in; without the valid bit the rest says nothing. When no feedback
        // was asked for, flags stays 0 and no hit is counted.
        if ((whole.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) &&
            (whole.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT))
            ++tally_hits;
    }
    return result;
}

bool is_out_of_memory(VkResult r) { return r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY; }

// A final result of attempts 1 and 2. Running out of memory is reported as
// such, not as a missing feature, so that the render is refused for memory.
Vk_Error final_result(VkResult r) {
    return vk_check(r, is_out_of_memory(r) ? Vk_Error::Out_Of_Device_Memory : Vk_Error::No_Feature);
}

Graphics_Pipeline_Desc with_names(const Graphics_Pipeline_Desc& desc, const std::string& v, const std::string& f,
                                  const std::string& g) {
    Graphics_Pipeline_Desc copy = desc;
    copy.vert = v;
    copy.frag = f;
    copy.geom = g;
    return copy;
}

// Writes the driver's answer to the log and destroys what was made, so that a reader can tell
// which part of the description was refused. The outcome does not affect which candidate is
// chosen.
void probe_pipeline(const Device& device, const Graphics_Pipeline_Desc& desc, const std::string& label) {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkResult result = VK_SUCCESS;
    const Vk_Error e = try_graphics_pipeline(device, desc, false, pipeline, result);
    if (e != Vk_Error::None)
        log_stream_fmt(log_warn, "[#2766] probe {}: shader missing ({})", label, vk_error_name(e));
    else
        log_stream_fmt(log_warn, "[#2766] probe {}: {}", label, vk_result_name(result));
    if (pipeline) vk.vkDestroyPipeline(device.device, pipeline, nullptr);
}

// Takes the first replacement the driver accepts and remembers it under the key of the refused
// combination, so that later requests go straight to it. r2 is the result of the unoptimised
// attempt, and the error returned when nothing works is made from it.
Vk_Error pipeline_fallback(const Device& device, const Graphics_Pipeline_Desc& desc, const std::string& key,
                           VkResult r2, VkPipeline& pipeline) {
    const std::string &v = desc.vert, &f = desc.frag, &g = desc.geom;
    log_stream_fmt(log_warn, "[#2766] {} + {} {} refused; asking for simpler pipelines", v, f, g);
    const bool forward = f == "forward.frag" && g.empty() && !desc.depth_only;

    if (!desc.specialisation.empty()) {
        Graphics_Pipeline_Desc plain = desc;
        plain.specialisation.clear();
        probe_pipeline(device, plain, fmt::format("{} + {} without specialisation", v, f));
    }
    if (forward) {
        Graphics_Pipeline_Desc state = with_names(desc, "probe_state.vert", "forward_flat.frag", "");
        state.vertex_bindings.clear();
        state.vertex_attributes.clear();
        state.specialisation.clear();
        probe_pipeline(device, state, "the pipeline state alone (probe_state.vert + forward_flat.frag)");
    }

    struct Candidate {
        std::string v, f, g;
    };
    // Ordered from the smallest change to the largest: one unoptimised shader, then all of them,
    // then for the forward pass simpler fragment shaders. A forward pass thus has 7 candidates and
    // other passes 3. The rest of the description, constants included, is carried over by
    // with_names.
    std::vector<Candidate> candidates = {{v, unoptimised_name(f), g},
                                         {unoptimised_name(v), f, g},
                                         {unoptimised_name(v), unoptimised_name(f), unoptimised_name(g)}};
    if (forward) {
        candidates.push_back({v, "forward_safe.frag", ""});
        candidates.push_back({unoptimised_name(v), "forward_safe.frag", ""});
        candidates.push_back({v, "forward_flat.frag", ""});
        candidates.push_back({unoptimised_name(v), "forward_flat.frag", ""});
    }
    for (const Candidate& c : candidates) {
        VkPipeline made = VK_NULL_HANDLE;
        VkResult result = VK_SUCCESS;
        const Vk_Error e = try_graphics_pipeline(device, with_names(desc, c.v, c.f, c.g), false, made, result);
        if (e != Vk_Error::None) {
            log_stream_fmt(log_warn, "[#2766] fallback {} + {} {}: shader missing ({})", c.v, c.f, c.g,
                           vk_error_name(e));
            continue;
        }
        log_stream_fmt(log_warn, "[#2766] fallback {} + {} {}: {}", c.v, c.f, c.g, vk_result_name(result));
        if (result == VK_SUCCESS) {
            log_stream_fmt(log_warn, "[#2766] drawing {} + {} {} in place of {} + {} {}", c.v, c.f, c.g, v, f, g);
            refusal_remember(device, key, {c.v, c.f, c.g});
            pipeline = made;
            return Vk_Error::None;
        }
    }

    if (!forward && !desc.depth_only) {
        VkPipeline made = VK_NULL_HANDLE;
        VkResult result = VK_SUCCESS;
        const Vk_Error e = try_graphics_pipeline(device, with_names(desc, v, "refused.frag", ""), false, made, result);
        log_stream_fmt(log_warn, "[#2766] standing in {} for {}: {} {}", "refused.frag", f, vk_result_name(result),
                       vk_error_name(e));
        if (e == Vk_Error::None && result == VK_SUCCESS) {
            refusal_remember(device, key, {v, "refused.frag", ""});
            pipeline = made;
            return Vk_Error::None;
        }
        if (made) vk.vkDestroyPipeline(device.device, made, nullptr);
    }

    log_stream_fmt(log_warn, "[#2766] no simpler pipeline was accepted for {} + {}", v, f);
    refusal_remember(device, key, {});
    return vk_check(r2, Vk_Error::No_Feature);
}

}  // namespace

// Needs both the version and the two entry points. When a pipeline is made with these states
// dynamic, its own cull mode and front face are ignored, and commands must have set them before a
// draw.
bool dynamic_cull_available(const Device& device) {
    return VK_API_VERSION_MINOR(device.properties.apiVersion) >= 3 && vk.vkCmdSetCullMode && vk.vkCmdSetFrontFace;
}

Pipeline_Tally pipeline_tally() { return {tally_made.load(), tally_hits.load(), tally_us.load()}; }

// An empty name stays empty, so a pipeline without a geometry shader does not gain one called
// ".O0"; "forward.frag" becomes "forward.frag.O0".
std::string unoptimised_name(const std::string& name) { return name.empty() ? std::string() : name + ".O0"; }

// Has two outcomes to check. The returned error tells whether the shaders loaded; the driver's
// answer is in result, so None can come with a refusal and a null pipeline. A caller that gets a
// pipeline owns it.
Vk_Error try_graphics_pipeline(const Device& device, const Graphics_Pipeline_Desc& desc, bool no_optimise,
                               VkPipeline& pipeline, VkResult& result) {
    pipeline = VK_NULL_HANDLE;
    result = VK_SUCCESS;
    // A name listed as refused takes the same path as a real refusal, without loading shaders or
    // calling the driver.
    if (refusal_names_hit(device, desc.vert, desc.frag, desc.geom)) {
        result = VK_ERROR_UNKNOWN;
        return Vk_Error::None;
    }
    VkShaderModule modules[3] = {};
    const std::string* names[3] = {&desc.vert, &desc.frag, &desc.geom};
    const int stage_count = desc.geom.empty() ? 2 : 3;
    for (int i = 0; i < stage_count; ++i) {
        const Vk_Error e = load_shader(device, *names[i], modules[i]);
        if (e != Vk_Error::None) {
            for (int j = 0; j < i; ++j) vk.vkDestroyShaderModule(device.device, modules[j], nullptr);
            return e;
        }
    }

    std::vector<VkSpecializationMapEntry> map(desc.specialisation.size());
    // Each constant takes 4 bytes and has its index as id: three constants give ids 0, 1, 2 at
    // offsets 0, 4, 8 and a data size of 12.
    for (size_t i = 0; i < map.size(); ++i) map[i] = {uint32_t(i), uint32_t(4 * i), 4};
    VkSpecializationInfo spec{uint32_t(map.size()), map.data(), 4 * desc.specialisation.size(),
                              desc.specialisation.data()};
    VkPipelineShaderStageCreateInfo stages[3] = {};
    const VkShaderStageFlagBits stage_bits[3] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT,
                                                 VK_SHADER_STAGE_GEOMETRY_BIT};
    for (int i = 0; i < stage_count; ++i) {
        stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[i].stage = stage_bits[i];
        stages[i].module = modules[i];
        stages[i].pName = "main";
    }
    // The vertex and fragment stages share the constants' ids.
    if (!desc.specialisation.empty()) stages[0].pSpecializationInfo = stages[1].pSpecializationInfo = &spec;

    VkPipelineVertexInputStateCreateInfo vertex{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertex.vertexBindingDescriptionCount = uint32_t(desc.vertex_bindings.size());
    vertex.pVertexBindingDescriptions = desc.vertex_bindings.data();
    vertex.vertexAttributeDescriptionCount = uint32_t(desc.vertex_attributes.size());
    vertex.pVertexAttributeDescriptions = desc.vertex_attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                             VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_FRONT_FACE};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    // The array lists viewport and scissor first, so a count of 2 leaves the cull states fixed at
    // the values set in raster below.
    dynamic.dynamicStateCount = desc.dynamic_cull && dynamic_cull_available(device) ? 4 : 2;
    dynamic.pDynamicStates = dynamic_states;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = desc.cull_mode;
    raster.frontFace = desc.front_face;
    raster.depthBiasEnable = desc.depth_bias != 0.0f;
    raster.depthBiasConstantFactor = desc.depth_bias;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // A sample count other than 2, 4 or 8 stays at one sample.
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    if (desc.sample_count == 2) multisample.rasterizationSamples = VK_SAMPLE_COUNT_2_BIT;
    if (desc.sample_count == 4) multisample.rasterizationSamples = VK_SAMPLE_COUNT_4_BIT;
    if (desc.sample_count == 8) multisample.rasterizationSamples = VK_SAMPLE_COUNT_8_BIT;
    multisample.minSampleShading = 1.0f;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Without a depth format the test is off, and Vulkan then does no depth writes either,
    // whatever depth_write says.
    depth.depthTestEnable = desc.depth_format != VK_FORMAT_UNDEFINED;
    depth.depthWriteEnable = desc.depth_write;
    depth.depthCompareOp = desc.depth_compare;
    depth.minDepthBounds = 0.0f;
    depth.maxDepthBounds = 1.0f;

    uint32_t attachments = 0;
    if (!desc.depth_only) {
        // With index 1 undefined the count is 1, even if index 2 is set. A depth_only pipeline
        // skips this and has no colour attachments.
        if (desc.colour_formats[1] == VK_FORMAT_UNDEFINED) attachments = 1;
        else if (desc.colour_formats[2] != VK_FORMAT_UNDEFINED) attachments = 3;
        else attachments = 2;
    }
    VkPipelineColorBlendAttachmentState blend{};
    switch (desc.blend) {
    case Blend_Mode::Premultiplied_Over:
        // Colour is taken as already multiplied by alpha. Source alpha 0.5 over destination 0.8
        // gives 0.5 + 0.8 * 0.5 = 0.9.
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        break;
    case Blend_Mode::Under:
        // The new layer goes behind what is there. Source alpha 0.4 under destination 0.75 gives
        // 0.4 * 0.25 + 0.75 = 0.85; once the destination reaches 1, nothing more is added.
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
        blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        break;
    case Blend_Mode::Additive:
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        break;
    default: break;
    }
    blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
    // A mask of 0 keeps the attachments declared, so the formats can still match the rendering in
    // progress, yet writes no colour.
    blend.colorWriteMask = desc.colour_write ? desc.colour_mask : 0;
    // Identical entries, as Vulkan demands unless the independentBlend feature is enabled.
    const VkPipelineColorBlendAttachmentState blends[3] = {blend, blend, blend};
    VkPipelineColorBlendStateCreateInfo colour{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colour.attachmentCount = attachments;
    colour.pAttachments = attachments ? blends : nullptr;

    // With dynamic rendering these formats stand in for a render pass object and must match the
    // attachments bound when drawing.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = attachments;
    rendering.pColorAttachmentFormats = attachments ? desc.colour_formats : nullptr;
    rendering.depthAttachmentFormat = desc.depth_format;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.flags = no_optimise ? VK_PIPELINE_CREATE_DISABLE_OPTIMIZATION_BIT : 0;
    info.stageCount = uint32_t(stage_count);
    info.pStages = stages;
    info.pVertexInputState = &vertex;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &colour;
    info.pDynamicState = &dynamic;
    info.layout = desc.layout;
    result = tallied(device, device.pipeline_cache, info.pNext, [&] {
        return vk.vkCreateGraphicsPipelines(device.device, device.pipeline_cache, 1, &info, nullptr, &pipeline);
    });
    if (result != VK_SUCCESS) pipeline = VK_NULL_HANDLE;
    for (int i = 0; i < stage_count; ++i) vk.vkDestroyShaderModule(device.device, modules[i], nullptr);
    return Vk_Error::None;
}

Vk_Error create_graphics_pipeline(const Device& device, const Graphics_Pipeline_Desc& pass_desc, VkPipeline& pipeline) {
    pipeline = VK_NULL_HANDLE;
    // The key is made from the names the pass asked for, not from a substitute, so the next
    // request finds the remembered answer. It leaves out formats and other state, so one answer
    // applies to every description with the same three names.
    const std::string key = fmt::format("{}+{}+{}", pass_desc.vert, pass_desc.frag, pass_desc.geom);
    Graphics_Pipeline_Desc desc = pass_desc;
    bool substituted = false;
    if (auto triple = refusal_lookup(device, key)) {
        if (triple->vert.empty()) return vk_check(VK_ERROR_UNKNOWN, Vk_Error::No_Feature);
        desc = with_names(pass_desc, triple->vert, triple->frag, triple->geom);
        substituted = true;
    }

    VkPipeline made = VK_NULL_HANDLE;
    VkResult r1 = VK_SUCCESS;
    Vk_Error e = try_graphics_pipeline(device, desc, false, made, r1);
    if (e != Vk_Error::None) return e;
    // Running out of memory ends the attempts here, because simpler shaders are the answer to a
    // refusal, not to a shortage.
    if (r1 == VK_SUCCESS || is_out_of_memory(r1)) {
        e = final_result(r1);
        if (e == Vk_Error::None) pipeline = made;
        return e;
    }
    log_stream_fmt(log_warn, "[vulkan] {} creating pipeline {} + {} {}; retrying without optimisation",
                   vk_result_name(r1), desc.vert, desc.frag, desc.geom);

    VkResult r2 = VK_SUCCESS;
    e = try_graphics_pipeline(device, desc, true, made, r2);
    if (e != Vk_Error::None) return e;
    log_stream_fmt(log_warn, "[vulkan] {} creating pipeline {} + {} unoptimised", vk_result_name(r2), desc.vert,
                   desc.frag);
    // A substitute that is refused in turn ends here as well: the fallback is searched for
    // combinations not yet remembered, and the existing record is left as it was.
    if (r2 == VK_SUCCESS || is_out_of_memory(r2) || substituted) {
        e = final_result(r2);
        if (e == Vk_Error::None) pipeline = made;
        return e;
    }
    return pipeline_fallback(device, pass_desc, key, r2, pipeline);
}

// std::launch::async runs the job on its own thread. The description is moved into the job, but
// the device is held by reference, so it must neither move nor be destroyed before the job ends.
std::shared_future<Pipeline_Answer> start_graphics_pipeline(const Device& device, Graphics_Pipeline_Desc desc) {
    return std::async(std::launch::async,
                      [&device, desc = std::move(desc)] {
                          Pipeline_Answer answer;
                          answer.error = create_graphics_pipeline(device, desc, answer.pipeline);
                          return answer;
                      })
        .share();
}

Vk_Error take_started_pipeline(std::shared_future<Pipeline_Answer>& job, VkPipeline& pipeline) {
    pipeline = VK_NULL_HANDLE;
    if (!job.valid()) return Vk_Error::No_Device;
    // get waits for the job. The answer is copied before job is emptied, since get returns a
    // reference into shared state that may go with it. A second take then finds no valid job and
    // returns No_Device.
    const Pipeline_Answer answer = job.get();
    job = {};
    pipeline = answer.pipeline;
    return answer.error;
}

Vk_Error take_or_make_pipeline(const Device& device, std::shared_future<Pipeline_Answer>& job,
                               const Graphics_Pipeline_Desc& desc, VkPipeline& pipeline) {
    if (job.valid()) return take_started_pipeline(job, pipeline);
    return create_graphics_pipeline(device, desc, pipeline);
}

// Waits for a running job, since a pipeline still being made could not be destroyed. With no job
// or a failed one the handle is null and there is nothing to destroy.
void drop_started_pipeline(const Device& device, std::shared_future<Pipeline_Answer>& job) {
    VkPipeline pipeline = VK_NULL_HANDLE;
    take_started_pipeline(job, pipeline);
    if (pipeline) vk.vkDestroyPipeline(device.device, pipeline, nullptr);
}

// The position in bindings becomes the binding number, so its order must match the shader's
// declarations. The set layout is written before the pipeline layout is tried, so it can hold a
// live handle even when an error is returned, and the caller owns it.
Vk_Error create_compute_layout(const Device& device, std::span<const VkDescriptorType> bindings,
                               uint32_t push_bytes, VkDescriptorSetLayout& set_layout, VkPipelineLayout& layout) {
    std::vector<VkDescriptorSetLayoutBinding> entries(bindings.size());
    for (size_t i = 0; i < bindings.size(); ++i)
        entries[i] = {uint32_t(i), bindings[i], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = uint32_t(entries.size());
    set_info.pBindings = entries.data();
    Vk_Error e = vk_check(vk.vkCreateDescriptorSetLayout(device.device, &set_info, nullptr, &set_layout),
                          Vk_Error::No_Feature);
    if (e != Vk_Error::None) return e;
    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &set_layout;
    layout_info.pushConstantRangeCount = push_bytes ? 1 : 0;  // a range of 0 bytes is invalid
    layout_info.pPushConstantRanges = &push;
    return vk_check(vk.vkCreatePipelineLayout(device.device, &layout_info, nullptr, &layout), Vk_Error::No_Feature);
}

Vk_Error create_compute_pipeline(const Device& device, const char* shader, VkPipelineLayout layout,
                                 VkPipelineCache cache, VkPipeline& pipeline) {
    VkShaderModule module = VK_NULL_HANDLE;
    if (const Vk_Error e = load_shader(device, shader, module); e != Vk_Error::None) return e;
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.layout = layout;
    const void* next = nullptr;
    const Vk_Error e = vk_check(tallied(device, cache, next,
                                        [&] {
                                            // tallied may change next to put the feedback
                                            // structure in front, so it is copied into info inside
                                            // the call and not before.
                                            info.pNext = next;
                                            return vk.vkCreateComputePipelines(device.device, cache, 1, &info,
                                                                               nullptr, &pipeline);
                                        }),
                                Vk_Error::No_Feature);
    vk.vkDestroyShaderModule(device.device, module, nullptr);
    return e;
}

}  // namespace tarnwick::render
