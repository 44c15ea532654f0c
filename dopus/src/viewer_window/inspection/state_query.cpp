/*
 * Takes a snapshot of the viewer window into a record the caller supplies, each value at a fixed
 * byte offset. The record's size field is checked before anything is written; then come the fields
 * for any content, the pane's size, and, for a model only, the scene, cameras, handles, picked
 * object and pose. The helpers read the state as const and share nothing but the record. Some
 * fields are written only when their value exists and a few counters are added to what the record
 * holds, so the caller's starting bytes are part of the result.
 */
#include "viewer_window/inspection/state_query.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/base/shared_vec.h"
#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/runs/run_queue.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "tarnwick/wire/hash.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/region_rect.h"
#include "viewer_window/inspection/close_timings.h"
#include "viewer_window/inspection/pose_state_fields.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

namespace f = state_record;

// The digests' start value is not FNV's offset basis: the bone and pose
// digests are compared with those other tools of the system keep.
constexpr uint64_t kDigestStart = 0x14650FB0739D0383ull;

template <typename T>
void put(ViewerStateRecord& r, uint32_t offset, T value) {
    set_state_field<T>(r, offset, value);
}

// A flag takes a full 32-bit field holding 0 or 1.
void put_bool(ViewerStateRecord& r, uint32_t offset, bool on) { put<int32_t>(r, offset, on ? 1 : 0); }

// Packs the values without gaps, 4 bytes each: three values from offset 100 land at 100, 104 and
// 108. The field must have room for the whole list, as nothing is checked here.
void put_floats(ViewerStateRecord& r, uint32_t offset, std::initializer_list<float> values) {
    for (float v : values) {
        put<float>(r, offset, v);
        offset += 4;
    }
}

void put_rect(ViewerStateRecord& r, uint32_t offset, const RECT& rect) {
    // Sixteen bytes in the order left, top, right, bottom: the edges, not a width and a height.
    const int32_t v[4] = {rect.left, rect.top, rect.right, rect.bottom};
    std::memcpy(r.bytes + offset, v, sizeof v);
}

// A wide text cut to units - 1 characters, zero-filled to the field's end.
template <typename Text>
void put_wide(ViewerStateRecord& r, uint32_t offset, const Text& text, size_t units) {
    // units counts 16-bit units including the closing zero and must be at least 1, or the
    // subtraction wraps. A field of 48 units takes 47 characters and fills 96 bytes.
    const size_t n = std::min(text.size(), units - 1);
    std::vector<uint16_t> cut(units, 0);
    for (size_t i = 0; i < n; ++i) cut[i] = uint16_t(text[i]);
    std::memcpy(r.bytes + offset, cut.data(), units * 2);
}

// The jobs a result box counts as still running; 0 without the box.
template <typename Box>
int32_t box_count(const std::shared_ptr<Box>& box) {
    // The count is a momentary reading: a job may finish right after it is taken.
    return box ? box->in_flight.load() : 0;
}

// Narrows a 64-bit count to a signed field without letting it turn negative: 3000000000 is
// reported as 2147483647.
int32_t clamp_count(uint64_t n) { return int32_t(std::min<uint64_t>(n, INT32_MAX)); }

// The bone names as the skeleton's 24-byte name entries (cut to 23 bytes,
// zero-filled).
uint64_t bone_digest(const Scene& scene) {
    // Whole entries are hashed, padding included, so the names "ab", "c" and "a", "bc" give
    // different input. Bone order counts too. Names that differ only after byte 23 hash alike, and
    // a scene without bones returns the start value, not 0.
    uint64_t h = kDigestStart;
    for (const Bone& b : scene.bones) {
        unsigned char entry[24] = {};
        std::memcpy(entry, b.name.data(), std::min<size_t>(b.name.size(), 23));
        h = wire::fnv1a64(h, entry, sizeof entry);
    }
    return h;
}

// The first min(pose entries, bones) entries of the edited pose; 0 without
// a pose.
uint64_t pose_digest(const ViewerState& s) {
    const std::vector<BonePose>& pose = s.handles.pose.edit.pose;
    // Taking the smaller count keeps both lists in range when the pose does not match the
    // skeleton. With 20 pose entries and 18 bones, 18 entries are hashed.
    const size_t n = std::min(pose.size(), s.scene.bones.size());
    if (n == 0) return 0;
    uint64_t h = kDigestStart;
    for (size_t i = 0; i < n; ++i) {
        const BonePose& p = pose[i];
        // Seven floats, 28 bytes a bone, translation first and w last. The hash sees their bits,
        // so the slightest change in a value changes the digest, and so does 0.0 turning into
        // -0.0.
        const float v[7] = {p.translation.x, p.translation.y, p.translation.z, p.rotation.x,
                            p.rotation.y,    p.rotation.z,    p.rotation.w};
        h = wire::fnv1a64(h, v, sizeof v);
    }
    return h;
}

