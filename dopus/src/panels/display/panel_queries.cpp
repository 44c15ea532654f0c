// The panel's small queries and polls: the markable controls of a card,
// the recent card's find, the capture switches and the gobo defaults the
// viewer reads, the key editor's and the pose card's polls, the hovered
// gallery tiles, the caret's blink phase; and the id families' decoders.
#include "panels/display/panel_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/cards/id_families.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/panel_utils.h"
#include "tarnwick/panels/ids/cameras_ids.h"
#include "tarnwick/panels/ids/characters_ids.h"
#include "tarnwick/panels/ids/recent_ids.h"
#include "tarnwick/panels/ids/scripts_ids.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/fuzzy_match.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/time_axis.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

int32_t family_index(int32_t id, int32_t base, int32_t count) {
    const int64_t i = int64_t(id) - base;
    return i >= 0 && i < count ? int32_t(i) : -1;
}

int32_t chip_in_row(int32_t first, int32_t id) { return family_index(id, first, 4); }

int32_t chip_for_value(int32_t first, const std::array<int32_t, 4>& values, int64_t v) {
    for (int32_t i = 0; i < 4; ++i)
        if (values[size_t(i)] == v) return first + i;
    int32_t best = -1;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t value = values[size_t(i)];
        if (value != 0 && value > v && (best < 0 || value < values[size_t(best)])) best = i;
    }
    if (best >= 0) return first + best;
    for (int32_t i = 3; i >= 1; --i)
        if (values[size_t(i)] == 0) return first + i;
    return first;
}

std::u16string tone_operator_name(int32_t n) {
    static const char16_t* const kNames[4] = {u"Linear", u"Reinhard", u"ACES", u"Filmic"};
    return n >= 0 && n < 4 ? kNames[n] : u"";
}

std::u16string channel_name(int32_t n) {
    static const char16_t* const kNames[6] = {u"RGB", u"R", u"G", u"B", u"A", u"Lum"};
    return n >= 0 && n < 6 ? kNames[n] : u"";
}

bool shading_mode_is_raw(int32_t mode) {
    using wire::Display_Mode;
    switch (Display_Mode(mode)) {
        case Display_Mode::Normals: case Display_Mode::Uv: case Display_Mode::Depth:
        case Display_Mode::Geometric_Normal: case Display_Mode::Tangent: case Display_Mode::Normal_Map_Sample:
        case Display_Mode::Roughness: case Display_Mode::Metalness: case Display_Mode::Weights: return true;
        default: return false;
    }
}

bool shading_mode_skips_tone(int32_t mode) {
    using wire::Display_Mode;
    return shading_mode_is_raw(mode) || mode == int32_t(Display_Mode::Albedo) ||
           mode == int32_t(Display_Mode::Overhang) || mode == int32_t(Display_Mode::Thin_Walls);
}

bool shading_draws_wire(int32_t mode) {
    using wire::Display_Mode;
    switch (Display_Mode(mode)) {
        case Display_Mode::Wireframe: case Display_Mode::Wireframe_Flat: case Display_Mode::Wireframe_Hidden:
        case Display_Mode::Wireframe_See_Through: return true;
        default: return false;
    }
}

std::u16string large_size_label() { return u"Allow sizes past 8192 px"; }
std::u16string large_size_note() { return u"Larger sizes pass 8192 px"; }

std::u16string size_cost_text(int64_t width, int64_t height) {
    const uint64_t w = uint64_t(std::max<int64_t>(width, 0)), h = uint64_t(std::max<int64_t>(height, 0));
    // Four bytes a pixel, in MiB: w x h / 262144 (no overflow below 2^32 a side).
    return utf8_to_utf16(std::to_string(w * h / 262144)) + u" MB, and minutes of work";
}

// --- the panel's members ---

void DisplayPanel::collect_markable(ui::Widget* widget, int32_t group, std::vector<MarkableEntry>& out) const {
    if (!widget || !widget->visible) return;
    if (widget->has_mark()) {
        const auto* grid = dynamic_cast<const ui::Grid*>(widget);
        if (!grid || grid->item_count() > 0) {
            std::u16string name;
            if (const auto* s = dynamic_cast<const ui::Slider*>(widget))
                name = s->label;
            else if (const auto* t = dynamic_cast<const ui::Toggle*>(widget))
                name = t->label;
            out.push_back({group, widget, std::move(name)});
        }
    }
    // A colour picker is one control: its parts are not listed.
    if (dynamic_cast<const ui::ColorPicker*>(widget)) return;
    for (const auto& child : widget->children) collect_markable(child.get(), group, out);
}

