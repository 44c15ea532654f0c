/*
 * Turns the text of a "template save" statement into a ScriptTemplate, expands a template with
 * arguments into finished script lines, and converts templates to and from stored text. The header
 * parser fills the name and parameters but leaves the lines empty, and expansion then needs both.
 * The stored text carries name, parameters and lines, and its reader splits them the way its
 * writer joins them. Functions that can fail on user input return false and put the message in
 * their error argument. Parameter order matters throughout, because unnamed arguments bind by
 * position.
 */
#include "tarnwick/script/templates.h"

#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

namespace {

constexpr std::string_view USAGE = "template save \"<name>\" (<param>, <param>=<default>, ...)";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// The result is a view into the argument, so it must not outlive that text. A newline is not
// counted as blank.
std::string_view trim3(std::string_view t) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t a = 0, b = t.size();
    while (a < b && blank(t[a])) ++a;
    while (b > a && blank(t[b - 1])) --b;
    return t.substr(a, b - a);
}

bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

}  // namespace

// An underscore may lead but a digit may not: "_x" and "x2" pass, "2x" and the empty text fail.
// Expansion uses the same test to tell a named argument from a plain one.
bool is_param_name(std::string_view text) {
    if (text.empty() || is_digit(text[0])) return false;
    for (char c : text)
        if (!is_ident(c)) return false;
    return true;
}