// The decode result waiting in the window's slot for its notice: its kind,
// its picture's size, whether it is the preview of a larger picture, the
// first frame rendered with a model and the model's bounds. The fields keep
// the caller's bytes while the slot is empty.
void fill_load_box(const ViewerState& s, ViewerStateRecord& r) {
    bool picture = false;
    // The lambda sets picture by reference and the flag after the call reads it, so this relies on
    // the callback running before peek returns. The file pointer is used only inside the callback.
    if (s.decode_slot)
        s.decode_slot->peek([&](const LoadedFile* file) {
            if (!file) return;
            // A cancelled picture still has its kind and size reported below, but does not count
            // towards the region flag.
            picture = file->kind == Load_Image && !file->cancelled;
            put<int32_t>(r, f::kLoadValue, file->kind);
            put<int32_t>(r, f::kLoadSize, clamp_count(file->image.width));
            put<int32_t>(r, f::kLoadSize + 4, clamp_count(file->image.height));
            put_bool(r, f::kLoadFlag, file->preview != 0);
            put<int32_t>(r, f::kLoadValues, file->first_frame_width);
            put<int32_t>(r, f::kLoadValues + 4, file->first_frame_height);
            const Bounds& b = file->scene.bounds;
            // A scene without valid bounds leaves the six floats as the caller passed them.
            if (b.valid()) put_floats(r, f::kLoadBounds, {b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, b.max_z});
        });
    // The capture card's region: the crop over a picture, the region's
    // fractions over a model.
    put_bool(r, f::kRegionReady, (s.captures.region_on || s.image_crop.on) && picture);
}

