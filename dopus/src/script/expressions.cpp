/*
 * Evaluates the small arithmetic language of scripts, whose values are numbers or points. tokenize
 * cuts the text into tokens, then a recursive descent runs from sum through product to unary,
 * which handles signs, brackets, calls and names. Names, anchors and terrain heights come from the
 * callbacks of the Evaluator. Its checking flag selects a dry pass, in which what the scene would
 * supply is marked unknown and arithmetic is folded just where both sides are known. A false
 * result means either an error with a message or, with pending set, a name whose value is not
 * there yet.
 */
#include "tarnwick/script/expressions.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "tarnwick/script/script_errors.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

namespace {

// Used by is_anchor_name. The parser does not consult this list; it hands the anchor word to the
// evaluator's point callback.
constexpr std::string_view ANCHORS[] = {"centre", "top", "bottom", "front", "back", "left", "right", "pivot", "size"};

// Plain ASCII ranges, so the result does not depend on the locale and bytes of accented letters
// are not letters here.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

enum class TokenKind : uint8_t { Number, Name, Punct, End };

struct Token {
    TokenKind kind = TokenKind::End;
    double number = 0;
    char ch = 0;
    // A name keeps its mark: #4, $front or "Chair" with the quotes. A bare word is given quotes by
    // tokenize, so it reads the same as a quoted one.
    std::string text;
    // The dotted words after a name: $floor.top.y has the text $floor and the parts top and y.
    std::vector<std::string> parts;
};

// Bounds the recursion of nested brackets and signs: a hostile text of
// thousands of "(" must not run the stack out.
constexpr int MAX_DEPTH = 200;

struct Parser {
    std::vector<Token> tokens;
    size_t at = 0;
    // Held by reference, so the evaluator must outlive the parser; parse_with keeps the parser on
    // its own stack for that one call.
    const Evaluator& ev;
    std::string error;
    // Set when a $ name has no value yet. The parse then stops with false but without a message,
    // and parse_with passes the flag on.
    bool pending = false;
    int depth = 0;

    // Past the last token this gives an End token, so the grammar methods can test the next token
    // without a bounds check.
    const Token& peek() const {
        static const Token END;
        return at < tokens.size() ? tokens[at] : END;
    }
    bool punct(char c) const { return peek().kind == TokenKind::Punct && peek().ch == c; }
    bool fail(std::string message) {
        // The first message wins, since it is nearest to the cause.
        if (error.empty()) error = std::move(message);
        return false;
    }
    bool fail_code(std::string_view code, std::string_view d1 = {}, std::string_view d2 = {}) {
        return fail(describe_script_error(code, d1, d2));
    }

