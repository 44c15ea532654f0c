#include "viewer_window/pane/outliner_rows.h"

#include <filesystem>
#include <utility>

#include "tarnwick/base/utf16.h"
#include "viewer_window/files/file_stem.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

std::u16string as_u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

bool has_own_scene(const SceneObjectSource& o) { return !o.is_group && (o.model || !o.path.empty()); }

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
    // A light's carrier index names an object of the list.
    for (size_t i = 0; i < s.objects.size(); ++i) carriers.push_back(int32_t(i));
    s.display_panel.set_scene_objects(std::move(rows), std::move(carriers));
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