// What the picture pane and any pane share.
void fill_common(const ViewerState& s, ViewerStateRecord& r) {
    put_bool(r, f::kInPreviewPane, s.in_preview_pane);
    const bool picture = s.content_kind == ContentKind::picture;
    put_bool(r, f::kImageValid, picture && s.shown_image.complete());
    if (picture) {
        put<int32_t>(r, f::kImageWidth, int32_t(s.shown_image.width));
        put<int32_t>(r, f::kImageHeight, int32_t(s.shown_image.height));
        // Both probed sides must be known, otherwise the shown picture's own size stands in for
        // the source. With a probe of 8000 by 6000 and a shown picture of 2000 by 1500, the source
        // fields say 8000 by 6000.
        const bool probed = s.opening.probed_width > 0 && s.opening.probed_height > 0;
        put<int32_t>(r, f::kSourceWidth, probed ? s.opening.probed_width : int32_t(s.shown_image.width));
        put<int32_t>(r, f::kSourceHeight, probed ? s.opening.probed_height : int32_t(s.shown_image.height));
    }
    put<float>(r, f::kExposure, s.image_fit.ev);
    put<float>(r, f::kImageZoom, s.image_fit.scale);
    put<float>(r, f::kImagePanX, s.image_fit.offset_x);
    put<float>(r, f::kImagePanY, s.image_fit.offset_y);
    put<int32_t>(r, f::kChannelMode, s.image_fit.channel);
    put<int32_t>(r, f::kToneMode, s.image_fit.mode);
    put<float>(r, f::kGamma, s.image_fit.gamma);
    put<int32_t>(r, f::kPaneDrag, s.pane_drag);
    put_bool(r, f::kPanelDrag, s.panel_drag);
    put_bool(r, f::kModelShown, s.content_kind == ContentKind::model);
    put_bool(r, f::kMoving, s.frame_loop.on);
    put<int32_t>(r, f::kStatusCard, s.cannot_open_card.kind);
    put_bool(r, f::kFileShown, !s.file_path.empty());
    put_wide(r, f::kShownPath, s.file_path, 260);
    put_bool(r, f::kLastLoadOk, s.opening.last_open_ok);
    put_bool(r, f::kIconsReady, s.icons_requested && !s.icons_failed);
    // The window handle is widened to 64 bits, so the field's width does not depend on the size of
    // a pointer.
    put<int64_t>(r, f::kPresentWindow, int64_t(reinterpret_cast<intptr_t>(s.pane_frame.present_window)));

    // The pane's frames and their counters.
    const PaneFrameState& p = s.pane_frame;
    put_bool(r, f::kFrameShown, p.frame_shown);
    put_bool(r, f::kFrameFromGpu, p.frame_from_gpu);
    // Only the newest frame record is reported. Without records, back() would be undefined, so the
    // field is left alone.
    if (!p.records.empty()) put<int32_t>(r, f::kFramePasses, int32_t(p.records.back().passes));
    put<int32_t>(r, f::kMovingFrames, clamp_count(p.moving_frames));
    put<int32_t>(r, f::kSampleChanges, clamp_count(p.sample_changes));
    put<int32_t>(r, f::kMovingSamples, clamp_count(p.moving_samples));
    put<float>(r, f::kFramesPerSecond, float(frames_per_second(p)));
    put<int32_t>(r, f::kLowFrameRate, p.low_frame_rate);
    // A decode waits while its open is parked for the result.
    put_bool(r, f::kDecodeBusy, s.pending_open != nullptr || p.refine_pending);
    // Busy covers both the pane's renderer, which may be absent, and a capture job in progress.
    put_bool(r, f::kBusy, (s.pane_renderer && s.pane_renderer->busy()) || s.capture_job.state != nullptr);

    // The process's render service.
    platform::RenderService& service = render_service();
    put<int32_t>(r, f::kRenderRequests, clamp_count(service.request_count()));
    put<int32_t>(r, f::kRenderServiceValue, service.gpu_state());
    put<int64_t>(r, f::kCopiedBytes, int64_t(shared_vec_copied_bytes()));
    // What closing windows has cost the process so far.
    put<float>(r, f::kPacerShutdownMs, float(double(pacer_shutdown_ns()) / 1e6));
    put<float>(r, f::kCloseFlushMs, float(double(close_flush_ns()) / 1e6));

    // The last closed grab probe: how long an orbit press waited for its
    // first moving frame, and the render that was in flight at the press.
    const GrabProbe& g = s.pointer.last_probe;
    put_bool(r, f::kProbeDone, g.started);
    // Without a started probe the flag is 0 and the probe's remaining fields keep the caller's
    // bytes, so a reader has to look at the flag first.
    if (g.started) {
        const RequestTiming& t = g.timing;
        put<int32_t>(r, f::kProbeWaitMs, int32_t(g.press_tick - g.press_message_time));
        put<int32_t>(r, f::kProbeInflightSamples, t.samples);
        put<int32_t>(r, f::kProbeCancelMode, t.cancel_mode);
        put<float>(r, f::kProbeInflightMs, float(t.render_ms));
        const int32_t transport[6] = {t.queue_word,        t.noticing_ms,      t.stopping_ms,
                                      t.draining_ms,       t.transport_gate_ms, t.service_gate_ms};
        std::memcpy(r.bytes + f::kProbeTransport, transport, sizeof transport);
        // The four intervals form a chain, each starting where the one before ends: paint to
        // cancel, cancel to return, return to press, press to first moved frame. A shift in one
        // time stamp therefore shows in two neighbouring values.
        put_floats(r, f::kProbeIntervals,
                   {elapsed_ms(t.paint_time, t.cancel_time), elapsed_ms(t.cancel_time, t.return_time),
                    elapsed_ms(t.return_time, g.press_time), elapsed_ms(g.press_time, g.moved_frame_time)});
        put<float>(r, f::kProbeFrameMs, float(g.moved_frame_ms));
        put<int32_t>(r, f::kProbeFrameSamples, g.moved_frame_samples);
        put<int32_t>(r, f::kProbeTravel, g.travel);
    }

    // Playback: the clip clock, its frame and the range it plays.
    const ClipPlayback& play = s.ticks.playback;
    // A rate of 0 or less is replaced by 30 before any time is turned into a frame number. The
    // playback triple below reports this replaced rate, not the stored one.
    const int32_t fps = play.timing.fps > 0 ? play.timing.fps : 30;
    put_bool(r, f::kPlayPending, play.playing);
    // The same frame number goes into two fields, computed from the same time and rate, so the two
    // agree within one record.
    put<int32_t>(r, f::kFrameIndex, seconds_to_frame(s.anim_time, fps));
    put<int32_t>(r, f::kAnimFrame, seconds_to_frame(s.anim_time, fps));
    put<int32_t>(r, f::kClipFrames, int32_t(selected_clip_frames(s)));
    const int32_t clock[3] = {play.timing.start, play.timing.end, fps};
    std::memcpy(r.bytes + f::kPlayback, clock, sizeof clock);
    put_bool(r, f::kPlaybackFlag, play.playing);
    // 1 means the clip plays backwards; a direction of 0 counts as forwards.
    put<int32_t>(r, f::kPlaybackByte, play.direction < 0 ? 1 : 0);
    // Frame 0 is a real frame, so -1 stands for having no series.
    put<int32_t>(r, f::kSequenceFrame, s.volume_series.frame_count > 0 ? int32_t(s.volume_series.shown_index) : -1);

    // The image animation's track (one entry a frame).
    const ImageAnimation& anim = s.ticks.image_animation;
    put<int32_t>(r, f::kTrackCount, clamp_count(anim.durations_ms.size()));
    // One entry is a still picture: the count says 1, and the frame and playing fields keep the
    // caller's bytes.
    if (anim.durations_ms.size() >= 2) {
        put<int32_t>(r, f::kTrackValue, clamp_count(anim.frame));
        put_bool(r, f::kTrackFlag, anim.playing);
    }

    // History and composition.
    put<int32_t>(r, f::kHistoryDepth, history_depth(s));
    put<int32_t>(r, f::kSceneObjects, clamp_count(s.objects.size()));
    put<int32_t>(r, f::kSceneObjectCount, clamp_count(s.objects.size()));
    put<int32_t>(r, f::kAddsInFlight, s.adds.reads_outstanding);
    put<int64_t>(r, f::kComposeGeneration, int64_t(s.compose_ticket));
    // Reports work until all four conditions have settled: the newest compose ticket has been
    // adopted, no read is outstanding, the batch of adds is empty and no open is parked. Testing
    // the tickets alone would miss files that are still being read.
    put_bool(r, f::kComposing, s.compose_ticket != s.adopted_ticket || s.adds.reads_outstanding > 0 ||
                                   !s.adds.batch.empty() || s.pending_open != nullptr);
    put_bool(r, f::kCaptureRunning, s.capture_job.state != nullptr);
    // The side panel's open card: the display panel's over a model, the
    // image panel's over a picture.
    if (s.content_kind == ContentKind::model) put<int32_t>(r, f::kActiveCard, s.display_panel.open_card);
    if (s.content_kind == ContentKind::picture) put<int32_t>(r, f::kActiveCard, s.image_panel.popup.open_id);
    // The toolbar's edit group (457) is offered: the shown content can be
    // edited.
    put_bool(r, f::kPanelFlagH, s.display_panel.available(toolbar_ids::kEditTools));
    put_bool(r, f::kTimelineShown, s.display_panel.timeline_docked);
    put_bool(r, f::kTimelineDocked, s.display_panel.timeline_docked);
    put<int32_t>(r, f::kScriptLineCount, clamp_count(s.scripts.entries.size()));
    put_wide(r, f::kScriptPath, s.opened_script_path, 96);
    put<int32_t>(r, f::kCaptureEntries, clamp_count(s.handles.capture_places.places.size()));
    put_bool(r, f::kWalkMode, s.pad_walk.walk_on);
    put_bool(r, f::kWalkRunning, s.pad_walk.walk_on && s.pad_walk.walk_started);
    // Walking: the walker's speed as its ground reports it.
    bool walking = false;
    // Both the ground and its walker can be absent, so each is tested before use. In those cases
    // the flag below is written as 0.
    if (s.pad_walk.walk_on && s.pad_walk.walk_started && s.walk_ground)
        if (const SplatWalk* walk = s.walk_ground->walk()) {
            WalkState state{};
            ts_walk_state(walk, &state);
            // Any component other than exactly zero counts as moving; there is no threshold for
            // slow drift.
            walking = state.velocity[0] != 0 || state.velocity[1] != 0 || state.velocity[2] != 0;
        }
    put_bool(r, f::kWalkMoving, walking);

    // The jobs whose results come back through the boxes: saves, scene
    // reads, compositions and motion lists still running.
    const int32_t jobs[4] = {box_count(s.save_box), box_count(s.scene_box), box_count(s.compose_box),
                             box_count(s.motion_box)};
    std::memcpy(r.bytes + f::kJobCounts, jobs, sizeof jobs);
    // The busy control job has no place among the four counts, so this flag can be 1 while every
    // count is 0.
    put_bool(r, f::kJobsRunning,
             std::any_of(std::begin(jobs), std::end(jobs), [](int32_t n) { return n >= 1; }) ||
                 s.control_job_wait.busy);
    const int32_t landings[3] = {clamp_count(s.composition.adopted_count), clamp_count(s.adds.added_count),
                                 clamp_count(s.composition.seeded_count)};
    std::memcpy(r.bytes + f::kLandingCounts, landings, sizeof landings);

    // The run queue the process shares.
    const RunCounts runs = run_counts();
    const int32_t queue[3] = {clamp_count(runs.waiting), clamp_count(runs.done), clamp_count(runs.failed)};
    std::memcpy(r.bytes + f::kQueueCounts, queue, sizeof queue);

    // The panel's texts: the shot template being edited, the send card and
    // the scripts card's notebook (empty while that card is not built).
    const DisplayPanel& panel = s.display_panel;
    const std::wstring& template_name = s.shots_card.working.name;
    put_bool(r, f::kCaptureNameSet, !template_name.empty());
    put_wide(r, f::kCaptureName, template_name, 64);
    put_bool(r, f::kSendFlag, s.send.session_asked);
    put_wide(r, f::kSendText, panel.send.text, 48);
    // The panel's text object may not exist, and an empty text stands in for it, which clears the
    // text field and gives a length of 0.
    const std::u16string notebook = panel.rec.script_text ? panel.rec.script_text->shown_text() : std::u16string();
    // This is the full length, while the text after it is cut to 159 characters. A notebook of 400
    // characters reports 400, which tells a reader that the text is incomplete.
    put<int32_t>(r, f::kScriptNameLength, clamp_count(notebook.size()));
    put_wide(r, f::kScriptName, notebook, 160);

    // The output: a model's still at the capture card's size and scale, a
    // picture's crop while cropping.
    int32_t out_w = 0, out_h = 0;
    if (s.content_kind == ContentKind::model) {
        const StillPlan still = panel.still_output();
        out_w = clamp_count(still.width);
        out_h = clamp_count(still.height);
    } else if (s.content_kind == ContentKind::picture && s.image_crop.on) {
        // The crop is held in floats. A negative side becomes 0 and so makes the output invalid
        // below, and the upper bound keeps the rounding within 32 bits. A width of 640.4 gives
        // 640.
        out_w = int32_t(std::lround(std::clamp(s.image_crop.w, 0.0f, 2.0e9f)));
        out_h = int32_t(std::lround(std::clamp(s.image_crop.h, 0.0f, 2.0e9f)));
    }
    put_bool(r, f::kOutputValid, out_w > 0 && out_h > 0);
    // Both sides must be positive before the size is written. Otherwise only the flag says so, and
    // the size fields keep what the caller passed.
    if (out_w > 0 && out_h > 0) {
        put<int32_t>(r, f::kOutputSize, out_w);
        put<int32_t>(r, f::kOutputSize + 4, out_h);
    }
    put_bool(r, f::kRegionTool, region_tool_active(s));
    fill_load_box(s, r);
}

