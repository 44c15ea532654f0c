#include "viewer_window/pane/outliner_rows.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/wire/hash.h"
#include "viewer_window/cards/light_card_values.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/pane/light_plan_push.h"
#include "viewer_window/state/file_stem.h"
#include "viewer_window/state/scene_tree_rows.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

std::u16string as_u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

bool has_own_scene(const SceneObjectSource& o) { return !o.is_group && (o.model || !o.path.empty()); }

// The selection as one number (the picked object, then the others in
// order): the panel lays its notice out again when it changes.
uint64_t selection_key(const std::vector<int32_t>& selected) {
    return wire::fnv1a64(wire::FNV_OFFSET_BASIS, selected.data(), selected.size() * sizeof(int32_t));
}

// The light editor's record of placed-light object `index`: the card's values, relative to the scene.
LightEditRecord light_record(const ViewerState& s, int32_t index) {
    const PlacedLightEdit e = light_edit_for_object(s, index);
    LightEditRecord r;
    r.number = index;
    r.kind = std::clamp(e.kind, 0, 3);
    r.pattern = e.kind == placed_spot ? e.gobo : 0;
    r.shadow = e.shadows;
    r.brightness = e.intensity;
    r.cone = e.cone;
    r.size = e.size;
    for (int i = 0; i < 3; ++i) r.colour[i] = e.colour[i];
    return r;
}

// What the objects card shows of the picked object (none: `c` is -1 or
// past the objects): the attach button's label, which buttons act on it,
// its texture override and, for a placed light, its light editor's record.
struct ObjectsCard {
    int32_t c = -1;
    bool present = false, piece = false, movable = false, attached = false;
    bool editing = false;  // the scene can be edited
    bool origin = false;   // an object of its own, neither a group nor a light
    bool light = false;
    bool texture_override = false;
    int32_t texture_max = 0, texture_min = 0;
    LightEditRecord record;  // when `light`
};

ObjectsCard objects_card(const ViewerState& s) {
    ObjectsCard k;
    const int32_t c = k.c = panel_picked_object(s);
    const bool valid = c >= 0 && size_t(c) < s.objects.size();
    const SceneObjectSource* o = valid ? &s.objects[size_t(c)] : nullptr;
    k.present = o != nullptr;
    k.piece = o && o->piece_index >= 0;
    k.movable = o && c > 0 && !k.piece;
    k.attached = k.movable && o->parent >= 0 && size_t(o->parent) < s.objects.size() &&
                 !s.objects[size_t(o->parent)].is_group;
    k.editing = scene_editing_available(s);
    k.origin = o && !o->is_group && !o->is_light();
    k.light = o && o->is_light();
    if (o) {
        k.texture_override = o->texture_override;
        k.texture_max = o->texture_max;
        k.texture_min = o->texture_min;
    }
    if (k.light) k.record = light_record(s, c);
    return k;
}

// The objects card follows the picked object.
void show_objects_card(DisplayPanel& panel, const ObjectsCard& k) {
    ListCardControls& lists = panel.lists;
    const int32_t c = k.c;
    const bool piece = k.piece;
    const bool movable = k.movable;
    const bool attached = k.attached;
    // The line under the tree: what the pick allows, wrapped to the card.
    const char16_t* hint = c == 0 ? u"The opened file: it stays while the file is open."
                           : piece ? u"That is a part of the file above it. Move it, or act on the file itself."
                           : c < 0 ? u"Nothing picked."
                                   : u"";
    if (lists.scene_prose) {
        lists.scene_prose->text = hint;
        lists.scene_prose->visible = *hint != 0;
    }
    if (lists.object_attach) lists.object_attach->text = attached ? u"Detach" : u"Attach";
    const std::vector<int32_t> selected = panel.selected_objects();
    panel.set_object_actions(movable, movable, k.editing, selection_key(selected));
    panel.set_origin_actions(k.origin);
    panel.set_group_actions(!piece && selected.size() >= 2, c >= 0);
    const bool textures = k.present && !piece;
    panel.texture_override_possible = textures;
    panel.texture_override_on = textures && k.texture_override;
    panel.texture_largest_limit = textures ? k.texture_max : 0;
    panel.texture_smallest_limit = textures ? k.texture_min : 0;
    panel.refresh_texture_limits();
    // The LIGHT section edits the picked placed light; it is shown again
    // only when that light or its record changed, so an edit under way is
    // not overwritten.
    if (k.light) {
        const LightEditRecord& record = k.record;
        if (!panel.light_edit_shown || panel.light_handed_out.number != c || !record.same_values(panel.light_handed_out))
            panel.show_light_editor(record);
    } else if (panel.light_edit_shown) {
        panel.hide_light_editor();
    }
}

}  // namespace

