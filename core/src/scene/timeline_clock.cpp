/*
 * Converts between seconds and whole frames, and builds the timeline's playback, stepping,
 * timecode text and key search on that. Ranges are held in frames while the playhead and keys are
 * in seconds, with fps linking the two. sanitise_timeline_settings establishes the ordering of the
 * ranges, and the functions that fit a timeline to its keys finish by calling it. The other
 * functions take settings as given. All key searches share one visitor, which passes over disabled
 * tracks.
 */
#include "tarnwick/scene/timeline_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnwick {
namespace {

// Visits keys in track and curve order, not in time order, so callers must compare times
// themselves. Non-finite times are left out, which keeps NaN away from those comparisons.
template <typename Visit>
void for_each_key_time(const Timeline& timeline, Visit&& visit) {
    for (const Track& track : timeline) {
        if (!track.enabled || !track.curves) continue;
        for (const Curve& curve : *track.curves)
            for (const CurveKey& key : curve.keys)
                if (std::isfinite(key.time)) visit(static_cast<double>(key.time));
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int32_t seconds_to_frame(double seconds, int32_t fps) {
    if (fps < 1 || !std::isfinite(seconds)) return 0;
    double frame = std::round(static_cast<double>(fps) * seconds);
    // Clamping must come before the cast, as converting a double outside the int32_t range is
    // undefined.
    frame = std::clamp(frame, -static_cast<double>(kTimelineFrameLimit), static_cast<double>(kTimelineFrameLimit));
    return static_cast<int32_t>(frame);
}

double frame_to_seconds(int32_t frame, int32_t fps) {
    return fps <= 0 ? 0.0 : static_cast<double>(frame) / static_cast<double>(fps);
}

std::pair<int32_t, int32_t> timeline_play_range(const TimelineSettings& s) {
    return s.preview ? std::pair{s.preview_start, s.preview_end} : std::pair{s.start, s.end};
}

// Afterwards start <= preview_start < preview_end <= end holds. The steps run in this order
// because each relies on the one before: start 10, end 5, preview 50 to 60 becomes end 11, then
// preview 10 to 11.
TimelineSettings sanitise_timeline_settings(const TimelineSettings& in) {
    TimelineSettings s = in;
    s.fps = std::clamp(s.fps, 1, 240);
    // Stopping one frame short of the limit leaves room for an end after the start.
    s.start = std::clamp(s.start, -kTimelineFrameLimit, kTimelineFrameLimit - 1);
    if (s.end < s.start + 1) s.end = s.start + 1;
    if (s.end > kTimelineFrameLimit) s.end = kTimelineFrameLimit;
    if (s.preview_start > s.end - 1)
        s.preview_start = s.end - 1;
    else if (s.preview_start < s.start)
        s.preview_start = s.start;
    if (s.preview_end > s.end)
        s.preview_end = s.end;
    else if (s.preview_end < s.preview_start + 1)
        s.preview_end = s.preview_start + 1;
    return s;
}

// Moves the playhead by delta seconds within the play range. An empty or inverted range, or a
// delta that is not positive and finite, returns the clamped time without moving.
PlayheadStep advance_playhead(const TimelineSettings& settings, double time, int32_t direction, double delta) {
    auto [first, last] = timeline_play_range(settings);
    double lo = frame_to_seconds(first, settings.fps);
    double hi = frame_to_seconds(last, settings.fps);
    PlayheadStep step;
    step.direction = direction < 0 ? -1 : 1;
    // std::clamp needs lo <= hi; an inverted range ends at the next check anyway.
    step.time = std::max(lo, std::min(time, hi));
    if (!(hi - lo > 0) || !std::isfinite(delta) || !(delta > 0) || !std::isfinite(step.time)) return step;

    double t = step.time + step.direction * delta;
    switch (settings.loop_mode) {
        case LoopMode::Once:
            if (t >= hi || t <= lo) {
                step.stopped = true;
                t = std::clamp(t, lo, hi);
            }
            break;
        case LoopMode::Loop: {
            // The extra frame gives the last frame its full duration before the wrap. For frames 0
            // to 30 at 30 fps the period is about 1.033 s: t = 1.02 is held at 1, and t = 1.05
            // wraps to about 0.017.
            double period = frame_to_seconds(1, settings.fps) + (hi - lo);
            // fmod keeps the sign of its first argument, so the period is added and reduced again
            // to bring backward steps into range: -0.1 becomes about 0.933.
            t = lo + std::fmod(std::fmod(t - lo, period) + period, period);
            t = std::min(t, hi);
            break;
        }
        case LoopMode::PingPong: {
            // Whole back-and-forth cycles change neither the place nor the
            // direction: drop them first, so a long delta takes two
            // reflections at most rather than one per cycle.
            double cycle = 2.0 * (hi - lo);
            // With a range of 0 to 1 the cycle is 2, so t = 7.3 reduces to 1.3 and then reflects
            // to 0.7, heading backwards.
            if (t > hi + cycle || t < lo - cycle) t = lo + std::fmod(t - lo, cycle);
            while (t < lo || t > hi) {
                if (t > hi) {
                    t = hi - (t - hi);
                    step.direction = -1;
                } else {
                    t = lo + (lo - t);
                    step.direction = 1;
                }
            }
            break;
        }
    }
    step.time = t;
    return step;
}

// Snaps the time to its nearest frame before stepping: 1.26 s at 30 fps is frame 38, and one step
// gives 39, or 1.3 s. The limits are start and end, even in preview. The 64-bit sum cannot
// overflow.
double step_frames(const TimelineSettings& settings, double time, int32_t frames) {
    int64_t frame = static_cast<int64_t>(seconds_to_frame(time, settings.fps)) + frames;
    int64_t lo = settings.start, hi = std::max(settings.start, settings.end);
    frame = std::clamp(frame, lo, hi);
    return frame_to_seconds(static_cast<int32_t>(frame), settings.fps);
}

std::string format_timecode(double seconds, const TimelineSettings& settings) {
    int32_t f = seconds_to_frame(seconds, settings.fps);
    char text[32];
    if (settings.show_timecode) {
        // Settings not yet sanitised may hold fps 0; the frame is then 0 too.
        const int64_t fps = std::max<int64_t>(settings.fps, 1);
        const int64_t m = std::min(f < 0 ? -f : f, kTimelineFrameLimit);  // already within it; tells the compiler
        // Minutes, seconds, frames: frame 3725 at 30 fps prints as 02:04:05. Minutes carry on past
        // 59, as there is no hours field.
        std::snprintf(text, sizeof text, "%s%02d:%02d:%02d", f < 0 ? "-" : "", int(m / (fps * 60)),
                      int((m % (fps * 60)) / fps), int(m % fps));
    } else {
        std::snprintf(text, sizeof text, "%d", f);
    }
    return text;
}

// Reads one to four numbers, aligned from the right, so "12" is 12 frames and "2:4:5" at 30 fps is
// 5 + 120 + 3600 = 3725 frames. The result is not limited to the timeline's range.
std::optional<double> parse_timecode(std::string_view text, const TimelineSettings& settings) {
    constexpr int64_t kNumberLimit = 360000;
    int64_t numbers[4] = {};
    int count = 0;
    bool negative = false, in_number = false, last_was_digit = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Blanks do not end a number, so "1 2" reads as 12.
        if (is_blank(c)) continue;
        if (c == '-' && i == 0) {
            negative = true;
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (!in_number) {
                if (count == 4) return std::nullopt;
                numbers[count++] = 0;
                in_number = true;
            }
            int64_t& n = numbers[count - 1];
            n = n * 10 + (c - '0');
            // Checked after each digit, so a long run of digits is refused before it can overflow.
            if (n > kNumberLimit) return std::nullopt;
            last_was_digit = true;
            continue;
        }
        if ((c == ':' || c == ';') && last_was_digit) {
            in_number = false;
            last_was_digit = false;
            continue;
        }
        return std::nullopt;
    }
    // Refuses empty text, a lone minus sign and a trailing separator such as "1:".
    if (count == 0 || !last_was_digit) return std::nullopt;

    int64_t fps = settings.fps;
    int64_t scale[4] = {1, fps, 60 * fps, 3600 * fps};  // frames, seconds, minutes, hours from the right
    int64_t total = 0;
    for (int k = 0; k < count; ++k) total += numbers[count - 1 - k] * scale[k];
    if (total > kTimelineFrameLimit) return std::nullopt;
    int32_t frame = static_cast<int32_t>(negative ? -total : total);
    return frame_to_seconds(frame, settings.fps);
}

std::optional<std::pair<double, double>> key_time_range(const Timeline& timeline) {
    std::optional<std::pair<double, double>> range;
    for_each_key_time(timeline, [&](double t) {
        if (!range)
            range = std::pair{t, t};
        else
            range = std::pair{std::min(range->first, t), std::max(range->second, t)};
    });
    return range;
}

// The 0.0005 s margin passes over a key the playhead already stands on, so repeated jumps keep
// moving.
std::optional<double> next_key_time(const Timeline& timeline, double time) {
    std::optional<double> best;
    for_each_key_time(timeline, [&](double t) {
        if (t > time + 0.0005 && (!best || t < *best)) best = t;
    });
    return best;
}

std::optional<double> previous_key_time(const Timeline& timeline, double time) {
    std::optional<double> best;
    for_each_key_time(timeline, [&](double t) {
        if (t < time - 0.0005 && (!best || t > *best)) best = t;
    });
    return best;
}

// Only widens the range towards the keys. Without any keys the settings stay untouched; otherwise
// the result also reports changes made by sanitising.
bool fit_timeline_to_keys(TimelineSettings& settings, const Timeline& timeline) {
    auto range = key_time_range(timeline);
    if (!range) return false;
    TimelineSettings before = settings;
    settings.start = std::min(settings.start, seconds_to_frame(range->first, settings.fps));
    settings.end = std::max(settings.end, seconds_to_frame(range->second, settings.fps));
    settings = sanitise_timeline_settings(settings);
    return !(settings == before);
}

// Starts from 120 frames at 30 fps, or the clip's own length (2.5 s gives 75 frames), and then
// widens to the keys. Preview is set last so that it matches the final range.
TimelineSettings timeline_for_clip(double clip_length, const Timeline& timeline) {
    TimelineSettings s;
    s.start = 0;
    s.end = 120;
    s.fps = 30;
    s.preview = false;
    s.loop_mode = LoopMode::Loop;
    s.show_timecode = false;
    if (std::isfinite(clip_length) && clip_length > 0) s.end = std::max(1, seconds_to_frame(clip_length, 30));
    fit_timeline_to_keys(s, timeline);
    s.preview_start = s.start;
    s.preview_end = s.end;
    return sanitise_timeline_settings(s);
}

}  // namespace tarnwick
