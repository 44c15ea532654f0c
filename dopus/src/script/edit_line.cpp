/*
 * Turns one line of edit text into an EditLine: a control that is set or pressed, a verb with its
 * words, a plain key with a value, or a node leaf with a value. parse_edit_line tries the forms in
 * that order, and the order decides the meaning. A node path written after set is rewritten to the
 * obj. form and parsed again, so both spellings end in read_node_key. On failure the result is
 * false with a message in error, and out may already be partly filled.
 */
#include "tarnwick/script/edit_line.h"


#include "tarnwick/script/grammar.h"

namespace tarnwick::script {

namespace {

// The one list of leaves: is_node_leaf accepts from it, the no-leaf message prints it, and the
// grammar text reads it through node_leaves.
constexpr std::string_view LEAVES[] = {"t", "r", "s", "name", "hidden", "light", "intensity", "colour", "range",
                                       "base", "id"};

std::string leaf_list() {
    std::string out;
    for (std::string_view leaf : LEAVES) {
        if (!out.empty()) out += ' ';
        out += leaf;
    }
    return out;
}

bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// Reads what follows obj., either "Back wall".t or #4.t. A bare word such as Lamp.t is refused,
// because an unquoted reference must begin with #. The node is stored before the leaf is checked,
// so out.node can be set even when the result is false.
bool read_node_key(std::string_view rest, EditLine& out, std::string& error) {
    std::string_view leaf;
    if (rest.empty()) return fail(error, control_error("node-form"));
    if (rest[0] == '"') {
        size_t close = std::string_view::npos;
        // The closing quote is searched for by hand because a quoted name may hold dots and
        // escaped quotes; a plain search for the first dot would cut "v1.2".t inside the name.
        for (size_t i = 1; i < rest.size(); ++i) {
            if (is_escape_at(rest, i)) {
                ++i;
                continue;
            }
            if (rest[i] == '"') {
                close = i;
                break;
            }
        }
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != '.')
            return fail(error, control_error("node-form"));
        std::vector<std::string> words;
        std::string split_error;
        if (!split_words(rest.substr(0, close + 1), words, split_error) || words.size() != 1)
            return fail(error, control_error("node-form"));
        out.node = {};
        out.node.name = words[0];
        leaf = rest.substr(close + 2);
    } else {
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos || dot == 0 || rest[0] != '#') return fail(error, control_error("node-form"));
        if (!parse_node_ref(rest.substr(0, dot), out.node) || out.node.id == 0)
            return fail(error, control_error("node-form"));
        leaf = rest.substr(dot + 1);
    }
    if (!is_node_leaf(leaf)) return fail(error, control_error("no-leaf", leaf, leaf_list()));
    out.kind = EditLineKind::node;
    out.key = std::string(leaf);
    return true;
}

}  // namespace

std::span<const std::string_view> node_leaves() { return LEAVES; }

bool is_node_leaf(std::string_view word) {
    for (std::string_view leaf : LEAVES)
        if (leaf == word) return true;
    return false;
}

bool is_edit_verb(std::string_view word) { return edit_verb_named(word).has_value(); }

// Maps the short spellings to full keys. parse_edit_line does not call this and stores the key as
// written.
std::string_view canonical_key(std::string_view key) {
    if (key == "env") return "env.id";
    if (key == "floor.user") return "floor.user_hash";
    if (key == "variant") return "scene.variant";
    if (key == "display") return "scene.display_mode";
    return key;
}

std::optional<std::string_view> read_only_key_reason(std::string_view key) {
    if (key == "scene.model") return "the open file is changed with open, not set";
    if (key.substr(0, 4) == "src." || key == "obj.count") return "the composition is edited through its nodes";
    return std::nullopt;
}

bool parse_edit_line(const Line& line, EditLine& out, std::string& error) {
    out = {};
    out.line = line.number;
    out.text = line.text;
    const std::string_view t = line.text;
    const size_t word_end = t.find_first_of(" \t=");
    const std::string_view w = t.substr(0, word_end);
    // These two are tested before the verbs because the grammar table lists them as verbs too;
    // after that test they would be split into words and lose their path and value.
    if (w == "set" || w == "press") {
        out.kind = EditLineKind::control;
        out.press = w == "press";
        const size_t e = find_assignment(t);
        std::string_view p, v;
        if (out.press) {
            if (e != std::string_view::npos) return fail(error, control_error("press-value"));
            p = trim_blanks(t.substr(w.size()));
        } else {
            if (e == std::string_view::npos) return fail(error, control_error("set-form"));
            p = trim_blanks(t.substr(w.size(), e - w.size()));
            v = trim_blanks(t.substr(e + 1));
        }
        // A node path after set: set #4.t = 0 1 0 becomes obj.#4.t = 0 1 0. The new text starts
        // with obj., so its first word is not set and the recursion goes one level deep.
        if (!p.empty() && (p[0] == '#' || p[0] == '"' || p.substr(0, 4) == "obj.")) {
            if (out.press) return fail(error, control_error("control-path"));
            std::string rewritten = p.substr(0, 4) == "obj." ? std::string() : std::string("obj.");
            rewritten += p;
            rewritten += " = ";
            rewritten += v;
            const bool ok = parse_edit_line({line.number, rewritten}, out, error);
            // The inner call stored the rewritten text, so the text as typed is put back, on
            // failure as well.
            out.text = line.text;
            return ok;
        }
        if (!out.press) out.value = unquote_value(v);
        return parse_control_path(p, out.path, error);
    }
    // Verbs come before the search for an assignment, so run "Key" reach=3 stays a verb line
    // although it holds an equals sign.
    if (is_edit_verb(w)) {
        out.kind = EditLineKind::verb;
        return split_words(t, out.words, error);
    }
    const size_t e = find_assignment(t);
    if (e == std::string_view::npos) {
        // With no assignment found, an odd number of unescaped quotes is reported as an open
        // quote; otherwise the first word is reported as an unknown verb.
        size_t quotes = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (is_escape_at(t, i)) {
                ++i;
                continue;
            }
            if (t[i] == '"') ++quotes;
        }
        if (quotes % 2) return fail(error, control_error("quote-open"));
        return fail(error, control_error("no-verb", w));
    }
    std::string_view k = trim_blanks(t.substr(0, e));
    out.value = unquote_value(trim_blanks(t.substr(e + 1)));
    // The f. prefix is optional: f.tone.gamma and tone.gamma give the same key. The test for an
    // empty key comes after it, so f. alone is refused.
    if (k.substr(0, 2) == "f.") k.remove_prefix(2);
    if (k.empty()) return fail(error, control_error("no-key"));
    // obj.count names no node, so it stays a plain key; read_only_key_reason has the reason why it
    // is not set.
    if (k.size() < 4 || k.substr(0, 4) != "obj." || k == "obj.count") {
        out.kind = EditLineKind::key;
        out.key = std::string(k);
        return true;
    }
    return read_node_key(k.substr(4), out, error);
}

}  // namespace tarnwick::script