bool DisplayPanel::filter_recent() {
    if (!rec.list || !rec.find) return false;
    const std::u16string& text = rec.find->shown_text();
    // Every entry scored against the text; the list's order among equals.
    struct Match {
        size_t index;
        int32_t score;
    };
    std::vector<Match> matches;
    for (size_t i = 0; i < motion.recent.size(); ++i) {
        const ui::FuzzyResult r = ui::fuzzy_match(text, motion.recent[i].text);
        if (r.matched) matches.push_back({i, r.score});
    }
    if (!text.empty())
        std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.score > b.score; });
    const size_t before = recent_match_count;
    recent_match_count = matches.size();
    // Matching tiles first in that order, shown; every other tile after
    // them, hidden.
    std::vector<std::unique_ptr<ui::Widget>> tiles = std::move(rec.list->children);
    rec.list->children.clear();
    std::vector<bool> taken(tiles.size(), false);
    for (const Match& m : matches)
        for (size_t t = 0; t < tiles.size(); ++t)
            if (!taken[t] && tiles[t] && tiles[t]->id == kRecentTileBase + int32_t(m.index)) {
                tiles[t]->visible = true;
                rec.list->children.push_back(std::move(tiles[t]));
                taken[t] = true;
                break;
            }
    for (size_t t = 0; t < tiles.size(); ++t)
        if (!taken[t] && tiles[t]) {
            tiles[t]->visible = false;
            rec.list->children.push_back(std::move(tiles[t]));
        }
    rec.list->set_scroll(0);
    recent_filtered = !text.empty();
    motion.recent_any_match = !matches.empty();
    refresh_recent();
    return before != recent_match_count;
}

void DisplayPanel::clear_recent() {
    motion.recent.clear();
    recent_match_count = 0;
    recent_filtered = false;
    motion.recent_picked = -1;
    motion.recent_any_match = true;
    if (rec.list) rec.list->children.clear();
    refresh_recent();
}

void DisplayPanel::clear_recent_search() {
    if (!rec.recent_card || !rec.find) return;
    rec.recent_card->root.set_focus(rec.find->id);
    rec.find->text.clear();
    rec.find->edit.set_text(u"");
    filter_recent();
}

int32_t DisplayPanel::first_recent_match() const {
    if (!rec.list || !recent_filtered) return 0;
    for (const auto& tile : rec.list->children)
        if (tile->visible && tile->enabled) return tile->id;
    return 0;
}

bool DisplayPanel::recent_card_find_focused() const {
    const CardSheet* s = sheet(open_card);
    return open_card == recent_ids::kCard && s && rec.find && s->root.focused_id == rec.find->id;
}

bool DisplayPanel::large_sizes_allowed() const { return cc.allow_large && cc.allow_large->on; }
bool DisplayPanel::keep_ground_shadow() const { return cc.ground_shadow && cc.ground_shadow->on; }
bool DisplayPanel::transparent_background() const { return cc.transparent && cc.transparent->on; }

bool DisplayPanel::gobos_at_defaults() const {
    return std::all_of(slots.begin(), slots.end(), [](const SlotRecord& s) { return is_untouched_slot(s); });
}

bool DisplayPanel::play_in_place() const { return tc.play_in_place && tc.play_in_place->on; }
bool DisplayPanel::show_rig() const { return tc.show_rig && tc.show_rig->on; }
bool DisplayPanel::characters_available() const { return available(characters_ids::kCard); }

