// The widgets of the display panel's reset, capture, presentation,
// animation, timeline (with its timing, key shape, record, animation file,
// key channel and cameras sheets), pose, motion, rig, weight-paint,
// sprite-sheet, recently opened and scripts cards, and the values the panel
// keeps for them whether or not they are built. Non-owning, null until the
// card that holds them is built.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/ui/axis_field.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/rail.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_area.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/ui/toolbar.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/ui/tree.h"

namespace tarnwick::dopus {

// Tile id families of these cards.
inline constexpr int32_t kScaleTileBase = 0x7000;
inline constexpr int32_t kRecordFormatBase = 0xD000;
inline constexpr int32_t kRecordSizeBase = 0xB000;
inline constexpr int32_t kRecordSamplesBase = 0xC000;
inline constexpr int32_t kClipTileBase = 0x18000;
inline constexpr int32_t kCurveKindBase = 0x36000;
inline constexpr int32_t kTangentBase = 0x37000;
inline constexpr int32_t kEaseBase = 0x38000;
inline constexpr int32_t kPoseToolBase = 0x2B000;
inline constexpr int32_t kMotionClipBase = 0x33000;
inline constexpr int32_t kSpriteAnglesBase = 0x15000;
inline constexpr int32_t kSpriteViewBase = 0x35000;
inline constexpr int32_t kBrushModeBase = 0x4A000;
inline constexpr int32_t kBonePickBase = 0x4B000;
inline constexpr int32_t kBoneLockBase = 0x4C000;
inline constexpr int32_t kRecentTileBase = 0x17000;
inline constexpr int32_t kScriptTileBase = 0x4D000;

inline constexpr size_t kMaxClips = 640;
inline constexpr size_t kMaxBoneRows = 2048;
inline constexpr size_t kMaxMotionClips = 256;
inline constexpr size_t kMaxRecentFiles = 64;
inline constexpr size_t kMaxScripts = 512;
inline constexpr size_t kMaxCameraButtons = 64;

// The answer of the scripts card in a panel that no viewer window holds
// (the window runs the scripts; a panel drawn on its own has nothing to
// run them with).
inline constexpr const char16_t* kScriptsNeedAWindow = u"Scripts run in a viewer window";

// One recently opened file: the text shown and whether the file is gone.
struct RecentTile {
    std::u16string text;
    bool missing = false;
};

struct CaptureControls {
    ui::Grid* scale_grid = nullptr;
    ui::Label *size_label = nullptr, *note = nullptr;
    ui::Toggle *allow_large = nullptr, *transparent = nullptr, *ground_shadow = nullptr, *trace = nullptr;
    ui::Prose* trace_note = nullptr;
    ui::StatRow* region_row = nullptr;
    ui::Button *clear_region = nullptr, *copy = nullptr, *save_png = nullptr;
    ui::Label* hint = nullptr;
    ui::Link* open_folder = nullptr;
    ui::Label* portfolio_title = nullptr;
    ui::Row *portfolio_key_row = nullptr, *portfolio_send_row = nullptr;
    ui::TextField* portfolio_key = nullptr;
    ui::Button* portfolio_send = nullptr;
    ui::Label* portfolio_status_label = nullptr;
    ui::Group* send_group = nullptr;
    std::array<ui::Grid*, 3> send_grids{};
    ui::Button* send_button = nullptr;
    ui::Label* send_status = nullptr;
    // Presentation.
    ui::Toggle *turntable = nullptr, *turn_reverse = nullptr, *still_lighting = nullptr;
    ui::Slider *speed = nullptr, *elevation = nullptr, *frames = nullptr, *length = nullptr;
    ui::Button* present_record = nullptr;
    ui::Label* present_note = nullptr;
    CardSheet* presentation_card = nullptr;
    ui::IconButton *reset_entry = nullptr, *save_scene_entry = nullptr;
};

struct TimelineControls {
    // Animation card.
    ui::Label* clip_note = nullptr;
    ui::Grid* clip_grid = nullptr;
    ui::Toggle *play_in_place = nullptr, *show_rig = nullptr;
    ui::Label* status_line = nullptr;  // shown only with a text
    // Timeline card.
    std::array<ui::IconButton*, 7> transport{};
    ui::IconButton *play = nullptr, *record = nullptr, *preview = nullptr, *loop = nullptr, *anim_file = nullptr;
    ui::TextField *current = nullptr, *start = nullptr, *end = nullptr;
    ui::Button *rows = nullptr, *graph = nullptr, *channel = nullptr, *clip_to_keys = nullptr, *cameras = nullptr,
               *all_actors = nullptr;
    ui::IconButton *fit_range = nullptr, *timing = nullptr, *add_key = nullptr, *remove_key = nullptr,
                   *auto_key = nullptr, *isolate = nullptr, *key_shape = nullptr;
    ui::Row* key_row = nullptr;
    ui::TextField *key_frame = nullptr, *key_value = nullptr, *key_second = nullptr, *key_third = nullptr;
    ui::TrackView* tracks = nullptr;
    ui::CurveView* curves = nullptr;
    // Timing sheet.
    std::array<ui::Button*, 6> rate_buttons{};
    ui::Button *show_frames = nullptr, *show_timecode = nullptr;
    // Key shape and key channel sheets.
    std::array<ui::Button*, 4> key_types{};
    ui::Grid *curve_grid = nullptr, *tangent_grid = nullptr, *ease_grid = nullptr;
    std::array<ui::Button*, 7> ease_functions{};
    std::array<ui::Button*, 4> channel_buttons{};
    ui::Slider* between = nullptr;
    // Record sheet.
    ui::TextField *record_start = nullptr, *record_end = nullptr;
    ui::Grid *format_grid = nullptr, *size_grid = nullptr, *samples_grid = nullptr;
    std::vector<ui::Tile*> format_tiles;
    ui::Slider* rate = nullptr;
    ui::Label *frames_line = nullptr, *detail_line = nullptr;
    ui::Button* record_button = nullptr;
    // Animation file sheet.
    ui::Button *save_animation = nullptr, *load_animation = nullptr;
    ui::Prose* file_message = nullptr;
    // Cameras sheet.
    ui::Row* camera_list = nullptr;
    ui::TextField* camera_name = nullptr;
    ui::Button *add_camera = nullptr, *key_camera = nullptr, *look_through = nullptr, *aim_camera = nullptr,
               *remove_camera = nullptr;
    CardSheet *key_shape_card = nullptr, *record_card = nullptr, *file_card = nullptr, *channels_card = nullptr,
              *cameras_card = nullptr, *timing_card = nullptr;
};

struct RigControls {
    // Pose card.
    ui::Label* held_joint = nullptr;
    ui::Grid* tool_grid = nullptr;
    ui::Slider *chain = nullptr, *curl = nullptr, *spread = nullptr, *falloff = nullptr;
    ui::Button *pose_undo = nullptr, *clear_pose = nullptr, *parent = nullptr, *child = nullptr, *joints = nullptr;
    ui::Tree* joint_list = nullptr;
    std::array<ui::AxisField*, 3> angles{};
    ui::Button *key_pose = nullptr, *reset_joint = nullptr, *mirror_pose = nullptr;
    ui::Toggle* pin = nullptr;
    ui::Row* hand_row = nullptr;
    ui::Label *reach_line = nullptr, *pose_line = nullptr;
    // Motion card.
    ui::Grid* motion_grid = nullptr;
    ui::Button* add_clip_file = nullptr;
    ui::Toggle* repair = nullptr;
    ui::Label* motion_line = nullptr;
    // Rig card.
    ui::Button *fit = nullptr, *stop = nullptr, *fit_manual = nullptr, *clear_all = nullptr, *rig_shape = nullptr,
               *adjust = nullptr, *remove_skeleton = nullptr, *save_rig = nullptr, *load_rig = nullptr,
               *use_character = nullptr, *export_model = nullptr, *centre = nullptr, *refit = nullptr,
               *mirror = nullptr, *add_bone = nullptr, *remove_bone = nullptr, *paint = nullptr;
    ui::Row* rig_file_row = nullptr;
    ui::Prose* rig_message = nullptr;
    ui::Label *rig_file_line = nullptr, *joint_line = nullptr, *status = nullptr, *next_point = nullptr;
    ui::Toggle *move_only = nullptr, *rigid = nullptr;
    std::array<ui::AxisField*, 3> joint_position{};
    ui::Slider *reach = nullptr, *bone_falloff = nullptr;
    std::vector<ui::Widget*> group_a, group_b;
    CardSheet *pose_card = nullptr, *rig_card = nullptr;
    // Weight paint and fitting.
    ui::TextField* bone_search = nullptr;
    ui::Column* bone_list = nullptr;
    ui::IconButton *bones_entry = nullptr, *stroke_undo = nullptr, *stroke_redo = nullptr;
    std::array<ui::IconButton*, 5> brush_modes{};
    ui::IconButton *mirror_brush = nullptr, *surface_brush = nullptr, *lock_brush = nullptr;
    std::array<ui::IconButton*, 4> brush_values{};
    std::array<ui::Slider*, 4> brush_sliders{};  // Size, Strength, Weight, Smoothing
    ui::Toggle* over_surface = nullptr;
    ui::Label *brush_note = nullptr, *stroke_line = nullptr, *draft_message = nullptr;
    ui::Widget* paint_rail = nullptr;
    ui::Toolbar* snap_bar = nullptr;
    std::array<ui::IconButton*, 8> snap_kinds{};
    ui::IconButton* snap_switch = nullptr;
    std::array<ui::IconButton*, 3> snap_steps{};
    ui::IconButton* snap_defaults = nullptr;
};

struct SpriteControls {
    ui::Grid *angles_grid = nullptr, *view_grid = nullptr;
    ui::Toggle *lock_angles = nullptr, *scene_light = nullptr, *animate_keys = nullptr, *top_and_bottom = nullptr,
               *parallel = nullptr, *transparent = nullptr, *front = nullptr, *cells_in_pane = nullptr;
    ui::Slider *tilt = nullptr, *frames = nullptr, *cell = nullptr, *padding = nullptr;
    ui::Label *no_clip = nullptr, *summary = nullptr, *export_note = nullptr;
    std::array<ui::Toggle*, 4> maps{}, engines{};
    ui::Button* export_button = nullptr;
    ui::Link* open_folder = nullptr;
    CardSheet *sprite_card = nullptr, *maps_card = nullptr, *export_card = nullptr;
};

struct RecentControls {
    ui::TextField* find = nullptr;
    ui::Grid* list = nullptr;
    ui::Label* note = nullptr;
    ui::IconButton *script_new = nullptr, *script_open = nullptr, *script_edit = nullptr, *script_save_scene = nullptr;
    ui::Grid* scripts = nullptr;
    ui::Label *scripts_note = nullptr, *scripts_status = nullptr;
    ui::Row* notebook_header = nullptr;
    ui::Label *notebook_title = nullptr, *script_status = nullptr;
    ui::IconButton *script_send = nullptr;
    ui::TextArea* script_text = nullptr;
    CardSheet *recent_card = nullptr, *scripts_card = nullptr;
};

// One row of the shot templates card: a shot of the template being edited.
struct ShotRowEntry {
    std::u16string name;
    bool on = true;
    uint32_t width = 0, height = 0;
    std::u16string output;  // "MP4+PNG", or the format's name
    bool still = false;     // PNG, JPEG or a PNG sequence: it can be produced alone
    bool operator==(const ShotRowEntry&) const = default;
};
inline constexpr size_t kMaxShotRows = 32;
// "%02zu %ls, %ux%u %ls": the 1-based number, the name (cleaned), the size
// in pixels and the output.
std::u16string shot_row_text(size_t number, const ShotRowEntry& shot);

// What the viewer reads of the sprite cards.
struct SpriteSheetSettings {
    int32_t angles = 8, frames = 1, cell = 256;
    bool top_and_bottom = false;
};
struct SpriteExportSettings {
    bool parallel = true, transparent = true, front = false;
    int32_t maps = 0, engines = 0;  // bit 0 first toggle
    bool lock_angles = true;
    float tilt = 26.56505f;
    int32_t padding = 2;
    bool scene_light = true;
};
// The sprite layout the viewer applies in one call.
struct SpriteLayout {
    int32_t projection = 1;
    bool transparent = true, front = false;
    uint32_t maps = 0, engines = 0;
    bool lock_angles = true;
    float tilt = 26.56505f;
    uint32_t padding = 2;
    bool scene_light = true;
};

// The values of these cards the panel keeps whether or not they are built.
struct MotionState {
    // Capture.
    bool allow_large = false;
    std::u16string record_note;
    bool record_status_shown = false;
    bool recording = false, record_allowed = false;
    bool region_set = false;
    uint32_t region_width = 0, region_height = 0;
    bool follows_animation = false;
    bool portfolio_shown = false;
    // Clips and timeline.
    std::vector<std::u16string> clips;  // as the model names them, at most 640
    int32_t second_clip = -1;
    bool keyed_tracks = false;
    bool rig_forced = false;
    int32_t key_channel = 0;
    bool graph_shown = false;
    bool preview_range = false;
    int32_t play_mode = int32_t(LoopMode::Loop);  // a LoopMode
    int32_t time_display = 0;  // 0 frames, 1 timecode
    double time = 0;           // seconds
    ui::CurvePick editor_key;  // the key the key editor shows; curve -1 for none
    int32_t graph_pan_y = -1;  // the graph's value scale dragged: the pointer's last row; -1 none
    // Cameras card: the camera shown (-1 none) and whether the pane looks
    // through it (the names are the scene list's).
    int32_t camera_chosen = -1;
    bool camera_looking = false;
    // Rig.
    uint32_t bone_count = 0;
    std::u16string shape_note;
    bool fitting = false, painting = false, adjusting = false, manual = false, placing = false, clear_flag = false;
    bool adjust_blocked = false;
    int32_t points_placed = 0;
    std::u16string moving_joint;
    int32_t fit_kind = 0;
    std::vector<std::u16string> bone_names;  // at most 2048 get rows
    std::vector<uint8_t> bone_locks;
    int32_t current_bone = -1;
    int32_t brush_mode = 0;
    bool brush_mirror = false, brush_lock = false;
    std::u16string painted_bone;  // cleaned for the bone button
    uint64_t stroke_count = 0;
    // Sprites.
    int32_t angles_index = 1;
    bool sprite_animates = false, sprite_loops = true;
    bool model_loaded = false, exporting = false, clip_present = false;
    // Recent files and scripts.
    std::vector<RecentTile> recent;
    bool recent_any_match = true;
    int32_t recent_picked = -1;
    std::vector<std::u16string> scripts;
    int32_t script_chosen = -1;
};

// The rig card's status line: fitting, then manual fitting, then points
// placed, then the shape note, then the skeleton and how it was fitted.
std::u16string rig_status_text(const MotionState& m);

}  // namespace tarnwick::dopus