std::vector<OutlinerRow> outliner_rows(std::span<const SceneObjectSource> objects) {
    const size_t n = objects.size();
    std::vector<std::vector<int32_t>> children(n);
    std::vector<int32_t> roots;
    for (size_t i = 0; i < n; ++i) {
        const int32_t parent = objects[i].parent;
        if (parent >= 0 && size_t(parent) < n && size_t(parent) != i)
            children[size_t(parent)].push_back(int32_t(i));
        else
            roots.push_back(int32_t(i));
    }
    std::vector<OutlinerRow> rows;
    std::vector<std::pair<int32_t, int32_t>> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, 0});
    // A parent loop never reaches a root, so it is not listed; the depth
    // limit ends any other long chain.
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        if (depth >= kOutlinerDepthLimit) continue;
        const SceneObjectSource& o = objects[size_t(index)];
        OutlinerRow row;
        row.name = widen(o.given_name.empty() ? o.name : o.given_name);
        const int32_t parent = o.parent;
        if (depth > 0 && has_own_scene(o) && objects[size_t(parent)].is_group) row.secondary = file_stem(o.path);
        row.index = index;
        row.depth = depth;
        row.child_count = int32_t(children[size_t(index)].size());
        row.expandable = row.child_count > 0 || o.is_group;
        row.open = row.expandable;
        row.hidden = o.hidden;
        row.removable = index != 0 && o.piece_index < 0;
        if (row.removable) row.action = L"Remove from the scene";
        rows.push_back(std::move(row));
        const std::vector<int32_t>& kids = children[size_t(index)];
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, depth + 1});
    }
    return rows;
}

std::vector<OutlinerRow> outliner_rows(const ViewerState& s) { return outliner_rows(s.objects); }

void sync_outliner(ViewerState& s, HWND window) {
    DisplayPanel& panel = s.display_panel;
    std::vector<ui::TreeRow> rows;
    std::vector<int32_t> carriers;
    for (const OutlinerRow& r : outliner_rows(s)) {
        ui::TreeRow t;
        t.label = as_u16(r.name);
        t.tag = as_u16(r.secondary);
        t.id = r.index;
        t.depth = r.depth;
        t.has_children = r.expandable;
        t.expanded = r.open;
        t.off = r.hidden;
        t.count = r.child_count;
        t.has_action = r.removable;
        t.action_tooltip = as_u16(r.action);
        rows.push_back(std::move(t));
    }
    // A model opened alone is listed as its file until objects are made.
    if (s.objects.empty() && s.content_kind == ContentKind::model && mesh_has_geometry(s.scene)) {
        ui::TreeRow t;
        t.label = as_u16(file_stem(s.file_path));
        t.id = 0;
        rows.push_back(std::move(t));
    }
    // A light's carrier index names an object of the list.
    for (size_t i = 0; i < s.objects.size(); ++i) carriers.push_back(int32_t(i));
    panel.set_scene_objects(std::move(rows), std::move(carriers));
    // A rig light's drive source is an object's index: the DRIVE BY tiles
    // name the objects in that order.
    std::vector<std::u16string> drive_names;
    for (const SceneObjectSource& o : s.objects)
        drive_names.push_back(as_u16(widen(o.given_name.empty() ? o.name : o.given_name)));
    panel.set_drive_names(drive_names);
    push_light_plan(panel, shown_light_plan(s));
    show_objects_card(panel, objects_card(s));
    // The edit group and the scene card follow the list: a second object
    // makes a scene editable even where the host adds no models.
    push_edit_availability(panel, panel_availability(s));
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
