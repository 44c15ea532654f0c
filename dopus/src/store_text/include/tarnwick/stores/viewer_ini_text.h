// The text of "viewer.ini": one ViewerSettings written key by key in a fixed
// order, read back line by line, the two copies combined by their saved
// stamps, and a change merged into the text on disk so that only the lines
// the change touched take its values. Pure functions; reading and writing the
// store is the viewer's (viewer_ini.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/stores/viewer_settings.h"

namespace tarnwick::dopus {

inline constexpr std::string_view viewer_ini_header =
    "# Tarnwick viewer settings. Delete this file to return to defaults.\n";
// Lines of a written record.
inline constexpr size_t viewer_ini_record_lines = 224;

// The record's lines in the fixed order ("key = value\n" each), without the
// header and without "saved". Texts are cut to their limits at a character
// boundary; a text holding a line break or control character is written
// empty.
std::string write_viewer_settings_text(const ViewerSettings& settings);
// Never fails: what does not read keeps the default (or an earlier line's
// value); an empty text gives the default record.
ViewerSettings parse_viewer_settings(std::string_view text);
// A key the record writes, or one of "saved", "modes", "thumbnail_renderer",
// "lines_ink" and "shadow_cast".
bool is_viewer_settings_key(std::string_view key);
// Keys a process at medium integrity or above never takes from the LocalLow
// copy, which a low-integrity process can write: "take_commands",
// "export_dir", "update_url" and "update_version".
bool is_guarded_viewer_key(std::string_view key);

// The leading number of the first "saved" line; 0 without one.
int64_t saved_stamp(std::string_view text);
// Stamps in 100-nanosecond ticks since 1970-01-01 UTC. A save writes its
// stamp as whole seconds, a '.' and seven digits of the second ("saved =
// 1766160000.0400000"), so a program that reads the leading number still
// reads the second; a stamp of whole seconds alone reads as that second.
inline constexpr int64_t saved_ticks_per_second = 10000000;
// The first "saved" line read so; 0 without one.
int64_t saved_stamp_ticks(std::string_view text);
// The value of a "saved" line for a stamp in ticks (negative stamps as 0).
std::string saved_stamp_text(int64_t ticks);
// The stamp a copy counts with: a stamp past `now` (seconds) plus the
// tolerance counts as `now`.
int64_t effective_stamp_ticks(std::string_view text, int64_t now);
// The later of both copies' effective stamps.
int64_t newest_viewer_ini_stamp(std::string_view roaming, std::string_view fallback, int64_t now);
// One text of both copies: every setting of the older copy, then of the
// newer (by effective stamp in ticks; the roaming copy on equal stamps)
// overriding it key by key, as
// "key = value" lines. Without `fallback_guarded_keys` the LocalLow copy's
// guarded keys are left out.
std::string newest_viewer_ini_text(std::string_view roaming, std::string_view fallback, bool fallback_guarded_keys,
                                   int64_t now);
// The header, then each record line: the after-record's line where the
// change touched it (or the base lacks the key, or it is "version"), else the
// base's value; then the base's lines of unknown keys. Empty on failure.
std::string compose_viewer_ini(const ViewerSettings& after, const ViewerSettings& before, std::string_view base);

// Both copies of the store combined, with the later of their effective
// stamps in ticks.
struct ViewerIniText {
    std::string text;
    int64_t newest_stamp = 0;
};

}  // namespace tarnwick::dopus
