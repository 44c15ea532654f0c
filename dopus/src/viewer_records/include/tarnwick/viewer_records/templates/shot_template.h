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
    uint32_t width = 1920;      // w
    uint32_t height = 1080;     // h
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
    uint32_t record_fps = 30, record_format = 0, record_size = 0, record_samples = 1;  // record_*
    uint32_t capture_scale = 1;        // capture_scale
    bool capture_transparent = false, capture_shadow = true, capture_large = false;  // capture_*
    uint32_t sprite_directions = 1, sprite_frames = 8, sprite_cell = 8;  // sprite_directions, _frames, _cell
    bool sprite_poles = false, sprite_parallel = true, sprite_transparent = true;  // sprite_poles, ...
    bool sprite_snap = false;          // sprite_snap: set for any stored value not starting with "0"
    // Not kept in the store:
    uint32_t sprite_maps = 0, sprite_engines = 0;
    bool sprite_lock = true, sprite_scene_light = true;
    float sprite_pitch = 26.565051f;  // degrees: its tangent is 1/2
    uint32_t sprite_padding = 2;
    std::vector<std::pair<std::string, std::string>> settings;  // "set." + key

    TemplateShot() = default;
    // A shot is made from its role, aim, size and encoding.
    TemplateShot(std::wstring shot_role, uint32_t shot_aim, uint32_t shot_width, uint32_t shot_height,
                 uint32_t shot_encoding)
        : role(std::move(shot_role)), width(shot_width), height(shot_height), encoding(shot_encoding),
          aim(shot_aim) {}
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

// The store holds at most this many user templates.
inline constexpr size_t template_store_limit = 64;

// ShotFormat (enc): 3..5 are the movie formats.
inline constexpr uint32_t shot_format_png = 0, shot_format_jpeg = 1, shot_format_png_sequence = 2,
                          shot_format_mp4 = 3, shot_format_gif = 4, shot_format_apng = 5;
bool is_movie_format(uint32_t encoding);
// ShotLaw bits.
inline constexpr uint32_t shot_law_size = 1, shot_law_format = 2, shot_law_bytes = 4, shot_law_frames = 8;

// Labels of the enumerations; a value outside a table gives its first entry.
const char* delivery_label(uint32_t deliver);  // "Movie", "Stills", "Both"
const char* format_label(uint32_t encoding);    // "PNG" ... "APNG"
const char* aim_label(uint32_t aim);            // "the pane's view" ... "iso 2:1"
const char* format_extension(uint32_t encoding);  // ".png", ".jpg", "" (a PNG sequence), ".mp4", ".gif", ".png"
// "MP4+PNG" when the shot writes a movie and frames, else format_label.
std::string shot_format_label(const TemplateShot& shot);

// frames when 1..100000; 1 for 0; 100000 above that.
uint32_t shot_frame_count(const TemplateShot& shot);
bool shot_is_single(const TemplateShot& shot);
// More than one frame (shot_frame_count), deliver not 1 and a movie
// encoding (3, 4 or 5).
bool shot_writes_movie(const TemplateShot& shot);
// More than one frame (shot_frame_count) and deliver not 0.
bool shot_writes_frames(const TemplateShot& shot);
// The sum of shot_frame_count over the shots that are on.
uint64_t shot_total_frames(const ShotTemplate& t);

// The destination's rules on a shot.
bool shot_size_fits(const TemplateShot& shot);
bool shot_frames_fit(const TemplateShot& shot);
bool shot_bytes_fit(const TemplateShot& shot);
// Recomputes the law bits of the rules that are set (size 1, bytes 4,
// frames 8); bit 2 and the bits of unset rules stay.
void refresh_shot_law(TemplateShot& shot);

// Shot operations; false leaves the template unchanged.
// Appends the shot with its rules, law and rule source cleared; false at 32 shots.
bool add_template_shot(ShotTemplate& t, TemplateShot shot);
// A copy of shot i with its rules cleared and " copy" after its role, at i + 1.
bool duplicate_template_shot(ShotTemplate& t, size_t i);
bool move_template_shot(ShotTemplate& t, size_t from, size_t to);
bool remove_template_shot(ShotTemplate& t, size_t i);
// Stills turns the encoding into a PNG sequence; Movie or Both turn a
// still encoding into MP4. Nothing for d above 2 or a single-frame shot.
void set_shot_delivery(TemplateShot& shot, uint32_t d);

// A copy named `name` (the source's name when empty) whose from and
// from_rev point at the source.
ShotTemplate derive_template(const ShotTemplate& source, const std::wstring& name);

}  // namespace tarnwick::dopus
