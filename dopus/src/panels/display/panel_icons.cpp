// Which icon each control of the display panel shows: the one place that
// decides it, run when the icon set arrives. A control that was not built is
// skipped. The masks point into the store, which the panel holds for as
// long as it lives.
#include <string_view>

#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/panel_utils.h"
#include "tarnwick/panels/ids/anim_file_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/key_shape_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/record_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/scripts_ids.h"
#include "tarnwick/panels/ids/shots_ids.h"
#include "tarnwick/panels/ids/snap_ids.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/panels/ids/timing_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"
#include "tarnwick/ui/menu.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/tiles.h"

namespace tarnwick::dopus {

namespace {

struct CardIcon {
    const char* card;
    const char* icon;
};

constexpr CardIcon kCardIcons[] = {
    {"print_bed", "print_bed"},     {"overhang", "overhang"},         {"print_health", "print_health"},
    {"print_volume", "print_volume"}, {"lay_flat", "lay_flat"},       {"layers", "print_section"},
    {"thin_walls", "thin_walls"},   {"measure", "dimensions"},        {"thumbnails", "thumbnails"},
    {"environment", "environment"}, {"lighting", "bulb"},             {"tone", "tone"},
    {"effects", "effects"},         {"rendering", "rendering"},       {"cartoon", "cartoon"},
    {"pixel_look", "pixel_look"},   {"accumulated", "accumulated"},   {"volumetric", "volumetric"},
    {"volume", "volume"},           {"model_info", "stats"},          {"install", "install"},
    {"shortfall", "shortfall"},     {"viewpoint", "orbit"},           {"bookmarks", "bookmark"},
    {"shading", "wireframe"},       {"capture", "capture"},           {"presentation", "presentation"},
    {"animation", "animation"},     {"timeline", "timeline"},         {"rig", "rig"},
    {"motion", "clip_library"},     {"pose", "pose"},                 {"sprite", "sprite_sheet"},
    {"sprite_maps", "channels"},    {"sprite_export", "save"},        {"recent", "recent"},
    {"scripts", "script"},          {"mannequin", "mannequin"},       {"variants", "variants"},
    {"characters", "character"},    {"objects", "objects"},           {"places", "places"},
    {"floor", "floor"},             {"reset", "reset_scene"},         {"setups", "setups"},
    {"shots", "shots"},             {"more", "more"},                 {"blocked", "unblock"},
    {"values", "transform_values"},
};

struct ControlIcon {
    int32_t id;
    const char* icon;
};

// Rail, toolbar and card buttons by control id.
constexpr ControlIcon kControlIcons[] = {
    {toolbar_ids::kOpen, "open"}, {toolbar_ids::kUndo, "undo"}, {toolbar_ids::kRedo, "redo"},
    {toolbar_ids::kFreeCamera, "camera_free"}, {toolbar_ids::kWalk, "walk"}, {toolbar_ids::kOrbitCentre, "pivot"},
    {toolbar_ids::kMoveLights, "light_grab"}, {toolbar_ids::kShowFloor, "floor_switch"}, {toolbar_ids::kGrid, "grid"},
    {toolbar_ids::kScaleReference, "scale_ref"}, {toolbar_ids::kOriginAndAxes, "gnomon"},
    {toolbar_ids::kResetView, "reset"}, {toolbar_ids::kSaveScene, "save"}, {toolbar_ids::kDocumentation, "docs"},
    {toolbar_ids::kBackToBrowse, "mode_2d"},
    {toolbar_ids::kEditTools, "mode_edit"}, {toolbar_ids::kEdit, "mode_edit"}, {kHeaderRowId, "dock_close"}, {scene_ids::kClose, "dock_close"},
    {scene_ids::kOriginToCentre, "pivot"}, {scene_ids::kOriginToBase, "snap_floor"}, {environment_ids::kAddHdris, "add"}, {lighting_ids::kAddGoboImages, "add"},
    {floor_ids::kAddFloor, "add"}, {environment_ids::kRemoveHdri, "remove"}, {lighting_ids::kRemoveGoboImage, "remove"},
    {floor_ids::kRemoveFloor, "remove"}, {environment_ids::kAddBackdropImages, "photo"},
    {toolbar_ids::kMoveTool, "tool_move"}, {toolbar_ids::kTurnTool, "tool_rotate"},
    {toolbar_ids::kSizeTool, "tool_scale"}, {toolbar_ids::kPutBack, "tool_reset"}, {toolbar_ids::kDrop, "tool_floor"},
    {toolbar_ids::kPlay, "player_play"}, {kDefaultsButtonId, "reset"}, {kCloseButtonId, "dock_close"},
    // The timeline's transport, modes and key row.
    {timeline_ids::kFirstFrame, "first_frame"}, {timeline_ids::kPreviousKey, "prev_key"},
    {timeline_ids::kBackOneFrame, "chevron_left"}, {timeline_ids::kPlay, "player_play"},
    {timeline_ids::kForwardOneFrame, "chevron_right"}, {timeline_ids::kNextKey, "next_key"},
    {timeline_ids::kLastFrame, "last_frame"}, {record_ids::kSheet, "player_record"},
    {timeline_ids::kPreviewRange, "playback_range"}, {timeline_ids::kLoop, "loop"}, {anim_file_ids::kSheet, "save"},
    {timeline_ids::kFitRange, "frame_all"}, {timing_ids::kSheet, "timing"}, {timeline_ids::kAddKey, "add_key"},
    {timeline_ids::kRemoveKey, "remove_key"}, {timeline_ids::kAutoKey, "autokey"},
    {timeline_ids::kIsolate, "isolate"}, {key_shape_ids::kSheet, "key_shape"},
    {timeline_ids::kDockedClose, "dock_close"},
    // The weight painter, its rail and the snap bar.
    {weight_paint_ids::kBonesCard, "bone"}, {weight_paint_ids::kUndoStroke, "undo"},
    {weight_paint_ids::kRedoStroke, "redo"}, {kBrushModeBase, "brush_draw"}, {kBrushModeBase + 1, "brush_add"},
    {kBrushModeBase + 2, "brush_subtract"}, {kBrushModeBase + 3, "brush_smooth"}, {kBrushModeBase + 4, "brush_fill"},
    {weight_paint_ids::kMirror, "mirror"}, {weight_paint_ids::kOverSurface, "paint_surface"},
    {weight_paint_ids::kLockBone, "bone_lock"},
    // The steppers: each value's icon, then its less and more buttons.
    {weight_paint_ids::step_id(0, 3), "brush_size"}, {weight_paint_ids::step_id(1, 3), "brush_strength"},
    {weight_paint_ids::step_id(2, 3), "brush_weight"}, {weight_paint_ids::step_id(3, 3), "brush_smooth"},
    {weight_paint_ids::step_id(0, 0), "minus"}, {weight_paint_ids::step_id(0, 1), "plus"},
    {weight_paint_ids::step_id(1, 0), "minus"}, {weight_paint_ids::step_id(1, 1), "plus"},
    {weight_paint_ids::step_id(2, 0), "minus"}, {weight_paint_ids::step_id(2, 1), "plus"},
    {weight_paint_ids::step_id(3, 0), "minus"}, {weight_paint_ids::step_id(3, 1), "plus"},
    {snap_ids::kSnap, "snap"}, {snap_ids::kKindBase, "snap_step"}, {snap_ids::kKindBase + 1, "snap_grid"},
    {snap_ids::kKindBase + 2, "snap_surface"}, {snap_ids::kKindBase + 3, "snap_corner"},
    {snap_ids::kKindBase + 4, "snap_edge"}, {snap_ids::kKindBase + 5, "snap_box"}, {snap_ids::kKindBase + 6, "pivot"},
    {snap_ids::kKindBase + 7, "snap_floor"}, {snap_ids::kMoveStep, "snap_move_step"},
    {snap_ids::kTurnStep, "snap_turn_step"}, {snap_ids::kSizeStep, "snap_size_step"}, {snap_ids::kDefaults, "reset"},
    // The Shot templates card.
    {shots_ids::kStopRuns, "player_stop"}, {shots_ids::kBackToGeneratedCaption, "reset"},
    // The scripts card and the notebook.
    {scripts_ids::kNew, "script_new"}, {scripts_ids::kOpen, "open"}, {scripts_ids::kEdit, "script_edit"},
    {scripts_ids::kSaveScene, "script_from_scene"}, {scripts_ids::kDocked, "notebook_docked"},
    {scripts_ids::kFloating, "notebook_floating"}, {scripts_ids::kClose, "dock_close"}, {scripts_ids::kRun, "run_all"},
    {scripts_ids::kUndo, "undo"}, {scripts_ids::kRedo, "redo"}, {scripts_ids::kCopy, "copy"},
    {scripts_ids::kPaste, "paste"}, {scripts_ids::kSendToQuillmor, "send_quillmor"}, {scripts_ids::kSave, "save"},
    {scripts_ids::kSaveAs, "save_as"},
    // The pane rail and the corner rail.
    {toolbar_ids::kStopTakingCommands, "commands"}, {toolbar_ids::kFullScreen, "fullscreen"},
};

int32_t icon_number(std::string_view name) {
    for (int32_t n = 0; n < ui::kIconCount; ++n)
        if (ui::icon_name(n) == name) return n;
    return -1;
}

// Every icon button and mode chip with the id gets the mask.
void assign(ui::Widget* w, int32_t id, const ui::PixelView& mask) {
    if (!w) return;
    if (w->id == id) {
        if (auto* b = dynamic_cast<ui::IconButton*>(w)) b->icon = mask;
        if (auto* c = dynamic_cast<ui::ModeChip*>(w)) c->icon = mask;
    }
    for (auto& child : w->children) assign(child.get(), id, mask);
}

// Every icon button whose id is base + i (i below count) gets the mask.
void assign_family(ui::Widget* w, int32_t base, int32_t count, const ui::PixelView& mask) {
    if (!w) return;
    if (w->id >= base && w->id - base < count)
        if (auto* b = dynamic_cast<ui::IconButton*>(w)) b->icon = mask;
    for (auto& child : w->children) assign_family(child.get(), base, count, mask);
}

}  // namespace

const char* loop_icon_name(int32_t play_mode) {
    if (play_mode == int32_t(LoopMode::Once)) return "loop_once";
    return play_mode == int32_t(LoopMode::PingPong) ? "loop_pingpong" : "loop";
}

ui::PixelView DisplayPanel::icon_mask(std::string_view name) const {
    if (!icon_store) return {};
    return icon_store->mask(icon_number(name), icon_scale > 1.0f ? 2 : 1);
}

void DisplayPanel::set_icons(std::shared_ptr<const ui::IconStore> store, float scale) {
    icon_store = std::move(store);
    icon_scale = scale;
    if (!icon_store) return;
    const int32_t size_class = scale > 1.0f ? 2 : 1;
    auto mask = [&](std::string_view name) { return icon_store->mask(icon_number(name), size_class); };

    std::vector<ui::Widget*> roots = {toolbar_root.root.get(), pane_rail_root.root.get(), corner_root.root.get(),
                                      notebook_root.root.get(), bones_dock_root.root.get(), snap_dock_root.root.get(),
                                      room_root.root.get(), replace_root.root.get()};
    for (const auto& s : card_sheets) roots.push_back(s->root.root.get());

    // The scene list: its markers and the six kind icons, then its rows
    // again.
    if (scene_tree) {
        scene_tree->first_on_icon = mask("eye");
        scene_tree->first_off_icon = mask("eye_off");
        scene_tree->expanded_icon = mask("chevron_down");
        scene_tree->collapsed_icon = mask("chevron_right");
        scene_tree->second_on_icon = mask("shadow_on");
        scene_tree->second_off_icon = mask("shadow_off");
        scene_tree->action_icon = mask("dock_close");
        scene_tree->item_icons.clear();
        for (const char* kind : {"light", "bulb", "light_spot", "lights", "lights_file", "effects"})
            scene_tree->item_icons.push_back(mask(kind));
        rebuild_scene_rows();
    }
    bind_icon = mask("bind");
    unbind_icon = mask("unbind");
    set_floor_and_grid(floor.floor_and_grid);
    set_scene_and_timeline(floor.scene_and_timeline);

    // Card headers: the toolbar entry that opens the card.
    for (const CardIcon& c : kCardIcons)
        for (const CardInfo& info : card_table())
            if (std::string_view(info.key ? info.key : "") == c.card) assign(toolbar_root.root.get(), info.id, mask(c.icon));
    for (const ControlIcon& c : kControlIcons)
        for (ui::Widget* root : roots) assign(root, c.id, mask(c.icon));
    refresh_mode_rows();
    if (mode_chip && mode_chip->trailing)
        if (auto* back = dynamic_cast<ui::IconButton*>(mode_chip->trailing)) back->icon = mask("mode_exit");
    if (full_screen_button)
        if (auto* b = dynamic_cast<ui::IconButton*>(full_screen_button)) b->icon = mask(b->on ? "fullscreen_off" : "fullscreen");
    for (ui::Stepper* stepper : {lc.shadow_casters_stepper, lc.soft_shadows_stepper})
        if (stepper) {
            stepper->minus_icon = mask("minus");
            stepper->plus_icon = mask("plus");
        }
    // The shading card's first tiles, at most 13, by the shading-mode
    // table's order.
    if (fc.shading_grid) {
        constexpr const char* kShadingIcons[] = {
            "mode_shaded",  "mode_wire_shaded", "mode_wire_flat", "mode_hidden_line", "mode_wire_xray",
            "mode_albedo",  "mode_normals",     "mode_roughness", "mode_metalness",   "mode_uv",
            "mode_backfaces", "overhang",       "thin_walls",
        };
        size_t n = 0;
        for (auto& tile : fc.shading_grid->children) {
            if (n == std::size(kShadingIcons)) break;
            if (auto* t = dynamic_cast<ui::Tile*>(tile.get())) t->icon = mask(kShadingIcons[n++]);
        }
    }
    // The shot rows of the shots card, built before the icons arrived.
    if (shot_list) {
        assign_family(shot_list, kShotOnlyBase, 32, mask("produce_shot"));
        assign_family(shot_list, kShotUpBase, 32, mask("shot_up"));
        assign_family(shot_list, kShotDownBase, 32, mask("shot_down"));
    }
    // "More controls" and the script tiles already listed.
    if (auto* more = dynamic_cast<ui::MenuRow*>(more_row)) more->icon = mask("chevron_down");
    if (rec.scripts)
        for (auto& tile : rec.scripts->children)
            if (auto* t = dynamic_cast<ui::Tile*>(tile.get())) t->icon = mask("script");
    // Controls whose icon follows their state.
    if (tc.record) tc.record->icon = mask(motion.recording ? "player_record_filled" : "player_record");
    if (tc.loop) tc.loop->icon = mask(loop_icon_name(motion.play_mode));
    refresh_bone_rows();
    refresh_play_controls();
    // The more-controls card's rows show their entries' new icons.
    sync_more_controls();
    if (pane_width > 0) layout(pane_width, pane_height);
}

}  // namespace tarnwick::dopus
