// The one record a viewer window keeps. The window procedure makes it on
// WM_NCCREATE with every member at its default, keeps its address in the
// window's user data and frees it on WM_NCDESTROY; viewer_state_of reads it
// back. Only the window's UI thread touches it: jobs, workers and writers are
// handed the shared members (boxes, counters, flags, writers), never the
// record.
//
// Members stand in declaration order under the heading of their role;
// destruction runs in exactly the reverse order, and that order is part of
// the contract: the control session goes first, the boxes and writers live on
// in whatever job still holds them, the render worker, the presenter and the
// pacer are told to stop without being joined, and the shown scene, the first
// memory context, the picture and the demo card go last.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnwick/anim/motion_trail.h"
#include "tarnwick/anim/pose_presets.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/gpu_ui/presenter.h"
#include "tarnwick/panels/display/demo_scene_card.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/panels/status/pane_status_card.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/viewer/offscreen_dc.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/probe_job.h"
#include "tarnwick/viewer/walk_ground.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/boxes/result_boxes.h"
#include "tarnwick/viewer_records/capture/capture_job.h"
#include "tarnwick/viewer_records/composition/composition_records.h"
#include "tarnwick/viewer_records/composition/history_step.h"
#include "tarnwick/viewer_records/lists/part_bounds_cache.h"
#include "tarnwick/viewer_records/rig/autorig_job.h"
#include "tarnwick/viewer_records/rig/weight_view_job.h"
#include "tarnwick/viewer_records/settings/settings_records.h"
#include "tarnwick/viewer_records/templates/script_records.h"
#include "tarnwick/viewer_records/templates/shots_card.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/writer_records.h"
#include "viewer_window/progress/load_progress.h"
#include "viewer_window/state/add_objects_state.h"
#include "viewer_window/state/anim_state.h"
#include "viewer_window/state/busy_modes.h"
#include "viewer_window/state/camera_card_state.h"
#include "viewer_window/state/capture_state.h"
#include "viewer_window/state/character_state.h"
#include "viewer_window/state/clip_placement_state.h"
#include "viewer_window/state/clipboard_objects_state.h"
#include "viewer_window/state/compose_scene_state.h"
#include "viewer_window/state/content_kind.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/curve_channels_state.h"
#include "viewer_window/state/file_records.h"
#include "viewer_window/state/frame_loop_state.h"
#include "viewer_window/state/hand_card_state.h"
#include "viewer_window/state/handles_state.h"
#include "viewer_window/state/image_actions_state.h"
#include "viewer_window/state/library_state.h"
#include "viewer_window/state/motion_making_state.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/pad_walk_state.h"
#include "viewer_window/state/paint_surface.h"
#include "viewer_window/state/pane_drafts_state.h"
#include "viewer_window/state/pane_frame_state.h"
#include "viewer_window/state/panel_caches.h"
#include "viewer_window/state/panel_confirm.h"
#include "viewer_window/state/picture_panel_state.h"
#include "viewer_window/state/placement_state.h"
#include "viewer_window/state/places_saving_state.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/portfolio_job.h"
#include "viewer_window/state/probe_pictures_state.h"
#include "viewer_window/state/quillmor_send_state.h"
#include "viewer_window/state/repaint_regions_state.h"
#include "viewer_window/state/rig_state.h"
#include "viewer_window/state/run_writer.h"
#include "viewer_window/state/scene_records.h"
#include "viewer_window/state/scene_tree_state.h"
#include "viewer_window/state/script_card_state.h"
#include "viewer_window/state/sheet_playback_state.h"
#include "viewer_window/state/shot_run_state.h"
#include "viewer_window/state/texture_stream_state.h"
#include "viewer_window/state/tick_state.h"
#include "viewer_window/state/view_cameras_state.h"
#include "viewer_window/state/view_operations_state.h"
#include "viewer_window/state/volume_series_state.h"
#include "viewer_window/state/weight_paint_state.h"

