#include "viewer_window/paint/mesh_requests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/composition/lights/setup_render.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/thumbnail_settings.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/pixel_look.h"
#include "tarnwick/viewer_records/lists/window_values.h"
#include "tarnwick/wire/settle_preview.h"
#include "viewer_window/anim/clip_hooks.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/cards/render_info.h"
#include "viewer_window/paint/character_switch.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/pane_first_frame.h"
#include "viewer_window/paint/pane_levels.h"
#include "viewer_window/paint/present_window.h"
#include "viewer_window/paint/print_bed.h"
#include "viewer_window/pane/light_plan_push.h"
#include "viewer_window/pane/pivot_hover.h"
#include "viewer_window/pane/view_operations.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

const char* const kPreparingGpuText = "Preparing the GPU\xE2\x80\xA6";

namespace {

const char* const kStartingHelperText = "Starting the render helper\xE2\x80\xA6";
const char* const kPreparingTexturesText = "Preparing the model's textures\xE2\x80\xA6";
const char* const kRenderingText = "Rendering\xE2\x80\xA6";

struct Fnv {
    uint64_t h = 0x14650fb0739d0383ull;
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 0x100000001b3ull;
        }
    }
    template <typename T>
    void value(const T& v) {
        bytes(&v, sizeof(T));
    }
};

bool loading_card_shown(const PaneStatusCard& card) { return card.kind == PaneStatusCard::Loading; }

}  // namespace

Camera pane_orbit_camera(const Scene& scene, uint32_t width, uint32_t height, float vertical_fov) {
    const float aspect = float(width) / float(std::max<uint32_t>(height, 1));
    const float fov = vertical_fov > 0 && std::isfinite(vertical_fov) ? vertical_fov : kPaneFov;
    return fit_camera_to_bounds(scene.bounds, scene.z_up != 0, aspect, OrbitPose{}, fov, 0);
}

Camera orbit_camera_for(const ViewerState& s, uint32_t width, uint32_t height) {
    return view_camera_for(s, width, height);
}

wire::RenderSettings pane_frame_settings(const Scene& scene, float gamma, uint32_t width, uint32_t height) {
    ThumbnailSettingsArgs args;
    args.output_width = int32_t(width);
    args.output_height = int32_t(height);
    wire::RenderSettings settings = thumbnail_render_settings(args);
    settings.gamma = gamma;
    // A scene with nothing to draw (a motion on its own rig) shows its
    // skeleton.
    if (scene.indices.empty()) settings.flags |= kShowSkeletonFlag;
    return settings;
}

// A setup that renders as a fresh one does leaves the thumbnail defaults
// alone, so that the decode job's first frame (and the probe's picture)
// stays the pane's own until the user changes the look. The floor is not
// part of that: every frame carries the setup's floor (see
// apply_setup_or_floor), so it counts as the fresh one's here.
bool setup_renders_as_fresh(const SceneState& setup, const Scene& scene, const wire::RenderSettings& base) {
    static const SceneState fresh;
    wire::RenderSettings now = base, then = base;
    apply_setup_to_settings(setup, now);
    apply_setup_to_settings(fresh, then);
    apply_floor_to_settings(setup, then);
    const auto lights_now = setup_lights(setup, scene), lights_then = setup_lights(fresh, scene);
    return std::memcmp(&now, &then, sizeof now) == 0 &&
           std::memcmp(lights_now.data(), lights_then.data(), sizeof(lights_now)) == 0;
}

bool setup_renders_as_fresh(const ViewerState& s, const wire::RenderSettings& base) {
    return setup_renders_as_fresh(s.scene_state, s.scene, base);
}

namespace {

// The side panel's setup (look, tone, environment, rig, floor) over the
// pane's own size and quality; of a setup that renders as a fresh one, the
// floor alone.
void apply_setup_or_floor(const SceneState& setup, const Scene& scene, wire::RenderSettings& settings) {
    if (setup_renders_as_fresh(setup, scene, settings)) apply_floor_to_settings(setup, settings);
    else apply_setup_to_settings(setup, settings);
}

}  // namespace

wire::RenderSettings setup_frame_settings(const Scene& scene, const SceneState* setup, float gamma, uint32_t width,
                                          uint32_t height) {
    wire::RenderSettings settings = pane_frame_settings(scene, gamma, width, height);
    if (setup) apply_setup_or_floor(*setup, scene, settings);
    return settings;
}