// The rig lights' handles over the pane, and the rig lights that are off
// (added to the caller's count).
void fill_rig_handles(const ViewerState& s, uint32_t w, uint32_t h, ViewerStateRecord& r) {
    const auto& lights = s.display_panel.lighting.rig.lights;
    const int32_t off = int32_t(std::count_if(lights.begin(), lights.end(), [](const auto& l) { return !l.on; }));
    put<int32_t>(r, f::kUnplacedLights, state_field<int32_t>(r, f::kUnplacedLights) + off);
    put<int32_t>(r, f::kChosenRigLight, s.handles.aimed_light);
    put_bool(r, f::kRigHandlesVisible, rig_handles_shown(s));
    // Each light has its own slot at 4 * light. A light without a handle is skipped, so its slot
    // keeps the caller's bytes and the other lights do not move up.
    for (int32_t light = 0; light < 3; ++light) {
        float x = 0, y = 0;
        Vec2 pin{};
        if (!rig_light_handle(s, light, pane_view_sized(s, w, h), x, y, pin)) continue;
        const uint32_t at = uint32_t(4 * light);
        // A pin vector of zero means the handle lies inside the pane. The two flags are opposites,
        // so for a light with a handle exactly one of them is 1.
        const bool pinned = pin.x != 0 || pin.y != 0;
        put<float>(r, f::kRigHandleX + at, x);
        put<float>(r, f::kRigHandleY + at, y);
        put_bool(r, f::kRigHandleInside + at, !pinned);
        put_bool(r, f::kRigHandlePinned + at, pinned);
    }
}

