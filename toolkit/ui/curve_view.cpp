#include "tarnwick/ui/curve_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/number_text.h"

namespace tarnwick::ui {
namespace {

using tarnwick::Curve;
using tarnwick::CurveKey;

constexpr int32_t kPickDistance = 11;
constexpr float kFlat = 0.0001f;

void widen(float& low, float& high) {
    const float m = 0.12f * (high - low);
    low -= m;
    high += m;
}

bool has_handle(float dt, float dv) { return dt != 0 || dv != 0; }

// Two decimals below 10, one below 100, none above; tiny values are 0.
std::u16string value_text(float v) {
    if (std::fabs(v) < 0.005f) v = 0;
    const float a = std::fabs(v);
    return format_fixed(double(v), a >= 100 ? 0 : a >= 10 ? 1 : 2);
}

const char16_t* interpolation_name(uint8_t i) {
    static const char16_t* const kNames[] = {u"Step", u"Linear", u"Bezier", u"Bounce", u"Elastic"};
    return i < 5 ? kNames[i] : nullptr;
}

const char16_t* kind_name(uint8_t k) {
    switch (k) {
        case 1: return u"Breakdown";
        case 2: return u"Hold";
        case 3: return u"Extreme";
        default: return nullptr;
    }
}

int64_t manhattan(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return std::llabs(int64_t(ax) - bx) + std::llabs(int64_t(ay) - by);
}

}  // namespace

Rect CurveView::plot_rect() const { return {rect.x0 + kGutter, rect.y0, rect.x1, rect.y1 - kRulerHeight}; }
Rect CurveView::ruler_rect() const { return {rect.x0 + kGutter, rect.y1 - kRulerHeight, rect.x1, rect.y1}; }
Rect CurveView::scrub_rect() const { return {rect.x0 + kGutter, rect.y0, rect.x1, rect.y1}; }

int32_t CurveView::height(const Theme&, int32_t) const { return fixed_height > 0 ? fixed_height : rect.y1 - rect.y0; }

// ---- keys and the selection ----

const CurveKey* CurveView::key_of(const CurvePick& p) const {
    if (p.curve < 0 || size_t(p.curve) >= curves.size()) return nullptr;
    const Curve& c = curves[size_t(p.curve)].curve;
    if (p.key < 0 || size_t(p.key) >= c.keys.size()) return nullptr;
    return &c.keys[size_t(p.key)];
}

CurveKey* CurveView::key_of(const CurvePick& p) {
    return const_cast<CurveKey*>(static_cast<const CurveView*>(this)->key_of(p));
}

bool CurveView::has_entry(int32_t curve, int32_t key) const {
    for (const CurvePick& p : selection)
        if (p.curve == curve && p.key == key) return true;
    return false;
}

bool CurveView::has_key_entry(int32_t curve, int32_t key) const {
    for (const CurvePick& p : selection)
        if (p.curve == curve && p.key == key && !p.handle) return true;
    return false;
}

std::vector<std::vector<int32_t>> CurveView::selected_keys_by_curve() const {
    std::vector<std::vector<int32_t>> keys(curves.size());
    for (const CurvePick& p : selection)
        if (key_of(p)) keys[size_t(p.curve)].push_back(p.key);
    for (auto& list : keys) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return keys;
}

// ---- value scales ----

void CurveView::key_value_range(int32_t i, float& low, float& high) const {
    low = value_min, high = value_max;
    if (i < 0 || size_t(i) >= curves.size()) return;
    const std::vector<CurveKey>& keys = curves[size_t(i)].curve.keys;
    if (keys.empty()) return;
    float lo = keys[0].value, hi = keys[0].value;
    for (const CurveKey& k : keys) lo = std::min(lo, k.value), hi = std::max(hi, k.value);
    if (hi - lo <= kFlat) return;
    low = lo, high = hi;
}

void CurveView::curve_range(int32_t i, float& low, float& high) const {
    if (i >= 0 && size_t(i) < curves.size() && curve_ranges.size() == curves.size()) {
        low = curve_ranges[size_t(i)].first, high = curve_ranges[size_t(i)].second;
    } else {
        key_value_range(i, low, high);
        widen(low, high);
    }
    const float shift = (high - low) * value_pan;
    low += shift, high += shift;
}

int32_t CurveView::y_of(const Theme&, float v, int32_t i) const {
    float lo = value_min, hi = value_max;
    if (i >= 0 && normalised) curve_range(i, lo, hi);
    const Rect p = plot_rect();
    const int32_t h = p.y1 - p.y0;
    if (!(hi - lo > 0) || h <= 0) return p.y1;
    return saturate_to_int(double(p.y1) - double(round_to_int(double(v - lo) / double(hi - lo) * double(h))));
}

float CurveView::value_at(const Theme&, int32_t y, int32_t i) const {
    float lo = value_min, hi = value_max;
    if (i >= 0 && normalised) curve_range(i, lo, hi);
    const Rect p = plot_rect();
    const int32_t h = p.y1 - p.y0;
    if (h <= 0) return lo;
    return lo + float(p.y1 - y) / float(h) * (hi - lo);
}

void CurveView::fit_values() {
    bool any = false;
    float a = 0, b = 0, widest = 0, narrowest = 0;
    int spans = 0;
    for (const CurveEntry& e : curves) {
        if (!e.shown || e.curve.keys.empty()) continue;
        float lo = e.curve.keys[0].value, hi = lo;
        for (const CurveKey& k : e.curve.keys) lo = std::min(lo, k.value), hi = std::max(hi, k.value);
        a = any ? std::min(a, lo) : lo;
        b = any ? std::max(b, hi) : hi;
        any = true;
        const float span = hi - lo;
        if (span > kFlat) {
            widest = spans ? std::max(widest, span) : span;
            narrowest = spans ? std::min(narrowest, span) : span;
            ++spans;
        }
    }
    if (!any) return;
    normalised = spans > 1 && narrowest > 0 && widest / narrowest >= 8;
    if (b - a <= kFlat) a -= 0.5f, b += 0.5f;
    value_min = a - 0.12f * (b - a);
    value_max = b + 0.12f * (b - a);
    curve_ranges.assign(curves.size(), {});
    for (size_t j = 0; j < curves.size(); ++j) {
        key_value_range(int32_t(j), curve_ranges[j].first, curve_ranges[j].second);
        widen(curve_ranges[j].first, curve_ranges[j].second);
    }
    value_pan = 0;
}

void CurveView::fit_selection() {
    if (selection.empty()) {
        fit_values();
        return;
    }
    bool any = false;
    float a = 0, b = 0, c = 0, d = 0;
    for (const CurvePick& p : selection) {
        const CurveKey* k = key_of(p);
        if (!k) continue;
        a = any ? std::min(a, k->value) : k->value;
        b = any ? std::max(b, k->value) : k->value;
        c = any ? std::min(c, k->time) : k->time;
        d = any ? std::max(d, k->time) : k->time;
        any = true;
    }
    if (!any) return;
    if (b - a <= kFlat) a -= 0.5f, b += 0.5f;
    value_min = a, value_max = b;
    widen(value_min, value_max);
    if (c < d) {
        view_start = c - 0.12f * (d - c);
        view_end = d + 0.12f * (d - c);
    }
}

void CurveView::finish_value_drag() {
    if (press_values.empty()) return;
    press_values.clear();
    for (const CurvePick& p : selection) {
        const CurveKey* k = key_of(p);
        if (!k || p.handle) continue;
        const float v = k->value;
        if (normalised) {
            float lo = 0, hi = 0;
            curve_range(p.curve, lo, hi);
            if ((v < lo || v > hi) && curve_ranges.size() == curves.size()) {
                float nlo = 0, nhi = 0;
                key_value_range(p.curve, nlo, nhi);
                widen(nlo, nhi);
                const float shift = (nhi - nlo) * value_pan;  // curve_range adds the pan back
                curve_ranges[size_t(p.curve)] = {nlo - shift, nhi - shift};
            }
        } else {
            const float s = value_max - value_min;
            if (v < value_min) value_min = v - 0.12f * s;
            if (v > value_max) value_max = v + 0.12f * s;
        }
    }
}

void CurveView::pan_values(int32_t steps) {
    const float f = 0.1f * float(steps);
    value_pan += f;
    const float shift = f * (value_max - value_min);
    value_min += shift, value_max += shift;
}

void CurveView::pan_values_by(const Theme&, int32_t dy) {
    const Rect p = plot_rect();
    const int32_t h = p.y1 - p.y0;
    if (dy == 0 || h <= 0) return;
    const float f = float(dy) / float(h);
    value_pan += f;
    const float shift = f * (value_max - value_min);
    value_min += shift, value_max += shift;
}

// ---- picking and pointer input ----

bool CurveView::handle_point(const Theme& theme, int32_t c, int32_t k, bool in, int32_t& x, int32_t& y) const {
    const CurveKey* key = key_of({c, k, false, false});
    if (!key) return false;
    const float dt = in ? key->in_dt : key->out_dt, dv = in ? key->in_dv : key->out_dv;
    if (!has_handle(dt, dv)) return false;
    x = x_of(theme, key->time + dt);
    y = y_of(theme, key->value + dv, c);
    return true;
}

CurvePick CurveView::pick(const Theme& theme, int32_t x, int32_t y) const {
    CurvePick best;
    int64_t best_distance = kPickDistance;
    auto consider = [&](int32_t px, int32_t py, CurvePick p) {
        const int64_t d = manhattan(px, py, x, y);
        if (d < best_distance) {
            best_distance = d;
            best = p;
        }
    };
    for (size_t c = 0; c < curves.size(); ++c) {
        if (!curves[c].shown) continue;
        const std::vector<CurveKey>& keys = curves[c].curve.keys;
        for (size_t k = 0; k < keys.size(); ++k) {
            const int32_t ci = int32_t(c), ki = int32_t(k);
            if (has_entry(ci, ki)) {
                int32_t hx = 0, hy = 0;
                if (handle_point(theme, ci, ki, true, hx, hy)) consider(hx, hy, {ci, ki, true, true});
                if (handle_point(theme, ci, ki, false, hx, hy)) consider(hx, hy, {ci, ki, true, false});
            }
            consider(x_of(theme, keys[k].time), y_of(theme, keys[k].value, ci), {ci, ki, false, false});
        }
    }
    return best;
}

bool CurveView::pick_anchor(const Theme& theme, int32_t curve, int32_t key, int32_t part, int32_t& x,
                            int32_t& y) const {
    const CurveKey* k = key_of({curve, key, false, false});
    if (!k) return false;
    if (part == 0 || part == 1) return handle_point(theme, curve, key, part == 0, x, y);
    x = x_of(theme, k->time);
    y = y_of(theme, k->value, curve);
    return true;
}

void CurveView::scrub(const Theme& theme, int32_t x) {
    float t = time_at(theme, x);
    t = std::max(view_start, std::min(t, view_end));
    if (fps > 0) t = std::round(fps * t) / fps;  // single precision, as the view shows it
    if (t != playhead) {
        playhead = t;
        playhead_changed = true;
    }
}

void CurveView::on_press(int32_t x, int32_t y) {
    if (!layout_theme || hold_input) return;
    const Theme& t = *layout_theme;
    press_point[0] = x, press_point[1] = y;
    dragging = scrubbing = false;
    if (press_range_handle(t, x, y)) return;
    if (y >= rect.y1 - kRulerHeight) {
        scrubbing = true;
        scrub(t, x);
        return;
    }
    const CurvePick p = pick(t, x, y);
    if ((p.key < 0 || p.handle) && std::llabs(int64_t(x) - x_of(t, playhead)) <= 6) {
        scrubbing = true;
        scrub(t, x);
        return;
    }
    if (p.key >= 0) {
        if (p.handle || !has_key_entry(p.curve, p.key)) {
            if (!additive || p.handle) selection.clear();
            selection.push_back(p);
        }
        press_values.clear();
        for (const CurvePick& e : selection) {
            const CurveKey* k = key_of(e);
            press_values.push_back(k ? k->value : 0.0f);
        }
        return;
    }
    marquee_from[0] = marquee_to[0] = x;
    marquee_from[1] = marquee_to[1] = y;
    marquee_on = true;
    marquee_base = additive ? selection : std::vector<CurvePick>{};
    selection = marquee_base;
}

void CurveView::on_drag(int32_t x, int32_t y) {
    if (!layout_theme) return;
    const Theme& t = *layout_theme;
    if (drag_range_handle(t, x)) return;
    if (scrubbing) {
        scrub(t, x);
        return;
    }
    if (marquee_on) {
        marquee_to[0] = x, marquee_to[1] = y;
        const int32_t x0 = std::min(marquee_from[0], x), x1 = std::max(marquee_from[0], x);
        const int32_t y0 = std::min(marquee_from[1], y), y1 = std::max(marquee_from[1], y);
        std::vector<CurvePick> picked = marquee_base;
        auto in_base = [&](int32_t c, int32_t k) {
            for (const CurvePick& p : marquee_base)
                if (p.curve == c && p.key == k && !p.handle) return true;
            return false;
        };
        for (size_t c = 0; c < curves.size(); ++c) {
            const std::vector<CurveKey>& keys = curves[c].curve.keys;
            for (size_t k = 0; k < keys.size(); ++k) {
                const int32_t kx = x_of(t, keys[k].time), ky = y_of(t, keys[k].value, int32_t(c));
                if (kx >= x0 && kx <= x1 && ky >= y0 && ky <= y1 && !in_base(int32_t(c), int32_t(k)))
                    picked.push_back({int32_t(c), int32_t(k), false, false});
            }
        }
        selection = std::move(picked);
        return;
    }
    if (selection.empty()) return;
    if (!dragging) {
        if (std::llabs(int64_t(x) - press_point[0]) <= 2 && std::llabs(int64_t(y) - press_point[1]) <= 2) return;
        dragging = true;
    }
    const CurvePick& first = selection.front();
    if (first.handle) {
        CurveKey* k = key_of(first);
        if (!k) return;
        const float dt = time_at(t, x) - k->time;
        const float dv = value_at(t, y, first.curve) - k->value;
        if (first.in_handle) {
            k->in_dt = std::min(0.0f, dt), k->in_dv = dv;
        } else {
            k->out_dt = std::max(0.0f, dt), k->out_dv = dv;
        }
        k->interpolation = kInterpBezier;
        k->tangent_mode = kTangentManual;
        if (first.in_handle && first.key > 0)
            curves[size_t(first.curve)].curve.keys[size_t(first.key) - 1].interpolation = kInterpBezier;
        edited = true;
        return;
    }
    if (press_values.size() != selection.size()) return;
    std::vector<bool> touched(curves.size(), false);
    for (size_t n = 0; n < selection.size(); ++n) {
        const CurvePick& e = selection[n];
        CurveKey* k = key_of(e);
        if (!k || e.handle) continue;
        k->value = press_values[n] + value_at(t, y, e.curve) - value_at(t, press_point[1], e.curve);
        touched[size_t(e.curve)] = true;
    }
    for (size_t c = 0; c < curves.size(); ++c)
        if (touched[c]) update_auto_tangents(curves[c].curve);
    edited = true;
}

bool CurveView::on_hover(int32_t x, int32_t y) {
    if (!layout_theme) return false;
    const CurvePick p = pick(*layout_theme, x, y);
    const bool changed = !(p == hover);
    hover = p;
    return changed;
}

bool CurveView::on_leave() {
    if (hover.curve < 0 || hover.key < 0) return false;
    hover = CurvePick{};
    return true;
}

// ---- edits ----

bool CurveView::add_key(int32_t curve, float t) {
    if (curve < 0 || size_t(curve) >= curves.size()) return false;
    if (fps > 0) t = snap(t);
    Curve& c = curves[size_t(curve)].curve;
    CurveKey key;
    key.time = t;
    key.value = c.evaluate(t);
    key.interpolation = kInterpLinear;
    key.tangent_mode = kTangentSmooth;
    key.ease_mode = kEaseOut;
    key.link = 0;
    if (!c.keys.empty()) {
        const CurveKey* source = &c.keys.front();
        for (const CurveKey& k : c.keys)
            if (k.time <= t) source = &k;
        key.interpolation = source->interpolation;
        key.tangent_mode = source->tangent_mode == kTangentManual ? uint8_t(kTangentSmooth) : source->tangent_mode;
    }
    const size_t index = c.set_key(key);
    update_auto_tangents(c);
    selection = {{curve, int32_t(index), false, false}};
    edited = true;
    return true;
}

bool CurveView::add_key_at_point(int32_t x, int32_t y) {
    if (!layout_theme || !plot_rect().contains(x, y)) return false;
    const float t = time_at(*layout_theme, x);
    int32_t chosen = -1;
    int64_t best = kPickDistance;
    for (size_t c = 0; c < curves.size(); ++c) {
        if (!curves[c].shown || curves[c].curve.keys.empty()) continue;
        const int64_t d = std::llabs(int64_t(y_of(*layout_theme, curves[c].curve.evaluate(t), int32_t(c))) - y);
        if (d < best) best = d, chosen = int32_t(c);
    }
    return chosen >= 0 && add_key(chosen, t);
}

bool CurveView::key_at_playhead() {
    if (!selection.empty()) return add_key(selection.front().curve, playhead);
    CurvePick first;
    for (size_t c = 0; c < curves.size(); ++c) {
        if (!curves[c].shown || !add_key(int32_t(c), playhead)) continue;
        if (first.curve < 0) first = selection.front();
    }
    if (first.curve < 0) return false;
    selection = {first};
    return true;
}

bool CurveView::cycle_interpolation(int32_t x, int32_t y) {
    if (!layout_theme) return false;
    const CurvePick p = pick(*layout_theme, x, y);
    CurveKey* k = p.handle ? nullptr : key_of(p);
    if (!k) return false;
    k->interpolation = k->interpolation == kInterpBezier   ? kInterpLinear
                       : k->interpolation == kInterpLinear ? kInterpStep
                                                           : kInterpBezier;
    update_auto_tangents(curves[size_t(p.curve)].curve);
    selection = {p};
    edited = true;
    return true;
}

bool CurveView::delete_keys_at_playhead() {
    bool changed = false;
    for (CurveEntry& e : curves) {
        if (!e.shown || !e.curve.remove_key_at(playhead)) continue;
        update_auto_tangents(e.curve);
        changed = true;
    }
    if (changed) edited = true;
    return changed;
}

bool CurveView::delete_selected_keys() {
    const std::vector<std::vector<int32_t>> keys = selected_keys_by_curve();
    selection.clear();
    bool changed = false;
    for (size_t c = 0; c < keys.size(); ++c) {
        if (keys[c].empty()) continue;
        std::vector<CurveKey>& list = curves[c].curve.keys;
        for (auto it = keys[c].rbegin(); it != keys[c].rend(); ++it) list.erase(list.begin() + *it);
        update_auto_tangents(curves[c].curve);
        changed = true;
    }
    if (changed) edited = true;
    return changed;
}

bool CurveView::move_selection_to(float t) {
    if (selection.empty()) return false;
    const CurveKey* anchor = key_of(selection.front());
    if (!anchor) return false;
    if (fps > 0) t = snap(t);
    const float d = t - anchor->time;
    if (d == 0) return true;
    const std::vector<std::vector<int32_t>> keys = selected_keys_by_curve();
    for (size_t c = 0; c < keys.size(); ++c) {
        if (keys[c].empty()) continue;
        Curve& curve = curves[c].curve;
        // Take every selected key out before putting any back, so a key never
        // lands on one that is about to move away.
        std::vector<CurveKey> moving;
        for (int32_t k : keys[c]) moving.push_back(curve.keys[size_t(k)]);
        for (auto it = keys[c].rbegin(); it != keys[c].rend(); ++it) curve.keys.erase(curve.keys.begin() + *it);
        std::vector<float> new_times;
        for (CurveKey& k : moving) {
            k.time += d;
            new_times.push_back(k.time);
            curve.set_key(k);
        }
        // The entries follow their keys to their new places.
        for (CurvePick& p : selection) {
            if (p.curve != int32_t(c)) continue;
            const auto at = std::lower_bound(keys[c].begin(), keys[c].end(), p.key);
            if (at == keys[c].end() || *at != p.key) continue;
            const float time = new_times[size_t(at - keys[c].begin())];
            for (size_t i = 0; i < curve.keys.size(); ++i)
                if (curve.keys[i].time == time) {
                    p.key = int32_t(i);
                    break;
                }
        }
        update_auto_tangents(curve);
    }
    edited = true;
    return true;
}

bool CurveView::set_interpolation(uint8_t interpolation) {
    const std::vector<std::vector<int32_t>> keys = selected_keys_by_curve();
    // Baking adds keys after the one it bakes: each curve is worked from its
    // highest index down, and the entries are found again by time afterwards.
    std::vector<std::pair<CurvePick*, float>> times;
    for (CurvePick& p : selection)
        if (const CurveKey* k = key_of(p)) times.push_back({&p, k->time});
    bool changed = false;
    for (size_t c = 0; c < keys.size(); ++c) {
        if (keys[c].empty()) continue;
        Curve& curve = curves[c].curve;
        for (auto it = keys[c].rbegin(); it != keys[c].rend(); ++it) {
            CurveKey& k = curve.keys[size_t(*it)];
            if (interpolation == kInterpBounce || interpolation == kInterpElastic) {
                k.interpolation = interpolation;
                curve.bake_eased_segment(size_t(*it), fps);
                curve.keys[size_t(*it)].interpolation = kInterpBezier;
            } else {
                k.interpolation = interpolation;
            }
        }
        update_auto_tangents(curve);
        changed = true;
    }
    for (auto& [pick, time] : times) {
        const std::vector<CurveKey>& list = curves[size_t(pick->curve)].curve.keys;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].time == time) {
                pick->key = int32_t(i);
                break;
            }
    }
    if (changed) edited = true;
    return changed;
}

