// The context menu a host shows over a model pane: the window's state
// turned into a flat list of entries that nest into submenus by their
// flags, each with the panel action its command id stands for. The host
// asks with 0x8F18 and hands the choice back as WM_COMMAND 0x7A00 + k.
//
// A command id is a menu command only while the menu this window built is
// open (from the 0x8F18 answer until one command was taken, the pane was
// cleared or the menu was built again), only from this thread (as the host
// sends it) and only for an index below the entry count: a stray or forged
// WM_COMMAND presses no panel action.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::dopus {

struct ViewerState;

// The entry flags the host reads.
inline constexpr uint32_t kMenuTicked = 1, kMenuRadio = 2, kMenuDisabled = 4, kMenuSeparator = 8,
                          kMenuSubmenu = 16, kMenuLast = 32;

// What the menu shows: the state it reads, gathered from the window.
struct PaneMenuInputs {
    std::vector<std::wstring> environments;  // display names, choice i + 1 each
    int32_t environment = 0;                 // 0 none; negative: never chosen
    int32_t default_environment = 0;         // what decides the tick when never chosen
    bool point_lights = true, environment_lighting = true;
    bool model_shown = false, has_volume = false;
    bool free_camera = false;
    int32_t viewpoint = -1;  // 0..7, -1 none of the named ones
    int32_t shading = 0;
    bool floor = false, floor_grid = true;
    int32_t floor_material = 0;
    bool scale_reference = false, origin_axes = false;
    int32_t capture_scale = 1;
    bool transparent = false, ground_shadow = false, allow_large = false;
    bool turntable = false, turn_reverse = false, lighting_still = false;
    int32_t record_size = 0, record_samples = 1, record_format = 0;
    bool recording = false;
    bool has_motion = false, animated_clip = false;
    int32_t sprite_angles = 1;
    bool sprite_exporting = false;
    bool tooltips = true;
};

// The entries in order: label k, flags k and panel action k (0 for submenu
// titles and separators).
struct PaneMenu {
    std::vector<std::wstring> labels;
    std::vector<uint32_t> flags;
    std::vector<int32_t> actions;
};

PaneMenu build_pane_menu(const PaneMenuInputs& in);

// The inputs as the window holds them now.
PaneMenuInputs pane_menu_inputs(const ViewerState& state);

// WM_COMMAND `id`: the panel action of the open menu's entry, taken once
// (the menu closes); -1 when the id is no command of an open menu or the
// message came from another thread.
int32_t take_menu_command(bool& menu_open, const std::vector<int32_t>& menu_actions, UINT id);

}  // namespace tarnwick::dopus