    bool sum(ExprValue& out);
    bool product(ExprValue& out);
    bool unary(ExprValue& out);
    bool name_value(const Token& token, ExprValue& out);
    bool random(ExprValue& out);
    bool ground(ExprValue& out);
};

bool tokenize(std::string_view text, std::vector<Token>& tokens, std::string& error) {
    size_t i = 0;
    while (true) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) return true;
        const char c = text[i];
        Token token;
        // A sign is not part of a number here, so 2-3 gives three tokens and subtracts instead of
        // reading 2 followed by -3.
        if (is_digit(c) || (c == '.' && i + 1 < text.size() && is_digit(text[i + 1]))) {
            size_t j = i;
            while (j < text.size() && (is_digit(text[j]) || text[j] == '.')) ++j;
            // The exponent is taken when at least one digit follows it: 1e-3 is one number, while
            // 2e gives the number 2 and the name e, which parse_with then refuses as something
            // after the end.
            if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
                size_t k = j + 1;
                if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
                if (k < text.size() && is_digit(text[k])) {
                    while (k < text.size() && is_digit(text[k])) ++k;
                    j = k;
                }
            }
            const std::string_view run = text.substr(i, j - i);
            token.kind = TokenKind::Number;
            // The run holds every digit and dot in a row, so 1.2.3 is judged, and reported, as a
            // whole.
            if (!parse_script_number(run, token.number)) {
                error = describe_script_error("not-number", run);
                return false;
            }
            i = j;
            tokens.push_back(std::move(token));
            continue;
        }
        // strchr also finds the terminating zero of its string, so a zero byte in the text would
        // pass as punctuation without the second test.
        if (std::strchr("()*+,-/", c) && c != 0) {
            token.kind = TokenKind::Punct;
            token.ch = c;
            ++i;
            tokens.push_back(std::move(token));
            continue;
        }
        token.kind = TokenKind::Name;
        if (c == '#' || c == '$') {
            size_t j = i + 1;
            while (j < text.size() && is_ident(text[j])) ++j;
            const std::string_view run = text.substr(i + 1, j - i - 1);
            if (c == '#' && run.empty()) {
                error = describe_script_error("stray", "#");
                return false;
            }
            if (c == '$' && !is_script_name(run)) {
                error = describe_script_error("name-form");
                return false;
            }
            token.text = std::string(text.substr(i, j - i));
            i = j;
        } else if (c == '"') {
            size_t j = i + 1;
            bool closed = false;
            while (j < text.size()) {
                // An escape is stepped over as a pair, so an escaped quote does not close the
                // name.
                if (is_escape_at(text, j)) {
                    j += 2;
                    continue;
                }
                if (text[j] == '"') {
                    closed = true;
                    break;
                }
                ++j;
            }
            if (!closed) {
                error = describe_script_error("unclosed", "quote");
                return false;
            }
            token.text = std::string(text.substr(i, j + 1 - i));
            i = j + 1;
        } else if (is_letter(c) || c == '_') {
            size_t j = i;
            while (j < text.size() && is_ident(text[j])) ++j;
            // Quotes are added so that Chair and "Chair" give the same token text. This is why
            // unary compares the function words with their quotes on.
            token.text = "\"" + std::string(text.substr(i, j - i)) + "\"";
            i = j;
        } else {
            error = describe_script_error("stray", std::string_view(&text[i], 1));
            return false;
        }
        // A dot joins a name when a letter follows directly. After $a, the text .5 is therefore a
        // separate number and not a part.
        while (i + 1 < text.size() && text[i] == '.' && is_letter(text[i + 1])) {
            size_t j = i + 1;
            while (j < text.size() && is_ident(text[j])) ++j;
            token.parts.emplace_back(text.substr(i + 1, j - i - 1));
            i = j;
        }
        tokens.push_back(std::move(token));
    }
}

// Loops over operators of equal rank, which makes them group from the left: 8 - 3 - 2 goes 8, 5,
// 3. Each right side is a whole product, so 2 + 3 * 4 is 14.
bool Parser::sum(ExprValue& out) {
    if (!product(out)) return false;
    while (punct('+') || punct('-')) {
        const char op = peek().ch;
        ++at;
        ExprValue right;
        if (!product(right)) return false;
        // While checking, a point mixed with a number is not reported; the result just becomes
        // unknown. The mixed error belongs to the real evaluation.
        if (ev.checking) {
            // Numbers from literals still add, so a later division sees them.
            if (!out.is_point && !right.is_point && out.known && right.known)
                out.number = op == '+' ? out.number + right.number : out.number - right.number;
            else out.known = false;
            continue;
        }
        if (out.is_point != right.is_point) return fail_code("mixed");
        const float sign = op == '+' ? 1.0f : -1.0f;
        if (out.is_point) {
            out.point.x += sign * right.point.x;
            out.point.y += sign * right.point.y;
            out.point.z += sign * right.point.z;
        } else {
            out.number = op == '+' ? out.number + right.number : out.number - right.number;
        }
    }
    return true;
}

