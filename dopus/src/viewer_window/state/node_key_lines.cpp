/*
 * Spells scene nodes as escaped "key = value" lines and caches them per row, so that unchanged
 * nodes cost a comparison instead of a new spelling. A walk first asks node_row_unchanged; if that
 * fails it hands the node to keep_node_key_lines and then records the object with
 * note_node_row_source. Changes to the rows mark the joined text stale, and node_rows_text
 * rebuilds it on the next request. The scratch node and buffers in NodeKeyLines are shared by
 * these calls, so one instance serves one caller at a time.
 */
#include "viewer_window/state/node_key_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

// The value " a b " becomes "\x20a b\x20": outer spaces are escaped, the inner one stands. Going
// through unsigned char keeps bytes from 0x80 up, such as UTF-8 text, plain; as negative chars
// they would fail the 0x20 test.
void append_escaped_value(std::string& out, std::string_view v) {
    const auto plain = [&v](size_t i) {
        const auto c = static_cast<unsigned char>(v[i]);
        return c >= 0x20 && c != 0x7F && !(c == ' ' && (i == 0 || i + 1 == v.size()));
    };
    for (size_t i = 0; i < v.size(); ++i) {
        // Bytes that stand as they are go in as one run.
        if (plain(i)) {
            size_t end = i + 1;
            while (end < v.size() && plain(end)) ++end;
            out.append(v.data() + i, end - i);
            // The loop's own ++i then lands on the first byte after the run.
            i = end - 1;
            continue;
        }
        const auto c = static_cast<unsigned char>(v[i]);
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
    }
}

void append_assignment_line(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    append_escaped_value(out, value);
    out += '\n';
}

bool same_key_inputs(const script::ControlNode& a, const script::ControlNode& b) {
    const auto same_bits = [](const float* x, const float* y, size_t count) {
        return std::memcmp(x, y, count * sizeof(float)) == 0;
    };
    return a.id == b.id && a.parent == b.parent && a.hidden == b.hidden && same_bits(a.t, b.t, 3) &&
           same_bits(a.r, b.r, 4) && same_bits(a.s, b.s, 3) && same_bits(a.base, b.base, 16) && a.name == b.name &&
           a.light == b.light;
}

bool same_light_bits(const PlacedLightSpec& a, const PlacedLightSpec& b) {
    const auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    // Both tables are compared by index, so they must name the same fields in the same order; a
    // real number added to the light key has to go into both.
    const float* a_reals[] = {&a.colour[0],  &a.colour[1], &a.colour[2], &a.intensity,    &a.range,
                              &a.cone_inner, &a.cone_outer, &a.radius,   &a.width,        &a.height,
                              &a.direction[0], &a.direction[1], &a.direction[2]};
    const float* b_reals[] = {&b.colour[0],  &b.colour[1], &b.colour[2], &b.intensity,    &b.range,
                              &b.cone_inner, &b.cone_outer, &b.radius,   &b.width,        &b.height,
                              &b.direction[0], &b.direction[1], &b.direction[2]};
    for (size_t i = 0; i < std::size(a_reals); ++i)
        if (!same(*a_reals[i], *b_reals[i])) return false;
    return a.kind == b.kind && a.casts == b.casts && a.pattern == b.pattern;
}

namespace {

void spell_row(NodeKeyLines& kept, NodeKeyLines::Kept& k, const script::ControlNode& n) {
    k.lines.clear();
    script::visit_node_keys(
        n, [&k](std::string_view key, std::string_view value) { append_assignment_line(k.lines, key, value); },
        kept.buffers);
    // Line feeds inside values are escaped, so each pair adds one '\n' as long as its key holds
    // none.
    k.line_count = size_t(std::count(k.lines.begin(), k.lines.end(), '\n'));
}

// The node a row's keys are spelled from: with its light key when lit.
const script::ControlNode& spelled_node(NodeKeyLines& kept, const script::ControlNode& n,
                                         const PlacedLightSpec* light) {
    // The result may refer to kept.spelling, which the next lit node overwrites. Copying the node
    // afresh each time keeps an earlier light key from piling up in front of the new one.
    if (!light) return n;
    kept.spelling = n;
    append_light_spec_key(kept.spelling.light, *light);
    return kept.spelling;
}

}  // namespace

// The returned string belongs to the row's shared record, so growing the row list does not move
// it; spelling the row again or dropping it can end the reference.
const std::string& keep_node_key_lines(NodeKeyLines& kept, size_t row, const script::ControlNode& n,
                                       const PlacedLightSpec* light) {
    if (row >= kept.rows.size()) {
        kept.rows.resize(row + 1);
        kept.text_current = false;
    }
    // Whatever the row holds now, it no longer says what an object held.
    if (row < kept.sources.size()) kept.sources[row].held = false;
    std::shared_ptr<NodeKeyLines::Kept>& k = kept.rows[row];
    // The lit flag is compared before the light, because an unlit row may still carry the record
    // from when it was lit.
    const bool same = k && k->lit == (light != nullptr) && (!light || same_light_bits(k->light, *light)) &&
                      same_key_inputs(k->from, n);
    if (same) return k->lines;
    kept.text_current = false;
    // A row a baseline holds stays as it was.
    if (!k || k.use_count() > 1) k = std::make_shared<NodeKeyLines::Kept>();
    spell_row(kept, *k, spelled_node(kept, n, light));
    // Stored as handed over, without the light key that the scratch copy carries; otherwise a lit
    // node would differ from its own record on the next call and be spelled every time.
    k->from = n;
    k->lit = light != nullptr;
    if (light) k->light = *light;
    return k->lines;
}

