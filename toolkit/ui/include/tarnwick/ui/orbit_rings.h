// A direction picker for three handles on a hemisphere seen from above: the
// centre is straight up, the circle at half the radius the horizon and the
// rim straight down; the bottom of the disc is the front. A press picks the
// handle under the pointer (or keeps the active one) and aims it; drags aim
// it further. The owner reads the yaw and pitch pairs back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

struct OrbitHandle {
    float yaw = 0;  // radians, 0 at the top of the disc, clockwise on screen
    float pitch = 0;  // radians: pi/2 at the centre, 0 on the horizon, -pi/2 on the rim
    float mark_yaw = 0;
    float mark_pitch = 0;
    bool show_mark = false;
    Color color = rgb(0xF5F6F8, 1.0f);
    bool lit = false;
    std::u16string letter;
    std::u16string title;
};

class OrbitRings : public Widget {
public:
    OrbitHandle handles[3];
    int32_t active_handle = 0;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
    bool captures_drag() const override { return true; }
    void on_press(int32_t x, int32_t y) override;
    void on_drag(int32_t x, int32_t y) override;

    // The disc's square (the bottom 18 pixels hold the caption).
    Rect square() const;
    // Radius of the rim circle on which handles at pitch -pi/2 sit.
    int32_t ring_radius() const;
    std::pair<int32_t, int32_t> handle_position(int32_t k) const;
    // The handle within 15 pixels of the point (the nearest, the active one
    // on ties), or -1.
    int32_t pick(int32_t x, int32_t y) const;
    void aim(int32_t k, int32_t x, int32_t y);

    // The caption under the disc for the active handle: its title, yaw and
    // elevation in whole degrees, at most 96 characters.
    std::u16string caption() const;
};

}  // namespace tarnwick::ui
