#include "tarnwick/panels/display/capture_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "panels/display/panel_queries.h"
#include "tarnwick/image/codecs/gif_encoder.h"
#include "tarnwick/ui/number_text.h"

namespace tarnwick::dopus {

namespace {

std::u16string decimal(uint64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

std::u16string pair_text(uint64_t a, uint64_t b) { return decimal(a) + u" \u00d7 " + decimal(b); }

uint32_t held_u32(int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, int64_t(UINT32_MAX))); }

bool is_control_char(char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029; }

}  // namespace

StillPlan still_plan(int64_t w, int64_t h, int32_t scale, int64_t limit) {
    StillPlan p;
    const int32_t c = std::clamp(scale, 1, 4);
    w = std::max<int64_t>(w, 0);
    h = std::max<int64_t>(h, 0);
    const int64_t larger = std::max<int64_t>(std::max(w, h), 1);
    const int64_t fit = limit < larger ? 1 : std::max<int64_t>(1, limit / larger);
    p.scale = int32_t(std::min<int64_t>(fit, c));
    // Sides are at most the limit, so they fit 32 bits; the product is taken
    // in 64 bits from sides held to 2^31 first.
    const int64_t sw = std::min<int64_t>(w, int64_t(1) << 31), sh = std::min<int64_t>(h, int64_t(1) << 31);
    p.width = held_u32(std::min(limit, sw * p.scale));
    p.height = held_u32(std::min(limit, sh * p.scale));
    return p;
}

StillSummary still_summary(int64_t w, int64_t h, int32_t scale, bool large) {
    StillSummary s;
    if (w <= 0 || h <= 0) return s;
    s.pane_known = true;
    const int64_t limit = large ? kLargeStillLimit : kStillLimit;
    const StillPlan out = still_plan(w, h, scale, limit);
    s.size = pair_text(out.width, out.height);
    s.chosen_scale = out.scale;
    s.largest_scale = still_plan(w, h, 4, limit).scale;
    s.allow_large_enabled = still_plan(w, h, 4, kStillLimit).scale < 4;
    if (std::max(out.width, out.height) > uint32_t(kStillLimit)) {
        s.note = size_cost_text(out.width, out.height);
    } else if (s.largest_scale < 4) {
        s.note = large_size_note();
    }
    s.note_strong = large;
    return s;
}

const char16_t* record_format_name(int32_t format) {
    switch (format) {
        case 1: return u"Record APNG";
        case 2: return u"Record GIF";
        case 3: return u"Record MP4";
        default: return u"Record PNG sequence";
    }
}

const char16_t* record_format_description(int32_t format) {
    switch (format) {
        case 1: return u"One file, lossless, alpha kept.";
        case 2: return u"One file, 256 colours, alpha is 1 bit.";
        case 3: return u"One file, compressed, no alpha.";
        default: return u"One PNG per frame, beside the model.";
    }
}

int32_t usable_record_format(int32_t format, uint32_t available) {
    return format >= 0 && format <= 3 && (available & record_format_bit(format)) ? format : 0;
}

uint64_t record_byte_rate(int32_t format) { return format == 0 ? 155000 : format == 3 ? 14500 : 0; }

uint64_t record_size_estimate(int32_t format, uint64_t width, uint64_t height, uint64_t frames) {
    const uint64_t rate = record_byte_rate(format);
    if (rate == 0 || width == 0 || height == 0 || frames == 0) return 0;
    // The exact product when it fits, else the double one held to the top.
    const long double bytes = (long double)width * (long double)height * (long double)frames * (long double)rate / 1e6L;
    if (!(bytes < 1.8e19L)) return UINT64_MAX;
    return uint64_t(bytes);
}

std::u16string byte_estimate_text(uint64_t bytes) {
    static const char16_t* const kUnits[] = {u"KB", u"MB", u"GB", u"TB"};
    double n = double(bytes) / 1024.0;
    size_t unit = 0;
    while (n >= 1024.0 && unit + 1 < std::size(kUnits)) {
        n /= 1024.0;
        ++unit;
    }
    return u"about " + ui::format_fixed(n, n < 10 ? 1 : 0) + u" " + kUnits[unit];
}

RecordSize record_output_size(int32_t size, int64_t pane_w, int64_t pane_h, int32_t format) {
    RecordSize r;
    switch (size) {
        case 1: r = {512, 512}; break;
        case 2: r = {1280, 720}; break;
        case 3: r = {1920, 1080}; break;
        default: r = {held_u32(pane_w), held_u32(pane_h)}; break;
    }
    if (format == 3) {
        r.width &= ~uint32_t(1);
        r.height &= ~uint32_t(1);
    }
    return r;
}

int32_t whole_record_rate(double rate) {
    if (std::isnan(rate)) return 30;
    return int32_t(std::clamp(std::round(rate), 1.0, 120.0));
}

uint32_t record_samples(int32_t chip) {
    static constexpr uint32_t kSamples[3] = {8, 32, 64};
    return chip >= 0 && chip < 3 ? kSamples[chip] : 32;
}