wire::RenderSettings pane_render_settings(const ViewerState& s, uint32_t width, uint32_t height) {
    wire::RenderSettings settings = pane_frame_settings(s.scene, s.image_fit.gamma, width, height);
    apply_setup_or_floor(s.scene_state, s.scene, settings);
    // The chosen printer's bed stands under the model, in the model's units.
    float bed[3] = {0, 0, 0};
    if (printer_bed(s, bed)) {
        settings.print_bed_x = bed[0];
        settings.print_bed_y = bed[1];
        settings.print_bed_z = bed[2];
    }
    settings.print_cut = print_cut_in_model_units(s);
    if (settings.display_mode == uint32_t(wire::Display_Mode::Thin_Walls))
        settings.thin_wall_min = thin_wall_in_model_units(s);
    pose_settings_for_clip(s, settings);
    if (pane_skeleton_wanted(s)) settings.flags |= kShowSkeletonFlag;
    // The guides the rail's buttons show on.
    if (s.display_panel.scale_reference_on()) settings.flags |= kScaleReferenceFlag;
    if (s.display_panel.axes_on()) settings.flags |= kOriginAxesFlag;
    // Characters on clocks of their own play their clips at their own times.
    fill_actor_clocks(settings, s, s.anim_time);
    // The look's largest texture size bounds the maps of every render, a
    // look's and a still's too, whose texture plan would raise the streamed
    // maps again to what their view needs.
    const int32_t largest = s.scene_state.look.texture.max;
    if (largest > 0 && uint32_t(largest) < settings.texture_cap_px) settings.texture_cap_px = uint32_t(largest);
    return settings;
}

bool pane_skeleton_wanted(const ViewerState& s) {
    // "Show rig" draws the skeleton over the body too, and so does a joint
    // drag of a posed model (not while the joints themselves are adjusted).
    return s.scene.indices.empty() || s.scene_state.anim_skeleton ||
           (s.pane_drag == Drag_Pose && !s.rig.manual_placement && joints_drawable(s));
}

bool frame_follows_skeleton_switch(const ViewerState& s, const wire::RenderSettings& asked) {
    return ((asked.flags & kShowSkeletonFlag) != 0) == pane_skeleton_wanted(s);
}

uint32_t pane_heavy_effects(const ViewerState& s, bool interactive) {
    // While the pane draws too slowly the moving frames leave them out.
    if (interactive && s.pane_frame.low_frame_rate != 0) return 0;
    return heavy_effect_bits(s.scene_state.look) & 0x1Cu;
}

uint64_t view_key(uint64_t scene_identity, const Camera& camera, const wire::RenderSettings& settings,
                  std::span<const wire::LightRecord> lights, uint32_t width, uint32_t height) {
    Fnv f;
    f.value(scene_identity);
    f.value(camera);
    f.value(settings);
    if (!lights.empty()) f.bytes(lights.data(), lights.size_bytes());
    f.value(width);
    f.value(height);
    return f.h;
}

bool prediction_setting_on(const char* value) {
    if (!value || std::strlen(value) > 7) return true;
    return !(std::strcmp(value, "0") == 0 || std::strcmp(value, "off") == 0);
}

bool pane_prediction_enabled() {
    static const bool on = prediction_setting_on(std::getenv("TARNWICK_PANE_PREDICT"));
    return on;
}

bool predict_cameras(ViewerState& s, uint32_t width, uint32_t height, double step, Camera out[], int32_t count) {
    if (!out || count < 1 || !(step > 0) || !pane_prediction_enabled() || !s.frame_loop.on ||
        s.camera_view.held_view || s.view_cameras.free_camera || s.glide.active || shown_camera_track(s) >= 0)
        return false;
    // The view is stepped on the window's own cameras, as the frame loop
    // steps them, and put back afterwards.
    const ViewCameras kept = s.view_cameras;
    out[0] = orbit_camera_for(s, width, height);
    for (int32_t k = 1; k < count; ++k) {
        turntable_step(turntable_turn(s), s.handles, s.view_cameras, float(step));
        step_view_motion(s.scene, s.glide, s.view_cameras, s.frame_loop, nullptr, float(step));
        // Only the last camera needs its near plane fitted: the track's
        // near distance is the smaller of the first's and the last's.
        out[k] = k + 1 < count ? view_camera_before_near_fit(s, width, height) : orbit_camera_for(s, width, height);
    }
    s.view_cameras = kept;
    const float near_z = std::min(out[0].near_z, out[count - 1].near_z);
    for (int32_t k = 0; k < count; ++k) out[k].near_z = near_z;
    return true;
}

