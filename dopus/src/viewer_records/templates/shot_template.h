// A shot template of the shot-template store and its shots. The store's key
// of each field is given beside it; a shot's keys follow its "s<n>." prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::dopus {

// A template keeps at most this many shots; the store writes the first 32.
inline constexpr size_t template_shot_limit = 32;

struct TemplateShot {
    std::wstring role;          // role
    bool on = true;             // on
    uint32_t width = 0;         // w
    uint32_t height = 0;        // h
    uint32_t encoding = 0;      // enc; 3, 4 and 5 are the movie formats
    uint32_t deliver = 1;       // deliver: 0 movie, 1 stills, 2 both
    uint64_t ceiling = 0;       // ceiling
    uint32_t law = 0;           // law
    uint32_t rule_size = 0;     // rule_size
    bool rule_square = false;   // rule_square
    uint32_t rule_width = 0, rule_height = 0;          // rule_w, rule_h
    uint32_t rule_alt_width = 0, rule_alt_height = 0;  // rule_alt_w, rule_alt_h
    bool rule_size_exclusive = false;  // rule_size_excl
    uint32_t rule_frames = 0;          // rule_frames
    uint32_t rule_frames_low = 0, rule_frames_high = 0;  // rule_frames_lo, rule_frames_hi
    uint32_t rule_bytes = 0;           // rule_bytes
    uint64_t rule_bytes_limit = 0;     // rule_bytes_limit
    bool rule_bytes_exclusive = false;  // rule_bytes_excl
    std::string rule_source;           // rule_src
    uint32_t naming = 0;               // naming
    uint32_t aim = 0;                  // aim
    float azimuth = 0.0f, elevation = 0.0f;  // az, el
    float fill = 0.75f;                // fill
    float pivot[3] = {0, 0, 0};        // pivot_x, pivot_y, pivot_z
    uint32_t frames = 1, frame_rate = 30;  // frames, fps
    uint32_t path = 0;                 // path
    uint32_t clock = 0;                // clock
    float turns = 1.0f;                // turns
    bool reverse = false;              // reverse
    int32_t clip = 0;                  // clip
    float from = 0.0f, to = 0.0f;      // from, to
    float spin_rate = 0.0f, spin_elevation = 0.0f;  // spin_rate, spin_elevation
    bool spin_reverse = false;                      // spin_reverse
    uint32_t spin_lighting = 0, spin_frames = 120;  // spin_lighting, spin_frames
    uint32_t record_fps = 30, record_format = 0, record_size = 0, record_samples = 2;  // record_*
    uint32_t capture_scale = 1;        // capture_scale
    bool capture_transparent = false, capture_shadow = true, capture_large = false;  // capture_*
    uint32_t sprite_directions = 1, sprite_frames = 8, sprite_cell = 8;  // sprite_directions, _frames, _cell
    bool sprite_poles = false, sprite_parallel = true, sprite_transparent = true;  // sprite_poles, ...
    bool sprite_snap = false;          // sprite_snap: set for any stored value not starting with "0"
    // Not kept in the store:
    uint32_t sprite_maps = 0, sprite_engines = 0;
    bool sprite_lock = true, sprite_scene_light = true;
    float sprite_pitch = 26.56505f;  // degrees
    uint32_t sprite_padding = 2;
    std::vector<std::pair<std::string, std::string>> settings;  // "set." + key

    // A shot is made from its role, aim, size and encoding.
    TemplateShot(std::wstring shot_role, uint32_t shot_aim, uint32_t shot_width, uint32_t shot_height,
                 uint32_t shot_encoding)
        : role(std::move(shot_role)), width(shot_width), height(shot_height), encoding(shot_encoding),
          aim(shot_aim) {}

    // More than one frame, deliver not 1 and a movie encoding (3, 4 or 5).
    bool writes_movie() const { return frames > 1 && deliver != 1 && encoding >= 3 && encoding <= 5; }
    // More than one frame and deliver not 0.
    bool writes_frames() const { return frames > 1 && deliver != 0; }
};

struct ShotTemplate {
    std::wstring name;        // name
    std::string cite;         // cite
    uint32_t revision = 0;    // rev
    std::wstring from;        // from: the template it was made from
    uint32_t from_revision = 0;  // from_rev
    std::vector<TemplateShot> shots;  // shots, at most template_shot_limit
    std::string caption;      // caption
    bool credit = false;      // credit: set for any stored value not starting with "0"
    uint32_t caption_limit = 0;  // caption_limit
    uint32_t caption_unit = 0;   // caption_unit: grapheme clusters or UTF-16 code units
    std::wstring note;        // note
};

}  // namespace tarnwick::dopus
