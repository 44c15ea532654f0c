// What the viewer window keeps of its pane's pictures between paints: the
// model pane's request keys and frame facts, the sample and frame-rate state
// of moving frames, the image pane's buffer, and the GPU panel presenter's
// start state. One record inside ViewerState, touched on the UI thread only.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/wire/settings.h"
#include "viewer_window/state/request_timing.h"

namespace tarnwick::dopus {

// The pane's picture of an image: BGRA bytes at the pane size, shared copy
// on write with the GPU frames that show it.
struct PaneBuffer {
    std::shared_ptr<std::vector<uint8_t>> pixels;
    uint64_t generation = 0;  // raised on every replacement
    int32_t width = 0, height = 0;
    bool snapshot = false;
    // What the buffer was rendered from, so that a repaint of an unchanged
    // view reuses it.
    uint64_t source_key = 0;
    bool holds(int32_t w, int32_t h) const {
        return pixels && w > 0 && h > 0 && width == w && height == h &&
               pixels->size() == uint64_t(w) * uint64_t(h) * 4;
    }
};

// One record of an accepted frame (the first 96 of a model are kept).
struct FrameRecord {
    uint32_t sequence = 0;
    bool interactive = false, no_pixels = false, identical = false;
    uint32_t samples = 0, passes = 0, width = 0, height = 0;
    float render_ms = 0;
    uint32_t settings_hash = 0;
    float ms_since_input = -1;
    float worker_ms[2] = {0, 0};
    float bounds_angle = 0;
    float eye_distance = 0;
    int32_t lod_level = -2;  // the level of detail drawn: -1 the model, -2 no chain
};

inline constexpr int32_t kFrameIntervalRing = 12;
inline constexpr int32_t kFrameRecordsKept = 96;

struct PaneFrameState {
    // --- model pane requests (the keys decide when the pane asks again) ---
    uint64_t requested_key = 0;  // 0: none pending; the next paint asks
    uint64_t shown_key = 0;
    uint64_t prepared_scene_id = 0;
    std::wstring prepared_path;
    uint64_t request_counter = 0;
    Camera frame_camera{};
    bool frame_camera_valid = false;
    bool frame_from_gpu = false;
    bool frame_shown = false;
    bool picture_painted = false;  // the last CPU paint put a picture on the pane
    int32_t missed_retries = 0;
    // The shown frame's request: the scene revision, content serial and
    // playhead it was drawn at.
    uint64_t shown_revision = 0;
    uint64_t shown_content = 0;
    double shown_playhead = 0;
    bool refine_pending = false;
    uint32_t asked_samples = 0;
    bool requested_skeleton = false;  // the last request asked the skeleton drawn
    // The level of detail of the last request (-1 the model, -2 no chain):
    // the next paint keeps it while its view allows.
    int32_t lod_level = -2;
    // The keys and slots of the scene's lights, kept from frame to frame.
    LightKeyTable light_keys;
    // What the last request asked of the helper that the panels show: the
    // projector's light key (0 none), the print cut height (0 off) and the
    // thinnest wall shown.
    uint32_t projector_key = 0;
    float print_cut = 0, thin_wall_min = 0;

    // --- moving frame samples and frame rate ---
    uint32_t moving_samples = 4;
    uint32_t next_moving_samples = 4;
    uint32_t moving_sample_ceiling = 0;
    bool samples_reset = true;
    int32_t low_frame_rate = 1;
    double low_frame_rate_changed_at = 0;
    std::array<double, kFrameIntervalRing> intervals{};
    int32_t interval_count = 0, interval_next = 0;
    double last_arrival = 0;
    std::vector<FrameRecord> records;
    uint32_t record_count = 0;
    wire::RenderSettings last_settings{};
    bool last_settings_valid = false;
    uint32_t moving_frames = 0, sample_changes = 0, last_asked_samples = 0;
    uint32_t frame_count = 0;
    uint32_t last_reported_width = 0, last_reported_height = 0;
    double request_started_at = 0;
    RequestTiming timing;
    uint64_t timing_request = 0;  // the request id the timing belongs to
    double frame_arrived_at = 0;
    double last_render_ms = 0;
    std::array<uint32_t, 5> helper_stats{};
    std::string helper_text;  // the helper's reason of the last failed frame

    // --- resizing: the stored frame stretches until timer 8 fires ---
    bool resizing = false;
    int32_t client_width = 0, client_height = 0;  // of the last WM_SIZE

    // --- the image pane ---
    PaneBuffer buffer;

    // --- the GPU panel presenter ---
    uint8_t presenter_started = 0;  // a start was tried (a failed one is not tried again)
    bool presenter_failed = false;
    bool presenter_stopped = false;
    uint64_t gpu_frames_posted = 0;
    // The last frame posted to the presenter (its size, pane picture and
    // pane, whether a card covered it) and the frames posted as changed in
    // part only.
    bool gpu_last_posted = false, gpu_last_cards = false;
    int32_t gpu_last_width = 0, gpu_last_height = 0, gpu_last_pane_w = 0, gpu_last_pane_h = 0;
    uint64_t gpu_last_serial = 0;
    uint64_t gpu_partial_frames = 0;

    // --- the swap-chain path's present window ---
    HWND present_window = nullptr;
};

// Sets the sample and frame-rate state back to its start (a file decoded
// into the pane, a model adopted, the end of a resize). The ceiling found too
// slow goes too: it was measured on another scene or at another size.
void reset_frame_statistics(PaneFrameState& p);
// The pane's frame rate from the recent frame intervals: 1000 over their
// median (the value at count / 2 once sorted); 0 with fewer than four.
double frames_per_second(const PaneFrameState& p);

}  // namespace tarnwick::dopus