bool helper_predicts(const ViewerState& s) {
    return pane_prediction_enabled() && (is_orbit_type_drag(s.pane_drag) || s.view_cameras.free_camera) &&
           shown_camera_track(s) < 0 && s.pane_renderer != nullptr;
}

int32_t prepare_cancel_mode(const ViewerState& s) {
    const int32_t d = s.pane_drag;
    const bool dragging = is_orbit_type_drag(d) || d == Drag_Light_Aim || d == Drag_Gizmo;
    if (!dragging) return prepare_cancel::kMouseButton;
    return s.pane_frame.frame_shown && s.shown_frame ? prepare_cancel::kAnyMouse : prepare_cancel::kNoInput;
}

bool prepare_abandoned(void* user) {
    const auto* c = static_cast<const PrepareCancel*>(user);
    if (!c || c->mode == prepare_cancel::kNoInput || GetCurrentThreadId() != c->thread) return false;
    // The queue's state, not a look at its messages: PeekMessage would
    // handle a message another thread sends, inside this paint. The low
    // word tells of input that came since the thread last looked at its
    // queue (the look that took this paint's message), so input already
    // handled never counts again: the word of what the queue holds can stay
    // set after a filtered look took the input, and the pane would then give
    // way at every paint.
    const UINT wanted = c->mode == prepare_cancel::kAnyMouse ? QS_MOUSE : QS_MOUSEBUTTON;
    return (LOWORD(GetQueueStatus(wanted)) & wanted) != 0;
}

bool pane_swapchain_requested() { return std::getenv("TARNWICK_PANE_SWAPCHAIN") != nullptr; }

void pack_outline_ranges(std::vector<uint32_t> primary, std::vector<uint32_t> secondary, uint32_t (&out)[8]) {
    for (uint32_t& word : out) word = 0;
    size_t n = 0;
    const auto pack = [&](std::vector<uint32_t>& ids, uint32_t kind) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (size_t i = 0; i < ids.size() && n < 8;) {
            // The helper reads 16 bits of first object and 15 of count.
            if (ids[i] > 0xFFFFu) break;
            size_t j = i + 1;
            while (j < ids.size() && ids[j] == ids[j - 1] + 1 && ids[j] <= 0xFFFFu && j - i < 0x7FFFu) ++j;
            out[n++] = kind | (uint32_t(j - i) << 16) | ids[i];
            i = j;
        }
    };
    pack(primary, 0);
    pack(secondary, 0x80000000u);
}

void set_outline_ranges(const ViewerState& s, wire::RenderSettings& settings) {
    std::vector<uint32_t> primary, secondary;
    const auto rows = [&s](int32_t object, std::vector<uint32_t>& ids) {
        if (object < 0 || size_t(object) >= s.objects.size()) return;
        for (const uint64_t row : rows_of_object(s.objects, object))
            if (row <= 0xFFFFu) ids.push_back(uint32_t(row));
    };
    if (s.content_kind == ContentKind::model && !s.scene.indices.empty()) {
        // The helper's objects are the scene's nodes in order; a model shown
        // alone is its one object 0.
        rows(s.pointer.picked_object, primary);
        // The scene list's chosen row, while the list shows and it is
        // another object than the picked one, is outlined as the second kind.
        const CardSheet* list = s.display_panel.sheet(scene_ids::kCard);
        const int32_t listed = s.display_panel.picked_object();
        if (list && list->shown && listed != s.pointer.picked_object) rows(listed, secondary);
    }
    pack_outline_ranges(std::move(primary), std::move(secondary), settings.outline_ranges);
}

void set_pick_pixel(const ViewerState& s, wire::RenderSettings& settings, uint32_t width, uint32_t height) {
    settings.pick_pixel = hover_pick_pixel(s, width, height, settings.output_width, settings.output_height);
    settings.pick_skip = 0;
}

