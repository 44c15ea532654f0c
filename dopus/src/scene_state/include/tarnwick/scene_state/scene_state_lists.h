// The three lists of a scene state (light members, sources, objects) as
// indexed scene state lines ("lights.member.<i>.<field>", "src.<i>.<field>",
// "obj.<i>.<field>"), and the two whole-record conversions every user of
// scene state calls. Texts go into the lines as they are; the stores that
// keep lines escape them on the way out (the record text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tarnwick/scene_state/scene_lines.h"
#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

// Light members read and written at most; sources and objects read at most
// (writing keeps every source and object).
inline constexpr size_t scene_list_limit = 4096;

// A copy of `base` with the lines applied: the scalar keys, the legacy
// shadow key, the light members, then the sources and objects. Malformed
// lines are skipped one by one; nothing fails.
SceneState read_scene_state(const SceneLines& lines, const SceneState& base);

// The scalar lines, then the light member lines, then the source and object
// lines.
SceneLines write_scene_state(const SceneState& state);

// "lights.member.count" (the last such line, when it reads) replaces the
// member list: members that read a source of 0..2 and set enabled or casts.
void read_light_members(const SceneLines& lines, SceneState& state);
// The count and each member's lines. Over 4096 members, the 4096 first in
// key order (source, name byte by byte, index) are written in that order and
// a warning is logged once for each new excess count.
void write_light_members(const SceneState& state, SceneLines& lines);

// With a readable non-zero "obj.count", replaces the sources and objects by
// the lines' (each count cut to 4096); otherwise the lists stay.
void read_scene_objects(const SceneLines& lines, SceneState& state);
// Parent links that would make an entry its own ancestor are cut (the link
// that closes each loop, met walking up from the lowest index), so a shared
// scene cannot send a parent walk round for ever.
void drop_parent_cycles(std::vector<SceneObjectEntry>& objects);
// Nothing without objects; else "src.count", the sources, "obj.count" and
// the objects.
void write_scene_objects(const SceneState& state, SceneLines& lines);

struct IndexedKey {
    size_t index = 0;
    std::string_view field;
};
// prefix, decimal digits (leading zeros allowed, at most 4096), ".", field.
std::optional<IndexedKey> parse_indexed_key(std::string_view key, std::string_view prefix);

}  // namespace tarnwick::dopus
