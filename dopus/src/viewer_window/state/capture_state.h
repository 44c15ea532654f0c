// What a viewer window keeps of its capture-like work: the capture running
// on the capture job (what it is for, its size note, its progress), the busy
// text on the pane's status card and the card it replaced, the note shown
// after a capture, the region of the capture card, the pending control
// export job, and the stop state a recording or a shot movie shares with its
// job. UI thread only, but for the stop flags.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/viewer_records/capture/pixel_look.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::dopus {

// The six busy texts, compared by identity.
extern const char* const kBusyCapture;         // "Rendering the capture…"
extern const char* const kBusyTurntable;       // "Recording the turntable…"
extern const char* const kBusyAnimation;       // "Recording the animation…"
extern const char* const kBusyMovie;           // "Writing the movie…"
extern const char* const kBusySpriteSheet;     // "Rendering the sprite sheet…"
extern const char* const kBusyShots;           // "Producing the shots…"
bool is_busy_text(const char* text);

// The pending export job of a control request (id 0: none).
struct ExportJob {
    uint64_t id = 0;
    std::string kind;    // "still", "screenshot", "record", "sprite", "script", "scene", or a model kind
    uint8_t phase = 0;   // 0 reading the export folder, 1 waiting for the pane, 2 rendering, 3 writing
    std::wstring stem;
    std::wstring model_file;
    std::wstring export_folder;
    std::wstring reserved;  // the output reserved for a recording or sheet
    std::wstring written;
    uint32_t width = 0, height = 0, samples = 0;  // 0: not given
    uint32_t clip = 0;                            // 1: the recording plays the clip, 0 a turntable
    int32_t record_format = -1, record_size = -1;  // -1: not given
    int32_t fps = 0, frames = 0;                   // 0: not given
    std::string card_page;
    uint8_t png = 0;
    bool fbx = false;
    // A job cancel reached it while it rendered: however it ends without a
    // file, it ends cancelled.
    bool cancel_asked = false;
};

// What a running recording or a shot run's movie shares with its job: the
// window sets `stop` to end it, and the job ends on its own thread.
struct JobState {
    std::atomic<bool> stop{false};
};

// The recording's stop token: destroying it sets the recording's stop flag.
struct StopToken {
    std::shared_ptr<JobState> state;
    StopToken() = default;
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;
    ~StopToken() {
        if (state) state->stop.store(true);
    }
};

class MovieWriter;

// A turntable or clip recording: its frames, its camera's start, its
// request, the clip it plays and its pace, and its destination (a frames
// folder, or a movie file fed by the writer).
struct RecordingState {
    bool preparing = false;
    uint64_t token = 0;  // of the newest preparation
    bool animation = false;
    int32_t format = 0;  // 0 PNG sequence, 1 APNG, 2 GIF, 3 MP4
    uint32_t frame_index = 0, frame_count = 0, frames_written = 0;
    OrbitPose start_orbit;
    bool reversed = false;
    // A turntable's lights keep their place on the model (the orbit's light
    // angle held) instead of turning with the camera.
    bool lights_stay = false;
    uint32_t width = 0, height = 0;
    // A clip recording poses frame i at start_time + i / fps of the clip.
    int32_t clip = -1;
    uint32_t fps = 30;
    double start_time = 0;
    // A timeline-timed recording sets the viewer's time to each frame's
    // moment of the timeline range, and puts the time it found back after.
    bool timed = false;
    double saved_time = 0;
    // The scene camera an animation is recorded through (-1: the start orbit).
    int32_t camera_track = -1;
    CaptureRequest request;
    // The frames' own light table: the scene's lights are chosen again for
    // each frame's camera.
    LightKeyTable light_keys;
    std::shared_ptr<MovieWriter> writer;
    std::wstring folder, movie_path;
    // A control job's output, reserved in the export folder.
    std::wstring job_reserved, job_stem;
};

// A sprite sheet's preparation as it landed, kept until the press takes it.
struct SpriteLanding {
    bool present = false;
    bool preview = false;
    std::wstring model_path;
    uint32_t cell = 0, frames = 0;
    int32_t clip = -1;
    Bounds bounds;
    std::wstring sheet_path;  // reserved beside the shown file (empty: none chosen)
    std::vector<uint8_t> buffer;
    std::u16string message;   // empty on success, else the note
};