// The address test settles the common case cheaply: a row unchanged since a baseline was taken is
// the same shared record in both.
bool same_spelling(const NodeKeyLines::Kept& a, const NodeKeyLines::Kept& b) {
    return &a == &b || (a.lit == b.lit && (!a.lit || same_light_bits(a.light, b.light)) && same_key_inputs(a.from, b.from));
}

// Values go out raw here, unlike in the row's lines, so the keys are visited again instead of
// parsing the escaped text.
void append_row_pairs(NodeKeyLines& kept, const NodeKeyLines::Kept& row, std::vector<script::KeyValue>& out) {
    script::visit_node_keys(
        spelled_node(kept, row.from, row.lit ? &row.light : nullptr),
        [&out](std::string_view key, std::string_view value) { out.push_back({std::string(key), std::string(value)}); },
        kept.buffers);
}

void keep_node_rows(NodeKeyLines& kept, size_t count) {
    if (kept.rows.size() > count) {
        kept.rows.resize(count);
        kept.text_current = false;
    }
    // Trimmed on its own because sources grows only when an object is noted and can be shorter
    // than rows.
    if (kept.sources.size() > count) kept.sources.resize(count);
}

namespace {

// The comparisons and copies below treat these types as bare float arrays; padding in one would
// make them run past the kept arrays.
static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(Vec4) == 4 * sizeof(float) && sizeof(Mat4) == 16 * sizeof(float));

// Bits compared, as same_key_inputs compares them.
template <class T>
bool same_bits(const float* kept, const T& now) {
    return std::memcmp(kept, &now, sizeof now) == 0;
}

}  // namespace

bool node_row_unchanged(const NodeKeyLines& kept, size_t row, const SceneObjectSource& o, uint32_t parent_id) {
    if (row >= kept.sources.size() || row >= kept.rows.size() || !kept.rows[row]) return false;
    const NodeRowSource& k = kept.sources[row];
    return k.held && k.id == uint32_t(o.id) && k.parent == parent_id && k.hidden == o.hidden &&
           k.lit == o.light.has_value() && same_bits(k.t, o.t) && same_bits(k.r, o.r) && same_bits(k.s, o.s) &&
           same_bits(k.base, o.base) &&
           (!o.light || same_light_bits(k.light, *o.light)) && k.given_name == o.given_name;
}

// Must follow keep_node_key_lines for the same row, since that call clears held; in the reverse
// order the row would not be recognised as unchanged on the next walk.
void note_node_row_source(NodeKeyLines& kept, size_t row, const SceneObjectSource& o, uint32_t parent_id) {
    if (row >= kept.sources.size()) kept.sources.resize(row + 1);
    NodeRowSource& k = kept.sources[row];
    k.held = true;
    k.id = uint32_t(o.id);
    k.parent = parent_id;
    k.hidden = o.hidden;
    k.lit = o.light.has_value();
    std::memcpy(k.t, &o.t, sizeof k.t);
    std::memcpy(k.r, &o.r, sizeof k.r);
    std::memcpy(k.s, &o.s, sizeof k.s);
    std::memcpy(k.base, &o.base, sizeof k.base);
    // An unlit object leaves the old light in place, which does no harm because lit is compared
    // first.
    if (o.light) k.light = *o.light;
    k.given_name = o.given_name;
}

const std::string& node_rows_text(NodeKeyLines& kept, size_t& lines) {
    if (!kept.text_current) {
        // Sizes are summed first so the text is reserved once; rows not yet spelled add neither
        // text nor lines.
        size_t size = 0, count = 0;
        for (const auto& row : kept.rows)
            if (row) size += row->lines.size(), count += row->line_count;
        kept.text.clear();
        kept.text.reserve(size);
        for (const auto& row : kept.rows)
            if (row) kept.text += row->lines;
        kept.text_lines = count;
        kept.text_current = true;
        ++kept.text_generation;
    }
    lines = kept.text_lines;
    return kept.text;
}

// "*", "ob*" and "obj.**" match; "obj.3*" fails because its start is longer than "obj.", "obj.*.t"
// because text follows the star, and "obj." because it has no star.
bool matches_every_node_key(std::string_view pattern) {
    constexpr std::string_view OBJ = "obj.";
    const size_t star = pattern.find('*');
    if (star == std::string_view::npos) return false;
    const std::string_view head = pattern.substr(0, star);
    if (head.size() > OBJ.size() || OBJ.substr(0, head.size()) != head) return false;
    return pattern.find_first_not_of('*', star) == std::string_view::npos;
}

}  // namespace tarnwick::dopus
