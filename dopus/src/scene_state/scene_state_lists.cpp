/*
 * Converts a SceneState to and from flat key/value lines, where repeated entries use numbered keys
 * such as "obj.3.name". Reading starts from a copy of a base state and overwrites what the lines
 * carry; light members and objects are each replaced as a whole list, sized by their own count
 * line. Writing appends the scalar keys, then the light members, then sources and objects, to one
 * growing list. Counts and indices from the text are bounded by scene_list_limit before they size
 * or address anything, and parent links are made free of loops once all objects are read.
 */
#include "tarnwick/scene_state/scene_state_lists.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <string>

#include "tarnwick/base/log.h"

namespace tarnwick::dopus {

namespace {

constexpr std::string_view member_prefix = "lights.member.";
constexpr std::string_view source_prefix = "src.";
constexpr std::string_view object_prefix = "obj.";

// The excess member count warned about last, so one excess warns once.
std::atomic<uint64_t> last_warned_members{0};

void add(SceneLines& lines, std::string key, std::string value) {
    lines.push_back(SceneLine{std::move(key), std::move(value)});
}

std::string flag_text(bool v) { return v ? "1" : "0"; }

// Accepts any integer, so "2" reads as true just as "1" does. When the text is not an integer, out
// keeps its value and the result is false.
bool read_flag(std::string_view text, bool& out) {
    int32_t v = 0;
    if (!read_int_value(text, v)) return false;
    out = v != 0;
    return true;
}

// Sets the optional only on a successful read, so unreadable text leaves an override unset instead
// of turning it into false.
bool read_optional_flag(std::string_view text, std::optional<bool>& out) {
    bool v = false;
    if (!read_flag(text, v)) return false;
    out = v;
    return true;
}

// All or nothing: the row is parsed and checked in a scratch buffer, so out is untouched if
// parsing fails or one number is infinite or NaN. The buffer limits out to 16 floats, the size of
// a 4x4 matrix.
bool read_finite_row(std::string_view text, std::span<float> out) {
    float tmp[16];
    const std::span<float> scratch(tmp, out.size());
    if (!read_real_row(text, scratch)) return false;
    for (float v : scratch)
        if (!std::isfinite(v)) return false;
    std::copy(scratch.begin(), scratch.end(), out.begin());
    return true;
}

// Orders by source, then name, then index. This decides which overrides survive when the list is
// cut to the limit.
bool member_before(const LightMember& a, const LightMember& b) {
    if (a.source != b.source) return a.source < b.source;
    if (const int c = a.name.compare(b.name); c != 0) return c < 0;
    return a.index < b.index;
}

bool is_identity(const float (&m)[16]) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The negated equality makes a NaN count as different from identity, while -0 still equals 0.
    // The comparison is exact, so a tiny deviation also makes the matrix count as non-identity.
    for (int i = 0; i < 16; ++i)
        if (!(m[i] == identity[i])) return false;
    return true;
}

// Applies one field of one object line. Unknown field names are ignored, and as each line
// overwrites the field, a repeated key ends with its last accepted value.
void set_object_field(SceneObjectEntry& o, std::string_view field, std::string_view value) {
    if (field == "parent") read_int_value(value, o.parent);
    else if (field == "src") read_int_value(value, o.src);
    else if (field == "piece_index") read_int_value(value, o.piece_index);
    else if (field == "carried_bone") read_int_value(value, o.carried_bone);
    else if (field == "id") read_count_value(value, o.id);
    else if (field == "texture_max") read_count_value(value, o.texture_max);
    else if (field == "texture_min") read_count_value(value, o.texture_min);
    else if (field == "name") o.name = value;
    else if (field == "piece") o.piece = value;
    else if (field == "light") o.light = value;
    else if (field == "terrain") o.terrain = value;
    else if (field == "scatter") o.scatter = value;
    else if (field == "hidden") read_flag(value, o.hidden);
    else if (field == "texture_override") read_flag(value, o.texture_override);
    // The transform rows refuse non-finite numbers (the readers of the value
    // forms already do), so no object can be moved to infinity by a line.
    else if (field == "t") read_finite_row(value, o.translation);
    else if (field == "s") read_finite_row(value, o.scale);
    else if (field == "r") read_finite_row(value, o.rotation);
    else if (field == "origin") {
        // The flag is raised only with an accepted row, so a malformed origin line does not make
        // the object claim an origin.
        if (read_finite_row(value, o.origin)) o.has_origin = true;
    } else if (field == "base") {
        read_finite_row(value, o.base);
    }
}

}  // namespace

