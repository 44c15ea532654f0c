// The key shape card's presses on the curve view's selected keys. The
// card's chips follow the selection again afterwards (refresh_key_editor),
// so a press that changed nothing leaves them showing the keys as they are.
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/motion_controls.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/grid.h"

namespace tarnwick::dopus {

namespace {

constexpr int32_t kCurveKinds = 5, kTangentModes = 6, kEaseSides = 3;
constexpr int32_t kEaseFunctionBase = 660, kEaseFunctions = 7;
constexpr int32_t kKeyTypeBase = 672, kKeyTypes = 4;

bool in_range(int32_t id, int32_t base, int32_t count) { return id >= base && id - base < count; }

}  // namespace

bool DisplayPanel::apply_key_shape_press(int32_t id) {
    ui::CurveView* view = tc.curves;
    if (!view) return false;
    bool changed = false;
    if (in_range(id, kCurveKindBase, kCurveKinds)) {
        changed = view->set_interpolation(uint8_t(id - kCurveKindBase));
    } else if (in_range(id, kTangentBase, kTangentModes)) {
        changed = view->set_tangent_mode(uint8_t(id - kTangentBase));
    } else if (in_range(id, kEaseBase, kEaseSides)) {
        // The side stays chosen for the ease buttons even without a key.
        if (tc.ease_grid) tc.ease_grid->select(id);
        changed = view->set_easing(uint8_t(id - kEaseBase));
    } else if (in_range(id, kEaseFunctionBase, kEaseFunctions)) {
        const int32_t chosen = tc.ease_grid ? tc.ease_grid->selected_id - kEaseBase : 2;
        const int32_t side = chosen >= 0 && chosen < kEaseSides ? chosen : 2;
        changed = view->apply_ease(id - kEaseFunctionBase, side);
    } else if (in_range(id, kKeyTypeBase, kKeyTypes)) {
        changed = view->set_kind(uint8_t(id - kKeyTypeBase));
    } else {
        return false;
    }
    refresh_key_editor();
    return changed;
}

}  // namespace tarnwick::dopus
