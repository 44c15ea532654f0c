/*
 * Spells a node's keys as "key = value" lines and keeps the text per row, so a node with unchanged
 * inputs is copied out instead of spelled again. Values are escaped so that each assignment stays
 * on one line.
 */
#include "viewer_window/control/node_key_lines.h"

#include <cstdio>
#include <cstring>

namespace tarnwick::dopus {

void append_escaped_value(std::string& out, std::string_view v) {
    const auto plain = [&v](size_t i) {
        const auto c = static_cast<unsigned char>(v[i]);
        // A space at either end is escaped as \x20 so that it is not lost beside the separator or
        // line end. Bytes from 0x80 up pass through, which leaves UTF-8 text intact.
        return c >= 0x20 && c != 0x7F && !(c == ' ' && (i == 0 || i + 1 == v.size()));
    };
    for (size_t i = 0; i < v.size(); ++i) {
        // Bytes that stand as they are go in as one run.
        if (plain(i)) {
            size_t end = i + 1;
            while (end < v.size() && plain(end)) ++end;
            out.append(v.data() + i, end - i);
            // Stops one short because the loop's own step moves on to end.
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

// Floats are compared by bits: a NaN matches itself, while 0 and -0 differ. A field that comes to
// affect the spelled keys must be compared here too, or stale lines would be kept.
bool same_key_inputs(const control::ControlNode& a, const control::ControlNode& b) {
    const auto same_bits = [](const float* x, const float* y, size_t count) {
        return std::memcmp(x, y, count * sizeof(float)) == 0;
    };
    return a.id == b.id && a.parent == b.parent && a.hidden == b.hidden && same_bits(a.t, b.t, 3) &&
           same_bits(a.r, b.r, 4) && same_bits(a.s, b.s, 3) && same_bits(a.base, b.base, 16) && a.name == b.name &&
           a.light == b.light;
}

void append_node_key_lines(NodeKeyLines& kept, size_t row, const control::ControlNode& n, std::string& out) {
    if (row >= kept.rows.size()) kept.rows.resize(row + 1);
    NodeKeyLines::Kept& k = kept.rows[row];
    if (!k.spelled || !same_key_inputs(k.from, n)) {
        // The old text must go first, since the visitor appends.
        k.lines.clear();
        control::visit_node_keys(
            n, [&k](std::string_view key, std::string_view value) { append_assignment_line(k.lines, key, value); },
            kept.buffers);
        k.from = n;
        k.spelled = true;
    }
    out += k.lines;
}

void keep_node_rows(NodeKeyLines& kept, size_t count) {
    if (kept.rows.size() > count) kept.rows.resize(count);
}

bool matches_every_node_key(std::string_view pattern) {
    constexpr std::string_view OBJ = "obj.";
    const size_t star = pattern.find('*');
    if (star == std::string_view::npos) return false;
    const std::string_view head = pattern.substr(0, star);
    // Text before the first star must begin "obj." and only stars may follow: "ob*" passes, while
    // "obj.1*" and "obj.*t" do not.
    if (head.size() > OBJ.size() || OBJ.substr(0, head.size()) != head) return false;
    return pattern.find_first_not_of('*', star) == std::string_view::npos;
}

}  // namespace tarnwick::dopus