int64_t record_frames(bool follows_animation, double start, double end, double anim_rate, double rate,
                      double turntable_frames) {
    constexpr double kMost = 1e8;
    double frames;
    if (follows_animation) {
        const double seconds = anim_rate > 0 && std::isfinite(anim_rate) ? (end - start) / anim_rate : 0;
        frames = std::floor(seconds * rate) + 1;
    } else {
        frames = std::round(turntable_frames);
    }
    if (std::isnan(frames)) return 1;
    return int64_t(std::clamp(frames, 1.0, kMost));
}

RecordReadout record_readout(int32_t format, int32_t size, uint32_t samples, int64_t frames, double rate,
                             int64_t pane_w, int64_t pane_h) {
    RecordReadout r;
    const std::u16string count = decimal(uint64_t(std::max<int64_t>(frames, 0)));
    const bool pane = pane_w >= 1 && pane_h >= 1;
    RecordSize out;
    if (pane) {
        out = record_output_size(size, pane_w, pane_h, format);
        r.frames_line = count + u" frames \u00b7 " + pair_text(out.width, out.height) + u" \u00b7 " +
                        decimal(samples) + u" samples";
    } else {
        r.frames_line = count + u" frames \u00b7 " + decimal(samples) + u" samples";
    }
    std::u16string length;
    if (format >= 1 && format <= 3) {
        // A GIF plays at the rate its whole-hundredth frame delay gives, as the encoder writes it.
        const double per_second =
            format != 2 ? rate : rate >= 1 ? double(gif_playback_fps(uint32_t(std::min(rate, 1e6)))) : 0;
        const double seconds = per_second > 0 ? double(frames) / per_second : 0;
        length = ui::format_fixed(seconds, 1) + u"s";
    }
    std::u16string estimate;
    if (pane && (format == 0 || format == 3)) {
        const uint64_t bytes = record_size_estimate(format, out.width, out.height, uint64_t(std::max<int64_t>(frames, 0)));
        if (bytes > 0 || (out.width && out.height && frames > 0)) estimate = byte_estimate_text(bytes);
    }
    r.detail_line = length;
    if (!length.empty() && !estimate.empty()) r.detail_line += u" \u00b7 ";
    r.detail_line += estimate;
    return r;
}

uint32_t sprite_angles(int32_t index) {
    static constexpr uint32_t kAngles[3] = {4, 8, 16};
    return index >= 0 && index < 3 ? kAngles[index] : 8;
}

uint32_t sheet_grid_columns(uint32_t cells, uint32_t frames) {
    if (frames > 1) return frames;
    if (cells == 0) return 0;
    uint32_t d = 1;
    for (uint32_t k = 1; uint64_t(k) * k <= cells; ++k)
        if (cells % k == 0) d = k;
    return cells / d;
}

SpriteCardGrid sprite_grid(int32_t angles_index, bool top_and_bottom, bool animating, int32_t frames, int32_t cell_power) {
    SpriteCardGrid g;
    const uint32_t directions = sprite_angles(angles_index) + (top_and_bottom ? 2 : 0);
    const uint32_t per = animating ? uint32_t(std::clamp(frames, 1, 24)) : 1;
    g.cell = uint32_t(1) << std::clamp(cell_power, 6, 11);
    const uint32_t cells = directions * per;
    g.columns = sheet_grid_columns(cells, per);
    g.rows = g.columns ? (cells + g.columns - 1) / g.columns : 0;
    return g;
}

std::u16string sprite_summary_text(const SpriteCardGrid& g, bool animating, bool loops) {
    std::u16string s = pair_text(g.columns, g.rows) + u" cells \u00b7 " +
                       pair_text(uint64_t(g.columns) * g.cell, uint64_t(g.rows) * g.cell) + u" px";
    if (animating) s += loops ? u" \u00b7 loops" : u" \u00b7 plays once";
    return s;
}

std::u16string shown_model_name(std::u16string_view name, size_t max_units) {
    std::u16string out;
    out.reserve(std::min(name.size(), max_units));
    for (size_t i = 0; i < name.size();) {
        const char16_t c = name[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low_next = i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
        if (high && low_next) {
            if (out.size() + 2 > max_units) break;
            out.push_back(c);
            out.push_back(name[i + 1]);
            i += 2;
            continue;
        }
        if (out.size() + 1 > max_units) break;
        if (c >= 0xD800 && c <= 0xDFFF)
            out.push_back(u'\uFFFD');
        else
            out.push_back(is_control_char(c) ? u' ' : c);
        ++i;
    }
    return out;
}

std::vector<std::u16string> clip_captions(const std::vector<std::u16string>& names) {
    std::vector<std::u16string> out = names;
    if (names.size() < 2) return out;
    const size_t bar = names[0].find(u'|');
    if (bar == std::u16string::npos) return out;
    const std::u16string_view prefix(names[0].data(), bar + 1);
    for (const std::u16string& n : names) {
        const size_t b = n.find(u'|');
        if (b != bar || std::u16string_view(n.data(), b + 1) != prefix) return out;
    }
    for (std::u16string& n : out) n.erase(0, bar + 1);
    return out;
}

float next_step(const float* steps, size_t count, float current) {
    if (count == 0) return current;
    size_t nearest = 0;
    for (size_t i = 1; i < count; ++i)
        if (std::fabs(steps[i] - current) < std::fabs(steps[nearest] - current)) nearest = i;
    const float next = steps[std::min(nearest + 1, count - 1)];
    return next == current ? steps[0] : next;
}

}  // namespace tarnwick::dopus