bool CurveView::set_tangent_mode(uint8_t mode) {
    const std::vector<std::vector<int32_t>> keys = selected_keys_by_curve();
    bool changed = false;
    for (size_t c = 0; c < keys.size(); ++c) {
        if (keys[c].empty()) continue;
        for (int32_t i : keys[c]) {
            CurveKey& k = curves[c].curve.keys[size_t(i)];
            k.tangent_mode = mode;
            if (k.interpolation != kInterpBezier && mode != kTangentLinear) k.interpolation = kInterpBezier;
        }
        update_auto_tangents(curves[c].curve);
        changed = true;
    }
    if (changed) edited = true;
    return changed;
}

bool CurveView::apply_ease(int preset, int direction) {
    const std::vector<std::vector<int32_t>> keys = selected_keys_by_curve();
    bool changed = false;
    for (size_t c = 0; c < keys.size(); ++c)
        for (int32_t i : keys[c]) changed |= curves[c].curve.set_segment_ease_preset(size_t(i), preset, direction);
    if (changed) edited = true;
    return changed;
}

bool CurveView::set_easing(uint8_t easing) {
    bool changed = false;
    for (const CurvePick& p : selection)
        if (CurveKey* k = key_of(p); k && k->ease_mode != easing) k->ease_mode = easing, changed = true;
    if (changed) edited = true;
    return changed;
}