// The picked object's light: its pose and the handle points drawn for it
// (the counts are added to the caller's).
void fill_picked_light(const ViewerState& s, uint32_t w, uint32_t h, ViewerStateRecord& r) {
    Vec3 position, direction;
    // The index is tested first, so a negative one never reaches the helper. The position is
    // written only when a pose was found.
    const bool posed = s.pointer.picked_object >= 0 && scene_light_pose(s, s.pointer.picked_object, position, direction);
    put_bool(r, f::kPickedLightValid, posed);
    if (posed) put_floats(r, f::kPickedLightPosition, {position.x, position.y, position.z});
    // The placed light the picked object carries, and the scene light made
    // of it.
    const int32_t picked = s.pointer.picked_object;
    // The index is checked against the object list before it is used, and the object must carry a
    // light, since the next line dereferences it.
    if (picked >= 0 && size_t(picked) < s.objects.size() && s.objects[size_t(picked)].light) {
        const PlacedLightSpec& spec = *s.objects[size_t(picked)].light;
        put<int32_t>(r, f::kPickedLightKind, spec.kind);
        // Copies a value's bits unchanged, so that fractional values can share one array with the
        // integer pattern. 1.0f is stored as 0x3F800000, and a reader has to turn the bits back
        // into a float.
        const auto bits = [](auto v) {
            uint32_t b = 0;
            std::memcpy(&b, &v, sizeof b);
            return b;
        };
        const uint32_t record[6] = {bits(spec.intensity), bits(spec.cone_outer), bits(spec.radius),
                                    bits(spec.range),     bits(spec.width),      spec.pattern};
        std::memcpy(r.bytes + f::kPickedLightRecord, record, sizeof record);
    }
    LightFrame frame;
    if (picked >= 0 && object_light_frame(s, picked, frame)) {
        put<int32_t>(r, f::kPickedLightNodeValue, int32_t(frame.light.type));
        put<int32_t>(r, f::kPickedLightValue, int32_t(frame.light.source));
        const Vec3& d = frame.light.direction;
        // A direction of all zeros means the light has none.
        put_bool(r, f::kPickedLightDirectional, d.x != 0 || d.y != 0 || d.z != 0);
    }
    // The fields above do not depend on the pane. From here on positions are in pixels, so an
    // empty pane ends the work and leaves the handle count untouched.
    if (w == 0 || h == 0) return;
    const std::vector<LightHandlePoint> points = light_handle_points(s, w, h);
    // The cap keeps the five arrays below within their fields. The count adds only the points
    // written, but the slots are filled from 0 whatever count the caller passed in.
    const size_t n = std::min(points.size(), kMaxLightHandlePoints);
    put<int32_t>(r, f::kLightHandleCount, state_field<int32_t>(r, f::kLightHandleCount) + int32_t(n));
    // Clamping before the rounding avoids overflow for points projected far outside the pane, and
    // a value that is not finite becomes 0.
    const auto whole = [](float v) { return std::isfinite(v) ? int32_t(std::lround(std::clamp(v, -2.0e9f, 2.0e9f))) : 0; };
    for (size_t i = 0; i < n; ++i) {
        const uint32_t at = uint32_t(4 * i);
        put<int32_t>(r, f::kLightHandleKind + at, points[i].kind);
        put<int32_t>(r, f::kLightHandleX + at, whole(points[i].origin_x));
        put<int32_t>(r, f::kLightHandleY + at, whole(points[i].origin_y));
        put<int32_t>(r, f::kLightHandlePointX + at, whole(points[i].x));
        put<int32_t>(r, f::kLightHandlePointY + at, whole(points[i].y));
    }
}

// The shown scene camera's marker on the pane.
void fill_camera_marker(const ViewerState& s, uint32_t w, uint32_t h, ViewerStateRecord& r) {
    const int32_t shown = shown_camera_track(s);
    if (shown < 0 || w == 0 || h == 0) return;
    // The camera is evaluated at the current clip time, so the marker follows a camera that the
    // tracks move.
    const AnimCamera camera = camera_at(s.animation.cameras, s.animation.tracks, shown, float(s.anim_time));
    float x = 0, y = 0;
    // The point must project and must fall on the pane, with the right and bottom edges excluded:
    // at a width of 800, x may be 0 up to just under 800.
    const bool on = project_to_pixel(view_camera_for(s, w, h), w, h, camera.eye, x, y) && x >= 0 && y >= 0 &&
                    x < float(w) && y < float(h);
    put_bool(r, f::kCameraMarkerVisible, on);
    if (on) {
        // The cast drops the fraction. As x is at least 0 and below the width, 799.9 becomes 799,
        // which is still a pixel of the pane.
        put<int32_t>(r, f::kCameraMarker, int32_t(x));
        put<int32_t>(r, f::kCameraMarker + 4, int32_t(y));
    }
}