DisplayPanel::PrintBedState DisplayPanel::print_bed_state() const {
    PrintBedState out;
    const PrinterEntry* printer = machine >= 0 && size_t(machine) < printers.size() ? &printers[size_t(machine)] : nullptr;
    auto usable = [](double v) { return std::isfinite(v) && v > 0; };
    if (!printer || !usable(printer->width)) return out;
    // A round bed may leave its depth out: its footprint is its diameter
    // both ways.
    const double depth = printer->circular && !usable(printer->depth) ? printer->width : printer->depth;
    if (!usable(depth)) return out;
    out.chosen = true;
    out.circular = printer->circular;
    out.bed = {printer->width, depth, usable(printer->height) ? printer->height : 0.0};
    const bool overhang = shading_mode == int32_t(wire::Display_Mode::Overhang);
    const bool thin_walls = shading_mode == int32_t(wire::Display_Mode::Thin_Walls);
    out.layer_view = !model_open ? 0 : cut_on ? 1 : overhang ? 2 : thin_walls ? 3 : 0;
    if (out.layer_view == 0) return out;
    for (size_t a = 0; a < 3; ++a) out.model[a] = std::isfinite(print_size[a]) ? std::max(print_size[a], 0.0) : 0.0;
    const FitResult fit = fit_on_bed(out.model, printer->width, printer->depth, out.bed[2], printer->circular);
    out.fits = fit.fits;
    for (size_t a = 0; a < 3; ++a) out.over[a] = std::max(fit.excess[a], 0.0);
    return out;
}

DisplayPanel::ShadowCasterCount DisplayPanel::count_shadow_casters(const std::vector<PlanLight>& lights) const {
    ShadowCasterCount out;
    for (const PlanLight& l : lights) out.in_scene += (l.flags & 2u) != 0 ? 1 : 0;
    if (lighting.shadow_casters <= 0) return out;
    for (size_t g = 0; g < 3; ++g) {
        if (!scene_list.now.on[g]) continue;
        for (const SceneListLight& l : scene_list.lights[g]) out.in_groups += l.on && l.casts ? 1 : 0;
    }
    return out;
}

std::u16string DisplayPanel::camera_name_text() const {
    const auto* field = dynamic_cast<const ui::TextField*>(find_in_cards(cameras_ids::kName));
    return field ? field->text : std::u16string();
}

ui::Widget* DisplayPanel::find_in_cards(int32_t id) const {
    if (id == 0) return nullptr;
    for (const auto& s : card_sheets)
        if (s && s->root.root)
            if (ui::Widget* w = ui::find_widget(s->root.root.get(), id)) return w;
    return nullptr;
}

bool DisplayPanel::take_camera_rename() {
    ui::TextField* f = tc.camera_name;
    return f && !f->shows_caret() && f->take_changed();
}

bool DisplayPanel::take_seek_time(double& seconds) {
    ui::TextField* f = tc.current;
    if (!f || f->shows_caret() || !f->changed) return false;
    TimelineSettings at_rate;
    at_rate.fps = std::max(1, timeline_fps);
    if (read_time_field(f, at_rate, seconds)) return true;
    // A text that is no time shows the playhead again.
    set_current_time(motion.time);
    return false;
}

int32_t DisplayPanel::pose_chain_length() const {
    const double v = rc.chain ? double(rc.chain->value) : double(pose_chain);
    return std::isfinite(v) ? int32_t(std::clamp(std::round(v), 2.0, 5.0)) : std::clamp(pose_chain, 2, 5);
}

bool DisplayPanel::take_between_value(float& out) {
    if (!tc.between) return false;
    const float v = tc.between->value;
    if (between_handed_out && v == between_last) return false;
    between_handed_out = true;
    between_last = v;
    out = v;
    return true;
}

bool DisplayPanel::take_axis_triple(int32_t row, std::array<float, 3>& out) {
    if (row < 0 || row > 1) return false;
    const std::array<ui::AxisField*, 3>& fields = row == 0 ? rc.joint_position : rc.angles;
    if (!fields[0] || !fields[1] || !fields[2]) return false;
    AxisTriplePoll& poll = axis_polls[size_t(row)];
    bool edited = false;
    for (size_t i = 0; i < 3; ++i) edited |= fields[i]->text != poll.texts[i];
    if (!edited) return false;
    for (size_t i = 0; i < 3; ++i) {
        poll.texts[i] = fields[i]->text;
        // A field that is empty or holds no finite number keeps the value
        // handed out last.
        const std::string narrow(poll.texts[i].begin(), poll.texts[i].end());
        char* end = nullptr;
        const double v = narrow.empty() ? 0.0 : std::strtod(narrow.c_str(), &end);
        if (!narrow.empty() && end && *end == '\0' && std::isfinite(v) && std::isfinite(float(v)))
            poll.values[i] = float(v);
    }
    out = poll.values;
    return true;
}

namespace {

// Seconds to the nearest frame at the rate, held to +-36000; 0 below a
// rate of 1 or for a time that is not finite.
int32_t frame_of(double seconds, int32_t rate) {
    if (rate < 1 || !std::isfinite(seconds)) return 0;
    return int32_t(std::clamp(std::round(seconds * rate), -36000.0, 36000.0));
}

}  // namespace

