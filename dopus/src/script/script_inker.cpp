/*
 * Colours script text one line at a time. A scanner cuts the line into spans by walking it once
 * with a few flags that remember where in a statement it is, and a thin wrapper turns the kind of
 * each span into a colour. The words it knows are gathered once, on first use, from the verb
 * tables and the script form table, so they follow the grammar without a list of their own.
 * Nothing is carried from one line to the next, so an open quote ends with its line.
 */
#include "tarnwick/script/script_inker.h"

#include <algorithm>

#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script_errors.h"

namespace tarnwick::script {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }
bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_ident(char16_t c) { return is_letter(c) || is_digit(c) || c == u'_'; }
// What a word in the form tables is made of: hyphens count and capitals do not, unlike in
// is_ident.
bool is_word_char(char16_t c) { return (c >= u'a' && c <= u'z') || is_digit(c) || c == u'-' || c == u'_'; }
bool is_hex(char16_t c) { return is_digit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Widens character by character without decoding, which is right for ASCII text such as the tables
// hold.
std::u16string widen_ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Picks the literal words out of a form and skips what stands in angle brackets: "each <name> in
// <a>..<b> [step <s>]:" gives each, in and step.
std::vector<std::u16string> pattern_words(std::string_view text) {
    std::vector<std::u16string> words;
    int depth = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '<') {
            ++depth;
            ++i;
        } else if (c == '>') {
            // Held at zero so that a stray closing bracket cannot hide a later one's opening.
            depth = std::max(0, depth - 1);
            ++i;
        } else if (depth == 0 && c >= 'a' && c <= 'z') {
            size_t j = i;
            while (j < text.size() && is_word_char(char16_t(uint8_t(text[j])))) ++j;
            words.push_back(widen_ascii(text.substr(i, j - i)));
            i = j;
        } else {
            ++i;
        }
    }
    return words;
}

void add_pattern_words(ScriptVocabulary& v, std::string_view form, std::string_view verb) {
    size_t start = 0;
    while (true) {
        const size_t bar = form.find('|', start);
        const std::string_view alternative = form.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        const std::vector<std::u16string> words = pattern_words(alternative);
        // Single letters are left out; otherwise the x, y and z of the anchor form would be
        // coloured as known words wherever they stand alone.
        for (const std::u16string& w : words)
            if (w.size() >= 2) v.known_words.insert(w);
        if (words.size() >= 2 && !verb.empty() && words[0] == widen_ascii(verb)) v.second_words[words[0]].insert(words[1]);
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
}

ScriptVocabulary build_script_vocabulary() {
    ScriptVocabulary v;
    const auto add_row = [&v](std::string_view verb, std::string_view form) {
        v.statement_words.insert(widen_ascii(verb));
        add_pattern_words(v, form, verb);
    };
    for (const VerbRow& row : edit_verbs()) add_row(row.verb, row.form);
    for (const ReadVerbRow& row : read_verbs()) add_row(row.verb, row.form);
    for (const ScriptFormRow& row : script_form_table()) {
        const std::vector<std::u16string> words = pattern_words(row.form);
        // Forms that open with a sign, such as "$<name> = <statement>", have no fixed first word.
        // "wait" and "ground(...)" do.
        if (!words.empty() && row.form[0] >= 'a' && row.form[0] <= 'z') v.statement_words.insert(words[0]);
        add_pattern_words(v, row.form, {});
    }
    // "end" opens a statement only if one of the tables mentions it.
    if (v.known_words.count(u"end")) v.statement_words.insert(u"end");
    return v;
}

}  // namespace

const ScriptVocabulary& script_vocabulary() {
    // Built on the first call; the language makes that initialisation happen once even with
    // several threads, and the vocabulary is not changed afterwards.
    static const ScriptVocabulary vocabulary = build_script_vocabulary();
    return vocabulary;
}

ui::Color ink_color(SpanKind kind) {
    switch (kind) {
    case SpanKind::Keyword: return {232, 163, 61, 1};
    case SpanKind::Known: return {156, 160, 168, 1};
    case SpanKind::Number: return {168, 212, 143, 1};
    case SpanKind::String: return {217, 166, 232, 1};
    case SpanKind::Comment: return {125, 130, 139, 1};
    case SpanKind::Variable: return {118, 168, 230, 1};
    case SpanKind::ControlPath: return {111, 195, 192, 1};
    case SpanKind::Function: return {232, 200, 109, 1};
    default: return {236, 238, 242, 1};
    }
}

