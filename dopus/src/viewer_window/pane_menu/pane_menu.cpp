/*
 * Builds the pane's context menu from a snapshot of the window and turns a picked command id back
 * into a panel action. pane_menu_inputs reads the window and the panel, and build_pane_menu
 * decides labels, ticks and disabled rows from that snapshot alone. The result is three parallel
 * lists, and a command id is an offset into the list of actions, so take_menu_command needs the
 * actions of the very menu that was shown. A submenu runs from its title to the first row flagged
 * as last.
 */
#include "viewer_window/pane_menu/pane_menu.h"

#include <array>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/accumulated_ids.h"
#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/panels/ids/cartoon_ids.h"
#include "tarnwick/panels/ids/effects_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/model_info_ids.h"
#include "tarnwick/panels/ids/presentation_ids.h"
#include "tarnwick/panels/ids/record_ids.h"
#include "tarnwick/panels/ids/rendering_ids.h"
#include "tarnwick/panels/ids/reset_ids.h"
#include "tarnwick/panels/ids/sprite_export_ids.h"
#include "tarnwick/panels/ids/tone_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/panels/ids/volume_ids.h"
#include "tarnwick/panels/ids/volumetric_ids.h"
#include "tarnwick/wire/settings.h"
#include "viewer_window/pane/view_operations.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// Keeps the three lists the same length: titles and separators also push a label, a flag word and
// an action (0), since a row's position is what its command id encodes. The menu is held by
// reference and must outlive the builder.
class MenuBuilder {
public:
    explicit MenuBuilder(PaneMenu& menu) : menu_(menu) {}
    void item(std::wstring label, int32_t action, uint32_t flags = 0) {
        menu_.labels.push_back(std::move(label));
        menu_.flags.push_back(flags);
        menu_.actions.push_back(action);
    }
    void check(std::wstring label, int32_t action, bool ticked, uint32_t flags = 0) {
        item(std::move(label), action, flags | (ticked ? kMenuTicked : 0));
    }
    void radio(std::wstring label, int32_t action, bool ticked, bool last) {
        check(std::move(label), action, ticked, kMenuRadio | (last ? kMenuLast : 0));
    }
    void submenu(std::wstring title, uint32_t flags = 0) { item(std::move(title), 0, kMenuSubmenu | flags); }
    void separator() { item(L"", 0, kMenuSeparator); }

private:
    PaneMenu& menu_;
};

// The order is that of the preset indices in shown_view_preset and apply_view_preset; a label
// moved here would name another view.
constexpr const wchar_t* kViewpoints[] = {L"isometric", L"iso 2:1", L"front", L"right",
                                          L"back",      L"left",    L"top",   L"bottom"};

// The position is the floor's material number. The loop that lists them counts to 13 and marks row
// 12 as last, so both numbers must follow a change of this table.
constexpr const wchar_t* kFloorMaterials[] = {L"neutral", L"marble",  L"tiles",  L"wood",     L"planks",
                                              L"metal",   L"rock",    L"ground", L"concrete", L"showroom",
                                              L"paving",  L"grass",   L"carpet"};

constexpr const wchar_t* kFrameSizes[] = {L"Pane", L"512\u00B2", L"720p", L"1080p"};
// The actions and the ticks use the position, not the number: a record_samples of 1 means 32
// samples.
constexpr int32_t kSampleBands[] = {8, 32, 64};
constexpr int32_t kSpriteAngles[] = {4, 8, 16};

// The record format's word: "APNG", "GIF", "MP4", or none for a PNG sequence.
const wchar_t* format_word(int32_t format) {
    switch (format) {
    case 1: return L"APNG";
    case 2: return L"GIF";
    case 3: return L"MP4";
    default: return nullptr;
    }
}

std::wstring record_label(const wchar_t* head, int32_t format) {
    const wchar_t* word = format_word(format);
    return std::wstring(head) + (word ? word : L"a PNG sequence");
}

}  // namespace