// For template save "box" (w, h=2) this yields the name box, a required w, and h with default "2".
// The output is cleared first and filled as parsing goes, so after a failure it may hold a partial
// result.
bool parse_template_header(std::string_view text, ScriptTemplate& out, std::string& error) {
    out = {};
    std::string_view t = trim3(text);
    if (t.substr(0, 8) != "template") return fail(error, std::string(USAGE));
    t = trim3(t.substr(8));
    if (t.substr(0, 4) != "save") return fail(error, std::string(USAGE));
    const std::string_view r = trim3(t.substr(4));
    const size_t open = r.find('(');
    std::vector<std::string> words;
    // With no parenthesis, open is npos and the substr takes the whole rest, so a template without
    // a parameter list still gets its name checked here.
    if (!split_words(trim3(r.substr(0, open)), words, error)) return false;
    if (words.size() != 1 || words[0].empty()) return fail(error, std::string(USAGE));
    out.name = words[0];
    if (open == std::string_view::npos) return true;
    // Searching from the end lets a default contain parentheses: (a=f(1)) gives a the default
    // "f(1)". Only blanks may follow the last one.
    const size_t close = r.rfind(')');
    if (close == std::string_view::npos || close < open || !trim3(r.substr(close + 1)).empty())
        return fail(error, "the parameters close with )");
    const std::string_view inner = trim3(r.substr(open + 1, close - open - 1));
    if (inner.empty()) return true;
    size_t start = 0;
    while (true) {
        const size_t comma = inner.find(',', start);
        const std::string_view piece =
            trim3(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        TemplateParam p;
        // The first equals sign splits the piece, so "a=b=c" has the default "b=c". "a=" still
        // sets has_default, which makes the parameter optional with an empty value.
        const size_t eq = piece.find('=');
        p.name = std::string(trim3(piece.substr(0, eq)));
        if (eq != std::string_view::npos) {
            p.has_default = true;
            p.default_value = std::string(trim3(piece.substr(eq + 1)));
        }
        if (!is_param_name(p.name))
            return fail(error, "a parameter is a name of letters, digits and _: " + std::string(piece));
        for (const TemplateParam& q : out.params)
            if (q.name == p.name) return fail(error, "the parameter " + p.name + " is named twice");
        out.params.push_back(std::move(p));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
        // A trailing comma is accepted, so "(a, b,)" has two parameters, while the empty piece in
        // "(a,,b)" fails the name check.
        if (trim3(inner.substr(start)).empty()) break;
    }
    return true;
}

// Binds arguments first, then defaults, then rewrites the lines. Lines are appended as they are
// finished, so an error in a later line leaves earlier ones in the output; use it only when the
// result is true.
bool instantiate_template(const ScriptTemplate& tpl, std::span<const std::string> args, std::vector<std::string>& out,
                          std::string& error) {
    out.clear();
    const size_t n = tpl.params.size();
    std::vector<std::string> values(n);
    std::vector<bool> given(n, false);
    size_t cursor = 0;
    for (const std::string& arg : args) {
        const size_t eq = arg.find('=');
        // Text before the equals sign that is not a valid parameter name makes the argument
        // positional, so "1=2" is passed whole. A named argument overwrites a value bound earlier,
        // and the last one wins.
        if (eq != std::string::npos && is_param_name(std::string_view(arg).substr(0, eq))) {
            const std::string_view name = std::string_view(arg).substr(0, eq);
            size_t k = n;
            for (size_t i = 0; i < n; ++i)
                if (tpl.params[i].name == name) k = i;
            if (k == n)
                return fail(error, "the template " + answer_name(tpl.name) + " has no parameter " + std::string(name));
            values[k] = arg.substr(eq + 1);
            given[k] = true;
            continue;
        }
        while (cursor < n && given[cursor]) ++cursor;
        // The cursor has just skipped parameters already bound by name. With parameters a and b,
        // the arguments "b=1" and "2" give b the value 1 and a the value 2.
        if (cursor >= n)
            return fail(error, "the template " + answer_name(tpl.name) + " takes " + std::to_string(n) + " arguments");
        values[cursor] = arg;
        given[cursor] = true;
        ++cursor;
    }
    // What counts is whether an argument was given, not whether it has text: "a=" binds an empty
    // value and keeps the default out.
    for (size_t i = 0; i < n; ++i) {
        if (given[i]) continue;
        if (!tpl.params[i].has_default)
            return fail(error, "the template " + answer_name(tpl.name) + " needs " + tpl.params[i].name);
        values[i] = tpl.params[i].default_value;
    }
    // Names that the template's own lines assign with "$x = ..." or introduce with "each x". They
    // are gathered from all lines before any rewriting, so a use is recognised even above its
    // assignment.
    std::vector<std::string> locals;
    for (const std::string& line : tpl.lines) {
        const std::string_view t = trim3(line);
        if (t.size() > 1 && t[0] == '$' && t.find('=') != std::string_view::npos) {
            size_t e = 1;
            while (e < t.size() && is_ident(t[e])) ++e;
            locals.emplace_back(t.substr(1, e - 1));
        } else if (t.size() > 4 && t.substr(0, 5) == "each ") {
            size_t e = 5;
            while (e < t.size() && is_ident(t[e])) ++e;
            locals.emplace_back(t.substr(5, e - 5));
        }
    }
    // A line starting with "${w}" and holding an equals sign leaves an empty entry, because the
    // name scan stops at the brace. Such entries must not match.
    auto is_local = [&](std::string_view name) {
        for (const std::string& l : locals)
            if (!l.empty() && l == name) return true;
        return false;
    };
    for (const std::string& line : tpl.lines) {
        std::string written;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '$') {
                written += line[i];
                continue;
            }
            // Braces end a name explicitly: with w bound to 3, "${w}m" becomes "3m", whereas "$wm"
            // looks up wm.
            const bool braced = i + 1 < line.size() && line[i + 1] == '{';
            const size_t from = i + (braced ? 2 : 1);
            size_t e = from;
            while (e < line.size() && is_ident(line[e])) ++e;
            const std::string_view name = std::string_view(line).substr(from, e - from);
            // An unbraced local stays in the line as written, even if a parameter has the same
            // name. The braced form skips this test and reaches the parameter.
            if (!braced && is_local(name)) {
                written += line.substr(i, e - i);
                i = e - 1;
                continue;
            }
            size_t k = n;
            for (size_t p = 0; p < n; ++p)
                if (tpl.params[p].name == name) k = p;
            if (name.empty() || k == n || (braced && (e >= line.size() || line[e] != '}')))
                return fail(error, "the template " + answer_name(tpl.name) + " names $" + std::string(name) +
                                       ", which is not one of its parameters");
            // The inserted value is not scanned again, so a dollar sign inside it is kept as text.
            written += quote_template_argument(values[k]);
            // The loop's own increment follows, so this stops on the closing brace, or on the last
            // character of an unbraced name.
            i = braced ? e : e - 1;
        }
        out.push_back(std::move(written));
    }
    return true;
}

// Quotes only values that look like names of several words: "old oak" gains quotes, while "oak",
// "1 2 3" and "a - b" stay as they are. A value that already starts with a quote also passes
// unchanged, since its first character is not a letter.
std::string quote_template_argument(std::string_view value) {
    if (value.empty() || value.find_first_of(" -") == std::string_view::npos || !is_letter(value[0]) ||
        value.find(" - ") != std::string_view::npos)
        return std::string(value);
    for (char c : value)
        if (!is_ident(c) && c != ' ' && c != '-') return std::string(value);
    return "\"" + std::string(value) + "\"";
}