bool Parser::product(ExprValue& out) {
    if (!unary(out)) return false;
    while (punct('*') || punct('/')) {
        const char op = peek().ch;
        ++at;
        ExprValue right;
        if (!unary(right)) return false;
        if (ev.checking) {
            const bool known = !out.is_point && !right.is_point && out.known && right.known;
            // In the checking pass a zero divisor is reported when both sides are known, as in 1 /
            // (2 - 2), where sum has already folded the bracket to 0. The test must come before
            // the folding below, which would divide by it.
            if (op == '/' && known && right.number == 0) return fail_code("divide-zero");
            if (known) out.number = op == '*' ? out.number * right.number : out.number / right.number;
            out.is_point = out.is_point || right.is_point;
            out.known = known;
            continue;
        }
        if (out.is_point && right.is_point) return fail_code("mixed");
        if (op == '*') {
            if (out.is_point || right.is_point) {
                // Scaling works in either order, 2 * p or p * 2. Both operands are copied first,
                // because setting is_point on out would change which side the next choice takes.
                const Vec3 p = out.is_point ? out.point : right.point;
                const float k = float(out.is_point ? right.number : out.number);
                out.is_point = true;
                out.point = {p.x * k, p.y * k, p.z * k};
            } else {
                out.number *= right.number;
            }
        } else {
            // A point can be divided by a number, but a number cannot be divided by a point.
            if (right.is_point) return fail_code("mixed");
            if (right.number == 0) return fail_code("divide-zero");
            if (out.is_point) {
                const float k = float(1 / right.number);
                out.point = {out.point.x * k, out.point.y * k, out.point.z * k};
            } else {
                out.number /= right.number;
            }
        }
    }
    return true;
}

// Each nested bracket, sign and call argument passes through here, so counting the depth in this
// one place bounds the whole recursion. A sign binds tighter than * and /, and may repeat: 2 * -3
// is -6 and --2 is 2.
bool Parser::unary(ExprValue& out) {
    if (++depth > MAX_DEPTH) return fail_code("number-form", "it nests too deep");
    // The destructor lowers the depth on each way out, including the early returns, so siblings
    // such as (1) + (2) do not add up.
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{depth};
    if (punct('-')) {
        ++at;
        if (!unary(out)) return false;
        if (out.is_point) out.point = {-out.point.x, -out.point.y, -out.point.z};
        else out.number = -out.number;
        return true;
    }
    if (punct('(')) {
        ++at;
        if (!sum(out)) return false;
        if (!punct(')')) return fail_code("unclosed", "(");
        ++at;
        return true;
    }
    // The reference stays valid after at moves on and through the nested calls, because the token
    // list is complete before parsing starts and does not change.
    const Token& token = peek();
    if (token.kind == TokenKind::Number) {
        ++at;
        out = {};
        out.number = token.number;
        return true;
    }
    if (token.kind == TokenKind::Name) {
        ++at;
        // random and ground are functions when a bracket follows and no dotted part does. Without
        // the bracket they are ordinary node names.
        const bool call = at < tokens.size() && tokens[at].kind == TokenKind::Punct && tokens[at].ch == '(';
        if (token.parts.empty() && call && token.text == "\"random\"") {
            // Steps over the opening bracket; random and ground start at their first argument and
            // take the closing bracket themselves.
            ++at;
            return random(out);
        }
        if (token.parts.empty() && call && token.text == "\"ground\"") {
            ++at;
            return ground(out);
        }
        return name_value(token, out);
    }
    return fail_code("number-form", "a number, a name or an anchor is missing");
}