PaneMenu build_pane_menu(const PaneMenuInputs& in) {
    PaneMenu menu;
    MenuBuilder m(menu);
    // A negative choice means that none was made, and the tick then goes to the default
    // environment.
    const int32_t environment = in.environment < 0 ? in.default_environment : in.environment;
    const size_t environments = in.environments.size();
    m.submenu(L"Environment");
    // Tile 0 is "None", so tile i carries name i - 1. With no environments at all, this row has to
    // end the submenu itself.
    m.radio(L"None", kEnvironmentTileBase, environment == 0, environments == 0);
    for (size_t i = 1; i <= environments; ++i)
        m.radio(in.environments[i - 1], kEnvironmentTileBase + int32_t(i), environment == int32_t(i),
                i == environments);
    m.item(L"Lighting", lighting_ids::kCard);
    m.check(L"Point lights", lighting_ids::kPointLights, in.point_lights);
    m.item(L"Tone", tone_ids::kCard);
    m.item(L"Effects", effects_ids::kCard);
    m.item(L"Cartoon", cartoon_ids::kCard);
    m.item(L"Accumulated", accumulated_ids::kCard);
    m.item(L"Volumetric", volumetric_ids::kCard);
    // This row is left out rather than disabled, which moves the rows after it up by one; a row's
    // position is therefore not fixed from menu to menu.
    if (in.has_volume) m.item(L"Volume", volume_ids::kCard);
    m.item(L"Traced effects", rendering_ids::kCard);
    m.check(L"Environment lighting", environment_ids::kLightsTheModel, in.environment_lighting);
    m.item(L"Model info", model_info_ids::kCard, in.model_shown ? 0 : kMenuDisabled);
    m.separator();
    m.check(L"Free camera", toolbar_ids::kFreeCamera, in.free_camera);
    m.submenu(L"Viewpoint");
    // A viewpoint of -1, for a view that no longer shows a preset, ticks none of the eight.
    for (int32_t i = 0; i < 8; ++i) m.radio(kViewpoints[i], kViewTileBase + i, in.viewpoint == i, i == 7);
    m.submenu(L"Shading");
    for (size_t i = 0; i < std::size(wire::SHADING_CHOICES); ++i) {
        const int32_t mode = int32_t(wire::SHADING_CHOICES[i].mode);
        // Ticked by the mode's value and not by its place in the table, so the two orders may
        // differ.
        m.radio(widen(wire::SHADING_CHOICES[i].name), kShadingTileBase + mode, in.shading == mode,
                i + 1 == std::size(wire::SHADING_CHOICES));
    }
    m.check(L"Floor", floor_ids::kFloor, in.floor);
    m.check(L"Floor grid", floor_ids::kFloorGrid, in.floor_grid);
    m.submenu(L"Floor material");
    for (int32_t i = 0; i < 13; ++i) m.radio(kFloorMaterials[i], kFloorTileBase + i, in.floor_material == i, i == 12);
    m.check(L"Scale reference", toolbar_ids::kScaleReference, in.scale_reference);
    m.check(L"Origin and axes", toolbar_ids::kOriginAndAxes, in.origin_axes);
    m.item(L"Reset view", toolbar_ids::kResetView);
    m.submenu(L"Reset");
    m.item(L"Everything", reset_ids::kEverything);
    m.item(L"Positions", reset_ids::kPositions);
    m.item(L"Scene", reset_ids::kScene, kMenuLast);
    m.separator();
    m.submenu(L"Capture");
    // Here the scale is the number itself, 1 to 4, unlike the record sizes and samples below,
    // which are positions. The submenu goes on to "Save PNG", so no row of this loop is the last.
    for (int32_t n = 1; n <= 4; ++n)
        m.radio(std::to_wstring(n) + L"\u00D7 the pane", kScaleTileBase + n, in.capture_scale == n, false);
    m.check(L"Transparent background", capture_ids::kTransparent, in.transparent);
    // The tick keeps showing the setting while the row is disabled for an opaque background.
    m.check(L"Keep ground shadow", capture_ids::kKeepGroundShadow, in.ground_shadow,
            in.transparent ? 0 : kMenuDisabled);
    m.check(L"Allow sizes past 8192 px", capture_ids::kAllowLargeSizes, in.allow_large);
    m.item(L"Copy to clipboard", capture_ids::kCopy);
    m.item(L"Save PNG", capture_ids::kSavePng, kMenuLast);
    m.submenu(L"Presentation");
    m.check(L"Turntable", presentation_ids::kTurntable, in.turntable);
    m.check(L"Turn the other way", presentation_ids::kTurnOtherWay, in.turn_reverse);
    m.check(L"Keep the lighting still", presentation_ids::kKeepLightingStill, in.lighting_still);
    for (int32_t i = 0; i < 4; ++i)
        m.radio(std::wstring(L"Frames at ") + kFrameSizes[i], kRecordSizeBase + i, in.record_size == i, false);
    for (int32_t i = 0; i < 3; ++i)
        m.radio(std::to_wstring(kSampleBands[i]) + L" samples a frame", kRecordSamplesBase + i, in.record_samples == i,
                false);
    // One action serves for starting and stopping; only the label tells which of the two a press
    // will do.
    m.item(in.recording ? std::wstring(L"Stop recording") : record_label(L"Record turntable as ", in.record_format),
           presentation_ids::kRecordTurntable, in.free_camera ? kMenuDisabled : 0);
    // A running recording of either kind disables this row, since the row above is then the one
    // that stops it.
    const bool animation_off = !in.has_motion || in.free_camera || in.recording;
    m.item(record_label(L"Record the animation as ", in.record_format), record_ids::kRecord,
           kMenuLast | (animation_off ? kMenuDisabled : 0));
    // A sheet needs a chosen clip and the orbit camera. The flag goes on the submenu's title and
    // on the export row; the angle rows between them do not carry it.
    const uint32_t sprites_off = in.animated_clip && !in.free_camera ? 0 : kMenuDisabled;
    m.submenu(L"Sprite sheet", sprites_off);
    for (int32_t i = 0; i < 3; ++i)
        m.radio(std::to_wstring(kSpriteAngles[i]) + L" angles", kSpriteAnglesBase + i, in.sprite_angles == i, false);
    m.item(in.sprite_exporting ? L"Stop export" : L"Export sprite sheet", sprite_export_ids::kExportSheet,
           kMenuLast | sprites_off);
    m.separator();
    m.check(L"Tooltips", model_info_ids::kTooltips, in.tooltips);
    return menu;
}