namespace tarnwick::dopus {

struct HostMenu;

inline constexpr float kDegree = float(3.14159265358979323846 / 180.0);

// The window's CPU surfaces (the back buffer, the painters' scratch
// surfaces) are off-screen contexts.
using DibSurface = OffscreenDC;

// The decoded picture on show: four float samples a pixel.
struct ShownImage {
    uint32_t width = 0, height = 0;
    std::vector<float> samples;
    int32_t format = 0;
    uint8_t flags = 0;
    uint64_t generation = 0;  // raised whenever the samples are replaced
    // The samples are the picture decoded fitted to the pane, shown while
    // the whole picture decodes; the probed size (OpenRecords) is the
    // picture's own.
    bool preview = false;
    // True when the samples cover width x height x 4 (else the shown
    // rectangle is empty).
    bool complete() const { return uint64_t(width) * height * 4 == samples.size(); }
};

struct ImageFit {
    int32_t mode = 2;  // the tone-mapping operator (2: ACES, as the thumbnails)
    float gamma = 2.2f;
    float ev = 0;      // exposure in stops
    float offset_x = 0, offset_y = 0, scale = 0;  // written by fitting the picture to the pane
    float zoom = 1.0f;
    int32_t channel = 0;
};

struct ImageCrop {
    bool on = false;
    float x = 0, y = 0, w = 0, h = 0;
};

struct SetupOrbit {
    float azimuth = 35 * kDegree, elevation = 25 * kDegree, distance = 1.0f;
};

// Three coordinates and two angles.
struct ViewPose {
    float x = 0, y = 0, z = 0;
    float azimuth = 35 * kDegree, elevation = 25 * kDegree;
};

struct SetupValues {
    float lens = 24.0f;
    uint8_t locked = 0;
    int32_t frames = 120;
    int32_t first_frame = 0;
    float pitch = 25 * kDegree;
    std::wstring name;
    int32_t a = 0, b = 1, c = 0, rate = 30;
};

// A block of the shot setup whose defaults repeat those of SceneState.
struct SetupBlock {
    SetupOrbit orbit;
    int32_t frames = 120, rate = 30;
    float slope = 26.565f;
    int32_t slope_steps = 2;
    int32_t columns = 8, rows = 8;
};

// The capture group's further values (setup records, run lists, sprite and
// session inputs).
struct CaptureSetupGroup {
    std::wstring text_a, text_b;
    std::pair<std::vector<std::wstring>, std::vector<std::wstring>> lists;
    std::vector<std::wstring> setup_first, setup_second;  // emptied by resetting the pane
    std::vector<std::wstring> run_list;                   // truncated by resetting the pane
    SetupBlock block_a, block_b;
    std::vector<std::wstring> sprite_names;
    std::vector<float> sprite_values;
    std::wstring sprite_folder;
    std::string sprite_kind;
    std::map<std::string, std::wstring> quillmor_values;
    bool quillmor_flag = false;
    const char* none_text = "none";
};

struct Timeline {
    int32_t first = 0, last = 120, rate = 30;
    uint32_t flags = 0;
};

struct MotionLibrary {
    std::vector<std::wstring> entries;
    bool listed = false;
};

// Six floats of a box, empty at the start.
struct BoundsBox {
    float min[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::infinity()};
    float max[3] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()};
};

struct ComposedBounds {
    BoundsBox box;
    uint64_t ticket = 0;
};

struct AnimClips {
    std::vector<std::string> names;
    std::vector<int32_t> indices;
};

struct PoseJoints {
    std::vector<int32_t> joints;
    std::vector<std::string> names;
};

struct SkeletonFit {
    uint32_t flags = 0;
    std::array<std::array<float, 3>, 13> points{};
    std::array<std::array<float, 4>, 13> block_a{}, block_b{}, block_c{};
    std::vector<int32_t> extra;
};

// Ten lists of the weight painting.
struct PaintData {
    std::array<std::vector<float>, 10> lists;
};

struct NamedTrack {
    std::string name;
    std::vector<float> keys;
};

// How a view glide ends: in the orbit view or in the free camera.
enum class GlideEnd : uint8_t {
    Orbit = 0,
    FreeCamera = 1,
};

struct Glide {
    bool active = false;
    GlideEnd mode = GlideEnd::Orbit;
    float start[5] = {0, 0, 0, 0, 0};
    float end[5] = {0, 0, 0, 0, 0};
    float progress = 0;
};

// A control job waiting on the window's capture or rig work, by its id (the
// session's job list grows, so a pointer into it would not stay valid).
struct ControlJobWait {
    uint64_t job = 0;
    bool busy = false;
    uint8_t kind = 0;
};

