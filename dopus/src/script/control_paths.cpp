/*
 * Reads control paths of the form page.words or page.section.words and finds the one control meant
 * by them. parse_control_path splits the text, with quotes to protect dots and outer blanks, and
 * resolve_control then narrows the listed controls by page, label, section and kind until one is
 * left. Names are compared through fold_label at each step, so case and the choice of separator
 * don't matter.
 */
#include <string>

#include "tarnwick/script/controls.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '-' || c == '_'; }

}  // namespace

// path is cleared at the start and filled only after all checks pass, so a refused text leaves it
// empty. In Page.\"a.b\" the quoted dot belongs to the words, which gives two segments rather than
// three.
bool parse_control_path(std::string_view text, ControlPath& path, std::string& error) {
    path = {};
    std::vector<std::string> segments;
    std::string current;
    bool inside = false, quoted = false;
    // Closes the segment being read. Quoted text keeps its outer blanks while unquoted text is
    // trimmed, and an empty segment is refused in both cases. quoted is reset for the next
    // segment.
    auto end_segment = [&]() {
        std::string s = quoted ? current : std::string(trim_blanks(current));
        if (s.empty()) return false;
        segments.push_back(std::move(s));
        current.clear();
        quoted = false;
        return true;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inside) {
            // Takes the character after the escape as it is and skips past it, so an escaped quote
            // doesn't end the quoted part.
            if (is_escape_at(text, i)) {
                current += text[i + 1];
                ++i;
            } else if (c == '"') inside = false;
            else current += c;
            continue;
        }
        if (c == '.') {
            if (!end_segment()) {
                error = control_error("control-path");
                return false;
            }
            continue;
        }
        // After the closing quote only blanks may come before the next dot or the end.
        if (quoted) {
            if (c != ' ' && c != '\t') {
                error = control_error("control-path");
                return false;
            }
            continue;
        }
        if (c == '"') {
            // A quote may open a segment but not start in the middle of one; blanks before it are
            // dropped.
            if (!trim_blanks(current).empty()) {
                error = control_error("control-path");
                return false;
            }
            current.clear();
            inside = quoted = true;
            continue;
        }
        current += c;
    }
    if (inside) {
        error = control_error("quote-open");
        return false;
    }
    // No dot follows the last segment, so it is closed here. This also refuses a text that ends in
    // a dot.
    if (!end_segment() || segments.size() < 2 || segments.size() > 3) {
        error = control_error("control-path");
        return false;
    }
    path.page = segments.front();
    path.words = segments.back();
    if (segments.size() == 3) path.section = segments[1];
    return true;
}

// Runs of separators become one space, and those at either end vanish: \" Key-_Light \" gives
// \"key light\". Only ASCII letters are lowered; other bytes pass through.
std::string fold_label(std::string_view text) {
    std::string out;
    bool pending = false;
    for (char c : text) {
        if (is_separator(c)) {
            if (!out.empty()) pending = true;
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

bool words_match(std::string_view a, std::string_view b) { return fold_label(a) == fold_label(b); }

bool page_matches(const ControlDesc& c, std::string_view page) {
    return words_match(c.page, page) || words_match(c.page_title, page);
}

// Returns an index into controls, or -1 with error set. The error tells which step failed: page,
// label, kind, or a choice between several that suit.
int32_t resolve_control(std::span<const ControlDesc> controls, const ControlPath& p, bool press, std::string& error) {
    bool page_found = false;
    std::vector<int32_t> candidates;
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlDesc& c = controls[i];
        if (!page_matches(c, p.page)) continue;
        page_found = true;
        if (words_match(c.label, p.words) && (p.section.empty() || words_match(c.section, p.section)))
            candidates.push_back(int32_t(i));
    }
    if (!page_found) {
        error = control_error("no-page", p.page);
        return -1;
    }
    if (candidates.empty()) {
        error = control_error("no-control", p.page, p.words, p.section.empty() ? std::string() : " in " + p.section);
        return -1;
    }
    std::vector<int32_t> suits;
    for (int32_t i : candidates)
        if (press ? is_pressable(controls[size_t(i)].kind) : is_settable(controls[size_t(i)].kind)) suits.push_back(i);
    if (suits.empty()) {
        const ControlDesc& c = controls[size_t(candidates.front())];
        error = c.label + " is a " + std::string(control_kind_name(c.kind));
        if (c.kind == ControlKind::field) error += ", typed into rather than set or pressed";
        else error += press ? ", which is set rather than pressed" : ", which is pressed rather than set";
        return -1;
    }
    if (suits.size() == 1) return suits.front();
    // Without a section in the path, a single control that stands outside any section wins over
    // those inside one.
    if (p.section.empty()) {
        int32_t top = -1, tops = 0;
        for (int32_t i : suits)
            if (controls[size_t(i)].section.empty()) {
                top = i;
                ++tops;
            }
        if (tops == 1) return top;
    }
    // The last tie-break: if exactly one is both visible and enabled, it is taken. Otherwise the
    // error lists the sections to choose from.
    int32_t usable = -1, usables = 0;
    for (int32_t i : suits)
        if (controls[size_t(i)].visible && controls[size_t(i)].enabled) {
            usable = i;
            ++usables;
        }
    if (usables == 1) return usable;
    std::vector<std::string> sections;
    for (int32_t i : suits)
        sections.push_back(controls[size_t(i)].section.empty() ? "the card's top" : controls[size_t(i)].section);
    error = std::to_string(suits.size()) + " controls on " + p.page + " are called " + p.words + ": in " +
            join_comma(sections) + "; name the section as " + p.page + ".<section>." + p.words;
    return -1;
}

}  // namespace tarnwick::script