// Adds to spans without emptying it. Positions are indexes into the UTF-16 line, with the end one
// past the last character.
void scan_script_line(std::u16string_view line, std::vector<ScriptSpan>& spans) {
    const size_t first = spans.size();
    const ScriptVocabulary& vocab = script_vocabulary();
    const size_t n = line.size();
    size_t i = 0;
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) return;
    // A # that opens the line makes all of it a comment, as in split_script_lines. Further along
    // it starts a colour or an id.
    if (line[i] == u'#') {
        spans.push_back({int32_t(i), int32_t(n), SpanKind::Comment});
        return;
    }
    // at_start: the next word may open a statement. after_keyword: the previous word was such a
    // word. control_path: words name a control until something ends the path. assigning: a "$name
    // =" was recognised, and its equals sign will begin a new statement.
    bool at_start = true, after_keyword = false, control_path = false, assigning = false;
    std::u16string statement;
    auto add = [&](size_t a, size_t b, SpanKind k) { spans.push_back({int32_t(a), int32_t(b), k}); };
    while (i < n) {
        const char16_t c = line[i];
        if (is_blank(c)) {
            ++i;
            continue;
        }
        if (c == u'"') {
            size_t j = i + 1;
            while (j < n && line[j] != u'"') j += (line[j] == u'\\' && j + 1 < n) ? 2 : 1;
            // Steps past the closing quote. With the quote left open j is already n, and the
            // minimum keeps the span inside the line.
            j = std::min(n, j + 1);
            add(i, j, SpanKind::String);
            i = j;
            control_path = at_start = after_keyword = false;
            continue;
        }
        if (c == u'#') {
            size_t j = i + 1;
            bool letter = false;
            while (j < n && is_hex(line[j])) {
                letter = letter || !is_digit(line[j]);
                ++j;
            }
            const size_t digits = j - i - 1;
            // A colour needs six or eight hex digits with a letter among them: #ff8800 is coloured
            // as a number, while #123456 falls through and is taken as an id.
            if ((digits == 6 || digits == 8) && letter && !(j < n && is_ident(line[j]))) {
                add(i, j, SpanKind::Number);
                i = j;
                at_start = after_keyword = false;
                continue;
            }
        }
        if ((c == u'$' || c == u'#') && i + 1 < n && is_ident(line[i + 1])) {
            size_t j = i + 1;
            while (j < n && is_ident(line[j])) ++j;
            // Dotted parts belong to the reference, so "$left.top.x" is one span. A dot with
            // nothing after it is left out.
            while (j + 1 < n && line[j] == u'.' && is_ident(line[j + 1])) {
                ++j;
                while (j < n && is_ident(line[j])) ++j;
            }
            add(i, j, SpanKind::Variable);
            // In "$floor = add model" the reference looks ahead to the equals sign, so that add is
            // then judged as the first word of a statement.
            if (c == u'$' && at_start) {
                size_t k = j;
                while (k < n && is_blank(line[k])) ++k;
                if (k < n && line[k] == u'=') assigning = true;
            }
            control_path = at_start = after_keyword = false;
            i = j;
            continue;
        }
        // A minus straight after a digit, letter or underscore is no sign: in "3-1" the 3 and the
        // 1 are two numbers and the minus stays uncoloured.
        const bool prev_ident = i > 0 && is_ident(line[i - 1]);
        if (is_digit(c) || ((c == u'-' || c == u'.') && i + 1 < n && is_digit(line[i + 1]) && !prev_ident)) {
            size_t j = i + 1;
            while (j < n && (is_digit(line[j]) || line[j] == u'.')) ++j;
            // Digits that run into letters, as in "2nd", are no number; the whole run is passed
            // over without a span.
            if (j < n && is_ident(line[j])) {
                while (j < n && is_ident(line[j])) ++j;
            } else {
                add(i, j, SpanKind::Number);
            }
            at_start = after_keyword = false;
            i = j;
            continue;
        }
        if (is_letter(c) || c == u'_') {
            size_t j = i + 1;
            while (j < n) {
                // A word goes on over hyphens, inner dots and a # behind a dot, so "obj.#12.pos"
                // is read as one word.
                if (is_ident(line[j]) || line[j] == u'-') ++j;
                else if (line[j] == u'.' && j + 1 < n && (is_ident(line[j + 1]) || line[j + 1] == u'#')) ++j;
                else if (line[j] == u'#' && line[j - 1] == u'.') ++j;
                else break;
            }
            const std::u16string word(line.substr(i, j - i));
            size_t k = j;
            while (k < n && is_blank(line[k])) ++k;
            const bool before_eq = k < n && line[k] == u'=';
            bool keyword = false;
            // The order decides. A bracket right after the word makes it a function whatever the
            // state, and a first word before an equals sign is a key even if it is also a verb, so
            // "wait = 1" shows no keyword.
            if (j < n && line[j] == u'(') add(i, j, SpanKind::Function);
            else if (control_path) add(i, j, SpanKind::ControlPath);
            else if (at_start && before_eq) add(i, j, SpanKind::ControlPath);
            else if (at_start && vocab.statement_words.count(word)) {
                add(i, j, SpanKind::Keyword);
                statement = word;
                // set and press take a control name, so the words behind them are coloured as a
                // path until an equals sign, a string or a $ reference ends it.
                control_path = word == u"set" || word == u"press";
                keyword = true;
            } else if (after_keyword) {
                const auto found = vocab.second_words.find(statement);
                if (found != vocab.second_words.end() && found->second.count(word)) add(i, j, SpanKind::Keyword);
                else if (vocab.known_words.count(word)) add(i, j, SpanKind::Known);
                else add(i, j, SpanKind::Plain);
            } else if (vocab.known_words.count(word)) {
                add(i, j, SpanKind::Known);
            }
            at_start = false;
            after_keyword = keyword;
            i = j;
            continue;
        }
        if (c == u'=') {
            // The equals sign of "$name =" opens a statement; another one closes the path and
            // starts a value.
            if (assigning) {
                assigning = false;
                at_start = true;
            } else {
                control_path = at_start = after_keyword = false;
            }
            ++i;
            continue;
        }
        at_start = after_keyword = false;
        ++i;
    }
    // Drops the Plain spans made above, starting at first so that spans the caller already had are
    // left alone.
    spans.erase(std::remove_if(spans.begin() + long(first), spans.end(),
                               [](const ScriptSpan& s) { return s.kind == SpanKind::Plain; }),
                spans.end());
}

void ink_script(std::u16string_view line, std::vector<ui::TextArea::InkSpan>& spans) {
    // Kept for each thread so that its memory is reused from line to line; it has to be cleared
    // first because scan_script_line appends.
    thread_local std::vector<ScriptSpan> scratch;
    scratch.clear();
    scan_script_line(line, scratch);
    for (const ScriptSpan& s : scratch) spans.push_back({uint32_t(s.start), uint32_t(s.end), ink_color(s.kind)});
}

}  // namespace tarnwick::script
