/*
 * Copies, pastes, duplicates, groups and ungroups scene objects, and decides whether Ctrl+C and
 * Ctrl+V act on objects or on animation keys. collect_picked_objects builds a separate list with
 * its box, which paste_objects appends to the window's list. Paste, group and ungroup follow one
 * pattern: keep a copy of the object list, edit the list, then call compose_and_adopt with a
 * callback for the work that needs the new scene. If that call returns false, the kept list goes
 * back and a notice is shown.
 */
#include "viewer_window/scene_edits/clipboard_objects.h"

#include <algorithm>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_edits.h"
#include "tarnwick/composition/objects/object_ops.h"
#include "tarnwick/ui/text_field.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/clipboard_keys.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

constexpr UINT kKeyC = 0x43, kKeyV = 0x56, kKeyD = 0x44;
const char kCopied[] = "Copied. Ctrl+V puts it in the scene.";
const char kDuplicated[] = "Duplicated, and the copy is picked.";
const char kNothingPicked[] = "Nothing picked.";
const char kPickTwo[] = "Pick two or more rows to group them - hold Ctrl to add to what is picked.";
const char kGrouped[] = "Grouped. Moving the group moves them all.";

// GetKeyState reports a held key in the high bit; the low bit is only the toggle state, so it is
// masked out.
bool ctrl_held() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

}  // namespace

PickedCopy collect_picked_objects(ViewerState& s) {
    std::vector<SceneObjectSource>& objects = s.objects;
    PickedCopy copy;
    if (!scene_editing_available(s) ||
        !seed_scene_objects(s.content_kind, s.file_path, s.scene, objects, s.composition))
        return copy;
    const int32_t picked = s.pointer.picked_object;
    if (picked < 0 || size_t(picked) >= s.objects.size()) return copy;
    const SceneObjectSource& p = s.objects[size_t(picked)];
    // A pick counts as a piece only when its owner index is inside the list; otherwise it is
    // copied as an object in its own right.
    const bool piece = p.piece_index >= 0 && p.piece >= 0 && size_t(p.piece) < s.objects.size();
    const int32_t root = piece ? p.piece : picked;
    const int32_t kept_piece = piece ? p.piece_index : -1;
    // Measured on the root, so when a piece is picked the paste is still spaced by the width of
    // the whole file object.
    copy.bounds = object_world_bounds(s, root);
    // A file as opened may have no nodes, so no part boxes: the one object
    // it is then measures as the whole scene.
    if (!copy.bounds.valid() && s.scene.nodes.empty() && s.objects.size() == 1) copy.bounds = s.scene.bounds;
    copy.objects = extract_object(objects, root);
    // Picking piece 2 of a file copies the whole file object and hides pieces 0, 1, 3 and so on;
    // entries with a negative piece_index keep their hidden flag as it was.
    if (piece)
        for (SceneObjectSource& o : copy.objects)
            if (o.piece_index >= 0 && o.piece_index != kept_piece) o.hidden = true;
    return copy;
}

bool paste_objects(ViewerState& s, HWND window, std::span<const SceneObjectSource> objects, const Bounds& bounds,
                   int32_t count, const char* note) {
    if (objects.empty() || !seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition))
        return false;
    // Taken after seeding and before the append: it restores the list on refusal, and it gives
    // unique_object_name the names in use without the new copy among them.
    std::vector<SceneObjectSource> kept = s.objects;
    const int32_t first = append_object_list(s.objects, objects, -1);
    if (first < 0) return false;
    SceneObjectSource& head = s.objects[size_t(first)];
    // A box 2 wide on the second paste shifts the copy by 1.15 x 2 x 2 = 4.6; a box that is not
    // valid counts as width 0, so the copy lands where the original stands.
    const float width = bounds.valid() ? bounds.max_x - bounds.min_x : 0.0f;
    head.t.x += 1.15f * width * float(count);
    head.given_name = unique_object_name(kept, head.effective_name());
    if (head.given_name == head.name) head.given_name.clear();
    // The callback captures its own string, so it does not depend on the caller's pointer, and a
    // null note becomes empty text.
    const std::string text = note ? note : "";
    const bool composing = compose_and_adopt(s, window, [&s, window, first, text] {
        // The index is checked against the list as it stands when the callback runs, not as it was
        // when the copy was appended.
        if (size_t(first) < s.objects.size()) s.pointer.picked_object = first;
        show_scene_notice(s.panel_notice, s.display_panel, window, text.c_str());
        InvalidateRect(window, nullptr, FALSE);
    });
    if (!composing) {
        s.objects = std::move(kept);
        show_scene_notice(s.panel_notice, s.display_panel, window, kNotComposedNotice);
        return false;
    }
    TW_INFO("scene: pasted {} objects, paste {}", objects.size(), count);
    return true;
}