void set_projector(const ViewerState& s, const Camera& camera, const RenderLights& lights,
                   wire::RenderSettings& settings) {
    settings.projector_key = 0;
    settings.projector_reach = 0;
    const int32_t object = s.pointer.picked_object;
    if (s.content_kind != ContentKind::model || object < 0 || size_t(object) >= s.objects.size()) return;
    if (!s.objects[size_t(object)].light) return;
    const std::vector<uint64_t> rows = rows_of_object(s.objects, object);
    const auto on_object = [&rows](int64_t node) {
        return node >= 0 && std::find(rows.begin(), rows.end(), uint64_t(node)) != rows.end();
    };
    for (size_t i = 0; i < lights.records.size(); ++i) {
        const wire::LightRecord& r = lights.records[i];
        const int64_t node = i < lights.nodes.size() ? lights.nodes[i] : -1;
        if (!on_object(node) && !(r.object != wire::LIGHT_NO_OBJECT && on_object(int64_t(r.object)))) continue;
        // A projector is a spot that casts its shadow through a pattern of
        // its own (stripes to leaves).
        if (r.type != 3 || r.pattern < 2 || r.pattern > 6 || (r.flags & 2u) == 0 || r.stable_key == 0) continue;
        const float dx = r.position[0] - camera.eye.x, dy = r.position[1] - camera.eye.y,
                    dz = r.position[2] - camera.eye.z;
        const float reach = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(reach > 0) || !std::isfinite(reach)) continue;
        settings.projector_key = r.stable_key;
        settings.projector_reach = reach;
        return;
    }
}

ReducedSize pixel_look_size(const ViewerState& s, uint32_t width, uint32_t height) {
    const LookSettings::Pixel& pixel = s.scene_state.look.pixel;
    return reduced_detail_size(pixel.on, pixel.height, width, height);
}

// The pixel look's made palette is kept for the shown file and the scene as
// it was loaded or last edited (posing does not change it).
PixelLookKey pixel_look_key(const ViewerState& s) {
    PixelLookKey key;
    key.file = s.file_path;
    key.scene = s.scene.scene_id * 0x9E3779B97F4A7C15ull ^ s.scene.revision;
    return key;
}

PixelLookFrame pixel_look_frame(const ViewerState& s, const PixelLookCache& cache, uint32_t width, uint32_t height) {
    PixelLookFrame frame;
    const ReducedSize size = pixel_look_size(s, width, height);
    if (!size.reduced || s.content_kind != ContentKind::model) return frame;
    frame.on = true;
    frame.width = size.width;
    frame.height = size.height;
    frame.look = s.scene_state.look.pixel;
    frame.key = pixel_look_key(s);
    frame.cache = cache;
    return frame;
}

void apply_pixel_look_size(const ReducedSize& size, wire::RenderSettings& settings) {
    if (!size.reduced) return;
    settings.output_width = size.width;
    settings.output_height = size.height;
    settings.supersample = 1;
    keep_pixel_edges(settings);
}

void set_busy_text(const char*& progress_text, PaneStatusCard& card, int32_t kind) {
    // A capture's or a recording's text stays until it ends.
    if (kind == 0 || (progress_text && !is_progress_text(progress_text))) return;
    const char* text = kind == 1 ? kStartingHelperText : kind == 2 ? kPreparingTexturesText : kind == 3 ? kRenderingText
                                                                                                     : nullptr;
    if (text == progress_text) return;
    progress_text = text;
    if (loading_card_shown(card)) card.show(PaneStatusCard::Loading, text ? utf8_to_utf16(text) : u"");
}

bool is_progress_text(const char* text) {
    return text && (text == kPreparingGpuText || text == kStartingHelperText || text == kPreparingTexturesText ||
                    text == kRenderingText);
}