struct SceneFileRecord {
    SceneFileLoad load;
    std::array<std::vector<std::wstring>, 4> lists;
    std::wstring path;
};

struct PaneRenderSettings {
    struct Environment {
        std::shared_ptr<const void> data;
        std::wstring a, b, c;
    } environment;
    struct Floor {
        std::vector<float> values;
        std::wstring a, b;
    } floor;
    std::vector<std::wstring> lists;
    std::wstring note;
};

// The raw-volume fields of the cannot-open card.
struct RawVolumeFields {
    int32_t width = 0, height = 0, depth = 0, kind = 0;
    std::wstring path;
    // A press on the layout form holds the pointer until its release (a
    // slider of the form is dragged meanwhile).
    bool form_pressed = false;
};

// The panel values the panel settings are read from and written to.
struct PanelValues {
    std::wstring text_a, text_b;
    std::array<std::array<float, 4>, 6> records{};
    std::string text;
    std::vector<std::wstring> lists;
};

struct ToolbarIcon {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
};

// The chrome's further lists and blocks, read by the render-settings step.
struct ChromeBlocks {
    std::array<std::vector<int32_t>, 4> lists_a;
    std::array<std::vector<std::wstring>, 3> records_a;
    std::array<float, 22> floats{};
    std::array<std::vector<float>, 4> lists_b;
    std::array<std::vector<float>, 2> light_tables;
    std::array<std::vector<std::wstring>, 3> render_lists;
};

struct ScriptReport {
    std::vector<std::wstring> lines;
    std::pair<int32_t, int32_t> position{};
    std::wstring report;  // "Ran 1 line." or "Ran <n> lines."
    uint32_t ran = 0, failed = 0;
    std::wstring list_folder;
};

struct HostCallback {
    std::wstring text;
    std::function<void()> callback;
};

struct HostAbortEvent {
    HANDLE raw = nullptr;
    std::shared_ptr<void> shared;  // closes the duplicate when its last holder lets go
};

// One step of the record's destruction that is more than freeing memory,
// run where it stands among the members (members are destroyed in reverse
// declaration order).
struct TeardownStep {
    std::function<void()> run;
    TeardownStep() = default;
    TeardownStep(const TeardownStep&) = delete;
    TeardownStep& operator=(const TeardownStep&) = delete;
    ~TeardownStep() {
        if (!run) return;
        try {
            run();
        } catch (...) {
        }
    }
};

struct ViewerState {
    // The pane's render request, handed to the render worker as a shared
    // immutable record.
    using PaneRequest = ::tarnwick::dopus::PaneRequest;

    ViewerState(HWND window, uint32_t creation_flags);
    ~ViewerState();
    ViewerState(const ViewerState&) = delete;
    ViewerState& operator=(const ViewerState&) = delete;

    // --- hosting and the shown content ---
    bool in_preview_pane = false;
    bool demo_scene_shown = false;  // the pane shows the built-in demo scene, with its notice card
    DemoSceneCard demo_card;
    ContentKind content_kind = ContentKind::nothing;
    ShownImage shown_image;
    ImageFit image_fit;
    // The image panel's save, layer and frame choices (image_actions/).
    ImageViewSettings image_view;
    ImageCrop image_crop;
    // A sprite sheet the picture plays as (pane/sheet_playback.h).
    SheetPlayback sheet_playback;
    RECT overlay_rect{};
    OffscreenDC picture_dc;
    Scene scene;
    std::unique_ptr<WalkGround> walk_ground;
    // The numbered volume series the pane plays (pane/volume_series.h).
    VolumeSeriesState volume_series;
    // Walk mode, the controller's buttons and the viewpoints (pane/pad_walk.h).
    PadWalkState pad_walk;
    // The pane's texture streamer and its last plan (pane/texture_stream.h).
    TextureStreamState texture_stream;
    // The first frame's thumbnail and the per-file drafts (pane/pane_frames.h).
    PaneFrameRecords frame_records;
    // The landmark points and their mode (pane/view_operations.h).
    PaneViewState pane_view;

