#include "tarnwick/script/node_refs.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "tarnwick/wire/hash.h"

namespace tarnwick::script {

bool parse_node_ref(std::string_view word, NodeRef& ref) {
    ref = {};
    if (word.empty()) return false;
    if (word[0] != '#') {
        ref.name = std::string(word);
        return true;
    }
    const std::string_view digits = word.substr(1);
    if (digits.empty()) return false;
    uint64_t value = 0;
    bool too_big = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
        if (value > 4294967295ull) {
            too_big = true;
            value = 4294967296ull;  // stays above the range; leading zeros never get here
        }
    }
    if (too_big) return false;
    if (value < 1) return false;
    ref.id = uint32_t(value);
    return true;
}

int32_t resolve_node_ref(std::span<const ControlNode> nodes, const NodeRef& ref, std::string& error) {
    if (ref.id != 0) {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].id == ref.id) return int32_t(i);
        error = control_error("no-node-id", node_id_text(ref.id));
        return -1;
    }
    std::string ids;
    int32_t found = -1, count = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].display_name == ref.name) {
            if (count == 0) found = int32_t(i);
            ++count;
            ids += " " + node_id_text(nodes[i].id);
        }
    if (count == 1) return found;
    if (count > 1) error = control_error("nodes-named", std::to_string(count), ref.name, ids);
    else error = control_error("no-node-name", ref.name);
    return -1;
}

std::string node_id_text(uint32_t id) { return "#" + std::to_string(id); }

std::string node_ref_text(const NodeRef& ref) {
    return ref.id != 0 ? node_id_text(ref.id) : "\"" + ref.name + "\"";
}

std::vector<KeyValue> node_keys(const ControlNode& n) {
    std::vector<KeyValue> keys;
    keys.reserve(5);
    visit_node_keys(n, [&keys](std::string_view key, std::string_view value) {
        keys.push_back({std::string(key), std::string(value)});
    });
    return keys;
}

void append_object_line(std::string& out, const ControlNode& n) {
    // The numbers spelled into a buffer, not into strings of their own: a
    // listing writes a line for each of thousands of nodes.
    char b[64];
    char* at = b;
    const auto put = [&at](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); };
    const auto put_id = [&at](uint32_t id) {
        *at++ = '#';
        at = std::to_chars(at, at + 10, id).ptr;
    };
    put_id(n.id);
    *at++ = ' ';
    out.append(b, at);
    if (!n.display_name.empty() && n.display_name.find(' ') != std::string::npos) {
        out += '"';
        out += n.display_name;
        out += '"';
    } else {
        out += n.display_name;
    }
    out += ' ';
    out += n.kind ? n.kind : "";
    at = b;
    put(" parent ");
    if (n.parent) put_id(n.parent);
    else *at++ = '-';
    put(n.hidden ? " hidden" : " shown");
    out.append(b, at);
}

std::string object_line(const ControlNode& n) {
    std::string out;
    append_object_line(out, n);
    return out;
}

namespace {

// The first place at or after `from` where `piece` (not empty) stands in
// `text`, or npos: Knuth-Morris-Pratt, so the search is linear in both.
size_t find_piece(std::string_view text, std::string_view piece, size_t from) {
    std::vector<size_t> fail(piece.size(), 0);
    for (size_t i = 1, k = 0; i < piece.size(); ++i) {
        while (k > 0 && piece[i] != piece[k]) k = fail[k - 1];
        if (piece[i] == piece[k]) ++k;
        fail[i] = k;
    }
    for (size_t i = from, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != piece[k]) k = fail[k - 1];
        if (text[i] == piece[k]) ++k;
        if (k == piece.size()) return i + 1 - k;
    }
    return std::string_view::npos;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
    // The pieces between stars: the first must begin the text, the last end
    // it, and the ones between are taken at their first place in order (the
    // leftmost place of a piece never loses a match a later place would
    // give). Each piece is searched once, so a pattern of many stars over a
    // long key stays linear.
    const size_t first_star = pattern.find('*');
    if (first_star == std::string_view::npos) return pattern == text;
    const size_t last_star = pattern.rfind('*');
    const std::string_view head = pattern.substr(0, first_star);
    const std::string_view tail = pattern.substr(last_star + 1);
    if (text.size() < head.size() + tail.size()) return false;
    if (text.substr(0, head.size()) != head || text.substr(text.size() - tail.size()) != tail) return false;
    const std::string_view middle = text.substr(head.size(), text.size() - head.size() - tail.size());
    size_t at = 0;
    for (size_t p = first_star + 1; p < last_star;) {
        const size_t next = pattern.find('*', p);
        const std::string_view piece = pattern.substr(p, next - p);
        p = next + 1;
        if (piece.empty()) continue;
        const size_t found = find_piece(middle, piece, at);
        if (found == std::string_view::npos) return false;
        at = found + piece.size();
    }
    return true;
}

bool patterns_reach_nodes(std::span<const std::string> patterns) {
    constexpr std::string_view OBJ = "obj.";
    for (const std::string& pattern : patterns) {
        const std::string_view head = std::string_view(pattern).substr(0, pattern.find('*'));
        if (OBJ.substr(0, std::min(head.size(), OBJ.size())) == head.substr(0, std::min(head.size(), OBJ.size())))
            return true;
    }
    return false;
}

std::string digest_text(std::string_view text) {
    char buffer[24];
    const uint64_t h = wire::fnv1a64(wire::FNV_OFFSET_BASIS, text.data(), text.size());
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
    return buffer;
}

}  // namespace tarnwick::script
