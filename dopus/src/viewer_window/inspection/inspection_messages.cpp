#include "viewer_window/inspection/inspection_messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/viewer/inspection_records.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/wire/hash.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/inspection/panel_parity.h"
#include "viewer_window/inspection/state_query.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/plugin_messages/host_messages.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/scenario_lights.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {
namespace {

constexpr UINT kFrameDump = 0x1403;
constexpr UINT kPanelListsFlush = 0x1404;
constexpr UINT kAddPath = 0x1408;
constexpr UINT kWindowDump = 0x1409;
constexpr UINT kGizmoDump = 0x140A;
constexpr UINT kSwallowed = 0x140B;
constexpr UINT kShellStub = 0x1440;
constexpr UINT kControlList = kControlListMessage;
constexpr UINT kDigest = 0x1442;
constexpr UINT kControlValue = 0x1444;
constexpr UINT kPanelComparison = kPanelParityMessage;
constexpr UINT kWalkFeed = 0x1446;
constexpr UINT kRigGroup = 0x140F;
constexpr UINT kTracedEffects = 0x140D;
constexpr UINT kPointLights = 0x140C;
constexpr UINT kScenarioLights = 0x140E;
constexpr UINT kMenuCommand = 0x1405;

constexpr uint32_t kFrameDumpSize = 24;
constexpr uint32_t kWindowDumpSize = 24;
constexpr uint32_t kGizmoDumpSize = 40;
constexpr uint32_t kControlValueSize = 20;
constexpr uint32_t kControlListSize = control_list::kSize;
constexpr size_t kControlListEntries = control_list::kEntriesKept;
constexpr size_t kControlEntryBytes = control_list::kEntryBytes;
constexpr size_t kControlTextUnits = control_list::kLabelUnits;
// The longest path 0x1408 reads from the caller's text.
constexpr size_t kPathLimit = 32767;

uint32_t record_size(LPARAM lparam) {
    uint32_t size = 0;
    std::memcpy(&size, reinterpret_cast<const void*>(lparam), 4);
    return size;
}

// A caller's wide path at `offset` of its record (a pointer), read up to
// its terminator within kPathLimit; empty for a null pointer.
std::wstring path_at(LPARAM lparam, uint32_t offset) {
    const wchar_t* text = nullptr;
    std::memcpy(&text, reinterpret_cast<const uint8_t*>(lparam) + offset, sizeof(text));
    if (!text) return {};
    return std::wstring(text, wcsnlen(text, kPathLimit));
}

// Writes the bytes to a file made anew; false on any failure.
bool write_new_file(const std::wstring& path, const void* bytes, size_t size) {
    if (path.empty()) return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    bool ok = true;
    while (size > 0 && ok) {
        const DWORD part = DWORD(std::min<size_t>(size, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file, at, part, &written, nullptr) && written == part;
        at += part;
        size -= part;
    }
    return CloseHandle(file) && ok;
}

// 0x1403: the shown model frame's BGRA bytes and its render settings.
LRESULT dump_frame(const ViewerState& s, LPARAM lparam) {
    if (record_size(lparam) != kFrameDumpSize) return 0;
    if (!s.shown_frame || !s.pane_frame.last_settings_valid) return 0;
    const std::wstring path = path_at(lparam, 8);
    auto* out = reinterpret_cast<int32_t*>(lparam);
    out[4] = s.frame_width;
    out[5] = s.frame_height;
    if (!write_new_file(path, s.shown_frame->data(), s.shown_frame->size())) return 0;
    return write_new_file(path + L".rs", &s.pane_frame.last_settings, sizeof(s.pane_frame.last_settings)) ? 1 : 0;
}

// 0x1409: the window's pane composed once, whole, into its off-screen
// frame surface at the client size, and those pixels.
LRESULT dump_window(ViewerState& s, HWND window, LPARAM lparam) {
    if (record_size(lparam) != kWindowDumpSize) return 0;
    const std::wstring path = path_at(lparam, 8);
    int32_t width = 0, height = 0;
    if (!client_size(window, width, height)) return 0;
    if (!compose_pane_frame(s, window, width, height, GetTickCount64())) return 0;
    const DibSurface& b = s.pane_dcs[0];
    if (!b.bits || b.width != width || b.height != height) return 0;
    auto* out = reinterpret_cast<int32_t*>(lparam);
    out[4] = width;
    out[5] = height;
    return write_new_file(path, b.bits, size_t(width) * size_t(height) * 4) ? 1 : 0;
}

// 0x140A: the transform gizmo as the window paints it over the picked
// object: the pane composed once, whole, then the gizmo's rectangle (within
// the client area) at 16-28 and its pixel rows, BGRA top-down, written to
// the path (a null path writes nothing). Without a painted gizmo (nothing
// picked, no model frame) the width stays 0 and the answer is 0.
LRESULT dump_gizmo(ViewerState& s, HWND window, LPARAM lparam) {
    if (record_size(lparam) != kGizmoDumpSize) return 0;
    auto* out = reinterpret_cast<int32_t*>(lparam);
    for (size_t i = 4; i <= 8; ++i) out[i] = 0;
    const std::wstring path = path_at(lparam, 8);
    int32_t width = 0, height = 0;
    if (!client_size(window, width, height)) return 0;
    if (!compose_pane_frame(s, window, width, height, GetTickCount64())) return 0;
    if (s.content_kind != ContentKind::model || !s.pane_frame.picture_painted || !gizmo_frame(s, window).valid) return 0;
    const DibSurface& b = s.pane_dcs[0];
    if (!b.bits || b.width != width || b.height != height) return 0;
    const RECT g = gizmo_rect(s, window);
    const int32_t x0 = std::clamp<int32_t>(g.left, 0, width), x1 = std::clamp<int32_t>(g.right, 0, width);
    const int32_t y0 = std::clamp<int32_t>(g.top, 0, height), y1 = std::clamp<int32_t>(g.bottom, 0, height);
    if (x1 <= x0 || y1 <= y0) return 0;
    std::vector<uint8_t> rows(size_t(x1 - x0) * size_t(y1 - y0) * 4);
    const auto* pixels = static_cast<const uint8_t*>(b.bits);
    for (int32_t y = y0; y < y1; ++y)
        std::memcpy(rows.data() + size_t(y - y0) * size_t(x1 - x0) * 4,
                    pixels + (size_t(y) * size_t(width) + size_t(x0)) * 4, size_t(x1 - x0) * 4);
    if (!path.empty() && !write_new_file(path, rows.data(), rows.size())) return 0;
    out[4] = x0, out[5] = y0;
    out[6] = x1 - x0, out[7] = y1 - y0;
    return 1;
}

// 0x1408: the caller's path added beside the shown model.
LRESULT add_path(ViewerState& s, HWND window, LPARAM lparam) {
    const auto* text = reinterpret_cast<const wchar_t*>(lparam);
    const std::wstring path(text, wcsnlen(text, kPathLimit));
    if (path.empty()) return 0;
    return add_scene_object_path(s, window, path, PendingAdd{}) ? 1 : 0;
}

// 0x1444: a control's value. Ids 0x100000 + 16 x light + parameter (light
// 0-2, parameter 0-8) read the lighting card's three rig lights: parameter
// 0 their on flag (1 or 0, flagged), 1-8 azimuth, elevation, distance,
// intensity, size, red, green and blue; any other id a display-panel control.
LRESULT control_value(const ViewerState& s, LPARAM lparam) {
    if (record_size(lparam) != kControlValueSize) return 0;
    auto* out = reinterpret_cast<int32_t*>(lparam);
    const int32_t id = out[1];
    out[2] = 0;
    out[3] = 0;
    int32_t light = 0, parameter = 0;
    if (decode_light_parameter_id(id, light, parameter)) {
        const float v = light_parameter(s.display_panel.lighting.rig.lights[size_t(light)], parameter);
        out[2] = 1;
        out[3] = parameter == 0 ? 1 : 0;
        std::memcpy(&out[4], &v, 4);
        return 1;
    }
    ControlValue value;
    if (s.display_panel.control_value(id, value)) {
        out[2] = 1;
        out[3] = value.is_toggle ? 1 : 0;
        std::memcpy(&out[4], &value.value, 4);
    }
    return 1;
}

// 0x1401: the frames that arrived since the model was shown or the log was
// cleared, the first 96 of them stored.
LRESULT frame_log_of(const ViewerState& s, LPARAM lparam) {
    namespace f = frame_log;
    if (record_size(lparam) != f::kSize) return 0;
    auto* base = reinterpret_cast<uint8_t*>(lparam);
    const PaneFrameState& p = s.pane_frame;
    const size_t stored = std::min<size_t>(p.records.size(), f::kEntriesKept);
    const int32_t counts[3] = {int32_t(stored), int32_t(std::min<uint32_t>(p.record_count, INT32_MAX)),
                               p.record_count > stored ? 1 : 0};
    std::memcpy(base + f::kStored, counts, sizeof(counts));
    for (size_t i = 0; i < stored; ++i) {
        const FrameRecord& r = p.records[i];
        uint8_t entry[f::kEntryBytes] = {};
        auto put32 = [&entry](uint32_t at, auto value) { std::memcpy(entry + at, &value, 4); };
        put32(f::kSequence, r.sequence);
        put32(f::kInteractive, int32_t(r.interactive));
        put32(f::kNoPixels, int32_t(r.no_pixels));
        put32(f::kIdentical, int32_t(r.identical));
        put32(f::kSamples, r.samples);
        put32(f::kPasses, r.passes);
        put32(f::kWidth, r.width);
        put32(f::kHeight, r.height);
        put32(f::kRenderMs, r.render_ms);
        put32(f::kSettingsHash, r.settings_hash);
        put32(f::kSinceInput, r.ms_since_input);
        put32(f::kWorkerMs, r.worker_ms[0]);
        put32(f::kWorkerMs + 4, r.worker_ms[1]);
        put32(f::kBoundsAngle, r.bounds_angle);
        put32(f::kEyeDistance, r.eye_distance);
        std::memcpy(base + f::kEntries + i * f::kEntryBytes, entry, sizeof(entry));
    }
    return 1;
}

// 0x1402: the frame log emptied, both counts back to 0.
LRESULT clear_frame_log(PaneFrameState& frame) {
    frame.records.clear();
    frame.record_count = 0;
    return 1;
}

// 0x1446: the walking keys fed by a tool instead of the keyboard. Bit 8
// hands the walk back to the keyboard; otherwise bits 3 and 2 are right and
// left, 0 and 1 forward and back, 4 runs and 5 crouches; a non-zero lParam
// jumps. The frame loop then carries the walk on.
LRESULT feed_walk(ViewerState& s, HWND window, WPARAM bits, LPARAM jump) {
    PadWalkState& w = s.pad_walk;
    if (bits & 0x100) {
        w.held_keys_in_use = false;
        w.held_walk_keys = WalkKeys{};
    } else {
        WalkKeys k;
        k.strafe = int32_t((bits >> 3) & 1) - int32_t((bits >> 2) & 1);
        k.forward = int32_t(bits & 1) - int32_t((bits >> 1) & 1);
        k.run = (bits & 0x10) != 0;
        k.crouch = (bits & 0x20) != 0;
        w.held_walk_keys = k;
        w.held_keys_in_use = true;
        if (jump != 0) walk_jump(s.walk_ground.get(), s.frame_loop, s.pane_frame, window);
    }
    start_frame_loop(s.frame_loop, s.pane_frame, window);
    return 1;
}

// 0x140F: the lighting's rig group switched on or off, the file's and the
// glowing lights' switches kept; the setup takes it like a panel edit.
LRESULT switch_rig_group(ViewerState& s, HWND window, bool on) {
    std::array<std::optional<bool>, 3> switches = s.display_panel.scene_list.group_switches;
    switches[0] = on;
    s.display_panel.set_group_switches(switches);
    TW_INFO("debug: rig group {}", on ? "on" : "off");
    on_panel_edit(s, window);
    InvalidateRect(window, nullptr, FALSE);
    return 1;
}

// 0x140C: the lighting card's three rig lights as a test rig: the rig in
// use (its master switch) on while any light is, lights 0 .. count - 1 on
// and the others off; a brightness of 1 % or more sets every light's
// intensity to that share. The setup takes it like a panel edit.
LRESULT switch_point_lights(ViewerState& s, HWND window, WPARAM count, LPARAM percent) {
    if (count > 3) return 0;
    DisplayPanel& panel = s.display_panel;
    LightRigRecord rig = panel.lighting.rig;
    rig.master = count != 0;
    for (size_t i = 0; i < rig.lights.size(); ++i) {
        rig.lights[i].on = i < count;
        if (percent >= 1) rig.lights[i].intensity = float(percent) / 100.0f;
    }
    panel.apply_light_rig(rig);
    TW_INFO("debug: {} point lights on, rig {}", uint32_t(count), rig.master ? "armed" : "off");
    on_panel_edit(s, window);
    InvalidateRect(window, nullptr, FALSE);
    return 1;
}

// 0x140D: the four traced effects (ambient occlusion, the key light's
// shadow, specular, transmission) from bits 0-3, on the look card and into
// the setup like a panel edit.
LRESULT switch_traced_effects(ViewerState& s, HWND window, WPARAM bits) {
    if (bits >= 16) return 0;
    LookSettings& look = s.display_panel.look;
    look.traced.ao_opt_in = (bits & 1) != 0;
    look.traced.key_shadow = (bits & 2) != 0;
    look.traced.specular = (bits & 4) != 0;
    look.traced.transmission = (bits & 8) != 0;
    s.display_panel.sync_look_controls();
    TW_INFO("debug: traced effects {:#x}", uint32_t(bits));
    on_panel_edit(s, window);
    InvalidateRect(window, nullptr, FALSE);
    return 1;
}

// 0x140E: `count` scenario lights over the shown model (below 4094; a
// model pane only); lParam 1 asks for the narrow range.
LRESULT place_scenario_lights_now(ContentKind shown, Scene& scene, HWND window, WPARAM count, LPARAM narrow) {
    if (shown != ContentKind::model || count >= 4094) return 0;
    const float range = place_scenario_lights(scene, uint32_t(count), narrow == 1);
    const Bounds& b = scene.bounds;
    TW_INFO("debug: {} scenario lights placed, {} scene lights, range {} over ({}, {}, {})-({}, {}, {})",
            uint32_t(count), scene.lights.size(), range, b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, b.max_z);
    InvalidateRect(window, nullptr, FALSE);
    return 1;
}

// 0x1405: the host's menu built again (as the host asks for it with
// 0x8F18), then the command id of its first entry that presses panel action
// `action`; 0 when none does. The menu stays open for that command.
LRESULT menu_command_of(const ViewerState& s, HWND window, WPARAM action) {
    SendMessageW(window, kHostMenuItems, 0, 0);
    for (size_t n = 0; n < s.menu_actions.size(); ++n)
        if (s.menu_actions[n] != 0 && WPARAM(uint32_t(s.menu_actions[n])) == action) return LRESULT(0x7A00 + n);
    return 0;
}

// FNV-1a over 64 bits.
struct Digest {
    uint64_t h = wire::FNV_OFFSET_BASIS;
    void bytes(const void* data, size_t n) { h = wire::fnv1a64(h, data, n); }
    template <typename T>
    void value(T v) {
        bytes(&v, sizeof(v));
    }
};

// 0x1442: a digest of what the window shows, leaving out control `skip`
// (0 for none): the pane kind and flags, the shell stub's opens, the status
// card, and the view (the picture's view, or the orbit camera for the pane
// size with the model panel's shown roots). Equal digests: nothing visible
// changed.
LRESULT answer_digest(ViewerState& s, HWND window, WPARAM wparam, LPARAM lparam) {
    if (record_size(lparam) != 24) return 0;
    const int32_t skip = int32_t(wparam);
    const int32_t opens = shell_stub_open_count();
    Digest d;
    d.value(content_kind_number(s.content_kind));
    d.value(s.in_preview_pane);
    d.value(s.cannot_open_card.kind);
    d.value(opens);
    d.value(s.cannot_open_card.full_root.state_hash(skip, wire::FNV_OFFSET_BASIS));
    int32_t width = 0, height = 0;
    client_size(window, width, height);
    d.value(width);
    d.value(height);
    if (s.content_kind == ContentKind::picture) {
        const float view[4] = {s.image_fit.ev, s.image_fit.scale, s.image_fit.offset_x, s.image_fit.offset_y};
        d.bytes(view, sizeof(view));
        d.value(s.image_fit.channel);
        d.value(s.image_fit.mode);
        d.value(s.image_fit.gamma);
        d.value(s.image_panel.state_hash(skip));
    } else if (s.content_kind == ContentKind::model && width > 0 && height > 0) {
        const Camera c = orbit_camera_for(s, uint32_t(width), uint32_t(height));
        const float camera[7] = {c.eye.x, c.eye.y, c.eye.z, c.target.x, c.target.y, c.target.z, c.fov_y_radians};
        d.bytes(camera, sizeof(camera));
        if (lay_out_panel(s.display_panel, s.captures.sprite, panel_layout_facts(s), width, height)) {
            const DisplayPanel& p = s.display_panel;
            const std::pair<bool, const ui::WidgetRoot*> bars[] = {
                {p.strip_shown, &p.toolbar_root},       {p.pane_rail_shown, &p.pane_rail_root},
                {p.corner_shown, &p.corner_root},       {p.paint_rail_shown, &p.bones_dock_root},
                {p.snap_bar_shown, &p.snap_dock_root}};
            for (const auto& [shown, root] : bars)
                if (shown) d.value(root->state_hash(skip, 0));
            if (const CardSheet* open = p.sheet(p.open_card); open && open->shown) d.value(open->root.state_hash(skip, 0));
            d.value(p.open_card);
        }
    }
    auto* out = reinterpret_cast<uint8_t*>(lparam);
    std::memcpy(out + 8, &d.h, 8);
    std::memcpy(out + 16, &opens, 4);
    return 1;
}

// The controls of what the window shows: the pane status card's while it
// shows any, else the image panel's in a picture pane or the display
// panel's (laid out at the client size) in a model pane.
std::vector<ui::ControlInfo> shown_controls(ViewerState& s, HWND window) {
    std::vector<ui::ControlInfo> out;
    if (s.cannot_open_card.kind != PaneStatusCard::None) {
        s.cannot_open_card.full_root.collect_controls(out);
        if (!out.empty()) return out;
    }
    if (s.content_kind == ContentKind::picture) {
        s.image_panel.collect_open_controls(out);
    } else if (s.content_kind == ContentKind::model) {
        int32_t width = 0, height = 0;
        if (client_size(window, width, height) &&
            lay_out_panel(s.display_panel, s.captures.sprite, panel_layout_facts(s), width, height))
            s.display_panel.collect_shown_controls(out);
    }
    return out;
}

// 0x1407: a row of the scene tree where the panel, laid out at the client
// size, shows it.
LRESULT answer_scene_tree_row(ViewerState& s, HWND window, LPARAM lparam) {
    namespace t = scene_tree_row;
    if (record_size(lparam) != t::kSize) return 0;
    auto* base = reinterpret_cast<uint8_t*>(lparam);
    int32_t row = 0;
    std::memcpy(&row, base + t::kRow, 4);
    std::memset(base + t::kExists, 0, t::kSize - t::kExists);
    auto put32 = [base](uint32_t at, int32_t v) { std::memcpy(base + at, &v, 4); };
    int32_t width = 0, height = 0;
    if (s.content_kind == ContentKind::model && client_size(window, width, height))
        lay_out_panel(s.display_panel, s.captures.sprite, panel_layout_facts(s), width, height);
    const ui::Tree* tree = s.display_panel.scene_tree;
    if (!tree) return 1;
    const ui::Theme& theme = s.display_panel.toolbar_root.theme;
    const ui::Rect r = tree->rect;
    put32(t::kTreeTop, r.y0);
    put32(t::kTreeBottom, r.y1);
    put32(t::kRowCount, int32_t(std::min<size_t>(tree->rows.size(), INT32_MAX)));
    if (row < 0 || size_t(row) >= tree->rows.size()) return 1;
    const ui::TreeRow& line = tree->rows[size_t(row)];
    const int64_t top = int64_t(row) * theme.list_row_height - tree->scroll_offset + r.y0;
    const auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    put32(t::kExists, 1);
    put32(t::kTreeLeft, r.x0);
    put32(t::kRowTop, clamp32(top));
    put32(t::kTreeRight, r.x1);
    put32(t::kRowBottom, clamp32(top + theme.list_row_height));
    put32(t::kButtonsRight, r.x1 - ui::Tree::gutter(theme));
    put32(t::kDepth, line.depth);
    put32(t::kSelected, tree->is_row_selected(row) ? 1 : 0);
    const size_t units = std::min<size_t>(line.label.size(), t::kNameUnits - 1);
    std::memcpy(base + t::kName, line.label.data(), units * 2);
    put32(t::kObject, line.id);
    return 1;
}

// 0x1443: the docked timeline's two views at a point (see
// timeline_pick in inspection_records.h).
LRESULT answer_timeline_pick(ViewerState& s, HWND window, LPARAM lparam) {
    namespace t = timeline_pick;
    if (record_size(lparam) != t::kSize) return 0;
    DisplayPanel& p = s.display_panel;
    const ui::TrackView* rows = p.tc.tracks;
    const ui::CurveView* graph = p.tc.curves;
    if (!rows || !graph) return 0;
    auto* base = reinterpret_cast<uint8_t*>(lparam);
    int32_t point[2] = {0, 0};
    std::memcpy(point, base + t::kPoint, sizeof(point));
    std::memset(base + t::kGraphHit, 0, t::kSize - t::kGraphHit);
    auto put32 = [base](uint32_t at, auto v) {
        static_assert(sizeof(v) == 4);
        std::memcpy(base + at, &v, 4);
    };
    int32_t width = 0, height = 0;
    if (s.content_kind == ContentKind::model && client_size(window, width, height))
        lay_out_panel(s.display_panel, s.captures.sprite, panel_layout_facts(s), width, height);
    ui::CurvePick hit;
    const bool graph_shown = p.timeline_docked && p.motion.graph_shown && graph->visible;
    if (graph_shown && graph->layout_theme) hit = graph->pick(*graph->layout_theme, point[0], point[1]);
    put32(t::kGraphHit, hit.curve >= 0 && hit.key >= 0 ? 1 : 0);
    put32(t::kGraphCurve, hit.curve);
    put32(t::kGraphKey, hit.key);
    put32(t::kGraphCurves, int32_t(std::min<size_t>(graph->curves.size(), INT32_MAX)));
    put32(t::kDocked, p.timeline_docked ? 1 : 0);
    put32(t::kDockHeight, p.timeline_docked ? p.timeline_dock_h : 0);
    put32(t::kRowsView, rows->view_start);
    put32(t::kRowsView + 4, rows->view_end);
    put32(t::kRowsView + 8, rows->playhead);
    ui::KeyRef first{-1, -1};
    float first_time = 0;
    for (const ui::KeyRef& k : rows->selection)
        if (k.row >= 0 && size_t(k.row) < rows->rows.size() && k.key >= 0 &&
            size_t(k.key) < rows->rows[size_t(k.row)].times.size()) {
            first = k;
            first_time = rows->rows[size_t(k.row)].times[size_t(k.key)];
            break;
        }
    put32(t::kSelectedTime, first_time);
    put32(t::kSelectedRow, first.row);
    put32(t::kSelectedKey, first.key);
    for (size_t r = 0; r < 3; ++r)
        put32(t::kRowKeys + uint32_t(r) * 4,
              r < rows->rows.size() ? int32_t(std::min<size_t>(rows->rows[r].times.size(), INT32_MAX)) : -1);
    return 1;
}

// 0x1445: the key rows' hit test at a point and the key named by the same
// two numbers (see track_pick in inspection_records.h).
LRESULT answer_track_pick(ViewerState& s, HWND window, LPARAM lparam) {
    namespace t = track_pick;
    if (record_size(lparam) != t::kSize) return 0;
    DisplayPanel& p = s.display_panel;
    const ui::TrackView* view = p.tc.tracks;
    if (!view) return 0;
    auto* base = reinterpret_cast<uint8_t*>(lparam);
    int32_t in[2] = {0, 0};
    std::memcpy(in, base + t::kX, sizeof(in));
    std::memset(base + t::kHit, 0, t::kSize - t::kHit);
    auto put32 = [base](uint32_t at, auto v) {
        static_assert(sizeof(v) == 4);
        std::memcpy(base + at, &v, 4);
    };
    int32_t width = 0, height = 0;
    if (s.content_kind == ContentKind::model && client_size(window, width, height))
        lay_out_panel(s.display_panel, s.captures.sprite, panel_layout_facts(s), width, height);
    ui::KeyRef hit;
    if (p.timeline_docked && view->layout_theme) hit = view->key_at(*view->layout_theme, in[0], in[1]);
    put32(t::kHit, hit.row >= 0 ? 1 : 0);
    put32(t::kHitRow, hit.row);
    put32(t::kHitKey, hit.key);
    put32(t::kRows, int32_t(std::min<size_t>(view->rows.size(), INT32_MAX)));
    put32(t::kPlayhead, view->playhead);
    const int32_t row = in[0], key = in[1];
    if (row < 0 || size_t(row) >= view->rows.size()) return 1;
    const ui::TrackRow& r = view->rows[size_t(row)];
    put32(t::kRowKind, int32_t(r.target_kind));
    if (key < 0 || size_t(key) >= r.times.size()) return 1;
    const float time = r.times[size_t(key)];
    const double frame = std::round(double(time) * double(view->fps > 0 ? view->fps : 0.0f));
    put32(t::kKeyTime, time);
    put32(t::kKeyFrame, int32_t(std::clamp<double>(frame, INT32_MIN, INT32_MAX)));
    put32(t::kKeyKind, int32_t(size_t(key) < r.kinds.size() ? r.kinds[size_t(key)] : ui::KeyKind::Key));
    put32(t::kKeySelected, view->is_selected(row, key) ? 1 : 0);
    return 1;
}

// 0x1441: the shown controls, at most 512 of them.
LRESULT answer_control_list(ViewerState& s, HWND window, LPARAM lparam) {
    if (record_size(lparam) != kControlListSize) return 0;
    const std::vector<ui::ControlInfo> controls = shown_controls(s, window);
    auto* base = reinterpret_cast<uint8_t*>(lparam);
    const size_t n = std::min(controls.size(), kControlListEntries);
    const int32_t counts[2] = {int32_t(n), controls.size() > kControlListEntries ? 1 : 0};
    std::memcpy(base + control_list::kCount, counts, sizeof(counts));
    for (size_t i = 0; i < n; ++i) {
        const ui::ControlInfo& c = controls[i];
        uint8_t entry[kControlEntryBytes] = {};
        const int32_t head[10] = {c.id,           c.rect.x0,       c.rect.y0,        c.rect.x1,       c.rect.y1,
                                  c.enabled ? 1 : 0, c.active ? 1 : 0, c.toggles ? 1 : 0, c.passive ? 1 : 0,
                                  c.ranged ? 1 : 0};
        std::memcpy(entry, head, sizeof(head));
        uint16_t text[kControlTextUnits] = {};
        const size_t units = std::min(c.label.size(), kControlTextUnits - 1);
        for (size_t k = 0; k < units; ++k) text[k] = uint16_t(c.label[k]);
        std::memcpy(entry + control_list::kLabel, text, sizeof(text));
        std::memcpy(base + control_list::kEntries + i * kControlEntryBytes, entry, sizeof(entry));
    }
    return 1;
}

// 0x1406: where a control is. Its centre and the shown flag only when a
// click there reaches it (the topmost shown control holding the point, in
// paint order); the rectangle of any control the model panel knows.
LRESULT answer_control_location(ViewerState& s, HWND window, LPARAM lparam) {
    namespace c = control_location;
    if (record_size(lparam) != c::kSize) return 0;
    auto* out = reinterpret_cast<int32_t*>(lparam);
    const int32_t id = out[c::kId / 4];
    for (uint32_t at = c::kShown; at < c::kSize; at += 4) out[at / 4] = 0;
    const bool card_controls =
        s.cannot_open_card.kind != PaneStatusCard::None && [&] {
            std::vector<ui::ControlInfo> card;
            s.cannot_open_card.full_root.collect_controls(card);
            return !card.empty();
        }();
    const std::vector<ui::ControlInfo> controls = shown_controls(s, window);
    const ui::ControlInfo* found = nullptr;
    for (const ui::ControlInfo& info : controls)
        if (info.id == id) found = &info;
    if (found) {
        const int32_t x = (found->rect.x0 + found->rect.x1) / 2, y = (found->rect.y0 + found->rect.y1) / 2;
        const ui::ControlInfo* top = nullptr;
        for (const ui::ControlInfo& info : controls)
            if (info.rect.contains(x, y)) top = &info;
        if (top && top->id == id) {
            out[c::kShown / 4] = 1;
            out[c::kCentre / 4] = x;
            out[c::kCentre / 4 + 1] = y;
        }
    }
    if (card_controls) return 1;
    ui::Rect rect{};
    if (found) {
        rect = found->rect;
    } else if (s.content_kind == ContentKind::model) {
        if (const ui::Widget* widget = s.display_panel.find_control(id)) rect = widget->rect;
    }
    out[c::kRect / 4] = rect.x0;
    out[c::kRect / 4 + 1] = rect.y0;
    out[c::kRect / 4 + 2] = rect.x1;
    out[c::kRect / 4 + 3] = rect.y1;
    return 1;
}

}  // namespace

bool is_inspection_message(UINT message) {
    return (message >= kStateQueryMessage && message <= 0x140F) || (message >= kShellStub && message <= 0x1446) ||
           message == kPanelComparison;
}

bool is_inspection_command(UINT message) {
    switch (message) {
    case 0x1402:
    case kPanelListsFlush:
    case kMenuCommand:
    case kSwallowed:
    case kPointLights:
    case 0x140D:
    case kScenarioLights:
    case 0x140F:
    case kShellStub:
    case 0x1446: return true;
    default: return false;
    }
}

LRESULT answer_inspection(ViewerState* s, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kShellStub) {
        set_shell_stub(wparam != 0);
        return 1;
    }
    if (!s) return 0;
    switch (message) {
    case kStateQueryMessage:
        if (!lparam) return 0;
        return fill_state_record(*s, window, *reinterpret_cast<ViewerStateRecord*>(lparam)) ? 1 : 0;
    case kFrameDump: return lparam ? dump_frame(*s, lparam) : 0;
    case kAddPath: return lparam ? add_path(*s, window, lparam) : 0;
    case kWindowDump: return lparam ? dump_window(*s, window, lparam) : 0;
    case kGizmoDump: return lparam ? dump_gizmo(*s, window, lparam) : 0;
    case kControlValue: return lparam ? control_value(*s, lparam) : 0;
    case kDigest: return lparam ? answer_digest(*s, window, wparam, lparam) : 0;
    case kControlList: return lparam ? answer_control_list(*s, window, lparam) : 0;
    case kTimelinePickMessage: return lparam ? answer_timeline_pick(*s, window, lparam) : 0;
    case kTrackPickMessage: return lparam ? answer_track_pick(*s, window, lparam) : 0;
    case kFrameLogMessage: return lparam ? frame_log_of(*s, lparam) : 0;
    case kFrameLogClearMessage: return clear_frame_log(s->pane_frame);
    case kControlLocationMessage: return lparam ? answer_control_location(*s, window, lparam) : 0;
    case kWalkFeed: return feed_walk(*s, window, wparam, lparam);
    case kSceneTreeRowMessage: return lparam ? answer_scene_tree_row(*s, window, lparam) : 0;
    case kRigGroup: return switch_rig_group(*s, window, wparam != 0);
    case kTracedEffects: return switch_traced_effects(*s, window, wparam);
    case kPointLights: return switch_point_lights(*s, window, wparam, lparam);
    case kScenarioLights: return place_scenario_lights_now(s->content_kind, s->scene, window, wparam, lparam);
    case kMenuCommand: return menu_command_of(*s, window, wparam);
    case kPanelComparison:
        return lparam && record_size(lparam) == panel_parity::kSize
                   ? check_panel_parity(*s, window, reinterpret_cast<void*>(lparam))
                   : 0;
    case kPanelListsFlush:
        s->clear_panel_lists = wparam != 0;
        if (s->clear_panel_lists) s->display_panel.clear_lists();
        return 1;
    default: return 0;
    }
}

}  // namespace tarnwick::dopus