    // --- view, shot setup, capture and run activity ---
    std::array<SetupOrbit, 2> setup_orbits{};
    uint8_t camera_moved = 0;
    ViewPose view_pose, shown_pose;
    SetupValues setup_values;
    uint8_t activity_flag_a = 0;
    CaptureSetupGroup capture_setup;
    uint8_t activity_flag_b = 0;
    uint8_t time_restore_pending = 0;
    double time_to_restore = 0;
    std::shared_ptr<JobState> recording_state;
    HWND full_screen_window = nullptr;
    HWND saved_parent = nullptr;
    RECT saved_rect{};
    uint8_t reparenting = 0;
    bool shot_run_active = false;
    // The sprite lock as a panel edit last found it (capture/sprite_snap.h).
    uint64_t sprite_lock_key = 0;
    std::shared_ptr<RunWriter> shot_run_writer;
    uint64_t shot_run_generation = 0;
    bool shot_run_stopping = false;
    // The run's shots, staging, report and end texts (capture/shot_runs.h).
    ShotRunState shot_run;
    std::shared_ptr<JobState> shot_movie_state;
    std::shared_ptr<std::atomic<uint32_t>> queued_runs;
    std::shared_ptr<std::atomic<bool>> runs_changed;

    // --- scene, objects and composition ---
    SceneState scene_state;
    AnimClips anim_clips;
    std::unique_ptr<Scene> clip_source_scene;
    MotionLibrary motion_library;
    std::shared_ptr<MotionBox> motion_box;
    // The motion library's rows, the retarget cache, the objects' clips and
    // the motion card's status (motions/).
    MotionMaking motions;
    // The clip placements asked and waited for (anim/clip_placement).
    ClipPlacing clip_place;
    // The installed characters and what the shown clip plays on
    // (characters/).
    CharacterState characters;
    // The three rig lights' distance drivers as last applied
    // (anim/light_drivers.h).
    std::array<LightDrive, 3> light_drives{};
    // The hand shape last applied and the hand card's "Curl" and "Spread"
    // values it was applied at (rig/pose_presets_window.h).
    HandCardState hand_card;
    // Limbs the last pose solve could not reach (rig/pose_solve.h).
    std::array<bool, 6> limb_out_of_reach{};
    double anim_time = 0;
    Timeline timeline;
    // The shown model's animation document: its tracks, cameras, range,
    // motions and drivers (a scene file's animation text is adopted here).
    AnimAsset animation;
    BoundsBox model_bounds;
    std::string model_note;
    std::vector<SceneObjectSource> objects;
    // The world boxes of the composed scene's parts as last measured, one
    // per part, all of the current scene content; refilled by the const
    // bounds queries (cached_part_bounds, handles/object_bounds.h).
    mutable PartBoundsCache part_bounds;
    // The cameras card's selection and looking through (cards/camera_card.h).
    CameraCardState camera_card;
    // The view's field, projection, held flag, pending zoom and chosen scene
    // camera (cameras/view_cameras.h).
    CameraViewState camera_view;
    // The near-plane fit's triangle index and last answer, refilled by the
    // const camera queries (cameras/view_cameras.h).
    mutable NearSurfaceCache near_surface;
    // The clip frame, clip flags, keying target and the animation file's
    // and autosave's standing (anim/anim_state.h).
    AnimWindowState anim;
    // An application of the animated settings is running (its own presses
    // are neither applied again nor keyed), and how long the last and the
    // slowest took in microseconds (anim/driven_values.h).
    bool settings_apply_busy = false;
    uint32_t settings_apply_last_us = 0, settings_apply_max_us = 0;
    // The press waiting for the prompt's OK or cancel
    // (panel_actions/panel_confirm.h).
    PanelConfirm confirm;
    // The measured flat face, the floor offset and the height cache
    // (placement/lay_flat.h).
    PlacementState placement;
    std::shared_ptr<ComposeBox> compose_box;
    uint64_t compose_ticket = 0;
    uint64_t adopted_ticket = 0;
    std::vector<std::function<void()>> compose_continuations;
    ComposedBounds composed_bounds;
    std::shared_ptr<AddBox> add_box;
    Scene second_scene;
    std::wstring last_capture_path;
    std::wstring script_saved_text;
    PoseJoints pose_joints;
    // The ids of the objects that wear the shown model's pose as its copies
    // (rig/pose_copies.h).
    std::vector<int32_t> pose_copy_ids;
    AutorigJob autorig;
    SkeletonFit skeleton_fit;