// The transform gizmo on the picked object (or the selected scene camera).
void fill_gizmo(const ViewerState& s, HWND window, ViewerStateRecord& r) {
    const RECT rect = gizmo_rect(s, window);
    put_bool(r, f::kGizmoRectSet, !IsRectEmpty(&rect));
    const GizmoFrame frame = gizmo_frame(s, window);
    const ui::GizmoLayout& g = frame.layout;
    // The frame and its layout each carry a valid flag, and both must hold. Otherwise the origin,
    // rectangle and tip fields are not written.
    put_bool(r, f::kGizmoValid, frame.valid && g.valid);
    if (frame.valid && g.valid) {
        put_floats(r, f::kGizmoOrigin, {g.origin_x, g.origin_y});
        put_rect(r, f::kGizmoRect, rect);
        // Tips are absolute positions, with the three x values in one field and the three y values
        // in another. An origin at 300 with an axis offset of 80 puts that tip at 380.
        put_floats(r, f::kGizmoTipX, {g.origin_x + g.axis_dx[0], g.origin_x + g.axis_dx[1], g.origin_x + g.axis_dx[2]});
        put_floats(r, f::kGizmoTipY, {g.origin_y + g.axis_dy[0], g.origin_y + g.axis_dy[1], g.origin_y + g.axis_dy[2]});
    }
    put<int32_t>(r, f::kHoveredGizmoHandle, s.pointer.hovered_handle);
    // The stored handle is looked at only during a gizmo drag; with another drag, or none, -1 is
    // reported.
    put<int32_t>(r, f::kDraggedGizmoHandle, s.pane_drag == Drag_Gizmo ? s.pointer.gizmo.handle : -1);
}

