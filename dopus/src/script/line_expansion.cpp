/*
 * Turns one script line into the plain text that is later applied, and offers helpers that look at
 * or compare such text before and after. expand_line copies the line from left to right and hands
 * {points}, (expressions) and $names to the evaluator, writing each result in place.
 * collect_name_refs and substitute_loop_name walk the text by the same quote rules, so that a $
 * inside quotes is plain text to all three. The last three functions compare or tidy values word
 * by word. Nothing is kept between calls.
 */
#include "tarnwick/script/line_expansion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tarnwick/script/script_errors.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

namespace {

bool is_ident(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Gives `from` itself when no identifier character stands there, so a lone "$" yields an empty
// name, which the callers then test with is_script_name.
size_t ident_end(std::string_view text, size_t from) {
    while (from < text.size() && is_ident(text[from])) ++from;
    return from;
}

// The end of a run opened at `open` (the index of the opening character),
// honouring quotes and escape pairs: the matching `close` at depth 0, or npos.
size_t closing(std::string_view text, size_t open, char opener, char closer) {
    // `open` must point at the opening character: it raises depth to 1, and the closer that brings
    // it back to 0 is the match. In "(a (b) c)" the ")" after b only lowers depth from 2 to 1.
    // Brackets inside quotes are not counted.
    bool quoted = false;
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (quoted) {
            if (is_escape_at(text, i)) ++i;
            else if (text[i] == '"') quoted = false;
            continue;
        }
        if (text[i] == '"') quoted = true;
        else if (text[i] == opener) ++depth;
        else if (text[i] == closer && --depth == 0) return i;
    }
    return std::string_view::npos;
}

std::string point_text(const Vec3& p) {
    return format_script_number(p.x) + " " + format_script_number(p.y) + " " + format_script_number(p.z);
}

std::string value_text(const ExprValue& v) { return v.is_point ? point_text(v.point) : format_script_number(v.number); }

}  // namespace

// True with the whole line in `out`. False means either a fault, with its message in `error`, or a
// name whose value is not there yet, with `pending` set; a caller has to look at `pending` before
// it reports an error. On false, `out` may hold the part written so far.
bool expand_line(std::string_view text, const Evaluator& ev, std::string& out, std::string& error, bool& pending) {
    out.clear();
    error.clear();
    pending = false;
    if (text.empty()) return true;
    const bool run_line = text.substr(0, 4) == "run ";
    bool quoted = false;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (quoted) {
            if (is_escape_at(text, i)) {
                // Escape pairs are copied as they are, because the result is still a line whose
                // quoted words have to be unescaped later. Taking both characters at once also
                // keeps an escaped quote from ending the quoted part.
                out += text.substr(i, 2);
                i += 2;
                continue;
            }
            if (c == '"') quoted = false;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            quoted = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '{') {
            const size_t end = closing(text, i, '{', '}');
            if (end == std::string_view::npos) {
                error = describe_script_error("unclosed", "{");
                return false;
            }
            Vec3 p;
            if (!evaluate_point(text.substr(i + 1, end - i - 1), ev, p, error, pending)) return false;
            const std::string written = point_text(p);
            // A point becomes three numbers with blanks between them, which would split into three
            // arguments of a run line. The quotes keep it one word, and after "name=" they go
            // round the whole word: `run t at=` with the point 1 0 2 becomes `run t "at=1 0 2"`.
            if (run_line && !out.empty() && out.back() == '=') {
                const size_t blank = out.find_last_of(" \t");
                out.insert(blank == std::string::npos ? 0 : blank + 1, "\"");
                out += written;
                out += '"';
            } else if (run_line) {
                out += '"' + written + '"';
            } else {
                out += written;
            }
            i = end + 1;
            continue;
        }
        // A parenthesis opens an expression only at the start of a word or right after "=", so one
        // in the middle of a word stays text. A minus directly before it belongs to the expression
        // and is passed to the evaluator with it.
        const bool at_word_start = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '=';
        if (at_word_start && (c == '(' || (c == '-' && i + 1 < text.size() && text[i + 1] == '('))) {
            const size_t open = c == '(' ? i : i + 1;
            const size_t end = closing(text, open, '(', ')');
            if (end == std::string_view::npos) {
                error = describe_script_error("unclosed", "(");
                return false;
            }
            ExprValue v;
            if (!evaluate_expression(text.substr(i, end + 1 - i), ev, v, error, pending)) return false;
            out += value_text(v);
            i = end + 1;
            continue;
        }
        if (c == '$') {
            const size_t end = ident_end(text, i + 1);
            const std::string_view name = text.substr(i + 1, end - i - 1);
            if (!is_script_name(name)) {
                error = describe_script_error("name-form");
                return false;
            }
            // A dot after a name starts an anchor only when the word behind it is an anchor name.
            // Otherwise the value of the name is written and the dot and what follows are copied
            // as text, which lets a name stand before a suffix.
            if (end + 1 < text.size() && text[end] == '.' && is_letter(text[end + 1]) &&
                is_anchor_name(text.substr(end + 1, ident_end(text, end + 1) - end - 1))) {
                size_t stop = end;
                // Takes further dotted words along as long as a letter follows the dot, so the
                // evaluator sees the whole chain. A dot before a digit or at the end of the line
                // stays outside.
                while (stop + 1 < text.size() && text[stop] == '.' && is_letter(text[stop + 1]))
                    stop = ident_end(text, stop + 1);
                ExprValue v;
                if (!evaluate_expression(text.substr(i, stop - i), ev, v, error, pending)) return false;
                out += value_text(v);
                i = stop;
                continue;
            }
            // An evaluator without a value function counts as one that knows no names, so the name
            // is reported as unset instead of an empty function being called.
            const std::optional<NameValue> v = ev.value ? ev.value(name) : std::nullopt;
            if (!v) {
                error = describe_script_error("unset", name);
                return false;
            }
            if (v->kind == NameValue::Pending) {
                pending = true;
                return false;
            }
            // The value goes to `out` and is not scanned again, so a $ or a brace inside it is not
            // expanded.
            out += v->text;
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    if (quoted) {
        error = control_error("quote-open");
        return false;
    }
    return true;
}

// Names in order of appearance, repeats included. Braces and parentheses get no special treatment,
// so names inside points and expressions are found too, and "$a.b" gives "a". A malformed name is
// skipped here, whereas expand_line refuses it.
std::vector<std::string> collect_name_refs(std::string_view text) {
    std::vector<std::string> names;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (quoted) {
            if (is_escape_at(text, i)) ++i;
            else if (text[i] == '"') quoted = false;
            continue;
        }
        if (text[i] == '"') quoted = true;
        else if (text[i] == '$') {
            const size_t end = ident_end(text, i + 1);
            const std::string_view name = text.substr(i + 1, end - i - 1);
            if (is_script_name(name)) names.emplace_back(name);
            // The loop adds one, so the next round starts at the character that ended the name.
            i = end - 1;
        }
    }
    return names;
}

