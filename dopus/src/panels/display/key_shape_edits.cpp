// The key shape card's presses on the curve view's selected keys. The
// card's chips follow the selection again afterwards (refresh_key_editor),
// so a press that changed nothing leaves them showing the keys as they are.
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/motion_controls.h"
#include "tarnwick/panels/ids/key_shape_ids.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/grid.h"

namespace tarnwick::dopus {

namespace {

bool in_range(int32_t id, int32_t base, int32_t count) { return id >= base && id - base < count; }

}  // namespace

bool DisplayPanel::apply_key_shape_press(int32_t id) {
    ui::CurveView* view = tc.curves;
    if (!view) return false;
    bool changed = false;
    if (in_range(id, kCurveKindBase, key_shape_ids::kCurveKinds)) {
        changed = view->set_interpolation(uint8_t(id - kCurveKindBase));
    } else if (in_range(id, kTangentBase, key_shape_ids::kTangentModes)) {
        changed = view->set_tangent_mode(uint8_t(id - kTangentBase));
    } else if (in_range(id, kEaseBase, key_shape_ids::kEaseSides)) {
        // The side stays chosen for the ease buttons even without a key.
        if (tc.ease_grid) tc.ease_grid->select(id);
        changed = view->set_easing(uint8_t(id - kEaseBase));
    } else if (in_range(id, key_shape_ids::kEaseFunctionBase, key_shape_ids::kEaseFunctions)) {
        const int32_t chosen = tc.ease_grid ? tc.ease_grid->selected_id - kEaseBase : 2;
        const int32_t side = chosen >= 0 && chosen < key_shape_ids::kEaseSides ? chosen : 2;
        changed = view->apply_ease(id - key_shape_ids::kEaseFunctionBase, side);
    } else if (in_range(id, key_shape_ids::kKeyTypeBase, key_shape_ids::kKeyTypes)) {
        changed = view->set_kind(uint8_t(id - key_shape_ids::kKeyTypeBase));
    } else {
        return false;
    }
    refresh_key_editor();
    return changed;
}

}  // namespace tarnwick::dopus
