// The built-in shot templates, one per publishing target: marketplaces,
// portfolio and social sites, an application store and generic purposes.
// They are never stored: each call makes them afresh, so a user's copy can
// tell (from and from_rev) when the built-in it came from has changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/viewer_records/templates/shot_template.h"

namespace tarnwick::dopus {

inline constexpr size_t kBuiltinTemplateCount = 27;

// Shot makers; each starts from the TemplateShot defaults.
// The given role, aim, size and encoding, and record_samples 2.
TemplateShot make_shot(std::wstring role, uint32_t aim, uint32_t w, uint32_t h, uint32_t encoding);
// A JPEG of the pane's view with the byte ceiling and the plain display.
TemplateShot make_post_shot(std::wstring role, uint32_t w, uint32_t h, uint64_t ceiling);
// A front orbit of `frames` frames, one turn, with the given delivery.
TemplateShot make_movie_shot(std::wstring role, uint32_t w, uint32_t h, uint32_t frames, uint32_t delivery);
// 150 frames as an MP4 (five seconds at 30 fps).
TemplateShot make_turntable_shot(std::wstring role, uint32_t w, uint32_t h);
// 36 frames as a PNG sequence, 10 degrees a frame.
TemplateShot make_stills_turn_shot(std::wstring role, uint32_t w, uint32_t h);
// 36 frames at 12 fps as an MP4 and PNG frames.
TemplateShot make_sheet_turn_shot(std::wstring role, uint32_t w, uint32_t h);

// Set-list groups appended to a shot's scene overrides.
void use_plain_display(TemplateShot& shot);
void use_wireframe_display(TemplateShot& shot);
void use_plain_backdrop(TemplateShot& shot);

// Rule setters: each records `source` as the page stating the rule and
// sets the law bit of the rule.
void set_min_size_rule(TemplateShot& shot, uint32_t w, uint32_t h, bool square, const std::string& source);
void set_size_range_rule(TemplateShot& shot, uint32_t low, uint32_t high, const std::string& source);
void set_exact_size_rule(TemplateShot& shot, uint32_t w, uint32_t h, const std::string& source);
void set_two_sizes_rule(TemplateShot& shot, uint32_t w, uint32_t h, uint32_t alt_w, uint32_t alt_h,
                        const std::string& source);
void set_frames_rule(TemplateShot& shot, uint32_t low, uint32_t high, const std::string& source);
// Also sets the shot's ceiling to the limit.
void set_bytes_rule(TemplateShot& shot, uint64_t limit, bool exclusive, const std::string& source);
void set_format_source(TemplateShot& shot, const std::string& source);

// Built-in number i (0..26); any other number gives number 0.
ShotTemplate make_builtin_template(size_t i);
std::vector<ShotTemplate> builtin_templates();
// The first built-in whose name is exactly `name` (case sensitive).
std::optional<ShotTemplate> find_builtin_template(const std::wstring& name);
// The template was made from a built-in that still exists and whose rev has
// moved on since.
bool template_is_outdated(const ShotTemplate& t);

}  // namespace tarnwick::dopus