bool CurveView::set_kind(uint8_t kind) {
    bool changed = false;
    for (const CurvePick& p : selection)
        if (CurveKey* k = key_of(p); k && k->link != kind) k->link = kind, changed = true;
    if (changed) edited = true;
    return changed;
}

bool CurveView::set_value(float v) { return set_selection_value(0, v); }

bool CurveView::set_selection_value(size_t n, float v) {
    if (n >= selection.size()) return false;
    CurveKey* k = key_of(selection[n]);
    if (!k) return false;
    k->value = v;
    update_auto_tangents(curves[size_t(selection[n].curve)].curve);
    edited = true;
    return true;
}

// ---- reading the selection ----

const CurveKey* CurveView::first_selected_key() const { return selection.empty() ? nullptr : key_of(selection[0]); }

const CurveEntry* CurveView::selected_curve(size_t n) const {
    if (n >= selection.size() || !key_of(selection[n])) return nullptr;
    return &curves[size_t(selection[n].curve)];
}

bool CurveView::selected_time(float& t) const {
    const CurveKey* k = first_selected_key();
    if (k) t = k->time;
    return k != nullptr;
}

bool CurveView::selected_value(float& v) const { return selection_value(0, v); }

bool CurveView::selected_interpolation(uint8_t& interpolation, uint8_t& tangent_mode) const {
    const CurveKey* k = first_selected_key();
    if (k) interpolation = k->interpolation, tangent_mode = k->tangent_mode;
    return k != nullptr;
}