// Reads low, high and seed. The draw depends on these values alone, so the same call gives the
// same number on each run, and a script has to vary the seed to get another one.
bool Parser::random(ExprValue& out) {
    ExprValue low, high, seed;
    if (!sum(low)) return false;
    if (!punct(',')) return fail_code("number-form", "random takes low, high and seed");
    ++at;
    if (!sum(high)) return false;
    if (!punct(',')) return fail_code("number-form", "random takes low, high and seed");
    ++at;
    if (!sum(seed)) return false;
    if (!punct(')')) return fail_code("unclosed", "(");
    ++at;
    out = {};
    if (low.is_point || high.is_point) {
        if (!ev.checking) return fail_code("mixed");
        out.known = false;
        return true;
    }
    // A point serves as a seed by chaining: the draw from x is added to y, and the draw from that
    // is added to z. All three coordinates count, and swapping two of them normally changes the
    // result.
    double s = seed.number;
    if (seed.is_point) {
        s = script_random(0, 1, double(seed.point.x));
        s = script_random(0, 1, double(seed.point.y) + s);
        s = script_random(0, 1, double(seed.point.z) + s);
    }
    out.number = script_random(low.number, high.number, s);
    // In a real evaluation the number is known; while checking it is known when all three
    // arguments are known numbers, and can then take part in folding.
    out.known = !ev.checking || (low.known && high.known && seed.known && !seed.is_point);
    return true;
}

// Height of a terrain at x and z. The first argument is a node reference and not an expression, so
// it is read straight from the token, and a name with an anchor such as $hill.top is refused.
bool Parser::ground(ExprValue& out) {
    const std::string form = "ground takes a terrain, then x and z";
    const Token& token = peek();
    if (token.kind != TokenKind::Name || !token.parts.empty()) return fail_code("number-form", form);
    ++at;
    std::string reference = token.text;
    if (!token.text.empty() && token.text[0] == '$') {
        const std::string_view name = std::string_view(token.text).substr(1);
        // Without a value callback each $ name counts as unset. The same rule holds in name_value.
        const std::optional<NameValue> v = ev.value ? ev.value(name) : std::nullopt;
        if (!v) return fail_code("unset", name);
        if (v->kind == NameValue::Pending) {
            pending = true;
            return false;
        }
        if (v->kind != NameValue::Node) return fail_code("number-form", form);
        reference = v->text;
    }
    ExprValue x, z;
    if (!punct(',')) return fail_code("number-form", form);
    ++at;
    if (!sum(x)) return false;
    if (!punct(',')) return fail_code("number-form", form);
    ++at;
    if (!sum(z)) return false;
    if (!ev.checking && (x.is_point || z.is_point)) return fail_code("mixed");
    if (!punct(')')) return fail_code("unclosed", "(");
    ++at;
    out = {};
    if (ev.checking) {
        // The terrain is not asked while checking. The result is a number marked unknown, so the 1
        // does not enter any folding.
        out.number = 1;
        out.known = false;
        return true;
    }
    if (!ev.terrain) return fail_code("number-form", form);
    std::string message;
    double height = 0;
    // The callback's own message is preferred; the general form text is used when it left none.
    if (!ev.terrain(reference, x.number, z.number, height, message)) return fail(message.empty() ? form : message);
    out.number = height;
    return true;
}

// Resolves a name to a number or a place. A $ name that holds a number returns at once and may
// have no parts; otherwise its text becomes the node reference, and the point callback finds the
// anchor.
bool Parser::name_value(const Token& token, ExprValue& out) {
    std::string node = token.text;
    if (!token.text.empty() && token.text[0] == '$') {
        const std::string_view name = std::string_view(token.text).substr(1);
        const std::optional<NameValue> v = ev.value ? ev.value(name) : std::nullopt;
        if (!v) return fail_code("unset", name);
        if (v->kind == NameValue::Pending) {
            pending = true;
            return false;
        }
        if (v->kind == NameValue::Number) {
            if (!token.parts.empty()) return fail_code("not-node", name, token.parts[0]);
            out = {};
            if (!parse_script_number(v->text, out.number)) return fail_code("number-form", v->text);
            return true;
        }
        node = v->text;
    }
    // A node without an anchor means its centre, so $chair and $chair.centre are the same point.
    const std::string anchor = token.parts.empty() ? std::string("centre") : token.parts[0];
    Vec3 p;
    std::string message;
    if (ev.point && ev.point(node, anchor, p, message)) {
        out = {};
        out.known = !ev.checking;
        // Up to one part gives a point, two parts give one coordinate: with $floor.top at (1, 2,
        // 3), $floor.top.y is the number 2. More parts, or another axis word, end in the axis
        // error.
        if (token.parts.size() <= 1) {
            out.is_point = true;
            out.point = p;
            return true;
        }
        if (token.parts.size() == 2) {
            const std::string& axis = token.parts[1];
            if (axis == "x" || axis == "y" || axis == "z") {
                out.number = axis == "x" ? p.x : axis == "y" ? p.y : p.z;
                return true;
            }
        }
        return fail_code("axis", anchor);
    }
    // While checking, the error quotes the name as it was written, and the callback's message is
    // dropped.
    if (ev.checking) return fail_code("anchor", token.text, anchor);
    if (!message.empty()) return fail(message);
    return fail_code("anchor", node, anchor);
}

