// The dope sheet of the timeline dock: row names on the left and one lane
// per row right of them, every key a diamond at its time. Group rows fold
// their channel rows. Keys are selected by clicks and a marquee and dragged
// in whole frames; the view edits nothing itself: its owner reads the
// selection, the change flags and the drag offset after each event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/ui/time_axis.h"

namespace tarnwick::ui {

enum class KeyKind : uint8_t { Key = 0, Breakdown = 1, Hold = 2, Extreme = 3 };

struct TrackRow {
    std::u16string name;
    int32_t depth = 0;  // 0 cuts and group rows, 1 channel rows
    bool group = false;
    bool collapsed = false;
    std::vector<float> times;  // ascending, no two within 0.0003 s
    std::vector<std::u16string> labels;  // per key, may be shorter
    std::vector<KeyKind> kinds;  // per key, may be shorter (missing: Key)
    uint8_t target_kind = 1;  // 1 object, 2 camera, 3 setting
    int32_t target = -1;  // -1 with kind 2: the camera-cut row
    std::u16string channel;
};

struct KeyRef {
    int32_t row = -1;
    int32_t key = -1;
    auto operator<=>(const KeyRef&) const = default;
};

struct CollapseMemo {
    uint8_t target_kind = 0;
    int32_t target = 0;
    bool collapsed = false;
};

class TrackView : public TimeAxis {
public:
    static constexpr int32_t kNameWidth = 124;
    static constexpr int32_t kRulerHeight = 18;

    std::vector<TrackRow> rows;
    int32_t scroll_rows = 0;
    std::vector<CollapseMemo> collapse_memo;
    PixelView expanded_icon;  // borrowed fold-arrow masks
    PixelView collapsed_icon;
    bool additive = false;  // the selection-extending modifier is held
    std::vector<KeyRef> selection;  // sorted, no duplicates
    std::vector<KeyRef> marquee_base;
    bool marquee_on = false;
    bool marquee_pending = false;
    int32_t marquee_from[2] = {0, 0};
    int32_t marquee_to[2] = {0, 0};
    bool playhead_changed = false;
    bool rows_changed = false;
    bool selection_changed = false;
    int32_t selected_row = -1;
    bool key_drag = false;
    float drag_origin = 0.0f;
    float drag_offset = 0.0f;
    KeyRef hover_key;
    int32_t hover_row = -1;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
    bool captures_drag() const override { return true; }
    void on_press(int32_t x, int32_t y) override;
    void on_drag(int32_t x, int32_t y) override;
    bool scroll(int32_t lines) override;
    bool on_hover(int32_t x, int32_t y) override;
    bool on_leave() override;
    Rect plot_rect() const override;
    Rect ruler_rect() const override;
    Rect scrub_rect() const override;

    std::vector<int32_t> visible_rows() const;
    int32_t rows_shown(const Theme& theme) const;
    int32_t row_at(const Theme& theme, int32_t y) const;
    KeyRef key_at(const Theme& theme, int32_t x, int32_t y) const;
    // The centre of a key's diamond; false when it is off screen.
    bool key_anchor(int32_t row, int32_t key, int32_t& x, int32_t& y) const;
    bool is_selected(int32_t row, int32_t key) const;
    void set_selection(std::vector<KeyRef> keys);
    void scrub(const Theme& theme, int32_t x);
    // Ends a key drag or marquee; the whole-frame offset of the drag (0 when
    // no key drag was active).
    float end_key_drag();
    std::u16string hover_text() const;

private:
    void apply_marquee(const Theme& theme);
    KeyKind kind_of(const TrackRow& row, size_t key) const;
};

}  // namespace tarnwick::ui