bool CurveView::selected_kind(uint8_t& kind) const {
    const CurveKey* k = first_selected_key();
    if (k) kind = k->link;
    return k != nullptr;
}

bool CurveView::selection_value(size_t n, float& v) const {
    const CurveKey* k = n < selection.size() ? key_of(selection[n]) : nullptr;
    if (k) v = k->value;
    return k != nullptr;
}

std::u16string CurveView::hover_text() const {
    const CurveKey* k = key_of(hover);
    if (!k) return {};
    const std::u16string& curve_name = curves[size_t(hover.curve)].name;
    if (hover.handle)
        return curve_name + u": " + (hover.in_handle ? u"in" : u"out") + u" handle of the key at frame " +
               frame_label(k->time);
    std::u16string text = curve_name + u": frame " + frame_label(k->time) + u", " + value_text(k->value);
    if (const char16_t* interp = interpolation_name(k->interpolation)) text += std::u16string(u", ") + interp;
    if (const char16_t* kind = kind_name(k->link)) text += std::u16string(u", ") + kind;
    return text;
}

// ---- painting ----

void CurveView::paint(Canvas& canvas, const Theme& theme, const PaintState&, PaintOutput& output) const {
    const Rect p = plot_rect();
    const bool on = enabled;
    auto fade = [on](Color c) { return fade_colour(c, on); };

    for (float f : {0.0f, 0.5f, 1.0f}) {
        const float v = value_min + (value_max - value_min) * f;
        const int32_t y = y_of(theme, v, -1);
        canvas.fill_rect({p.x0, y, p.x1, y + 1}, 0, fade(with_alpha(theme.hairline, 0.3f)));
        if (!normalised)
            add_text_run(output, canvas, {rect.x0, y - 8, p.x0 - 4, y + 8}, value_text(v), 1, 2,
                         fade(theme.text_disabled), 0);
    }
    paint_backdrop(canvas, theme, {p.x0, p.y0, p.x1, rect.y1}, on);
    paint_ruler(canvas, theme, output, on);

    {
        ClipScope clip(canvas, {p.x0 - 4, p.y0, p.x1 + 4, p.y1});
        for (size_t c = 0; c < curves.size(); ++c) {
            const CurveEntry& entry = curves[c];
            const std::vector<CurveKey>& keys = entry.curve.keys;
            if (!entry.shown || keys.empty()) continue;
            const int32_t ci = int32_t(c);
            const Color colour = fade(entry.colour);
            for (size_t k = 0; k + 1 < keys.size(); ++k) {
                const CurveKey& a = keys[k];
                const CurveKey& b = keys[k + 1];
                if (a.interpolation == kInterpStep) {
                    const float y = float(y_of(theme, entry.curve.evaluate(a.time), ci));
                    const float xa = float(x_of(theme, a.time)), xb = float(x_of(theme, b.time));
                    canvas.line(xa, y, xb, y, 2.0f, colour);
                    canvas.line(xb, y, xb, float(y_of(theme, b.value, ci)), 2.0f, colour);
                    continue;
                }
                float px = float(x_of(theme, a.time)), py = float(y_of(theme, entry.curve.evaluate(a.time), ci));
                for (int j = 1; j <= 24; ++j) {
                    const float t = a.time + float(j) / 24.0f * (b.time - a.time);
                    const float nx = float(x_of(theme, t)), ny = float(y_of(theme, entry.curve.evaluate(t), ci));
                    canvas.line(px, py, nx, ny, 2.0f, colour);
                    px = nx, py = ny;
                }
            }
            for (size_t k = 0; k < keys.size(); ++k) {
                const int32_t ki = int32_t(k);
                const float kx = float(x_of(theme, keys[k].time)), ky = float(y_of(theme, keys[k].value, ci));
                const bool selected = has_entry(ci, ki);
                if (selected) {
                    for (bool in : {true, false}) {
                        int32_t hx = 0, hy = 0;
                        if (!handle_point(theme, ci, ki, in, hx, hy)) continue;
                        canvas.line(kx, ky, float(hx), float(hy), 1.0f, fade(theme.text_disabled));
                        canvas.fill_circle(hx, hy, 4.0f, fade(theme.text));
                    }
                }
                if (hover == CurvePick{ci, ki, false, false}) {
                    const Color c2 = fade(theme.text);
                    canvas.line(kx, ky - 7, kx + 7, ky, 1.5f, c2);
                    canvas.line(kx + 7, ky, kx, ky + 7, 1.5f, c2);
                    canvas.line(kx, ky + 7, kx - 7, ky, 1.5f, c2);
                    canvas.line(kx - 7, ky, kx, ky - 7, 1.5f, c2);
                }
                const Color fill = fade(selected ? theme.text : entry.colour);
                canvas.diamond(kx, ky, 4.0f, fill, rgb(0x0A0B0D, 0.9f * fill.a), 1.5f);
            }
        }
    }

    if (marquee_on) paint_marquee(canvas, marquee_from, marquee_to);
    if (!hide_playhead) paint_playhead(canvas, theme, output, scrub_rect(), on);

    const std::u16string tip = hover_text();
    int32_t ax = 0, ay = 0;
    const int32_t part = hover.handle ? (hover.in_handle ? 0 : 1) : -1;
    if (!tip.empty() && pick_anchor(theme, hover.curve, hover.key, part, ax, ay))
        paint_key_tooltip(canvas, theme, output, tip, ax, ay, 26, 18, p.y0);
}

}  // namespace tarnwick::ui