// Runs one text through tokenize and sum. out is written on success only, so a caller's value
// survives a failure.
bool parse_with(std::string_view text, const Evaluator& ev, ExprValue& out, std::string& error, bool& pending) {
    Parser parser{{}, 0, ev, {}, false, 0};
    std::string token_error;
    if (!tokenize(text, parser.tokens, token_error)) {
        error = token_error;
        return false;
    }
    if (parser.tokens.empty()) {
        error = describe_script_error("number-form", "it is empty");
        return false;
    }
    ExprValue value;
    const bool ok = parser.sum(value);
    if (!ok) {
        pending = parser.pending;
        // A pending name is no mistake, so the message is left empty and the caller must look at
        // pending before treating false as an error.
        error = parser.pending ? std::string() : parser.error;
        return false;
    }
    // sum stops at the first token it cannot use and still succeeds, so 2 3 would pass as 2
    // without this test.
    if (parser.at != parser.tokens.size()) {
        error = describe_script_error("number-form", "something follows its end");
        return false;
    }
    out = value;
    return true;
}

// Point words: split at blanks outside quotes and brackets.
std::vector<std::string_view> split_point_words(std::string_view text) {
    // Gives views into text, so text must outlive them. The point $floor.top + 0 0 4 gives five
    // words, and (1 + 2) 0 0 gives three, as the blanks in the bracket do not split.
    std::vector<std::string_view> words;
    size_t start = std::string_view::npos;
    bool quoted = false;
    int depth = 0;
    // Runs one step past the end, where an imagined blank closes the last word. The end splits
    // even inside an open quote or bracket, so the unfinished word reaches the parser, which
    // reports it.
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const char c = end ? ' ' : text[i];
        if (!end && quoted && is_escape_at(text, i)) {
            if (start == std::string_view::npos) start = i;
            ++i;
            continue;
        }
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '(') ++depth;
        else if (!quoted && c == ')') --depth;
        // A stray closing bracket takes the depth below zero; blanks still split then, and the
        // parser refuses the word.
        const bool separator = (c == ' ' || c == '\t') && (end || (!quoted && depth <= 0));
        if (separator) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
    }
    return words;
}

}  // namespace

// Clears error and pending first, so both speak of this call alone. out keeps its old value unless
// the result is true.
bool evaluate_expression(std::string_view text, const Evaluator& evaluator, ExprValue& out, std::string& error,
                         bool& pending) {
    error.clear();
    pending = false;
    return parse_with(text, evaluator, out, error, pending);
}