std::string substitute_loop_name(std::string_view text, std::string_view loop_name, std::string_view value) {
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (quoted) {
            if (is_escape_at(text, i)) {
                out += text.substr(i, 2);
                ++i;
                continue;
            }
            if (text[i] == '"') quoted = false;
            out += text[i];
            continue;
        }
        if (text[i] == '"') quoted = true;
        if (text[i] == '$') {
            const size_t end = ident_end(text, i + 1);
            // The whole identifier is compared, so with the loop name "i" the text "$i" is
            // replaced and "$item" is left alone. Without a match only the "$" is copied, and the
            // rest follows in the next rounds.
            if (text.substr(i + 1, end - i - 1) == loop_name) {
                out += value;
                i = end - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Rewrites words with a decimal point or exponent to six significant digits: "0.50000001" becomes
// "0.5". Whole numbers such as "1234567" keep all their digits, since %.6g would shorten them.
// Splitting at each single space keeps runs of spaces as they were.
std::string normalise_number_words(std::string_view text) {
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(' ', start);
        const std::string_view word = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        double v;
        if (word.find_first_of(".eE") != std::string_view::npos && parse_number(word, v)) {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.6g", v);
            out += buffer;
        } else {
            out += word;
        }
        if (end == std::string_view::npos) break;
        out += ' ';
        start = end + 1;
    }
    return out;
}

// Whether a proposed value has the shape of the current one. A current value that is not a list of
// numbers sets no condition; "1 2 3" accepts three numbers and refuses "4 5".
bool value_like(std::string_view current, std::string_view proposed) {
    size_t a = 0, b = 0;
    if (!count_numbers(current, a)) return true;
    return count_numbers(proposed, b) && a == b;
}

bool values_agree(std::string_view proposed, std::string_view stored) {
    std::vector<std::string> x, y;
    std::string error;
    if (!split_words(proposed, x, error) || !split_words(stored, y, error)) return false;
    size_t a = 0, b = 0;
    // Unless both sides are lists of numbers, the texts have to be equal character for character.
    if (!count_numbers(proposed, a) || !count_numbers(stored, b)) return proposed == stored;
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
        double p = 0, q = 0;
        if (!parse_number(x[i], p) || !parse_number(y[i], q)) return false;
        // The tolerance is a millionth of the proposed number, but never below 1e-6, so that
        // values near zero can still agree. For 1000 a difference of up to 0.001 passes.
        if (!(std::fabs(p - q) <= std::max(std::fabs(p), 1.0) * 1e-6)) return false;
    }
    return true;
}

}  // namespace tarnwick::script
