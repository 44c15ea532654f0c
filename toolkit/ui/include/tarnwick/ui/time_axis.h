// The base of the two timeline widgets (the track view and the curve view):
// the visible time window, frame rate, playhead, the animation's frame range
// and its preview range; time <-> pixel mapping inside a plot rectangle each
// subclass defines, frame snapping, and the shared layers: the range
// backdrop, the frame ruler and the playhead with its label. Times are
// seconds; a frame is 1 / fps seconds.
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

// A timeline widget's colour: unchanged when enabled, otherwise its alpha
// times 0.45.
Color fade_colour(Color colour, bool enabled);

// The colour with another alpha.
inline Color with_alpha(Color colour, float alpha) {
    colour.a = alpha;
    return colour;
}

// The ruler's tick steps in frames at a scale of `pixels_per_frame`: the
// first of 1, 2, 5, 10, ... 10000 at least 44 pixels wide (whole seconds
// in powers of two with timecode labels once a step passes half a second),
// and the minor step between them (0: none).
struct RulerSteps {
    int32_t major = 0;
    int32_t minor = 0;
};
RulerSteps ruler_steps(float pixels_per_frame, float fps, bool timecode);

class TimeAxis : public Widget {
public:
    bool hide_playhead = false;
    float view_start = 0.0f;  // time at the plot's left edge
    float view_end = 1.0f;    // time at its right edge
    float fps = 30.0f;        // 0 or less turns snapping and the ruler off
    float playhead = 0.0f;
    float range_start = 0.0f;  // the animation's frame range
    float range_end = 4.0f;
    bool preview_on = false;
    float preview_start = 0.0f;
    float preview_end = 4.0f;
    bool timecode = false;  // labels read minutes:seconds:frames
    Color accent = rgb(0xE8A33D, 1.0f);
    int32_t range_drag = 0;  // handle being dragged: -1 start, +1 end, 0 none
    bool range_changed = false;  // a handle drag moved the preview range; the owner clears it

    ~TimeAxis() override;

    // Where time maps to x (keys, curves, the playhead); the ruler's strip;
    // the vertical extent of the playhead line (its x0 and x1 are unused).
    virtual Rect plot_rect() const = 0;
    virtual Rect ruler_rect() const = 0;
    virtual Rect scrub_rect() const { return plot_rect(); }

    float time_at(const Theme& theme, int32_t x) const;
    int32_t x_of(const Theme& theme, float t) const;
    float snap(float t) const;
    std::u16string frame_label(float t) const;

    // Shows 1 / factor of the span keeping the time under x in place; the
    // span stays within 4 frames and 1200 s. Returns the anchor's offset
    // into the new span (0 when factor is not positive).
    float zoom_about(const Theme& theme, int32_t x, float factor);
    // The content follows a pointer movement of dx pixels.
    void pan_by(const Theme& theme, int32_t dx);
    void fit_range();
    bool is_fitted() const;

    bool press_range_handle(const Theme& theme, int32_t x, int32_t y);
    bool drag_range_handle(const Theme& theme, int32_t x);

    void paint_backdrop(Canvas& canvas, const Theme& theme, const Rect& rect, bool enabled) const;
    void paint_ruler(Canvas& canvas, const Theme& theme, PaintOutput& output, bool enabled) const;
    void paint_playhead(Canvas& canvas, const Theme& theme, PaintOutput& output, const Rect& extent,
                        bool enabled) const;
    // The playhead alone, for repainting just it into a clipped canvas.
    void paint_playhead_if_shown(Canvas& canvas, const Theme& theme, PaintOutput& output) const;

protected:
    // The scrub rule: the time under x, held inside the window and snapped,
    // becomes the playhead; true when it moved.
    bool scrub_to(const Theme& theme, int32_t x);
    // The selection marquee spanned by two corners, in the accent colour.
    void paint_marquee(Canvas& canvas, const int32_t from[2], const int32_t to[2]) const;
    // A key's tooltip beside its anchor: right of it unless that passes the
    // plot's right edge, `above` pixels over it unless that passes `top_limit`
    // (then 8 below), `height` pixels high.
    void paint_key_tooltip(Canvas& canvas, const Theme& theme, PaintOutput& output, const std::u16string& text,
                           int32_t ax, int32_t ay, int32_t above, int32_t height, int32_t top_limit) const;
};

}  // namespace tarnwick::ui
