// What a shot run names and writes besides its pictures: the plan of a run
// (which shots, under which file names, in which order), the names of shot
// files, numbered frame files and the run's own folder, and the caption
// draft with its length count against the destination's limit. Pure
// functions on values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/viewer_records/templates/shot_template.h"

namespace tarnwick::dopus {

// One planned shot.
struct ShotPlanEntry {
    uint64_t shot = 0;        // index of the shot in the template
    std::wstring file_name;   // shot_file_name
    std::wstring file_stem;   // shot_file_stem
    uint32_t frames = 1;      // shot_frame_count
    uint64_t ordinal = 0;     // position among the planned shots, from 0
};

// What the scene held, for the caption.
struct CaptionFacts {
    std::string model;   // the file's name without folders and extension; "capture" without a file
    std::string format;  // display name of the file's format
    uint64_t triangles = 0;
    uint32_t materials = 0;
    uint32_t texture_count = 0;
    uint32_t texture_size = 0;               // largest texture side; 0 when none gave one
    std::vector<std::string> texture_kinds;  // map kinds the materials use
    std::vector<std::string> clips;          // animation clip names
    int32_t year = 0, month = 0, day = 0;    // local date; year <= 0: no date
};

// Produced names hold at most this many UTF-8 bytes.
inline constexpr size_t kRunNameBytes = 48;

// The longest prefix ending between whole characters (a surrogate pair is
// one) whose UTF-8 form holds at most `bytes` bytes.
std::wstring fit_utf8_bytes(std::wstring_view text, size_t bytes);

// "%02zu_%ls_%ux%u" (ordinal + 1, role or "shot", size), cut to 48 bytes.
std::wstring shot_file_stem(uint64_t ordinal, const TemplateShot& shot);
std::wstring shot_file_stem(uint64_t ordinal, const TemplateShot& shot, uint32_t width, uint32_t height);
// The stem followed by format_extension of the shot's encoding.
std::wstring shot_file_name(uint64_t ordinal, const TemplateShot& shot);
std::wstring shot_file_name(uint64_t ordinal, const TemplateShot& shot, uint32_t width, uint32_t height);
// "frame_%04u.png": frame `index` of a capture written as files.
std::wstring default_frame_file_name(uint32_t index);
// Frame i (from 0) of a shot written as frame files: "role-NN.png" with at
// least two digits and as many as the frame count has when naming is 1,
// else (or past 159 characters) "frame_%04u.png" with i.
std::wstring shot_frame_file_name(const TemplateShot& shot, uint32_t i);
// The run's folder or bundle name: model, then "_template", "_YYYYMMDD" and
// "_role" (a one-shot run), the model shortened first, all within 48 bytes.
std::wstring run_bundle_name(std::wstring_view model, std::wstring_view template_name, int32_t year,
                             int32_t month, int32_t day, std::wstring_view role);

// The switched-on shots in template order, numbered over those alone.
std::vector<ShotPlanEntry> plan_template_shots(const ShotTemplate& t);
// Shot i alone, numbered as it would be with it switched on; empty for an
// index that is not a shot.
std::vector<ShotPlanEntry> plan_single_shot(const ShotTemplate& t, size_t i);
// Indices of the plan sorted by frames, fewest first, ties in plan order.
std::vector<size_t> order_plan_by_frames(const std::vector<ShotPlanEntry>& plan);

// The eight placeholders and their values, in expansion order.
std::vector<std::pair<std::string, std::string>> caption_placeholders(const CaptionFacts& facts, bool credit);
// The caption with its placeholders filled; a line whose placeholder has
// no value is dropped and blank lines fold into one.
std::string expand_caption(std::string_view caption, const CaptionFacts& facts, bool credit);
// Length of UTF-8 text in UTF-16 code units (unit 0) or grapheme clusters
// (any other unit).
size_t count_caption_chars(std::string_view text, uint32_t unit);
// The caption file: a note line, the limit line when the template has a
// limit, a blank line and the expanded caption; empty when nothing expands.
std::string caption_file_text(const ShotTemplate& t, const CaptionFacts& facts);

}  // namespace tarnwick::dopus