// Splits a numbered key: "obj.12.name" with prefix "obj." gives index 12 and field "name". Keys
// such as "obj.count" fail at the first non-digit, and "obj.12" fails because no dot follows the
// number. The field is a view into key, so it must not outlive that string.
std::optional<IndexedKey> parse_indexed_key(std::string_view key, std::string_view prefix) {
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return std::nullopt;
    size_t at = prefix.size();
    size_t index = 0;
    size_t digits = 0;
    while (at < key.size() && key[at] != '.') {
        const char c = key[at];
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + static_cast<size_t>(c - '0');
        // Checked after each digit, so a long run of digits is rejected early instead of growing
        // the index further. An index equal to the limit still passes here; callers compare it
        // with their own list size.
        if (index > scene_list_limit) return std::nullopt;
        ++digits;
        ++at;
    }
    if (digits == 0 || at == key.size()) return std::nullopt;
    return IndexedKey{index, key.substr(at + 1)};
}

// Replaces the light overrides in state. The last count line decides the size; if there is none,
// or its value is unreadable, the list already in state stays. A readable count of 0 clears it.
void read_light_members(const SceneLines& lines, SceneState& state) {
    const SceneLine* last = nullptr;
    for (const SceneLine& l : lines)
        if (l.key == "lights.member.count") last = &l;
    uint64_t count = 0;
    if (last == nullptr || !read_big_value(last->value, count)) return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, scene_list_limit));
    std::vector<LightMember> members(n);
    // Marks slots with an unusable source. A mark is never cleared, so a later valid source line
    // for the same index does not bring the entry back.
    std::vector<uint8_t> bad(n, 0);
    for (const SceneLine& l : lines) {
        const std::optional<IndexedKey> k = parse_indexed_key(l.key, member_prefix);
        if (!k || k->index >= n) continue;
        LightMember& m = members[k->index];
        if (k->field == "source") {
            uint32_t source = 0;
            if (!read_count_value(l.value, source) || source > 2)
                bad[k->index] = 1;
            else
                m.source = source;
        } else if (k->field == "name") {
            m.name = l.value;
        } else if (k->field == "index") {
            read_int_value(l.value, m.index);
        } else if (k->field == "enabled") {
            read_optional_flag(l.value, m.enabled);
        } else if (k->field == "casts") {
            read_optional_flag(l.value, m.casts);
        }
    }
    state.light_members.clear();
    // An entry that sets neither enabled nor casts overrides nothing and is dropped. The kept
    // entries close up, so their positions can differ from the indices in the keys.
    for (size_t i = 0; i < n; ++i)
        if (!bad[i] && (members[i].enabled.has_value() || members[i].casts.has_value()))
            state.light_members.push_back(std::move(members[i]));
}