PaneMenuInputs pane_menu_inputs(const ViewerState& s) {
    const DisplayPanel& p = s.display_panel;
    PaneMenuInputs in;
    in.environments.reserve(p.environment_names.size());
    // Windows' wchar_t is a 16-bit unit like char16_t, so copying unit by unit keeps surrogate
    // pairs intact.
    for (const std::u16string& name : p.environment_names) in.environments.emplace_back(name.begin(), name.end());
    in.environment = p.environment_choice;
    in.point_lights = p.lighting.rig.master;
    in.environment_lighting = p.look.env.lighting;
    in.model_shown = s.content_kind == ContentKind::model;
    in.has_volume = !s.scene.volume.density.empty();
    in.free_camera = s.view_cameras.free_camera;
    in.viewpoint = shown_view_preset(s);
    in.shading = p.shading_mode;
    in.floor = p.floor.on;
    in.floor_grid = p.grid_shown;
    in.floor_material = p.floor.builtin;
    in.scale_reference = p.scale_reference_on();
    in.origin_axes = p.axes_on();
    in.capture_scale = p.capture_scale;
    // The panel's control can be absent, which counts as off here and for the other controls read
    // in this way.
    in.transparent = p.cc.transparent && p.cc.transparent->on;
    in.ground_shadow = p.cc.ground_shadow && p.cc.ground_shadow->on;
    in.allow_large = p.motion.allow_large;
    in.turntable = p.cc.turntable && p.cc.turntable->on;
    in.turn_reverse = p.cc.turn_reverse && p.cc.turn_reverse->on;
    in.lighting_still = p.cc.still_lighting && p.cc.still_lighting->on;
    in.record_size = p.record_size;
    in.record_samples = p.record_samples;
    in.record_format = p.record_format;
    // Either the panel's flag or the window's own recording state is enough to count as recording.
    in.recording = p.motion.recording || s.recording_state != nullptr;
    in.has_motion = !s.anim_clips.names.empty() || !p.motion.clips.empty();
    in.animated_clip = s.current_clip >= 0;
    in.sprite_angles = p.motion.angles_index;
    in.sprite_exporting = p.motion.exporting;
    in.tooltips = p.tooltips_on;
    return in;
}

int32_t take_menu_command(bool& menu_open, const std::vector<int32_t>& menu_actions, UINT id) {
    // ISMEX_SEND is reported while handling a message that another thread passed with SendMessage;
    // such a command is refused, and the menu stays marked as open.
    if (!menu_open || (InSendMessageEx(nullptr) & ISMEX_SEND) != 0) return -1;
    // The lower bound is tested first because the id is unsigned and the subtraction would wrap.
    // An id of 0x7A03 picks the action at position 3.
    if (id < 0x7A00 || id - 0x7A00 >= menu_actions.size()) return -1;
    // Cleared on the first accepted command, so one opened menu yields at most one action. A
    // refused id leaves it set.
    menu_open = false;
    return menu_actions[id - 0x7A00];
}

// The host's menu entries for a model pane (host_messages.cpp asks only
// there; a picture pane's menu stays empty).
void context_menu_actions(const ViewerState& s, std::vector<std::wstring>& texts, std::vector<uint32_t>& flags,
                          std::vector<int32_t>& actions) {
    // The three lists are replaced together, which keeps row and action paired for the later
    // lookup in take_menu_command.
    PaneMenu menu = build_pane_menu(pane_menu_inputs(s));
    texts = std::move(menu.labels);
    flags = std::move(menu.flags);
    actions = std::move(menu.actions);
}

}  // namespace tarnwick::dopus