PaneShown paint_mesh(ViewerState& s, HWND window, uint32_t width, uint32_t height) {
    PaneFrameState& p = s.pane_frame;
    if (s.scene.scene_id == 0) s.scene.scene_id = next_unique_id();
    const Camera camera = orbit_camera_for(s, width, height);
    // Moving-quality frames while the view moves or a drag runs.
    // A playing clip asks moving-quality frames too.
    const bool playing = s.ticks.playback.playing;
    const bool moving = s.frame_loop.on || is_orbit_type_drag(s.pane_drag) || s.pane_drag == Drag_Gizmo;
    const bool interactive = moving || playing;
    // The worker may render the newest view of a moving camera in place of
    // the one its request was made with.
    if (interactive && s.pane_renderer) s.pane_renderer->set_live_camera(camera, now_seconds());
    // The rig, then the scene's own lights with the light list's switches,
    // and the balance of the environment against the file's sun.
    RenderLights frame_lights;
    wire::RenderSettings settings = frame_render_settings(s.scene, s.scene_state, pane_render_settings(s, width, height),
                                                          camera, p.light_keys, frame_lights);
    follow_main_caster(s, window, frame_lights);
    if (pane_swapchain_requested()) {
        // The swap-chain path renders straight into the present window; its
        // handle travels split into two words.
        const uint64_t handle =
            uint64_t(reinterpret_cast<uintptr_t>(ensure_present_window(p, window, int32_t(width), int32_t(height))));
        settings.present_window_lo = uint32_t(handle);
        settings.present_window_hi = uint32_t(handle >> 32);
    }
    // The helper keeps what a moving view does not change (the far shadow
    // cascades, the reflection and occlusion history) only while it is told
    // the view moves: bit 0 while the view moves, bit 1 for every
    // interactive frame. A still asks for a settle preview: after a drag
    // the helper answers first with a one-sample picture of every pass and
    // marks it refining, and the still itself follows (frame_arrival asks
    // again).
    settings.interaction =
        first_frame_interaction(s, interactive ? (moving ? 3u : 2u) : wire::INTERACTION_SETTLE_PREVIEW);
    settings.heavy_effects = pane_heavy_effects(s, interactive);
    set_outline_ranges(s, settings);
    set_projector(s, camera, frame_lights, settings);
    // Under the pixel look the pane is drawn at the look's height and shown
    // blown up (frame_arrival).
    const ReducedSize reduced = pixel_look_size(s, width, height);
    apply_pixel_look_size(reduced, settings);
    const uint32_t out_width = reduced.reduced ? reduced.width : width;
    const uint32_t out_height = reduced.reduced ? reduced.height : height;
    set_pick_pixel(s, settings, width, height);
    // What the panels show of the pane's frames.
    p.projector_key = settings.projector_key;
    p.print_cut = settings.print_cut;
    p.thin_wall_min = settings.thin_wall_min;
    // A moving view draws one sample a frame (its frame rate is what a drag
    // feels); a playing clip of a still view adapts its count to the time.
    uint32_t samples = moving ? 1u : p.moving_samples;
    if (!interactive) samples = std::max<uint32_t>(samples, (settings.heavy_effects & 0x8u) ? 64 : 2);
    samples = still_samples(s, samples);
    p.asked_samples = samples;
    const std::span<const wire::LightRecord> lights(frame_lights.records);
    const uint32_t lights_dropped = lights_left_out(frame_lights);
    // The level of detail: the coarsest copy whose error stays within a
    // pixel (a move keeps its level while the view allows). The level
    // borrows the scene's textures until this paint returns.
    const bool view_moves = (settings.interaction & 1u) != 0;
    const PaneLevel level =
        select_lod_level(s.scene, shown_chain(s), camera, height * std::max<uint32_t>(settings.supersample, 1),
                         p.lod_level, view_moves,
                         geometry_budget(device_vram_budget()));
    const Scene& drawn = *level.scene;

    platform::RenderService& service = render_service();
    const bool unchanged = s.scene.scene_id == p.prepared_scene_id && s.file_path == p.prepared_path;
    platform::RenderService::PreparedMesh prepared;
    uint64_t key = 0;
    if (unchanged) {
        const double began = now_seconds();
        // An abandoned preparation (input waits) is refused below: the view
        // is asked again once the input was handled.
        PrepareCancel cancel{prepare_cancel_mode(s), GetCurrentThreadId()};
        prepared = service.prepare_mesh(drawn, camera, settings, lights, lights_dropped, out_width, out_height,
                                        prepare_abandoned, &cancel, platform::Render_Pane, int32_t(samples));
        const double ms = (now_seconds() - began) * 1000;
        if (ms > 50) TW_INFO("viewer: preparing the request took {:.0f} ms on the UI thread", ms);
        if (!prepared || prepared->empty || !prepared->refusal_reason.empty() || !prepared->build_failure.empty()) {
            p.requested_key = 0;
            InvalidateRect(window, nullptr, FALSE);
            return PaneShown::Pending;
        }
        key = prepared->prepared_hash;
        // A hovered pick asks the same view again for each pixel.
        if (settings.pick_pixel != 0) key = key * 0x9e3779b97f4a7c15ull ^ settings.pick_pixel;
    }
    // A level drawn in place of the scene is another picture of the view.
    if (key == 0)
        key = view_key(s.scene.scene_id ^ (uint64_t(uint32_t(level.index + 2)) << 56), camera, settings, lights, width,
                       height);

    if (key == p.shown_key && s.shown_frame && uint32_t(s.frame_width) == width &&
        uint32_t(s.frame_height) == height) {
        // A fade step that changed no record (a light without intensity)
        // asks nothing, so no frame lands to paint the next step.
        if (frame_lights.fading) InvalidateRect(window, nullptr, FALSE);
        return PaneShown::Current;
    }

    if (key != p.requested_key) {
        if (!s.shown_frame || loading_card_shown(s.cannot_open_card)) {
            if (!loading_card_shown(s.cannot_open_card)) s.load_progress.mark_start(GetTickCount64());
            s.progress_text = kPreparingGpuText;
            s.cannot_open_card.show(PaneStatusCard::Loading, utf8_to_utf16(kPreparingGpuText));
            SetTimer(window, kLoadProgressTimer, 40, nullptr);
        }
        if (first_frame_waits_for_scene(s) || pane_waits_for_character(s)) return PaneShown::Pending;
        p.request_started_at = now_seconds();
        if (!s.pane_renderer) s.pane_renderer = std::make_unique<PaneRenderer>(&service, window, VWM_PANE_FRAME);

        auto request = std::make_shared<PaneRequest>();
        request->id = ++p.request_counter;
        request->key = key;
        request->camera = camera;
        request->settings = settings;
        request->lights.assign(lights.begin(), lights.end());
        request->lights_dropped = lights_dropped;
        request->samples = samples;
        request->width = width;
        request->height = height;
        request->interactive = interactive;
        request->reduced = reduced.reduced;
        request->reduced_width = out_width;
        request->reduced_height = out_height;
        request->scene_id = s.scene.scene_id;
        request->path = s.file_path;
        request->scene_revision = s.scene_revision;
        request->scene_content = s.scene_content_serial;
        request->playhead = s.anim_time;
        request->lod_level = level.index;

        auto ask = std::make_unique<MeshRenderAsk>();
        ask->serial = request->id;
        ask->snapshot = request;
        ask->track.fill(camera);
        if (interactive) {
            if (predict_cameras(s, width, height, ask->track_step, ask->track.data(), kTrackLength))
                ask->predict = true;
            else
                ask->follow_live = helper_predicts(s);
        }
        ask->start_time = p.request_started_at;
        ask->up_axis = s.scene.z_up ? 1 : 0;
        // A newer request never stops a playing clip's frame in flight, nor
        // one of the turntable's: at a new view per tick every render would
        // be stopped before it ends and the pane would never change. The
        // newest request waits instead, replacing any older one still
        // waiting.
        ask->supersedable = interactive && !playing && !s.handles.turntable_on;
        // The timing of this request, from the paint that makes it; its
        // frame's arrival fills in the rest.
        p.timing = RequestTiming{};
        p.timing.paint_time = p.request_started_at;
        p.timing.cancel_mode = ask->supersedable ? cancel_modes::kNewerRequest : cancel_modes::kNone;
        p.timing.samples = int32_t(samples);
        p.timing_request = request->id;
        if (unchanged) {
            ask->prepared = std::move(prepared);
        } else {
            // A new scene is copied and prepared on the worker: building its
            // request may take long.
            auto copy = std::make_shared<const Scene>(drawn);
            platform::RenderService* svc = &service;
            ask->prepare = [svc, copy, camera, settings, request](platform::CancelCallback cancel, void* user) {
                return svc->prepare_mesh(*copy, camera, settings, request->lights, request->lights_dropped,
                                         request->reduced_width, request->reduced_height, cancel, user,
                                         platform::Render_Pane, int32_t(request->samples));
            };
        }
        // A frame still being drawn with the skeleton the other way would
        // land after "Show rig" flipped and show the old state (a playing
        // clip's frames are never superseded): it is stopped.
        const bool skeleton = (settings.flags & kShowSkeletonFlag) != 0;
        if (skeleton != p.requested_skeleton && s.pane_renderer->busy()) s.pane_renderer->cancel();
        p.requested_skeleton = skeleton;
        p.requested_key = key;
        p.lod_level = level.index;
        s.pane_renderer->request(std::move(ask));
    }
    // A fade between lights takes its next step when this frame lands: the
    // landing repaints the pane. Asking at once would run the whole fade
    // through requests that replace each other before any is drawn.
    return PaneShown::Pending;
}

}  // namespace tarnwick::dopus