// The sprite card's values as the window last read them.
struct SpriteCardValues {
    int32_t directions = 1, frames = 8, cell = 8;
    bool poles = false, parallel = true, transparent = true, front = false;
    int32_t maps = 0, engines = 0;
    bool lock = true;
    float tilt = 26.56505f;
    int32_t padding = 2;
    bool scene_light = true;
    bool operator==(const SpriteCardValues&) const = default;
};

// A sprite sheet run: the grid, the passes (-1 the picture, then the maps:
// 0 normal, 1 depth, 2 occlusion, 3 id), the next cell of the current pass,
// the cameras' start and fit, the cell request, and the sheet buffer (BGRA8
// premultiplied, as the captures give their pixels).
struct SpriteRun {
    bool active = false;
    bool preview = false;
    bool pending_press = false;
    SpriteGrid grid;
    uint32_t cells_done = 0;
    std::vector<int32_t> passes;
    uint32_t pass_index = 0;
    std::vector<SheetMap> maps_written;
    std::vector<float> frame_times;
    bool loops = false;
    int32_t clip = -1;
    SheetOptions options;
    OrbitPose base_orbit;
    Bounds bounds;
    CaptureRequest request;
    std::wstring sheet_path;
    float fitted_scale = 1;
    float pivot_x = 0, pivot_y = 0;
    std::vector<uint8_t> sheet;
    uint64_t started_tick = 0;
    // Preparations: the token advances with each; a landing of another is stale.
    uint64_t token = 0;
    bool preparing = false, preparing_preview = false;
    SpriteLanding landing;
    // A travelling clip held in place for the run: the clip and scene
    // content serial it was last measured for, and whether the run holds it (and
    // must let it travel again at its end).
    int32_t placed_clip = -1;
    uint64_t placed_content = 0;
    bool in_place_by_run = false;
    // The sprite card's note, and the last preview (BGRA8, straight alpha).
    std::u16string note;
    std::vector<uint8_t> preview_pixels;
    SpriteGrid preview_grid;
    // The card as last read or shown the settings (nothing yet: not taken),
    // and when the user last changed it (GetTickCount64), which the preview
    // waits on.
    bool card_taken = false;
    SpriteCardValues card;
    uint64_t card_changed_tick = 0;
    // What the cells in the pane were last rendered from (the key of the
    // preview's view, look and lights; 0 none yet), and the key timer 14
    // was last armed for, so that a paint of the same view arms it once.
    uint64_t preview_key = 0;
    uint64_t preview_key_armed = 0;
};

struct CaptureActivity {
    // The capture on the job.
    CaptureDest dest = CaptureDest::Clipboard;
    CaptureFit note_fit;
    bool alpha = false;
    std::shared_ptr<std::atomic<uint32_t>> progress;
    uint32_t tile_count = 0;
    // A movie's finish: the frames encoded so far, of how many.
    std::shared_ptr<std::atomic<int32_t>> movie_progress;
    uint32_t movie_frames = 0;
    // The busy card's bar as last shown (done, total).
    uint64_t bar_done = 0, bar_total = 0;
    double scene_copy_ms = 0;
    // The status card while busy.
    const char* busy_text = nullptr;
    int32_t saved_card_kind = 0;
    // Shown with the picture after a capture ("Copied at 1920 × 1080").
    std::u16string note;
    std::wstring last_capture_folder;
    // The samples a pixel of a pane still, and of a sprite sheet's cells.
    uint32_t pane_samples = 256;
    uint32_t sprite_samples = 64;
    // The capture card's region, as fractions of the pane.
    bool region_on = false;
    float region[4] = {0, 0, 0, 0};
    // Recordings and sprite sheets hold the slot through these.
    bool recording_active = false;
    bool sheet_active = false;
    ExportJob export_job;
    RecordingState recording;
    SpriteRun sprite;
    // A screenshot job's wait for the pane: when it began, and whether a
    // picture was tried yet.
    std::chrono::steady_clock::time_point screenshot_started{};
    bool screenshot_attempted = false;
    // The pixel look's palette as last made for a sheet's colour cells.
    PixelLookCache pixel_look;
};

// The window timer of a screenshot waiting for the pane to draw (100 ms);
// the capture's busy tick is the procedure's timer 4.
inline constexpr uintptr_t kScreenshotTimer = 21;

}  // namespace tarnwick::dopus