// Writes the overrides in stored order, or the first scene_list_limit in sorted order if there are
// more. The count line is written even for an empty list, so reading it back clears overrides
// inherited from the base state.
void write_light_members(const SceneState& state, SceneLines& lines) {
    const std::vector<LightMember>* list = &state.light_members;
    std::vector<LightMember> cut;
    const size_t m = state.light_members.size();
    if (m > scene_list_limit) {
        // The exchange stores the new count and returns the previous one, so repeated saves with
        // the same excess stay quiet and a changed excess warns again.
        if (last_warned_members.exchange(m) != m)
            TW_WARN("scene: {} light overrides; the first {} in key order are saved", m, scene_list_limit);
        // Sorting works on a copy because state is const and its own order must stay. Only the
        // part that will be kept needs sorting.
        cut = state.light_members;
        std::partial_sort(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(scene_list_limit), cut.end(),
                          member_before);
        cut.resize(scene_list_limit);
        list = &cut;
    }
    add(lines, "lights.member.count", std::to_string(list->size()));
    for (size_t i = 0; i < list->size(); ++i) {
        const LightMember& lm = (*list)[i];
        add(lines, indexed_key(member_prefix, i, "source"), std::to_string(lm.source));
        add(lines, indexed_key(member_prefix, i, "name"), lm.name);
        add(lines, indexed_key(member_prefix, i, "index"), std::to_string(lm.index));
        // An unset optional writes no line, which keeps "not overridden" distinct from "overridden
        // to off" when read back.
        if (lm.enabled) add(lines, indexed_key(member_prefix, i, "enabled"), flag_text(*lm.enabled));
        if (lm.casts) add(lines, indexed_key(member_prefix, i, "casts"), flag_text(*lm.casts));
    }
}

// Rebuilds sources and objects in two passes, since the count lines may come after the entries
// they size. For each count the last readable value wins.
void read_scene_objects(const SceneLines& lines, SceneState& state) {
    uint64_t sources = 0, objects = 0;
    for (const SceneLine& l : lines) {
        uint64_t v = 0;
        if (l.key == "src.count" && read_big_value(l.value, v)) sources = v;
        if (l.key == "obj.count" && read_big_value(l.value, v)) objects = v;
    }
    // With no object count, or a count of 0, both lists keep what state already held, and source
    // lines are ignored too.
    if (objects == 0) return;
    // Assigning fresh entries keeps values of the old lists from showing through where a line is
    // absent.
    state.sources.assign(static_cast<size_t>(std::min<uint64_t>(sources, scene_list_limit)), SceneSourceEntry{});
    state.objects.assign(static_cast<size_t>(std::min<uint64_t>(objects, scene_list_limit)), SceneObjectEntry{});
    for (const SceneLine& l : lines) {
        if (const std::optional<IndexedKey> k = parse_indexed_key(l.key, source_prefix);
            k && k->index < state.sources.size()) {
            SceneSourceEntry& s = state.sources[k->index];
            if (k->field == "path") s.path = l.value;
            else if (k->field == "size") read_big_value(l.value, s.size);
            else if (k->field == "modified") read_big_value(l.value, s.modified);
        } else if (const std::optional<IndexedKey> o = parse_indexed_key(l.key, object_prefix);
                   o && o->index < state.objects.size()) {
            set_object_field(state.objects[o->index], o->field, l.value);
        }
    }
    // Must come after the pass over the lines, because a parent may refer to an object whose own
    // parent line comes later.
    drop_parent_cycles(state.objects);
}

// Cuts one link in each parent loop, so that following parents from any object ends. With parents
// 0 to 1, 1 to 2 and 2 to 0, the walk from 0 reaches 2, finds 0 on the same walk and sets the
// parent of 2 to -1. Each entry is walked once, so the cost grows linearly with the list.
void drop_parent_cycles(std::vector<SceneObjectEntry>& objects) {
    const size_t n = objects.size();
    // 0 not walked yet, 1 on the walk under way, 2 settled (its chain ends).
    std::vector<uint8_t> mark(n, 0);
    std::vector<size_t> walk;
    for (size_t start = 0; start < n; ++start) {
        walk.clear();
        size_t at = start;
        while (mark[at] == 0) {
            mark[at] = 1;
            walk.push_back(at);
            const int32_t up = objects[at].parent;
            // A negative or out-of-range parent ends the chain and is left as it stands.
            if (up < 0 || size_t(up) >= n) break;
            // Mark 1 can only belong to the current walk, as finished walks are set to 2. Meeting
            // a 2 is no loop, just a join with a chain known to end. An object that is its own
            // parent is caught here too.
            if (mark[size_t(up)] == 1) {
                // The link from `at` closes a loop through entries of this
                // walk: it goes, and the chain ends at `at`.
                objects[at].parent = -1;
                objects[at].carried_bone = -1;
                break;
            }
            at = size_t(up);
        }
        for (const size_t w : walk) mark[w] = 2;
    }
}