// The picked object: its local transform and its world box on screen.
void fill_picked(const ViewerState& s, uint32_t w, uint32_t h, ViewerStateRecord& r) {
    const int32_t picked = s.pointer.picked_object;
    // Written before the range check, so the reader sees the index as it is held, even when the
    // fields that depend on it are skipped.
    put<int32_t>(r, f::kPickedObjectIndex, picked);
    put<int32_t>(r, f::kPickPart, picked_object_part(s));
    if (picked < 0 || size_t(picked) >= s.objects.size()) return;
    const SceneObjectSource& o = s.objects[size_t(picked)];
    // These are the object's own translation, rotation and scale as stored, not its place in the
    // world. The translation goes into two fields.
    put_floats(r, f::kPickedPosition, {o.t.x, o.t.y, o.t.z});
    put_floats(r, f::kPickedPositionAgain, {o.t.x, o.t.y, o.t.z});
    put_floats(r, f::kPickedRotation, {o.r.x, o.r.y, o.r.z, o.r.w});
    put_floats(r, f::kPickedScale, {o.s.x, o.s.y, o.s.z});
    const Vec3 e = quat_to_euler_degrees(o.r);
    put_floats(r, f::kPickedEuler, {e.x, e.y, e.z});
    // Where the object's world matrix (the one its gizmo stands on) puts
    // it, and how it turns it.
    Vec3 world_t, world_s;
    Vec4 world_r;
    // The world matrix is split into parts again, so the part fields can differ from the local
    // ones above. The world scale is computed with them but not reported.
    mat4_decompose(object_world_matrix(s, picked), world_t, world_r, world_s);
    const Vec3 world_e = quat_to_euler_degrees(world_r);
    put_floats(r, f::kPartTranslation, {world_t.x, world_t.y, world_t.z});
    put_floats(r, f::kPartEuler, {world_e.x, world_e.y, world_e.z});
    // An object without a valid box keeps its transform fields from above but gets no centre, size
    // or corners.
    const Bounds box = object_world_bounds(s, picked);
    if (!box.valid()) return;
    put_floats(r, f::kPickedPartCentre, {(box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2,
                                         (box.min_z + box.max_z) / 2});
    put_floats(r, f::kPickedPartSize, {box.max_x - box.min_x, box.max_y - box.min_y, box.max_z - box.min_z});
    if (w == 0 || h == 0) return;
    const Camera camera = view_camera_for(s, w, h);
    for (uint32_t i = 0; i < 8; ++i) {
        // The three low bits of i choose the side on x, y and z. For i = 5, binary 101, the corner
        // is max x, min y, max z, so eight rounds visit each corner once.
        const Vec3 corner{(i & 1) ? box.max_x : box.min_x, (i & 2) ? box.max_y : box.min_y,
                          (i & 4) ? box.max_z : box.min_z};
        float x = 0, y = 0;
        // A corner that cannot be projected is written as 0, 0 with its flag off. The flag does
        // not test the pane's edges, unlike the camera marker's, so a visible corner can lie
        // outside the pane.
        const bool shown = project_to_pixel(camera, w, h, corner, x, y);
        put<float>(r, f::kPickedPartCornerX + 4 * i, shown ? x : 0.0f);
        put<float>(r, f::kPickedPartCornerY + 4 * i, shown ? y : 0.0f);
        put_bool(r, f::kPickedPartCornerVisible + 4 * i, shown);
    }
}

// The cameras the pane renders with at its size.
void fill_cameras(const ViewerState& s, uint32_t w, uint32_t h, ViewerStateRecord& r) {
    const ViewCameras& c = s.view_cameras;
    // The target is where the camera is heading, and the shown values after it are where it stands
    // now. While a glide runs the two differ. Only the target carries the offset.
    put_floats(r, f::kOrbit, {c.orbit_target.yaw, c.orbit_target.pitch, c.orbit_target.zoom, c.orbit_target.offset.x,
                              c.orbit_target.offset.y, c.orbit_target.offset.z});
    put_floats(r, f::kShownOrbit, {c.orbit_shown.yaw, c.orbit_shown.pitch, c.orbit_shown.zoom});
    put_bool(r, f::kFreeCameraOn, c.free_camera);
    put_floats(r, f::kFreeCameraPose, {c.free_target.position.x, c.free_target.position.y, c.free_target.position.z,
                                       c.free_target.yaw, c.free_target.pitch});
    put_floats(r, f::kShownFreeCameraPose, {c.free_shown.position.x, c.free_shown.position.y,
                                            c.free_shown.position.z, c.free_shown.yaw, c.free_shown.pitch});
    put<float>(r, f::kFieldOfView, s.camera_view.vertical_fov);
    put<int32_t>(r, f::kCameraCount, clamp_count(s.cameras.size()));
    put<int32_t>(r, f::kChosenCamera, s.camera_choice);
    put<int32_t>(r, f::kShownCameraTrackIndex, shown_camera_track(s));
    // The scene camera whose view the wheel zoomed, while that zoom waits
    // to be taken by looking through it; -1 none.
    const CameraViewState& cv = s.camera_view;
    // A pending factor of exactly 1 means no zoom is waiting, and the remembered camera is then
    // hidden behind -1.
    put<int32_t>(r, f::kCameraTrackZoom, cv.pending_zoom != 1 ? cv.pending_zoom_camera : -1);
    if (w == 0 || h == 0) return;
    const Camera orbit = orbit_camera_for(s, w, h);
    put_floats(r, f::kRenderCamera, {orbit.eye.x, orbit.eye.y, orbit.eye.z});
    // The eye fills 12 bytes and the target starts at 16, so the four bytes between them keep the
    // caller's content.
    put_floats(r, f::kRenderCamera + 16, {orbit.target.x, orbit.target.y, orbit.target.z});
    // The angle, in radians, comes from the view camera, while the eye, target and depth range
    // come from the orbit camera. When the pane looks through another camera, these values do not
    // describe a single one.
    put<float>(r, f::kRenderCameraFov, view_camera_for(s, w, h).fov_y_radians);
    put_floats(r, f::kOrbitCameraValues, {orbit.near_z, orbit.far_z});
}

// The model pane's scene, its clips and its skeleton.
void fill_scene(const ViewerState& s, ViewerStateRecord& r) {
    const Scene& scene = s.scene;
    // Three indices make a triangle, so 36 indices count as 12.
    put<int32_t>(r, f::kModelTriangles, clamp_count(scene.indices.size() / 3));
    put<int32_t>(r, f::kFrameWidth, s.frame_width);
    put<int32_t>(r, f::kFrameHeight, s.frame_height);
    put<int32_t>(r, f::kSceneLightCount, clamp_count(scene.lights.size()));
    put<int32_t>(r, f::kNodeCount, clamp_count(scene.nodes.size()));
    put<int32_t>(r, f::kNodeCountAgain, clamp_count(scene.nodes.size()));
    put<int32_t>(r, f::kBoneCount, clamp_count(scene.bones.size()));
    put<uint64_t>(r, f::kBoneDigest, bone_digest(scene));
    put<uint64_t>(r, f::kPoseDigest, pose_digest(s));
    put<int32_t>(r, f::kClipCount, clamp_count(scene.clips.size()));
    put<int32_t>(r, f::kClipEntries, clamp_count(scene.clips.size()));
    put<int32_t>(r, f::kSelectedClip, s.current_clip);
    put_bool(r, f::kSelectedClipValid, s.current_clip >= 0 && size_t(s.current_clip) < scene.clips.size());
    int32_t longest = 0;
    // Each clip's end is compared, not its length from start to end. Without clips the result is
    // 0.
    for (const AnimClip& clip : scene.clips) longest = std::max(longest, int32_t(clip_timeline(clip).end));
    put<int32_t>(r, f::kMaxClipFrames, longest);
    uint64_t keys = 0;
    for (const Track& track : s.animation.tracks)
        for (const Curve& curve : track_curves(track)) keys += curve.keys.size();
    // Counts the keys of every curve, whatever it targets, and adds them to the caller's value.
    // The keys on bones are counted again in fields of their own by the pose part.
    put<int32_t>(r, f::kTrackKeyCount, state_field<int32_t>(r, f::kTrackKeyCount) + clamp_count(keys));
    put_bool(r, f::kTimelineTracksShown, s.display_panel.timeline_docked && s.display_panel.tc.tracks &&
                                             !s.display_panel.tc.tracks->rows.empty());
    // A scene without a skeleton is not examined, so the field keeps the caller's value instead of
    // listing every required bone as missing.
    if (!scene.bones.empty()) put<int32_t>(r, f::kMissingBones, clamp_count(missing_required_bones(scene).size()));
    put_bool(r, f::kWeightPaint, s.weight_painting);
    // The print check on show: its open and shared edges and its volume.
    const DisplayPanel& panel = s.display_panel;
    put_bool(r, f::kPrintMeasured, panel.health_measured);
    // Two 64-bit counts and a double, 24 bytes in a row. They are written only after a
    // measurement, as 0 open edges would otherwise read as a result.
    if (panel.health_measured) {
        put<int64_t>(r, f::kPrintValues, int64_t(panel.open_edges));
        put<int64_t>(r, f::kPrintValues + 8, int64_t(panel.shared_edges));
        put<double>(r, f::kPrintValues + 16, panel.model_volume);
    }
    if (s.weight_painting) {
        // The bone in hand and the brush as the weight card sets it: what
        // the next stroke paints with.
        put<int32_t>(r, f::kBrushBone, s.painting.hand.bone);
        const BrushSettings brush = pointer_brush(s);
        put_floats(r, f::kBrush, {brush.radius, brush.strength, brush.weight, brush.smoothing});
        put<int32_t>(r, f::kBrushMode, int32_t(brush.mode));
        put_bool(r, f::kBrushOption, brush.mirror);
        put_bool(r, f::kPaintDraftMissing, s.painting.draft == nullptr);
        // The draft is tested before its stroke count is read, since it may be null. A draft
        // without strokes counts as unchanged.
        put_bool(r, f::kPaintDraftDirty, s.painting.draft && s.painting.draft->strokes > 0);
        // The skin's revision: every stroke, undo and redo raises it.
        put<uint64_t>(r, f::kSkinDigest, scene.skin.empty() ? 0 : scene.skin_revision);
    }
    put_bool(r, f::kManualRig, s.handles.manual_rig);
    put_bool(r, f::kRigEditing, s.rig.manual_placement);
    put<int32_t>(r, f::kRigJobState, s.autorig.state());
    put_bool(r, f::kPointMeasuring, s.pane_view.landmark_mode);
    // The measure card's model: a width and a depth across the up axis.
    put_bool(r, f::kModelHasSize, panel.model_size[0] > 0 && panel.model_size[panel.up_is_z ? 1 : 2] > 0);
    put_bool(r, f::kStrokeHasChanges, !s.painting.painter.current().vertices.empty());
    // The last sprite-sheet preview: its frames a direction, and a cell for
    // every direction of every frame.
    const SpriteRun& sprite = s.captures.sprite;
    const bool previewed = !sprite.preview_pixels.empty();
    put<int32_t>(r, f::kSpriteFrames, previewed ? clamp_count(sprite.preview_grid.frames) : 0);
    // The cells are added to the caller's value, whereas the frames above replace it. 8 frames in
    // 4 directions add 32 cells. The product is formed in 64 bits, so it cannot wrap before it is
    // clamped.
    if (previewed)
        put<int32_t>(r, f::kSpriteCells,
                     state_field<int32_t>(r, f::kSpriteCells) +
                         clamp_count(uint64_t(sprite.preview_grid.frames) * sprite.preview_grid.directions));
    put_bool(r, f::kPivotPick, s.handles.pick_pivot);
    // A hit counts only while the pivot is being picked, so one remembered from earlier does not
    // show.
    put_bool(r, f::kPivotHit, s.handles.pick_pivot && s.pointer.pivot_hover.hit);
    put_bool(r, f::kPivotRectSet, !IsRectEmpty(&s.pointer.pivot_hover.last));
    put<int32_t>(r, f::kPendingLight, s.armed_light);
    put<int32_t>(r, f::kSelectedRow, s.scene_tree_state.selected_special_row);
    put_bool(r, f::kOverlayFlag, panel_overlay_active(s));
    put_bool(r, f::kSelectionDrag, s.handles.selection.selection_rows != 0);
    put<int32_t>(r, f::kSelectionRows, int32_t(s.handles.selection.selection_rows));
}

}  // namespace