std::string write_template_text(const ScriptTemplate& tpl) {
    std::string out = "# Tarnwick template: its parameters, then its lines as an Edit carries them.\n";
    out += key_line("name", tpl.name) + "\n";
    // The first space separates a parameter from its default, and its presence is what marks that
    // a default exists. This works because a valid parameter name holds no space.
    for (const TemplateParam& p : tpl.params)
        out += key_line("param", p.has_default ? p.name + " " + p.default_value : p.name) + "\n";
    for (const std::string& line : tpl.lines) out += key_line("line", line) + "\n";
    return out;
}

// Lines without " = " and lines with unknown keys are skipped, which covers the heading comment.
// Parameters with invalid names are dropped without an error. The result is false unless there is
// a name and at least one line.
bool read_template_text(std::string_view text, ScriptTemplate& out) {
    out = {};
    for (const Line& line : split_lines(text)) {
        const std::string_view t = line.text;
        // Splitting at the first separator lets a script line contain " = " itself.
        const size_t eq = t.find(" = ");
        if (t.size() <= 2 || eq == std::string_view::npos) continue;
        const std::string_view key = trim_blanks(t.substr(0, eq));
        const std::string value = unescape_store_value(t.substr(eq + 3));
        if (key == "name") out.name = value;
        else if (key == "param") {
            TemplateParam p;
            const size_t space = value.find(' ');
            p.name = value.substr(0, space);
            if (space != std::string::npos) {
                p.has_default = true;
                p.default_value = value.substr(space + 1);
            }
            if (is_param_name(p.name)) out.params.push_back(std::move(p));
        } else if (key == "line") out.lines.push_back(value);
    }
    return !out.name.empty() && !out.lines.empty();
}

std::string template_list_line(const ScriptTemplate& tpl) {
    // A template file's name and defaults may hold any byte; the listing
    // keeps one template a line.
    std::string out = "\"" + answer_name(tpl.name) + "\" (";
    for (size_t i = 0; i < tpl.params.size(); ++i) {
        if (i) out += ", ";
        out += tpl.params[i].name;
        if (tpl.params[i].has_default) out += "=" + answer_name(tpl.params[i].default_value);
    }
    out += tpl.shipped ? ") shipped" : ")";
    return out;
}

// Looks at the lines before expansion, so a called name that is written as a parameter is returned
// in that form. Repeated calls give repeated entries, and lines that do not split into words are
// passed over.
std::vector<std::string> templates_called(const ScriptTemplate& tpl) {
    std::vector<std::string> names;
    for (const std::string& line : tpl.lines) {
        std::vector<std::string> words;
        std::string error;
        if (split_words(line, words, error) && words.size() >= 2 && is_verb_word(words[0], EditVerb::run))
            names.push_back(words[1]);
    }
    return names;
}

// Different names can lead to the same file: "a/b" and "a:b" both become "a_b.twtemplate". Bytes
// above 127 are kept.
std::optional<std::string> template_file_name(std::string_view name) {
    std::string stem;
    for (char c : name) {
        const uint8_t b = uint8_t(c);
        if (b < 32 || b == 127 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            stem += '_';
        else stem += c;
    }
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
    // Reached with nothing left when the name was empty or made only of dots and spaces.
    if (stem.empty()) return std::nullopt;
    // Windows treats a device name as the device whatever its extension
    // ("NUL.twtemplate" is NUL), also before a further dot.
    std::string head = stem.substr(0, stem.find('.'));
    while (!head.empty() && head.back() == ' ') head.pop_back();
    for (char& c : head)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    static constexpr std::string_view DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view d : DEVICES)
        if (head == d) return std::nullopt;
    // Matches COM or LPT with exactly one digit, so "com1.old" is refused and "com10" is accepted.
    if (head.size() == 4 && (head.substr(0, 3) == "COM" || head.substr(0, 3) == "LPT") && head[3] >= '0' &&
        head[3] <= '9')
        return std::nullopt;
    if (stem == "." || stem == "..") return std::nullopt;
    return stem + ".twtemplate";
}

}  // namespace tarnwick::script
