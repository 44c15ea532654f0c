// Whether any pixel of the presentation floor can be seen this frame: an
// occlusion query around the floor's draw after the scene's depth, copied
// into a small buffer that the planar reflection is recorded under
// (conditional rendering), so the GPU skips mirroring the scene when the
// floor is covered or seen from below.
//
// The frame has no depth-normal prepass yet, so the query runs in a
// measurement pass of its own over the context's main targets (which the
// main pass clears again): the opaque batches' depth, then the floor.
#pragma once

#include <array>
#include <cstdint>
#include <future>

#include "gpu/context.h"
#include "gpu/pipeline.h"
#include "gpu/resources.h"
#include "passes/ground/ground_plan.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Scene;
struct Ground_Pass;

// One per frame slot: the query, the 4-byte result the conditional
// rendering reads (device-local), and whether this frame's query was
// recorded.
struct Floor_Seen_Record {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkQueryPool pool = VK_NULL_HANDLE;
    Gpu_Buffer result;
    bool armed = false;
};

struct Floor_Seen_Pass {
    const Device* device = nullptr;
    // forward.vert with a depth-only fragment shader (forward layout), and
    // ground.vert with a fragment shader that keeps only the floor's upper
    // side (ground layout); both over the main targets' formats, one sample,
    // no colour writes.
    VkPipeline scene_pipeline = VK_NULL_HANDLE;
    VkPipeline floor_pipeline = VK_NULL_HANDLE;
    // The two while they compile on worker threads (floor_seen_start).
    std::shared_future<Pipeline_Answer> scene_started, floor_started;
    std::array<Floor_Seen_Record, 4> slots;
};

// What the measurement draws with: the forward pass's device, allocator,
// scene, pipeline layout and light count of the frame, and the ground pass
// (its layout and its written set).
struct Floor_Seen_Inputs {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    const Forward_Scene* scene = nullptr;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    uint32_t light_count = 0;
    const Ground_Pass* ground = nullptr;
};

// The query pool and the result buffer of a slot (nothing when it holds
// both for this device); a failure leaves the record empty.
Vk_Error floor_seen_ensure(Floor_Seen_Record& record, const Device& device, Gpu_Allocator& allocator);
void floor_seen_release(Floor_Seen_Record& record);
// Every slot and both pipelines (those still compiling waited for).
void floor_seen_destroy(Floor_Seen_Pass& pass);
// Starts compiling the two pipelines on worker threads, unless they are
// made or started already; the measurement takes them. Nothing is
// reported here: a failure is the measurement's.
void floor_seen_start(Floor_Seen_Pass& pass, const Floor_Seen_Inputs& inputs);

// The start of the frame's shadow stages: the slot's query counts as not
// recorded until the measurement arms it again.
void floor_seen_disarm(Floor_Seen_Pass& pass, const Render_Context& context);

// Whether the frame measures the floor: planar reflections on, the device
// renders conditionally, TARNWICK_MIRROR_WHEN_SEEN not "off" or "0".
bool floor_seen_wanted(const Device& device, bool reflections_on);

// Records the measurement and arms the slot when wanted, the floor is a
// presentation floor, the scene is resident and the ground set is written;
// otherwise (or when the query or a pipeline cannot be made) the slot stays
// disarmed and the reflection is drawn without condition. `prepass_depth`,
// when not null, is this sample's depth prepass at the render size, drawn
// from the same view: the floor is tested against it instead of drawing the
// scene's depth again.
void floor_seen_record(VkCommandBuffer cb, Floor_Seen_Pass& pass, const Floor_Seen_Inputs& inputs,
                       Render_Context& context, const Request_View& request, const Ground_Plan& plan,
                       const Ground_Constants& constants, std::array<float, 2> jitter, bool reflections_on,
                       Gpu_Image* prepass_depth = nullptr);

// The armed slot's result buffer, or null: what the reflection's
// conditional rendering reads.
VkBuffer floor_seen_condition(const Floor_Seen_Pass& pass, const Render_Context& context);

}  // namespace tarnwick::render