    // --- weight painting, cameras, clips and history ---
    bool weight_painting = false;
    // The task building the shown model's paint surface, and the surface
    // once taken.
    PaintSurfaceSlot<WeightPaintSurface> paint_surface;
    // Hands a surface still being built to a release job (the UI thread never
    // waits for the build).
    TeardownStep paint_surface_release;
    PaintData paint_data;
    std::shared_ptr<WeightViewJob> paint_workers;
    TeardownStep paint_workers_stop;
    // The rig of the shown model beside its bones and skin (with its reach
    // list and bind flags), and the weight painting's painter, hand and
    // draft (rig/).
    ModelRig rig;
    PoseSession pose_session;
    PaintSession painting;
    std::vector<Camera> cameras;
    int32_t camera_choice = -1;
    std::string current_clip_name;
    int32_t current_clip = -1;
    std::shared_ptr<ClipKeysBox> clip_keys_box;
    std::vector<HistoryStep> undo_steps;
    std::vector<HistoryStep> redo_steps;
    HistoryStep baseline;
    bool baseline_set = false;
    std::vector<NamedTrack> clip_tracks;
    // Objects taken out of the scene, with their models, at most 16 and
    // oldest first (history/history.h): an undo or redo that brings one back
    // takes it from here instead of reading its file again.
    std::vector<SceneObjectSource> removed_objects;

    // --- file, frame loop, rendering and writers ---
    Glide glide;
    std::wstring file_path;
    // Continuous frames: the moving flag, its start and the frame pacer
    // (state/frame_loop_state.h).
    FrameLoop frame_loop;
    // The model pane's accepted frame: BGRA bytes, rows top first.
    std::shared_ptr<const std::vector<uint8_t>> shown_frame;
    int32_t frame_width = 0, frame_height = 0;
    // Request keys, frame facts, the image buffer and the presenter's start.
    PaneFrameState pane_frame;
    // What the periodic ticks keep: the animated picture, the clip playback,
    // the run status line.
    TickState ticks;
    gpu_ui::Presenter presenter;
    std::unique_ptr<PaneRenderer> pane_renderer;
    std::shared_ptr<LoadBox> decode_slot;
    std::shared_ptr<SaveBox> save_box;
    std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<AnimRecord>>> anim_record_writers;
    std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<RigRecord>>> rig_record_writers;
    std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<SceneRecordJob>>> scene_record_writers;
    std::unique_ptr<SceneFileRecord> scene_file_record;
    std::shared_ptr<LatestWriter<SettingsJob>> settings_writer;
    std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<SceneMemoryJob>>> scene_memory_writers;
    std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<BookmarksJob>>> bookmark_writers;
    std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<PlacesJob>>> place_writers;
    std::wstring override_rig_path;
    std::optional<RigAsset> override_rig;
    std::optional<RigAsset> kept_rig_state;
    std::optional<RigAsset> kept_rig_before;
    std::optional<AnimAsset> kept_anim_state;
    std::array<std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<RigChoiceRecord>>>, 2>
        rig_choice_writers;
    std::shared_ptr<std::atomic<uint64_t>> saved_anim_hash;
    std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<RigRecord>>> model_rig_writers;
    std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<PaintDraftRecord>>> paint_draft_writers;
    std::shared_ptr<SceneBox> scene_box;
    ControlJobWait control_job_wait;
    std::unique_ptr<PendingOpen> pending_open;
    uint64_t decode_ticket = 0;
    PaneRenderSettings render_settings;
    // The environment gallery, floors, gobos and backdrops as read, and their
    // requests (galleries/window_libraries.h); the panel's tiles borrow the
    // swatches, so this outlives the panels below.
    LibraryState libraries;