bool DisplayPanel::take_time_range(int32_t& start, int32_t& end) {
    ui::TimeAxis* view = nullptr;
    for (ui::TimeAxis* v : std::initializer_list<ui::TimeAxis*>{tc.tracks, tc.curves})
        if (v && v->range_changed && !view) view = v;
    if (!view) return false;
    if (tc.tracks) tc.tracks->range_changed = false;
    if (tc.curves) tc.curves->range_changed = false;
    // The timeline's own check: start within -36000 .. 35999, the end at
    // least one frame after it and at most 36000.
    const int32_t rate = std::clamp(timeline_fps, 1, 240);
    const int32_t s = std::clamp(frame_of(view->preview_start, rate), -36000, 35999);
    const int32_t e = std::clamp(frame_of(view->preview_end, rate), s + 1, 36000);
    start = s;
    end = e;
    return true;
}

namespace {

// The index in a family of the visible tile under the point, -1 for none.
int32_t tile_under(const ui::Grid* grid, int32_t base, int32_t count, int32_t x, int32_t y) {
    if (!grid || !grid->visible || !grid->rect.contains(x, y)) return -1;
    for (const auto& tile : grid->children)
        if (tile->visible && tile->rect.contains(x, y)) return family_index(tile->id, base, count);
    return -1;
}

}  // namespace

bool DisplayPanel::track_tile_hover(int32_t x, int32_t y) {
    const CardSheet* open = sheet(open_card);
    auto open_is = [&](int32_t id) { return open_card == id && open && open->shown; };
    std::array<int32_t, 7> now{-1, -1, -1, -1, -1, -1, -1};
    if (open_is(13)) now[0] = tile_under(lc.environment_grid, kEnvironmentTileBase, 4096, x, y);
    if (open_is(27)) now[1] = tile_under(fc.shading_grid, kShadingTileBase, 24, x, y);
    if (open_is(320)) now[2] = tile_under(tc.clip_grid, kClipTileBase, 640, x, y);
    if (open_is(10)) {
        now[3] = tile_under(fc.floor_grid, kFloorTileBase, kBuiltinFloors, x, y);
        now[4] = tile_under(fc.floor_grid, kUserFloorTileBase, int32_t(kMaxUserFloors), x, y);
    }
    if (open_is(338)) now[5] = tile_under(rec.list, kRecentTileBase, int32_t(kMaxRecentFiles), x, y);
    if (open_is(scripts_ids::kCard) && rec.scripts)
        for (const auto& tile : rec.scripts->children)
            if (tile->visible && tile->rect.contains(x, y) && rec.scripts->rect.contains(x, y))
                now[6] = script_index_of_tile(tile->id);
    if (now == hovered_tiles) return false;
    hovered_tiles = now;
    if (open && open->shown && open->root.root) mark_dirty(open->root.root->rect);
    // The texts that follow the hovered tile: the environment's and the
    // shading mode's names show the hovered entry while it is hovered.
    refresh_environment_name();
    if (lc.environment_name && now[0] >= 1 && size_t(now[0]) <= environment_names.size())
        lc.environment_name->text = environment_names[size_t(now[0] - 1)];
    else if (lc.environment_name && now[0] == 0)
        lc.environment_name->text = u"No environment";
    shading_override = now[1];
    refresh_shading_label();
    refresh_floor_name();
    refresh_recent();
    return true;
}

void DisplayPanel::set_caret_phase(bool on) {
    for (ui::WidgetRoot* r : {&toolbar_root, &tooltip_root, &room_root, &replace_root, &notebook_root, &pane_rail_root,
                              &corner_root, &bones_dock_root, &snap_dock_root})
        r->active = on;
    for (const auto& s : card_sheets)
        if (s) s->root.active = on;
}

bool DisplayPanel::caret_shown() {
    ui::WidgetRoot* r = key_root();
    return r && r->focused_shows_caret();
}

ui::Rect DisplayPanel::caret_rect() {
    ui::WidgetRoot* r = key_root();
    if (!r || !r->root || !r->focused_shows_caret()) return {};
    const ui::Widget* w = ui::find_widget(r->root.get(), r->focused_id);
    return w ? w->rect : ui::Rect{};
}

}  // namespace tarnwick::dopus