// Writes nothing for an empty object list, not even the sources, so reading such lines leaves the
// objects of the base state in place.
void write_scene_objects(const SceneState& state, SceneLines& lines) {
    if (state.objects.empty()) return;
    add(lines, "src.count", std::to_string(state.sources.size()));
    for (size_t i = 0; i < state.sources.size(); ++i) {
        const SceneSourceEntry& s = state.sources[i];
        add(lines, indexed_key(source_prefix, i, "path"), s.path);
        add(lines, indexed_key(source_prefix, i, "size"), std::to_string(s.size));
        add(lines, indexed_key(source_prefix, i, "modified"), std::to_string(s.modified));
    }
    add(lines, "obj.count", std::to_string(state.objects.size()));
    for (size_t i = 0; i < state.objects.size(); ++i) {
        const SceneObjectEntry& o = state.objects[i];
        const auto key = [&](std::string_view field) { return indexed_key(object_prefix, i, field); };
        add(lines, key("parent"), std::to_string(o.parent));
        add(lines, key("src"), std::to_string(o.src));
        // Optional fields are left out when they hold their empty value, which keeps the lines
        // short; the reader then keeps the value of a fresh entry.
        if (o.id != 0) add(lines, key("id"), std::to_string(o.id));
        if (!o.name.empty()) add(lines, key("name"), o.name);
        if (!o.piece.empty()) {
            add(lines, key("piece"), o.piece);
            add(lines, key("piece_index"), std::to_string(o.piece_index));
        }
        add(lines, key("t"), format_colour(o.translation));
        add(lines, key("r"), format_reals(o.rotation));
        add(lines, key("s"), format_colour(o.scale));
        if (o.hidden) add(lines, key("hidden"), "1");
        if (o.has_origin) add(lines, key("origin"), format_colour(o.origin));
        if (!is_identity(o.base)) add(lines, key("base"), format_reals(o.base));
        if (o.carried_bone >= 0) add(lines, key("carried_bone"), std::to_string(o.carried_bone));
        if (!o.light.empty()) add(lines, key("light"), o.light);
        if (!o.terrain.empty()) add(lines, key("terrain"), o.terrain);
        if (!o.scatter.empty()) add(lines, key("scatter"), o.scatter);
        // The two texture limits are saved only together with the override flag, so their values
        // are lost when it is off.
        if (o.texture_override) {
            add(lines, key("texture_override"), "1");
            add(lines, key("texture_max"), std::to_string(o.texture_max));
            add(lines, key("texture_min"), std::to_string(o.texture_min));
        }
    }
}

// Keeps base unchanged and lays the lines over a copy of it.
SceneState read_scene_state(const SceneLines& lines, const SceneState& base) {
    SceneState state = base;
    read_scene_keys(lines, state);
    read_shadow_cast(lines, state);
    read_light_members(lines, state);
    read_scene_objects(lines, state);
    return state;
}

SceneLines write_scene_state(const SceneState& state) {
    SceneLines lines;
    // Only an estimate to save reallocations: an object with many optional fields writes more than
    // 8 lines, and the vector then grows as usual.
    lines.reserve(scene_scalar_key_count + 1 + 5 * state.light_members.size() + 3 * state.sources.size() +
                  8 * state.objects.size() + 2);
    write_scene_keys(state, lines);
    write_light_members(state, lines);
    write_scene_objects(state, lines);
    return lines;
}

}  // namespace tarnwick::dopus
