#include "engine/frame/place_request.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "engine/frame/draw_frame.h"
#include "engine/frame/frame_environment.h"
#include "frame_data/frame_switches.h"
#include "frame_data/placement.h"
#include "passes/bloom/post_pass.h"
#include "passes/floor_seen/floor_seen.h"
#include "passes/forward/scene_upload.h"
#include "passes/ground/ground_plan.h"
#include "passes/landscape/landscape.h"
#include "passes/splat/stream_frame.h"
#include "target/target.h"

namespace tarnwick::render {

namespace {

// The pipelines the frame makes in its passes, started on worker threads
// before the scene is placed so that they compile beside the scene's
// forward variants and the environment: the ground's, the post effects'
// when the request asks for one, and on a presentation floor the floor's
// visibility measurement and the probes' coverage cube. A failure is the
// frame's to report, when it asks for them again.
void frame_pipelines_start(const Device& device, Render_Target& t, const Request_View& request) {
    Forward_Pass& f = t.forward;
    if (!f.ground.device) (void)ground_create(device, f.ground);
    if (post_wanted(request) && !t.frame.post.device) (void)post_create(device, t.frame.post, t.allocator);
    if (!f.device || !f.pipeline_layout || !f.ground.layout) return;
    if (ground_mode_of(request, device.options) != Ground_Mode::Presentation_Floor || view_moving_frame(request))
        return;
    if (floor_seen_wanted(device, device.options.floor_reflect))
        floor_seen_start(f.floor_seen, {.device = f.device,
                                        .allocator = f.allocator,
                                        .scene = &f.scene,
                                        .pipeline_layout = f.pipeline_layout,
                                        .ground = &f.ground});
    if (device.options.env_probes) env_probe_facing_start(device, f.pipeline_layout, f.env_probe);
}

uint64_t largest_heap(const VkPhysicalDeviceMemoryProperties& m) {
    uint64_t local = 0, any = 0;
    for (uint32_t i = 0; i < m.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i) {
        any = std::max<uint64_t>(any, m.memoryHeaps[i].size);
        if (m.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            local = std::max<uint64_t>(local, m.memoryHeaps[i].size);
    }
    return local ? local : any;
}

// The allocator's budget from what the device says is free, unless the
// budget is forced.
uint64_t update_budget(const Device& device, Gpu_Allocator& a) {
    if (a.forced_budget || !a.device) return a.vram_budget;
    const uint64_t budget =
        memory_budget_from(free_vram_per_budget(device), a.vram_committed, largest_heap(device.memory_properties));
    const uint64_t chosen = std::max(budget, a.vram_committed);
    if (a.vram_budget != chosen) a.vram_budget = chosen;
    return a.vram_budget;
}

// The stages' CPU times and the context's timing regions, into the
// caller's text when it asked for one.
class Stage_Clock {
public:
    explicit Stage_Clock(std::string* out) : out_(out) {}
    void lap(const char* stage) {
        if (!out_) return;
        const auto now = std::chrono::steady_clock::now();
        *out_ += fmt::format("{}{} {:.1f}", out_->empty() ? "" : ", ", stage,
                             std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }
    // Each region's milliseconds over the frame's submissions, by label.
    void regions(Render_Context& c) {
        if (!out_ || !c.timestamps_on) return;
        const double ms_per_tick = double(c.device->properties.limits.timestampPeriod) / 1e6;
        for (uint32_t i = 0; i < c.label_count; ++i)
            *out_ += fmt::format(", region {} {:.1f}", c.label_table.label[i],
                                 double(c.label_table.ticks[i]) * ms_per_tick);
        c.label_count = 0;
    }

private:
    std::string* out_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

Shadow_Owners shadow_owners_report(const Frame_Light_List& list, const Shadow_Face_Table& atlas) {
    Shadow_Owners owners;
    owners.fill(0xFFFF);
    const std::span<const Frame_Light> lights = list.lights();
    if (!lights.empty() && lights[0].casts_shadow && lights[0].shadow_slot >= 0) owners[0] = 0;
    for (uint32_t slot = 1; slot < shadow_slot_count; ++slot) {
        const int32_t light = atlas.entries[slot].light;
        if (light >= 0 && size_t(light) < lights.size()) owners[slot] = uint16_t(light);
    }
    return owners;
}

Rig_Report rig_report(const Frame_Light_List& list, const Request_View& request) {
    Rig_Report report;
    constexpr uint32_t rig_from_records = 1u << 19;
    const std::span<const Frame_Light> lights = list.lights();
    if ((request.header.settings.flags & rig_from_records) || lights.size() <= 2) return report;
    report.flags = 1;
    for (uint32_t i = 0; i < 3; ++i) {
        const Frame_Light& l = lights[i];
        if (l.casts_shadow && l.intensity > 0.0f) report.flags |= 2u << i;
        // The direction towards the light: it shines along `direction`.
        const float x = -l.direction[0], y = -l.direction[1], z = -l.direction[2];
        const float length = std::sqrt(x * x + y * y + z * z);
        float* d = report.directions + 3 * i;
        if (length > 0.0f) {
            d[0] = x / length;
            d[1] = y / length;
            d[2] = z / length;
        } else {
            d[0] = 0.0f;
            d[1] = 0.0f;
            d[2] = 1.0f;
        }
    }
    return report;
}

Vk_Error place_request(const Device& device, Request_View& request, const Place_Outputs& outputs,
                       const Cancel_Check& cancel) {
    Stage_Clock clock(outputs.timing);
    Render_Target* target = nullptr;
    if (const Vk_Error e = render_target_create(device, target); e != Vk_Error::None) return e;
    clock.lap("target");
    Render_Target& t = *target;
    Render_Context& c = context_acquire(t.pool);
    c.fallback_flags = 0;
    c.degraded_flags = 0;

    Vk_Error e = Vk_Error::None;
    const uint64_t budget = update_budget(device, t.allocator);
    const uint32_t w = request.width, h = request.height;
    // A moving view's frame draws one sample of each output pixel, as it
    // draws one sample a frame: the doubled size cost it as much again as
    // the rest of the frame, and the settled frame has it back. So does a
    // settle preview, the first answer to a still after a moving frame.
    const bool moving = view_moving_frame(request);
    bool& after_moving = t.frame.last_frame_moving[context_slot(t, c)];
    const bool preview = settle_preview_frame(request, after_moving);
    after_moving = moving;
    if (outputs.settle_preview) *outputs.settle_preview = preview;
    const int32_t factor =
        moving || preview ? 1 : supersample_factor(budget, w, h, request.header.settings.supersample);
    if (outputs.supersample) *outputs.supersample = factor;
    e = context_ensure_size(t.pool, c, w * uint32_t(factor), h * uint32_t(factor), w, h);

    int64_t stream_key = 0;
    if (e == Vk_Error::None) e = splat_stream_frame(t.frame.splat, device, t.allocator, request, stream_key);
    if (e == Vk_Error::None) {
        // A moving view's frame and a settle preview are drawn with less
        // than the settled frame of the same view: none accumulates onto
        // another.
        const uint64_t key = request_frame_key(request, uint64_t(stream_key)) ^ (moving ? 1u : preview ? 2u : 0u);
        if (c.accumulator_a.frame_key != key) {
            c.accumulator_a.frame_key = key;
            c.accumulator_a.samples = 0;
        }
        // The scene's slowest pipelines compile while it is placed, and the
        // passes' own beside them.
        forward_variants_start_for(t.forward, request);
        frame_pipelines_start(device, t, request);
        e = backdrop_stage(t.forward, c, request);
        if (e == Vk_Error::None) e = place_scene_resources(t.forward, c, request);
        if (e == Vk_Error::None) e = splat_place(t.frame.splat, device, t.allocator, c, request);
        if (e == Vk_Error::None) e = volume_place(t.frame.volume, device, t.allocator, c, request);
        clock.lap("scene");
        if (e == Vk_Error::None) e = environment_stage(t, c, request);
        if (e == Vk_Error::None) e = shadow_ensure_resources(shadow_inputs(t.forward), t.allocator);
        clock.lap("environment");
        if (e == Vk_Error::None) {
            // The frame uses the key's cascade layers from here on: memory
            // pressure while it is drawn leaves them alone.
            Shadow_Pass& shadow = t.forward.shadow;
            shadow.prepared = shadow.layer_count > 0;
            // A preview is one sample; the request goes back as it came.
            const uint32_t budget_asked = request.header.sample_budget;
            if (preview) request.header.sample_budget = 1;
            e = draw_frame(t, c, request, outputs.picture_floats, outputs.picture_bgra, cancel);
            request.header.sample_budget = budget_asked;
            shadow.prepared = false;
            // The staging slots of the pack work just drawn go back to the stream.
            splat_stream_frame_done(t.frame.splat);
            clock.lap("draw");
            clock.regions(c);
        }
    }

    if (e == Vk_Error::None) {
        // The pick was read after the frame's fence.
        if (outputs.shadow_owners)
            *outputs.shadow_owners = shadow_owners_report(t.forward.light_list, t.forward.shadows.face_table);
        const Pick_Answer answer = pick_read_back(t.frame.pick, context_slot(t, c));
        if (outputs.pick) {
            *outputs.pick = Pick_Report{};
            outputs.pick->kind = answer.kind;
            outputs.pick->id = answer.pixel;
            outputs.pick->word2 = answer.word2;
            std::memcpy(outputs.pick->data, answer.words.data(), sizeof outputs.pick->data);
        }
        if (outputs.rig) *outputs.rig = rig_report(t.forward.light_list, request);
        if (outputs.preview_side)
            *outputs.preview_side =
                request.landscape.layer_count > 0 ? landscape_heights_copy(t.forward.landscape, outputs.preview) : 0;
    }
    c.fallback_flags |= c.degraded_flags;
    if (outputs.fallback_flags) *outputs.fallback_flags = c.fallback_flags;
    context_release(t.pool, c);
    return e;
}

void placed_destroy() {
    render_target_destroy();
}

}  // namespace tarnwick::render