// Counts undo and redo steps together, so moving a step from one list to the other leaves the
// figure unchanged. A set baseline adds 2: three undo steps, one redo step and a baseline give 6.
int32_t history_depth(const ViewerState& s) {
    return int32_t(s.undo_steps.size() + s.redo_steps.size()) + (s.baseline_set ? 2 : 0);
}

// The caller must set the size field beforehand. On a mismatch nothing is written and the result
// is false, which keeps the fixed offsets from reaching past a record of another size.
bool fill_state_record(const ViewerState& s, HWND window, ViewerStateRecord& r) {
    if (state_field<int32_t>(r, f::kSize) != int32_t(f::kRecordSize)) return false;
    fill_common(s, r);
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    // An empty pane leaves the size fields untouched, while the helpers below still receive the
    // zeros and skip their pixel work.
    if (w > 0 && h > 0) {
        put<int32_t>(r, f::kPaneSize, int32_t(w));
        put<int32_t>(r, f::kPaneSize + 4, int32_t(h));
    }
    // This still counts as success: for a picture or an empty pane the model fields simply keep
    // the caller's bytes.
    if (s.content_kind != ContentKind::model) return true;
    fill_scene(s, r);
    fill_cameras(s, w, h, r);
    fill_rig_handles(s, w, h, r);
    fill_picked_light(s, w, h, r);
    fill_camera_marker(s, w, h, r);
    fill_gizmo(s, window, r);
    fill_picked(s, w, h, r);
    fill_pose_state_fields(s, window, r);
    return true;
}

}  // namespace tarnwick::dopus
