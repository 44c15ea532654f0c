// Timeline time: the range and play settings of a timeline, seconds against
// whole frames, the playhead's advance in the three loop modes, timecode text,
// frame stepping and fitting a range to the keys of an animation.
//
// Time is held in seconds and shown in frames; frames are whole numbers
// within +-36,000.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tarnwick/scene/animation_curves.h"

namespace tarnwick {

enum class LoopMode : uint8_t { Once = 0, Loop = 1, PingPong = 2 };

inline constexpr int32_t kTimelineFrameLimit = 36000;

struct TimelineSettings {
    int32_t start = 0;  // frames
    int32_t end = 120;
    int32_t fps = 30;
    bool preview = false;  // play the preview range instead of start..end
    int32_t preview_start = 0;
    int32_t preview_end = 120;
    LoopMode loop_mode = LoopMode::Loop;
    bool show_timecode = false;  // minutes:seconds:frames instead of a frame number

    bool operator==(const TimelineSettings&) const = default;
};

struct PlayheadStep {
    double time = 0;
    bool stopped = false;  // a Once timeline reached an end
    int32_t direction = 1;
};

// round(fps x seconds), halves away from zero, within +-36,000; 0 when fps < 1
// or the time is not finite.
int32_t seconds_to_frame(double seconds, int32_t fps);

// frame / fps; 0 when fps <= 0.
double frame_to_seconds(int32_t frame, int32_t fps);

// (first, last) frame played: the preview range when it is on.
std::pair<int32_t, int32_t> timeline_play_range(const TimelineSettings& settings);

// Clamps the settings into their limits: 1 <= fps <= 240,
// -36000 <= start <= 35999, start + 1 <= end <= 36000, and the preview range
// inside start..end, at least one frame long.
TimelineSettings sanitise_timeline_settings(const TimelineSettings& settings);

// Moves the playhead by delta seconds in the given direction within the play
// range, by the loop mode.
PlayheadStep advance_playhead(const TimelineSettings& settings, double time, int32_t direction, double delta);

// The time `frames` whole frames from `time`, held within start..end.
double step_frames(const TimelineSettings& settings, double time, int32_t frames);

// "-MM:SS:FF" with timecode on, else the frame number.
std::string format_timecode(double seconds, const TimelineSettings& settings);

// Reads a frame number or up to four numbers "H:M:S:F" (':' or ';'); no value
// for text it does not accept.
std::optional<double> parse_timecode(std::string_view text, const TimelineSettings& settings);

// (earliest, latest) key time of the enabled tracks; no value without keys.
std::optional<std::pair<double, double>> key_time_range(const Timeline& timeline);

// The nearest key time after time + 0.0005 / before time - 0.0005.
std::optional<double> next_key_time(const Timeline& timeline, double time);
std::optional<double> previous_key_time(const Timeline& timeline, double time);

// Widens start..end to hold every key; true when the settings changed.
bool fit_timeline_to_keys(TimelineSettings& settings, const Timeline& timeline);

// The settings for playing a clip of the given length (30 fps, looping), widened
// to the timeline's keys, the preview range covering it all.
TimelineSettings timeline_for_clip(double clip_length, const Timeline& timeline);

}  // namespace tarnwick