// Adds and subtracts terms from left to right, where a term is one word that gives a point or
// three words that give numbers. With $floor.top at (1, 2, 3), $floor.top + 0 0 4 gives (1, 2, 7).
// An operator must stand alone between blanks: in 0 0 -4 the sign belongs to the third number.
bool evaluate_point(std::string_view text, const Evaluator& ev, Vec3& out, std::string& error, bool& pending) {
    error.clear();
    pending = false;
    const std::vector<std::string_view> words = split_point_words(text);
    if (words.empty()) {
        error = describe_script_error("point-form");
        return false;
    }
    Vec3 total;
    char op = 0;
    bool have = false;
    size_t i = 0;
    while (i <= words.size()) {
        // A term: the words up to the next operator word.
        size_t j = i;
        while (j < words.size() && words[j] != "+" && words[j] != "-") ++j;
        const size_t count = j - i;
        // An operator at the start, or two in a row, leaves a term without words, so - 0 0 4 is
        // refused.
        if (count == 0) {
            error = describe_script_error("point-form");
            return false;
        }
        Vec3 term;
        if (count == 1) {
            ExprValue v;
            if (!evaluate_expression(words[i], ev, v, error, pending)) return false;
            // The kind of a value is enforced in the real evaluation only; a checking pass lets it
            // through here and in the three-number form below.
            if (!v.is_point && !ev.checking) {
                error = describe_script_error("point-form");
                return false;
            }
            term = v.point;
        } else if (count == 3) {
            float xyz[3] = {0, 0, 0};
            for (size_t k = 0; k < 3; ++k) {
                ExprValue v;
                if (!evaluate_expression(words[i + k], ev, v, error, pending)) return false;
                if (v.is_point && !ev.checking) {
                    error = describe_script_error("mixed");
                    return false;
                }
                xyz[k] = float(v.number);
            }
            term = {xyz[0], xyz[1], xyz[2]};
        } else {
            error = describe_script_error("point-form");
            return false;
        }
        if (!have) total = term;
        else if (op == '+') total = {total.x + term.x, total.y + term.y, total.z + term.z};
        else total = {total.x - term.x, total.y - term.y, total.z - term.z};
        have = true;
        if (j >= words.size()) break;
        op = words[j][0];
        i = j + 1;
        if (i >= words.size()) {
            error = describe_script_error("point-form");
            return false;
        }
    }
    out = total;
    return true;
}

double script_random(double low, double high, double seed) {
    // Negative zero equals zero but has other bits, and the bits are what is hashed. This line
    // makes both seeds draw the same number.
    if (seed == 0) seed = 0.0;
    uint64_t z;
    std::memcpy(&z, &seed, sizeof z);
    // Unsigned 64-bit arithmetic wraps by definition, so the mixing gives the same bits on each
    // platform. Changing a constant or a shift changes the draws of existing scripts.
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    // The shift leaves 53 bits, which a double holds exactly, and the scaling puts r at 0 or above
    // and below 1. With low 1, high 3 and r 0.25 the result is 1.5.
    const double r = double(z >> 11) * 0x1.0p-53;
    return low + r * (high - low);
}

// The limit is written as a negated comparison so that a NaN, which fails each comparison, is
// refused together with infinity and values such as 1e39. out is left alone on failure.
bool parse_script_number(std::string_view text, double& out) {
    double v;
    if (!parse_number(text, v)) return false;
    // The C conversion also skips leading blanks; parse_number keeps that
    // rule. The magnitude must fit a float.
    if (!(std::fabs(v) <= 3.4028234663852886e38)) return false;
    out = v;
    return true;
}

// Writes the shortest text that reads back as the same float, so 0.1 comes out as 0.1 without a
// tail of digits. Tiny values, negative zero and NaN fail the first test and become 0.
std::string format_script_number(double x) {
    if (!(std::fabs(x) >= 1e-12)) return "0";
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, float(x));
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

bool is_anchor_name(std::string_view text) {
    for (std::string_view a : ANCHORS)
        if (a == text) return true;
    return false;
}

// A letter or underscore first, then letters, digits or underscores: wall_2 passes, 2wall and the
// empty text do not.
bool is_script_name(std::string_view text) {
    if (text.empty() || !(is_letter(text[0]) || text[0] == '_')) return false;
    for (char c : text)
        if (!is_ident(c)) return false;
    return true;
}

}  // namespace tarnwick::script