// The clipboard is not touched, so an earlier Ctrl+C can still be pasted. The count is always 1
// because the new copy becomes the pick, and the next duplicate steps on from there.
bool duplicate_picked(ViewerState& s, HWND window) {
    PickedCopy copy = collect_picked_objects(s);
    if (copy.objects.empty()) {
        show_scene_notice(s.panel_notice, s.display_panel, window, kNothingPicked);
        return false;
    }
    return paste_objects(s, window, copy.objects, copy.bounds, 1, kDuplicated);
}

bool handle_clipboard_keys(ViewerState& s, HWND window, UINT key) {
    if (!ctrl_held()) return false;
    if (key != kKeyC && key != kKeyV && key != kKeyD) return false;
    WindowClipboard& c = s.clipboard;
    // Decided before the scene editing test, which applies to objects only. A key paste that
    // writes nothing returns false and does not fall back to pasting objects.
    if (key == kKeyV && c.holds_keys) return paste_keys(s, window);
    // Selected keys win over the picked object; with no keys selected copy_keys returns false and
    // the object copy below gets its turn.
    if (key == kKeyC && copy_keys(c, selected_keys(s))) return true;
    if (!scene_editing_available(s)) return false;
    if (key == kKeyD) {
        duplicate_picked(s, window);
        return true;
    }
    if (key == kKeyC) {
        PickedCopy copy = collect_picked_objects(s);
        if (copy.objects.empty()) return false;
        c.copied_objects = std::move(copy.objects);
        c.copied_bounds = copy.bounds;
        // Restarts the spacing, so the first paste of the new copy lands one step from the copied
        // object.
        c.paste_count = 0;
        c.holds_keys = false;
        show_scene_notice(s.panel_notice, s.display_panel, window, kCopied);
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    if (c.copied_objects.empty()) return false;
    // Raised before the paste, so the first uses 1 and the third uses 3, which is 3.45 box widths
    // from the copied place; successive copies line up instead of stacking.
    ++c.paste_count;
    paste_objects(s, window, c.copied_objects, c.copied_bounds, c.paste_count, kDuplicated);
    return true;
}

int32_t group_objects(ViewerState& s, HWND window, std::span<const int64_t> members, const std::string& name) {
    std::vector<SceneObjectSource> kept = s.objects;
    const int32_t group = ::tarnwick::dopus::group_objects(s.objects, members, name);
    // A refused grouping gives a negative index and skips composing, yet ends in the same restore
    // and notice. The callback takes only the member count, since the span's storage belongs to
    // the caller.
    if (group < 0 || !compose_and_adopt(s, window, [&s, window, group, count = members.size()] {
            s.pointer.picked_object = group < 65536 ? group : -1;
            show_scene_notice(s.panel_notice, s.display_panel, window, kGrouped);
            TW_INFO("scene: grouped {} objects", count);
            InvalidateRect(window, nullptr, TRUE);
        })) {
        s.objects = std::move(kept);
        show_scene_notice(s.panel_notice, s.display_panel, window, kNotComposedNotice);
        return -1;
    }
    return group;
}

bool ungroup_object(ViewerState& s, HWND window, int64_t index) {
    if (index < 0 || size_t(index) >= s.objects.size() || !s.objects[size_t(index)].is_group) return false;
    std::vector<SceneObjectSource> kept = s.objects;
    // Copied out before dissolve_group edits the list, because the callback needs the group as it
    // was.
    SceneObjectSource group = s.objects[size_t(index)];
    if (!dissolve_group(s.objects, index)) return false;
    s.pointer.picked_object = -1;
    // The lambda is mutable so the captured group can be moved out, and the group is remembered
    // only if the composition is adopted.
    if (!compose_and_adopt(s, window, [&s, window, group = std::move(group)]() mutable {
            remember_dissolved_group(s.composition.dissolved_groups, std::move(group));
            refresh_edit_availability(s);
            InvalidateRect(window, nullptr, TRUE);
        })) {
        s.objects = std::move(kept);
        show_scene_notice(s.panel_notice, s.display_panel, window, kNotComposedNotice);
        return false;
    }
    return true;
}

void remember_dissolved_group(std::deque<SceneObjectSource>& kept, SceneObjectSource group) {
    kept.push_back(std::move(group));
    while (kept.size() > kDissolvedGroupsKept) kept.pop_front();
}

void group_picked_objects(ViewerState& s, HWND window) {
    const std::vector<int32_t> selected = s.display_panel.selected_objects();
    if (selected.size() < 2) {
        show_scene_notice(s.panel_notice, s.display_panel, window, kPickTwo);
        return;
    }
    const std::vector<int64_t> members(selected.begin(), selected.end());
    // The scene card's name field names the group; the name is used up.
    const std::string typed = utf16_to_utf8(s.display_panel.object_name_text());
    // On refusal the function leaves here, so the typed name stays in the field for another try.
    if (group_objects(s, window, members, typed.empty() ? std::string("Group") : typed) < 0) return;
    if (auto* field = s.display_panel.lists.object_name) {
        field->text.clear();
        field->edit.text.clear();
    }
}

}  // namespace tarnwick::dopus