    // --- panels, cards and pane chrome ---
    DisplayPanel display_panel;
    // The display panel's shot templates card and its template list.
    ShotsCard shots_card{display_panel};
    image::ImagePanel image_panel;
    std::string pane_message;
    // The Probes card's job, the probes on show and the shown file's facts
    // (pane/probe_pictures.h).
    ProbePictures probes;
    std::pair<std::vector<std::wstring>, std::vector<uint32_t>> probe_block;
    // The image panel over a picture: the analyses it shows and the pointer.
    PicturePanelState picture_panel;
    RECT dirty_rect{};
    std::vector<float> driver_outputs;
    HGDIOBJ gdi_object = nullptr;
    TeardownStep gdi_object_delete;
    // The five rectangles the last invalidate_view covered
    // (pane/repaint_regions.h).
    std::vector<RECT> chrome_rects;
    RepaintRegions repaint;
    // The pane status card: "LOADING" while a slow load runs, "CANNOT OPEN"
    // (with the raw-volume fields) when a file cannot be opened.
    PaneStatusCard cannot_open_card;
    RawVolumeFields raw_volume;
    LoadProgress load_progress;
    TeardownStep load_progress_stop;
    HWND hwnd = nullptr;
    PanelValues panel_values;
    const char* progress_text = nullptr;
    std::array<ToolbarIcon, 211> icons{};
    std::string icons_note;
    bool icons_requested = false, icons_failed = false;
    std::vector<std::string> environment_choices;
    std::string environment_id;
    RECT chrome_rect{};
    ChromeBlocks chrome_blocks;
    int32_t busy_mode = busy_modes::kNone;  // a busy_modes value
    // The other five memory contexts: the pane's frame (0), its chrome (1),
    // the panel (2), the overlay (3) and the cards (4).
    std::array<OffscreenDC, 5> pane_dcs;

    // --- the window procedure's own bookkeeping ---
    // The client area already filled with the background colour.
    uint32_t background_width = 0, background_height = 0;
    bool dirty_rect_valid = false;
    // The next CPU paint copies the whole client area, not only the paint
    // rectangle.
    bool full_blit_pending = false;
    int32_t last_paint_width = 0, last_paint_height = 0;
    // The update region's rectangles, collected before a paint.
    std::vector<RECT> update_rects;
    bool paint_has_update_rects = false;
    // Set on WM_DESTROY: the export gate answers 0 from then on.
    bool being_destroyed = false;
    // The back buffer of CPU paints.
    DibSurface back_buffer;
    // The panel action of each entry of the host's context menu (command
    // id 0x7A00 + n).
    std::vector<int32_t> menu_actions;
    // The entries handed to the host with the last 0x8F18, valid until the
    // next one or until the pane is cleared.
    std::shared_ptr<HostMenu> host_menu;
    // The host has the menu of the last 0x8F18 open: one command of it is
    // taken (pane_menu/pane_menu.h).
    bool menu_open = false;
    // The pose solves asked for and taken, the skeleton the asks share and
    // the solve channel (rig/pose_solve.h).
    PoseSolveState pose_solve;
    bool history_commit_pending = false;
    // Painted weights were kept: the next commit counts a skin that differs
    // from the baseline's as an edit (a bind landing makes no step).
    bool kept_weights_pending = false;
    // The pointer drag in the pane (0 none), a drag begun on a panel control,
    // and the placing tool armed in a model pane (-1 none).
    int32_t pane_drag = 0;
    bool panel_drag = false;
    // Timer 2 runs for the display panel's hover bubble (pane/panel_host.h).
    bool panel_timer_on = false;
    // Timer 7 blinks the panel's caret; the blink counts from the last input.
    bool caret_timer_on = false;
    uint64_t caret_input_ms = 0;
    // What the last whole composition of the CPU frame held: a paint of a
    // part of the window composes only that part while these still hold.
    bool composed_valid = false;
    uint64_t composed_serial = 0;
    int32_t composed_width = 0, composed_height = 0, composed_pane_w = 0, composed_pane_h = 0;
    // The panel's raster and the docked cards' pixels from the last CPU
    // paint (state/panel_caches.h); replaced by each paint, never shared.
    PanelCaches panel_caches;
    int32_t armed_tool = -1;
    // The model view's orbit and free cameras, and the pointer's own state
    // (input/pointer_state.h).
    ViewCameras view_cameras;
    PointerState pointer;
    // The pane's light, landmark and camera handles and the camera modes
    // the status line reports (handles/handles_state.h).
    PaneHandles handles;
    // The key-down the host's accelerator hook (0x8F1E) last handled, which
    // the pump may still deliver within 50 ms, and the characters it fed
    // the panel for it; the first direct character and the hook's first key
    // are logged once.
    uint64_t handled_key_wparam = 0, handled_key_lparam = 0;
    DWORD handled_key_tick = 0;
    bool handled_key_pending = false;
    int32_t handled_chars = 0;
    DWORD handled_chars_tick = 0;
    bool direct_char_logged = false;
    bool host_key_logged = false;
    // The light kind the next press in the pane places (-1 none), the
    // additions' bookkeeping, and the display panel's last notice.
    int32_t armed_light = -1;
    // The object that waits for the object it should follow (-1 none).
    int32_t follow_pick = -1;
    // The scene tree's selected special row and the recently removed
    // objects (scene_tree/scene_tree.h).
    SceneTreeState scene_tree_state;
    AddRecords adds;
    std::string panel_notice;
    // The window's own clipboard of copied objects (never the system one).
    WindowClipboard clipboard;

