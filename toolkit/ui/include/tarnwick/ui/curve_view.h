// The graph editor of the timeline dock: the value curves of one target's
// keyed channels over time, their keys, the tangent handles of selected
// keys, a value scale on the left and the frame ruler at the bottom. The
// view edits its own copies of the curves; the owner writes them back into
// the animation document when `edited` is set.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/ui/time_axis.h"

namespace tarnwick::ui {

struct CurveEntry {
    std::u16string name;
    Color colour;
    bool shown = true;
    tarnwick::Curve curve;
    int32_t track = -1;  // where the owner got it from
    int32_t slot = -1;
};

// A key or one of its handles.
struct CurvePick {
    int32_t curve = -1;
    int32_t key = -1;
    bool handle = false;
    bool in_handle = false;  // with handle: the in-handle, else the out-handle
    bool operator==(const CurvePick&) const = default;
};

class CurveView : public TimeAxis {
public:
    static constexpr int32_t kGutter = 48;
    static constexpr int32_t kRulerHeight = 18;

    std::vector<CurveEntry> curves;
    bool hold_input = false;  // presses are ignored while set
    float value_min = 0.0f;   // the shared scale: bottom and top of the plot
    float value_max = 1.0f;
    bool normalised = false;  // each curve on its own scale
    bool additive = false;
    std::vector<CurvePick> selection;  // in the order picked
    std::vector<std::pair<float, float>> curve_ranges;  // per curve (low, high)
    float value_pan = 0.0f;  // vertical pan since the last fit, in spans
    bool edited = false;
    int32_t press_point[2] = {0, 0};
    bool dragging = false;
    bool scrubbing = false;
    bool playhead_changed = false;
    bool marquee_on = false;  // the owner clears it on release
    int32_t marquee_from[2] = {0, 0};
    int32_t marquee_to[2] = {0, 0};
    std::vector<CurvePick> marquee_base;
    std::vector<float> press_values;
    CurvePick hover;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
    bool captures_drag() const override { return true; }
    void on_press(int32_t x, int32_t y) override;
    void on_drag(int32_t x, int32_t y) override;
    bool on_hover(int32_t x, int32_t y) override;
    bool on_leave() override;
    Rect plot_rect() const override;
    Rect ruler_rect() const override;
    Rect scrub_rect() const override;

    // Value scales and value <-> pixel rows (curve -1: the shared scale).
    void key_value_range(int32_t curve, float& low, float& high) const;
    void curve_range(int32_t curve, float& low, float& high) const;
    int32_t y_of(const Theme& theme, float value, int32_t curve) const;
    float value_at(const Theme& theme, int32_t y, int32_t curve) const;
    void fit_values();
    void fit_selection();
    void finish_value_drag();
    void pan_values(int32_t steps);
    void pan_values_by(const Theme& theme, int32_t dy);

    CurvePick pick(const Theme& theme, int32_t x, int32_t y) const;
    // part -1 the key, 0 its in-handle, 1 its out-handle.
    bool pick_anchor(const Theme& theme, int32_t curve, int32_t key, int32_t part, int32_t& x, int32_t& y) const;
    void scrub(const Theme& theme, int32_t x);

    // Edits: each sets `edited` when it changes something and says whether it did.
    bool add_key(int32_t curve, float t);
    bool add_key_at_point(int32_t x, int32_t y);
    bool key_at_playhead();
    bool cycle_interpolation(int32_t x, int32_t y);
    bool delete_keys_at_playhead();
    bool delete_selected_keys();
    bool move_selection_to(float t);
    bool set_interpolation(uint8_t interpolation);
    bool set_tangent_mode(uint8_t mode);
    bool apply_ease(int preset, int direction);
    bool set_easing(uint8_t easing);
    bool set_kind(uint8_t kind);
    bool set_value(float v);
    bool set_selection_value(size_t n, float v);

    // The selection's first entry (or entry n); null or false when it names
    // no key.
    const tarnwick::CurveKey* first_selected_key() const;
    const CurveEntry* selected_curve(size_t n) const;
    bool selected_time(float& t) const;
    bool selected_value(float& v) const;
    bool selected_interpolation(uint8_t& interpolation, uint8_t& tangent_mode) const;
    bool selected_kind(uint8_t& kind) const;
    bool selection_value(size_t n, float& v) const;

    std::u16string hover_text() const;

private:
    tarnwick::CurveKey* key_of(const CurvePick& p);
    const tarnwick::CurveKey* key_of(const CurvePick& p) const;
    bool has_entry(int32_t curve, int32_t key) const;
    bool has_key_entry(int32_t curve, int32_t key) const;
    // The distinct keys the selection names, per curve.
    std::vector<std::vector<int32_t>> selected_keys_by_curve() const;
    bool handle_point(const Theme& theme, int32_t curve, int32_t key, bool in, int32_t& x, int32_t& y) const;
};

}  // namespace tarnwick::ui
