/*
 * Turns the text of a script into a flat list of steps and reports its faults in line order.
 * parse_script cuts the text into trimmed, numbered lines and walks them with a Checker, which
 * appends steps to the caller's vector and faults to one string. A loop over a number range is
 * unrolled on the spot, while a loop over a query stays one step that carries its body. A second
 * pass then expands and parses the text of the collected steps. Two further entry points stand
 * apart from this: one decides whether a text is a script, the other applies a loop's name filter.
 */
#include "tarnwick/script/script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/expressions.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/line_expansion.h"
#include "tarnwick/script/script_errors.h"

namespace tarnwick::script {

namespace {

// The same words are spelled out in the "each-query" message, so a query added here has to be
// added there too.
constexpr std::string_view QUERIES[] = {"objects", "models", "lights", "groups", "cameras", "bones"};

// The result is a view into the caller's text and lives no longer than that. A carriage return
// counts as blank, which takes the line ends of Windows text off.
std::string_view trim_script(std::string_view text) {
    size_t a = 0, b = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// State of one pass over a script. steps refers to the caller's vector, so what was collected
// stays there even when faults are found.
struct Checker {
    std::vector<ScriptStep>& steps;
    std::string errors;
    // Names set so far, with the line that set each; looked up by name on
    // every line, so hashed.
    std::unordered_map<std::string, int32_t> table;
    // Names that may be read but were not set by this script. They are kept out of table, so a
    // script may set a name of the same spelling without a "set-twice" fault.
    std::span<const std::string> outside;
    size_t count = 0;  // steps made so far

    // line_of reads the number back out of this prefix, and parse_script cuts the string apart at
    // newlines. A change to the prefix must be made in line_of as well, and a message with a
    // newline inside would be torn into two faults.
    void fault(int32_t line, std::string message) {
        errors += "line " + std::to_string(line) + ": " + message + "\n";
    }
    const int32_t* find(const std::string& name) const {
        const auto found = table.find(name);
        return found == table.end() ? nullptr : &found->second;
    }
    // Reports the names in text that nobody has set. loop_name is let through for this text alone
    // and never enters table; an empty one means the line stands outside a loop.
    void check_names(std::string_view text, int32_t line, std::string_view loop_name) {
        for (const std::string& name : collect_name_refs(text)) {
            if (name == loop_name && !loop_name.empty()) continue;
            if (find(name)) continue;
            if (std::find(outside.begin(), outside.end(), name) != outside.end()) continue;
            fault(line, describe_script_error("unset", name));
        }
    }
    void statement(const ScriptLine& l);
    size_t each(const std::vector<ScriptLine>& lines, size_t at);
};

// Takes a line as "$name = statement" when it opens with $ and holds an equals sign. A dotted name
// such as "$a.top = 1" is no setting of a name and falls through to the plain statement below,
// with its whole text kept.
void Checker::statement(const ScriptLine& l) {
    const std::string_view t = l.text;
    // The first equals sign splits the line, so later ones stay in the value: "$w = add x=1" gives
    // the name w and the text "add x=1". As t[0] is $, eq is at least 1 and eq - 1 below cannot
    // wrap.
    const size_t eq = t.find('=');
    if (t.size() > 1 && t[0] == '$' && eq != std::string_view::npos) {
        const std::string_view name = trim_script(t.substr(1, eq - 1));
        if (name.find('.') == std::string_view::npos) {
            if (!is_script_name(name)) {
                fault(l.number, describe_script_error("name-form"));
                return;
            }
            const std::string_view rhs = trim_script(t.substr(eq + 1));
            if (rhs.empty()) {
                fault(l.number, describe_script_error("empty-set", name));
                return;
            }
            // This comes before the name is entered, so "$a = $a" faults as unset unless a was
            // known beforehand.
            check_names(rhs, l.number, {});
            // On a repeat the earlier line number stays in the table, and the step is still made
            // so that the second pass can check its text too.
            if (const int32_t* earlier = find(std::string(name)))
                fault(l.number, describe_script_error("set-twice", name, std::to_string(*earlier)));
            else table.emplace(std::string(name), l.number);
            ScriptStep step;
            step.kind = Statement;
            step.line = l.number;
            step.name = std::string(name);
            step.text = std::string(rhs);
            steps.push_back(std::move(step));
            ++count;
            return;
        }
    }
    check_names(t, l.number, {});
    ScriptStep step;
    step.kind = Statement;
    step.line = l.number;
    step.text = std::string(t);
    steps.push_back(std::move(step));
    ++count;
}

// The loop at lines[at]; returns the index of the last line it took.
size_t Checker::each(const std::vector<ScriptLine>& lines, size_t at) {
    const ScriptLine& head = lines[at];
    std::vector<const ScriptLine*> body;
    size_t last = at;
    // The indented lines are taken before the head is checked. Each early return can then hand
    // back last, and parse_script does not report the body again as stray indented lines.
    for (size_t j = at + 1; j < lines.size() && lines[j].indented; ++j) {
        last = j;
        // Indentation is one flag without a depth, so the lines under a nested each join this
        // loop's body and are still checked.
        if (lines[j].text.substr(0, 5) == "each ") {
            fault(lines[j].number, describe_script_error("nested"));
            continue;
        }
        body.push_back(&lines[j]);
    }
    // The colon is cut off before splitting: "each i in 0..4:" gives the words each, i, in and
    // 0..4, so words[1] is the loop name and words[3] the range or query.
    const std::string_view t = head.text;
    std::vector<std::string> words;
    std::string split_error;
    if (t.empty() || t.back() != ':' || !split_words(t.substr(0, t.size() - 1), words, split_error) ||
        words.size() < 4 || words[2] != "in" || !is_script_name(words[1])) {
        fault(head.number, describe_script_error("each-form"));
        return last;
    }
    if (body.empty()) {
        fault(head.number, describe_script_error("empty-each"));
        return last;
    }
    // A body runs many times and a name may be set once, so settings are refused here. Dotted
    // names pass, as they do in statement. The loop goes on after a fault, to report the other
    // lines as well.
    for (const ScriptLine* b : body) {
        const std::string_view bt = b->text;
        const size_t eq = bt.find('=');
        if (bt.size() > 1 && bt[0] == '$' && eq != std::string_view::npos) {
            const std::string_view name = trim_script(bt.substr(1, eq - 1));
            if (name.find('.') == std::string_view::npos) fault(b->number, describe_script_error("each-sets", name));
        }
    }
    const std::string& loop = words[1];
    const std::string& range = words[3];
    // Three dots must be ruled out first, because the search for ".." would cut "0...4" into "0"
    // and ".4".
    if (range.find("...") != std::string::npos) {
        fault(head.number, describe_script_error("each-form"));
        return last;
    }
    const size_t dots = range.find("..");
    if (dots == std::string::npos) {
        if (std::find(std::begin(QUERIES), std::end(QUERIES), range) == std::end(QUERIES)) {
            fault(head.number, describe_script_error("each-query"));
            return last;
        }
        // Either the four words alone or eight with a filter, as in: each l in lights where name ~
        // "lamp*". The operator has to stand as a word of its own, and split_words has already
        // taken the quotes off the pattern.
        const bool plain = words.size() == 4;
        const bool filtered = words.size() == 8 && words[4] == "where" && words[5] == "name" &&
                              (words[6] == "~" || words[6] == "=");
        if (!plain && !filtered) {
            fault(head.number, describe_script_error("each-form"));
            return last;
        }
        for (const ScriptLine* b : body) check_names(b->text, b->number, loop);
        // How many rounds a query makes is not known here, so the loop becomes one step with its
        // body text as written, loop name included.
        ScriptStep step;
        step.kind = EachQuery;
        step.line = head.number;
        step.name = loop;
        step.query = range;
        if (filtered) {
            step.op = words[6];
            step.match = words[7];
        }
        for (const ScriptLine* b : body) step.body.push_back({b->number, b->text});
        steps.push_back(std::move(step));
        // One round of the body is counted towards the limit, although a single step was added.
        count += body.size();
        return last;
    }
    double a = 0, b = 0, s = 0;
    const bool stepped = words.size() == 6 && words[4] == "step";
    if ((words.size() != 4 && !stepped) || !parse_script_number(std::string_view(range).substr(0, dots), a) ||
        !parse_script_number(std::string_view(range).substr(dots + 2), b) ||
        (stepped && !parse_script_number(words[5], s))) {
        fault(head.number, describe_script_error("each-form"));
        return last;
    }
    // Without a step the direction follows the bounds: "0..4" counts up by 1 and "4..0" down by 1.
    if (!stepped) s = b >= a ? 1 : -1;
    else if (s == 0) {
        fault(head.number, describe_script_error("step-zero"));
        return last;
    }
    // The step has to lead from a towards b, so "0..4 step -1" faults. Equal bounds take a step of
    // either sign and make one round.
    if ((s > 0) != (b >= a) && b != a) {
        fault(head.number, describe_script_error("step-way", format_script_number(s), format_script_number(b)));
        return last;
    }
    // Names are checked before unrolling, so an unset name is reported once for its line and not
    // once for each round.
    for (const ScriptLine* line : body) check_names(line->text, line->number, loop);
    // The round count stays in double until it is known to be small: bounds
    // of up to 3.4e38 and steps down to 1e-38 give counts far past any
    // integer, and the cap is judged before anything is converted.
    const double rounds = std::floor((b - a) / s + 1e-9) + 1;
    // For "4..0 step -2" the quotient is 2 and rounds is 3, both ends included. The 1e-9 makes up
    // for rounding in the division: a quotient of 2.9999999999 still counts as 3 and gives 4
    // rounds, where floor alone would lose the last one.
    const double total = double(body.size()) * rounds + double(count);
    // Written as a negated comparison so that a total that is not a number also ends in the fault.
    // A total equal to the limit is allowed.
    if (!(total <= double(script_step_limit))) {
        fault(head.number, describe_script_error("cap", std::to_string(script_step_limit)));
        return last;
    }
    const size_t n = size_t(rounds);
    for (size_t i = 0; i < n; ++i) {
        // The value is worked out afresh from i and not added up round by round, so rounding
        // errors do not pile up over a long loop.
        const std::string value = format_script_number(double(i) * s + a);
        for (const ScriptLine* line : body) {
            ScriptStep step;
            step.line = line->number;
            // A wait carries no text; its kind says everything.
            if (line->text == "wait") step.kind = Wait;
            else {
                step.kind = Statement;
                step.text = substitute_loop_name(line->text, loop, value);
            }
            steps.push_back(std::move(step));
            ++count;
        }
    }
    return last;
}

// The checking evaluator: every name a node, every anchor a point.
Evaluator checking_evaluator() {
    Evaluator ev;
    ev.checking = true;
    // Answering for every name hides nothing, because check_names has already reported the unset
    // ones.
    ev.value = [](std::string_view) -> std::optional<NameValue> { return NameValue{NameValue::Node, "#1"}; };
    ev.point = [](std::string_view node, std::string_view anchor, Vec3& out, std::string& error) {
        if (!is_anchor_name(anchor)) {
            error = describe_script_error("anchor", node, anchor);
            return false;
        }
        // With 1 in all three parts, a line that divides by one of them does not divide by zero
        // during the check.
        out = {1, 1, 1};
        return true;
    };
    return ev;
}

long line_of(std::string_view fault) {
    if (fault.size() <= 5) return 0;
    return std::strtol(std::string(fault.substr(5, 12)).c_str(), nullptr, 10);
}

}  // namespace

std::vector<ScriptLine> split_script_lines(std::string_view text) {
    std::vector<ScriptLine> lines;
    int32_t number = 0;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        const std::string_view piece =
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        // Blank lines and comments are counted although they are dropped, so the numbers in
        // messages match the text as the user sees it.
        ++number;
        const std::string_view trimmed = trim_script(piece);
        // Indentation is read from the untrimmed piece, since trimming removes it. piece[0] exists
        // because trimmed is not empty.
        if (!trimmed.empty() && trimmed[0] != '#')
            lines.push_back({number, piece[0] == ' ' || piece[0] == '\t', std::string(trimmed)});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

bool parse_script(std::string_view text, std::vector<ScriptStep>& steps, std::string& errors,
                  std::span<const std::string> set_names, std::span<const std::string> outside_names) {
    // steps is emptied but errors is added to, so a caller who reuses the string keeps its old
    // content. The return value speaks for this call's faults alone.
    steps.clear();
    Checker c{steps, {}, {}, outside_names, 0};
    for (const std::string& name : set_names) c.table.emplace(name, 0);
    const std::vector<ScriptLine> lines = split_script_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const ScriptLine& l = lines[i];
        if (l.text.size() > 3 && l.text.substr(0, 4) == "twd ") {
            const std::string version(trim_script(std::string_view(l.text).substr(4)));
            // i counts the kept lines, so comments and blank lines may stand above the version
            // line. A wrong version is reported and the rest is still read.
            if (i == 0) {
                if (version != twd_version) c.fault(l.number, describe_script_error("version", twd_version, version));
            } else {
                c.fault(l.number, describe_script_error("version-place", version));
            }
            continue;
        }
        // Lines under an each were taken by Checker::each, so an indented line that arrives here
        // has no loop above it.
        if (l.indented) {
            c.fault(l.number, describe_script_error("indent"));
            continue;
        }
        if (l.text == "wait") {
            ScriptStep step;
            step.kind = Wait;
            step.line = l.number;
            steps.push_back(std::move(step));
            ++c.count;
            continue;
        }
        if (l.text.substr(0, 5) == "each ") {
            // i moves to the last line the loop took, and the for statement steps past it.
            i = c.each(lines, i);
            continue;
        }
        c.statement(l);
    }
    // A range loop checks the limit for itself, but the statements, waits and query bodies after
    // it add to the count unchecked. This catches those, and blames the last line.
    if (c.count > script_step_limit && !lines.empty())
        c.fault(lines.back().number, describe_script_error("cap", std::to_string(script_step_limit)));

    const Evaluator ev = checking_evaluator();
    std::unordered_set<int32_t> checked;
    auto check_text = [&](int32_t line, std::string_view t) {
        // Steps unrolled from a loop share the line number of their body line, so the text of the
        // first round is checked on behalf of the others. For "0..4" that is the text with 0 put
        // in.
        if (!checked.insert(line).second) return;
        std::string expanded, error;
        bool pending = false;
        if (!expand_line(t, ev, expanded, error, pending)) {
            c.fault(line, error);
            return;
        }
        EditLine edit;
        if (!parse_edit_line({line, expanded}, edit, error)) c.fault(line, error);
    };
    // This pass runs even when the first one found faults, so one call reports both sorts. A query
    // body still holds the loop name, which the evaluator resolves like other names.
    for (const ScriptStep& step : steps) {
        if (step.kind == Statement) check_text(step.line, step.text);
        else if (step.kind == EachQuery)
            for (const Line& b : step.body)
                if (b.text != "wait") check_text(b.number, b.text);
    }

    // Sorted stably by line number; faults of one line keep their order.
    std::vector<std::string> faults;
    // Faults of the second pass were added behind those of the first, so the string is cut back
    // into entries, each with its newline, and sorted.
    size_t start = 0;
    while (start < c.errors.size()) {
        const size_t end = c.errors.find('\n', start);
        const size_t stop = end == std::string::npos ? c.errors.size() : end + 1;
        faults.push_back(c.errors.substr(start, stop - start));
        start = stop;
    }
    std::stable_sort(faults.begin(), faults.end(),
                     [](const std::string& x, const std::string& y) { return line_of(x) < line_of(y); });
    for (const std::string& f : faults) errors += f;
    return faults.empty();
}

// A version line, a wait or an each settles the matter at once. Otherwise a text is a script when
// a name reference turns up where it would be read as one.
bool is_script(std::string_view text) {
    const std::vector<ScriptLine> lines = split_script_lines(text);
    if (lines.empty() || lines.front().text.substr(0, 9) == "template ") return false;
    for (const ScriptLine& l : lines)
        if (l.text.substr(0, 4) == "twd " || l.text == "wait" || l.text.substr(0, 5) == "each ") return true;
    for (const ScriptLine& l : lines) {
        const std::string_view t = l.text;
        std::string_view searched = t;
        // In a line such as title = "costs $a" the value is plain text, so the key alone is
        // searched and its $a does not make the text a script. A first word with a dot in it is
        // treated the same way.
        if (t[0] != '$') {
            const size_t end = t.find_first_of(" \t=");
            const std::string_view first = t.substr(0, end);
            size_t after = end == std::string_view::npos ? t.size() : end;
            while (after < t.size() && (t[after] == ' ' || t[after] == '\t')) ++after;
            if (!first.empty() && (first.find('.') != std::string_view::npos || (after < t.size() && t[after] == '=')))
                searched = first;
        }
        if (!collect_name_refs(searched).empty()) return true;
    }
    return false;
}

// An empty op means no filter. "=" compares the whole name, and other operators search in it. Case
// is ignored for the letters A to Z, while other characters must match exactly.
bool where_name_matches(std::string_view op, std::string_view pattern, std::string_view name) {
    if (op.empty()) return true;
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    };
    const std::string p = lower(pattern), n = lower(name);
    if (op == "=") return p == n;
    if (p.find('*') == std::string::npos) return n.find(p) != std::string::npos;
    // The pattern is cut at its stars: "lamp*" gives "lamp" and an empty piece, "*lamp" an empty
    // piece and "lamp".
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t star = p.find('*', start);
        pieces.push_back(p.substr(start, star == std::string::npos ? std::string::npos : star - start));
        if (star == std::string::npos) break;
        start = star + 1;
    }
    // at is the first character no piece has claimed yet. Pieces are looked for from there on, so
    // they match in order and do not overlap: "a*a" does not match "a".
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        // An empty piece claims nothing, which leaves the name open at the end where the star
        // stands.
        if (piece.empty()) continue;
        if (i == 0) {
            if (n.compare(0, piece.size(), piece) != 0) return false;
            at = piece.size();
            continue;
        }
        const size_t found = n.find(piece, at);
        if (found == std::string::npos) return false;
        at = found + piece.size();
        // A last piece with text in it must also end the name, so "*lamp" refuses "lamp 2".
        if (i + 1 == pieces.size() &&
            (n.size() < piece.size() || n.compare(n.size() - piece.size(), piece.size(), piece) != 0))
            return false;
    }
    return true;
}

}  // namespace tarnwick::script