    // --- capture, scripts, journal, settings and control ---
    // Sending to the external app (sending/quillmor_send.h).
    SendState send;
    // The portfolio card's send (sending/portfolio_send.h).
    PortfolioJob portfolio_job;
    std::shared_ptr<std::atomic<uint32_t>> shot_movie_count;
    CaptureJob capture_job;
    // The capture on the job, the busy card, the capture note and the
    // pending control export job (capture/capture_state.h).
    CaptureActivity captures;
    StopToken record_stop;
    int32_t capture_kind = 0;  // 8: a control look
    std::wstring capture_text_a, capture_text_b;
    std::string capture_text;
    bool settings_write_pending = false;
    // The settings a failed viewer.ini write handed back, written again by
    // timer 3.
    std::unique_ptr<ViewerSettings> unsaved_settings;
    uint8_t script_running = 0;
    // Set while a script's opening open runs: that open reads the file bare,
    // without the arrangement, setup and records kept for it, so the script
    // starts from the file as it is on disk.
    bool script_step_open = false;
    std::array<uint8_t, 3> control_flags{};
    std::vector<std::wstring> script_results;
    ScriptReport script_report;
    std::optional<HistoryStep> script_undo_step;
    std::wstring opened_script_path;
    std::array<std::wstring, 3> opened_script_texts;
    // The scripts card's listing and the notebook beside the panel's text
    // (control/script_card.h).
    ScriptCardState scripts;
    std::shared_ptr<JournalFile> journal_file;
    std::shared_ptr<LatestWriter<JournalAppend>> journal_writer;
    float creation_ms = 0;
    std::unique_ptr<HostCallback> host_callback;
    ViewerSettings settings;
    // The settings last handed to the settings writer (the adopted ones at
    // first): a write stores only what differs from them.
    ViewerSettings settings_handed;
    std::array<std::string, 4> settings_texts;
    std::wstring settings_note;
    std::shared_ptr<void> settings_shared_a, settings_shared_b;
    std::vector<std::string> settings_list;
    std::string settings_text;
    std::vector<std::pair<std::string, std::string>> scene_memory_written;
    std::wstring setup_note;
    HostAbortEvent host_abort_event;
    std::wstring host_status;
    std::unique_ptr<ControlSession> control;
    // What control clients see and quote: raised by one for every history
    // step, undo and redo (and when a new model or scene resets the
    // history), and by nothing else.
    uint64_t scene_revision = 0;
    // Raised with the revision and by every change of the shown scene made
    // without a history step: a composition adopted, keyed nodes placed at
    // a new time, a clip's root motion taken out, a character played. The
    // caches and checks that must see the scene change compare this one:
    // the pane's frame, the part and height boxes, the pose solve, the
    // near-plane distance, the sprite run's in-place clip.
    uint64_t scene_content_serial = 0;

    // --- opening files (readiness, the parked open, the current file) ---
    OpenRecords opening;
    CompositionRecords composition;
    // The scene file shown and its autosave clock (open/open_scene.h).
    SceneFileRecords scene_files;
    // Per-file records, settings writes, the recent card (files/).
    FileRecords file_records;

    // The selected bone's path over the current clip, drawn over the pane
    // while poses are edited (anim/bone_trail.h): computed from the scene,
    // the animation, the clip and the bone, and laid out again by the const
    // paint when one of them changed.
    mutable MotionTrail bone_trail;

    // What the timeline card's graph shows (timeline/curve_channels.h).
    CurveTarget curve_target;

    // Set by inspection message 0x1404: every refresh of the render info
    // empties the display panel's kept lists (cards/render_info.h).
    bool clear_panel_lists = false;
};

// The record of a viewer window, or null before WM_NCCREATE finished, after
// WM_NCDESTROY, and for any other window.
ViewerState* viewer_state_of(HWND window);

}  // namespace tarnwick::dopus
