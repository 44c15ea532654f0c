// The preset record text: an ordered list of named records, each an ordered
// list of key/value pairs, as kept by presets.ini, scene files and
// templates.ini. Keys and values are opaque byte strings here; names follow
// the preset name rules (preset_names.h). Every name, key and value is
// escaped on the way out, so no text inside a record can end its line or
// start a record of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene_state/scene_lines.h"

namespace tarnwick::dopus {

// One named record. `values` keeps the order of the text; keys need not be
// unique; a pair with an empty key is never written.
struct ScenePreset {
    std::u16string name;
    SceneLines values;
};

// The most records the reader returns and the writer writes.
inline constexpr size_t preset_record_limit = 64;
// The value bounds of the callers.
inline constexpr size_t presets_store_value_bound = 256;
inline constexpr size_t scene_file_value_bound = 2048;
inline constexpr size_t shot_template_value_bound = 2048;

// The first line of every record text.
inline constexpr std::string_view preset_text_comment =
    "# Tarnwick scene presets. Delete this file to forget them all.";

// The records of a text. A text whose first key line is not "version = 1"
// gives an empty list, and so does anything thrown inside. Records are
// cleaned (a record without a usable name is dropped), records of the same
// name merge into the first one's place with the later one's name and
// values, at most `value_bound` values a record and the last 64 records are
// kept.
std::vector<ScenePreset> read_preset_records(std::string_view text, size_t value_bound);
// The text of the records: the comment line, "version = 1", then for each
// record an empty line, its name line and its values ("f.<key> = <value>").
// Of records with the same clean name the later one is written, in the later
// place; records without a usable name are skipped; at most the last 64
// records and `value_bound` values each. Empty text only when something
// threw (callers treat it as a failure).
std::string write_preset_records(const std::vector<ScenePreset>& records, size_t value_bound);

// Splits one line at its first "=" not hidden by a backslash into a key and
// a value, each trimmed of spaces, tabs and CRs. False for an empty line, a
// comment ("#" or ";" first after the blanks), a line without such an "="
// and one with an empty key.
bool split_record_line(std::string_view line, std::string_view& key, std::string_view& value);

// The record escaping: tab, LF and CR as "\t", "\n", "\r"; "=" as "\=";
// a backslash doubled; other bytes below 32 and 127 as "\x" and two
// lowercase hex digits; a space that is the first or the last byte as
// "\x20"; every other byte (all from 128 up) as it is. Appends to `out`.
void escape_record_text(std::string_view text, std::string& out);
// The inverse: "\n", "\r", "\t", "\x" with two lowercase hex digits give
// their bytes; "\x" without them gives "x"; a backslash before any other
// character gives that character; a backslash at the end gives nothing.
void unescape_record_text(std::string_view text, std::string& out);
std::string escape_record_value(std::string_view text);
std::string unescape_record_value(std::string_view text);

}  // namespace tarnwick::dopus
