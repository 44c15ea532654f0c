// The toolkit's one drawing surface. A canvas either rasterises anti-aliased
// shapes straight into a BGRA pixel buffer (straight alpha; the fourth byte
// is never written) or records each shape as a DrawCommand in a DrawList,
// which a rasterising canvas can replay to the same pixels. Text is never
// drawn here: painters append TextRun records to the frame's PaintOutput.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/ui/theme.h"

namespace tarnwick::ui {

// Half-open integer rectangle: x0 <= x < x1, y0 <= y < y1.
struct Rect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    int32_t width() const { return x1 - x0; }
    int32_t height() const { return y1 - y0; }
};

Rect intersect(const Rect& a, const Rect& b);

// Float to int32 by truncation, saturating at the type's limits (NaN gives 0).
int32_t saturate_to_int(double v);
// The integer nearest to v, halves away from zero, saturating (NaN gives 0).
int32_t round_to_int(double v);

// Borrowed pixels: a mask (one byte a pixel) or a picture (BGRA).
struct PixelView {
    const uint8_t* pixels = nullptr;
    uint64_t size = 0;
    int32_t width = 0, height = 0;

    bool valid_mask() const;
    bool valid_picture() const;
};

enum class DrawKind : uint8_t {
    Fill = 0,
    Gradient = 1,
    Stroke = 2,
    Circle = 3,
    Ring = 4,
    Line = 5,
    EllipseRing = 6,
    Shadow = 7,
    Mask = 8,
    Picture = 9,
    Diamond = 10,
};

inline constexpr int32_t kNoClip = 268435456;  // 2^28

struct DrawCommand {
    uint8_t kind = 0;
    Rect clip{-kNoClip, -kNoClip, kNoClip, kNoClip};
    Rect rect;
    float a = 0, b = 0, c = 0, d = 0;
    float size = 0, width = 0, blur = 0;
    float opacity = 1;
    float radii[4] = {0, 0, 0, 0};
    float rx = 0, ry = 0;
    Color color;
    Color color2;
    const uint8_t* pixels = nullptr;
    int32_t pixel_width = 0, pixel_height = 0;
    int32_t ramp_x = 0;
    uint32_t ramp_first = 0, ramp_count = 0;
};

struct DrawList {
    std::vector<DrawCommand> commands;
    std::vector<Color> ramp;
};

struct BlendSpans;  // notes of every blend (pictures.h)

// One line of text to letter after the shapes.
struct TextRun {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::u16string text;
    uint32_t style = 0;
    int32_t align = 0;  // 0 left, 1 centred, 2 right
    Color color;
    Rect clip{-kNoClip, -kNoClip, kNoClip, kNoClip};
    uint8_t raw = 0;
    int32_t extra = 0;
};

struct PaintOutput {
    std::vector<TextRun> runs;
};

struct PaintState {
    int32_t hovered = 0, pressed = 0, selected = 0, marked = 0, focused = 0;
    uint8_t active = 0;
    uint8_t enabled = 1;
};

using ColorFunction = std::function<Color(float t)>;

class Canvas {
public:
    uint8_t* pixels = nullptr;
    uint64_t size = 0;
    int32_t width = 0, height = 0;
    int32_t origin_x = 0, origin_y = 0;
    Rect clip{-kNoClip, -kNoClip, kNoClip, kNoClip};
    DrawList* draw_list = nullptr;
    BlendSpans* spans = nullptr;

    // A rasterising canvas over a packed BGRA buffer of width x height.
    static Canvas over(uint8_t* pixels, int32_t width, int32_t height, int32_t origin_x = 0, int32_t origin_y = 0);
    // A recording canvas of the given target size.
    static Canvas recording(DrawList* list, int32_t width, int32_t height, int32_t origin_x = 0,
                            int32_t origin_y = 0);

    void fill_rect_corners(const Rect& r, const float radii[4], Color color);
    void fill_rect(const Rect& r, float radius, Color color);
    void fill_gradient(const Rect& r, float radius, const ColorFunction& colour);
    void stroke_rect_corners(const Rect& r, const float radii[4], float width, Color color);
    void stroke_rect(const Rect& r, float radius, float width, Color color);
    void fill_circle(int32_t cx, int32_t cy, float radius, Color color);
    void stroke_circle(int32_t cx, int32_t cy, float radius, float width, Color color);
    void line(float x0, float y0, float x1, float y1, float width, Color color);
    void stroke_ellipse(float cx, float cy, float dir_x, float dir_y, float rx, float ry, float width, Color color);
    void shadow(const Rect& r, float radius, float blur, Color color);
    void draw_mask(int32_t x, int32_t y, PixelView mask, Color color);
    // Rasterised by the picture unit (pictures.cpp): supersampled bilinear.
    void draw_picture(const Rect& r, PixelView picture, float opacity, const float radii[4]);
    void diamond(float cx, float cy, float size, Color fill, Color outline, float outline_width);

    // Rasterises the recorded shapes, each within its recorded clip and this
    // canvas's clip.
    void replay(const DrawList& list);
    void blend(int32_t x, int32_t y, Color color, float coverage);
    // Re-applies recorded blends to this canvas's pixels (pictures.cpp).
    void reblend(BlendSpans& spans);

private:
    bool recording_mode() const { return draw_list != nullptr; }
    DrawCommand command(DrawKind kind) const;
    void raster(const DrawCommand& c, const std::vector<Color>* ramp, const ColorFunction* colour);
    // Records a plain command (no ramp, no colour function) or rasterises it.
    void emit(const DrawCommand& c);
};

// One channel of a blend, as an 8-bit target blends: a (clamped to 0..1)
// rounded to a byte k, then old x (255 - k) / 255 and now x k / 255 each
// rounded to the nearest byte and summed. Within a level and a half of
// old + (now - old) x a; 0 for a NaN.
uint8_t blend_byte(uint8_t old, uint8_t now, float a);

// Narrows a canvas's clip to a rectangle for a scope and restores it on every
// way out.
struct ClipScope {
    Canvas& canvas;
    Rect saved;
    ClipScope(Canvas& c, const Rect& r) : canvas(c), saved(c.clip) { c.clip = intersect(c.clip, r); }
    ~ClipScope() { canvas.clip = saved; }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
};

void dashed_border(Canvas& canvas, const Rect& r, int32_t width, Color base, Color dash_colour, int32_t dash,
                   int32_t phase);

float rounded_rect_distance(float px, float py, const Rect& r, const float radii[4]);
float rounded_rect_coverage(float px, float py, const Rect& r, float radius);

// Process-wide text settings, set once by the host before any painting.
using TextMeasure = int32_t (*)(uint32_t style, const char16_t* text, size_t length, int32_t p, int32_t q);
using TextRunHook = std::function<void(const TextRun& run, int32_t needed, int32_t available, int32_t left)>;

void set_canvas_text_measure(TextMeasure hook);
TextMeasure canvas_text_measure();
void set_text_margin(int32_t margin);
int32_t text_margin();
int32_t measure_text(uint32_t style, std::u16string_view text, int32_t p = 0, int32_t q = 0);
int32_t measure_text_padded(uint32_t style, std::u16string_view text, int32_t p = 0, int32_t q = 0);
void set_text_run_hook(TextRunHook hook);
const TextRunHook* text_run_hook();
void check_text_run(const TextRun& run);

}  // namespace tarnwick::ui
