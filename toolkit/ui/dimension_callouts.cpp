#include "tarnwick/ui/dimension_callouts.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::ui {

std::vector<DimensionLabel> place_callouts(const BoxCorners& c) {
    std::vector<DimensionLabel> out;
    const int corners = c.solid ? 8 : 4;
    float cx = 0, cy = 0;
    int seen = 0;
    for (int i = 0; i < corners; ++i)
        if (c.visible[i]) cx += c.x[i], cy += c.y[i], ++seen;
    if (seen == 0) return out;
    cx /= float(seen);
    cy /= float(seen);
    auto label_on = [&](int axis, int a, int b) {
        DimensionLabel l;
        l.axis = axis;
        const float mx = (c.x[a] + c.x[b]) / 2, my = (c.y[a] + c.y[b]) / 2;
        l.anchor_x = mx;
        l.anchor_y = my;
        const float dx = mx - cx, dy = my - cy, len = std::hypot(dx, dy);
        if (len > 1e-4f) l.dir_x = dx / len, l.dir_y = dy / len;
        out.push_back(std::move(l));
    };
    const int edges[2][2][2] = {{{0, 1}, {2, 3}}, {{1, 2}, {3, 0}}};
    for (int axis = 0; axis < 2; ++axis) {
        int best = -1;
        float best_depth = 0;
        for (int e = 0; e < 2; ++e) {
            const int a = edges[axis][e][0], b = edges[axis][e][1];
            if (!c.visible[a] || !c.visible[b]) continue;
            const float d = c.depth[a] + c.depth[b];
            if (best < 0 || d < best_depth) best = e, best_depth = d;
        }
        if (best >= 0) label_on(axis, edges[axis][best][0], edges[axis][best][1]);
    }
    if (c.solid) {
        int best = -1;
        float best_y = 0;
        for (int e = 0; e < 4; ++e) {
            const int a = 4 + e, b = 4 + (e + 1) % 4;
            if (!c.visible[a] || !c.visible[b]) continue;
            const float my = (c.y[a] + c.y[b]) / 2;
            if (best < 0 || my < best_y) best = e, best_y = my;
        }
        if (best >= 0) label_on(2, 4 + best, 4 + (best + 1) % 4);
    }
    return out;
}

int32_t callout_text_width(const DimensionLabel& l) {
    return std::max({0, measure_text_padded(1, l.line1), measure_text_padded(0, l.line2)});
}

Rect callout_rect(const DimensionLabel& l) {
    const int32_t w = callout_text_width(l);
    if (l.line1.empty() || w == 0) return {};
    Rect r;
    r.x0 = saturate_to_int(l.anchor_x + 22 * l.dir_x) - (w + 14) / 2;
    r.x1 = r.x0 + w + 14;
    r.y0 = saturate_to_int(l.anchor_y + 22 * l.dir_y) - 19 + (l.line2.empty() ? 8 : 0);
    r.y1 = r.y0 + (l.line2.empty() ? 23 : 38);
    return r;
}

Rect callouts_bounds(const std::vector<DimensionLabel>& labels) {
    Rect u;
    bool any = false;
    for (const DimensionLabel& l : labels) {
        const Rect r = callout_rect(l);
        if (r.empty()) continue;
        u = any ? Rect{std::min(u.x0, r.x0), std::min(u.y0, r.y0), std::max(u.x1, r.x1), std::max(u.y1, r.y1)} : r;
        any = true;
    }
    return u;
}

void keep_callouts_inside(std::vector<DimensionLabel>& labels, int32_t width, int32_t height) {
    for (DimensionLabel& l : labels) {
        const Rect r = callout_rect(l);
        if (r.empty() || r.width() + 12 > width || r.height() + 12 > height) continue;
        const int32_t dx = r.x0 <= 5 ? 6 - r.x0 : r.x1 > width - 6 ? width - 6 - r.x1 : 0;
        const int32_t dy = r.y0 <= 5 ? 6 - r.y0 : r.y1 > height - 6 ? height - 6 - r.y1 : 0;
        l.anchor_x += float(dx);
        l.anchor_y += float(dy);
    }
}

void separate_callouts(std::vector<DimensionLabel>& labels) {
    for (int pass = 0; pass < 4; ++pass) {
        bool moved = false;
        for (size_t j = 1; j < labels.size(); ++j) {
            for (size_t k = 0; k < j; ++k) {
                const Rect a = callout_rect(labels[j]), b = callout_rect(labels[k]);
                if (a.empty() || b.empty()) continue;
                const int32_t ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0) + 4;
                const int32_t oy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0) + 4;
                if (ox <= 0 || oy <= 0) continue;
                DimensionLabel& l = labels[j];
                auto sign = [](int32_t centre_k, int32_t centre_j, float dir) {
                    if (centre_k < centre_j) return 1.0f;
                    if (centre_k > centre_j) return -1.0f;
                    return dir < 0 ? -1.0f : 1.0f;
                };
                if (ox < oy) l.anchor_x += float(ox) * sign(b.x0 + b.x1, a.x0 + a.x1, l.dir_x);
                else l.anchor_y += float(oy) * sign(b.y0 + b.y1, a.y0 + a.y1, l.dir_y);
                moved = true;
            }
        }
        if (!moved) break;
    }
}

void paint_callout(Canvas& canvas, const Theme& theme, PaintOutput& out, const DimensionLabel& l) {
    const Rect r = callout_rect(l);
    if (r.empty()) return;
    canvas.fill_rect(r, 4, rgb(0x121316, 0.84f));
    auto line = [&](const std::u16string& text, int32_t y0, uint32_t style, Color colour) {
        TextRun run;
        run.x0 = r.x0 + 7;
        run.y0 = y0;
        run.x1 = r.x1 - 7;
        run.y1 = y0 + 15;
        run.text = text;
        run.style = style;
        run.align = 1;
        run.color = colour;
        out.runs.push_back(std::move(run));
    };
    line(l.line1, r.y0 + 4, 1, l.over ? theme.error : theme.info);
    if (!l.line2.empty()) line(l.line2, r.y0 + 19, 0, theme.text_muted);
}

}  // namespace tarnwick::ui
