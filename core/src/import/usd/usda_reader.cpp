// The usda text reader: a lexer with one token of lookahead, the value syntax
// (numbers, strings, identifiers, tuples, lists, dictionaries) read into an
// untyped tree, its typing by shape under a declared type name, and the layer
// grammar (layer metadata, prims, properties, variant sets, arcs). Unknown
// constructs are skipped rather than refused; one nesting counter bounds every
// recursion.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/import/usd/usd_model.h"

namespace tarnwick::usd {
namespace {

// 2^30 bytes, or 1 GiB; a file of exactly this size is still accepted.
constexpr uint64_t max_text_bytes = 1073741824;
constexpr uint32_t max_value_depth = 16;
constexpr uint32_t max_prim_depth = 64;

enum class TokenKind : uint8_t { End, Identifier, String, AssetPath, Path, Number, Punct };

// For a Punct token only punct is filled in, and an End token keeps all the defaults. Number
// tokens keep their source text as well, which parse_dictionary uses as the key.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    double number = 0;
    bool is_integer = false;
    char punct = 0;
};

enum class ParsedKind : uint8_t { None, Number, Text, Bool, Tuple, List, Dictionary };

struct ParsedEntry;

// Which fields count depends on kind, but number stays 0 for anything that is neither a number nor
// true. The converters rely on this and read number without checking the kind of an item.
struct ParsedValue {
    ParsedKind kind = ParsedKind::None;
    double number = 0;
    bool is_integer = false;
    bool flag = false;
    std::string text;
    std::vector<ParsedValue> items;
    std::vector<ParsedEntry> entries;  // in order, duplicates kept
};

struct ParsedEntry {
    std::string first;
    ParsedValue second;
};

// Comparing characters directly keeps the result independent of the locale and defined for
// negative char values, which std::isspace does not guarantee.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

double read_number_text(const std::string& text) {
    // strtod would take "inf", "nan" and hex forms; only decimal digits reach here.
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Text in which strtod finds no number, such as a lone "-", counts as 0.
    return end == text.c_str() ? 0.0 : v;
}

// A prefix match, so "int", "int64" and "int[]" all count. The empty type that parse_metadata
// passes does not, which is why numbers in metadata become doubles.
bool is_integer_type(std::string_view type) {
    return type.starts_with("int") || type.starts_with("uint") || type.starts_with("bool") ||
           type.starts_with("uchar");
}

int32_t to_int32(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The whole key has to read as a number, though not a whole number: "12.5" passes, while "12a"
// stops at the letter and fails. Blank keys fail too.
bool whole_number_key(const std::string& key, double& out) {
    const char* s = key.c_str();
    while (is_space(*s)) ++s;
    if (!*s) return false;
    char* end = nullptr;
    out = std::strtod(s, &end);
    return end != s && *end == '\0';
}

Value convert_value(ParsedValue& p, std::string_view type);

// The shape alone decides the kind, without a look at the declared type. A count that matches no
// case gives a default Value, not an error.
Value convert_tuple(const ParsedValue& p) {
    Value v;
    if (!p.items.empty() && p.items[0].kind == ParsedKind::Tuple) {
        Mat4 m;
        size_t n = 0;
        for (const ParsedValue& row : p.items) {
            if (row.kind != ParsedKind::Tuple) continue;
            for (const ParsedValue& x : row.items) {
                if (n < 16) m.m[n] = static_cast<float>(x.number);
                // Counting goes on past 16 while the writes stop there, so 17 numbers are rejected
                // below instead of being cut down to a matrix.
                ++n;
            }
        }
        if (n != 16) return v;
        v.kind = ValueKind::Matrix4;
        v.ensure_data()->matrices.push_back(m);
        return v;
    }
    const size_t n = p.items.size();
    auto f = [&](size_t i) { return static_cast<float>(p.items[i].number); };
    ValueData* d = nullptr;
    switch (n) {
        case 2:
            v.kind = ValueKind::Float2;
            v.ensure_data()->float2s.push_back({f(0), f(1)});
            break;
        case 3:
            v.kind = ValueKind::Float3;
            v.ensure_data()->float3s.push_back({f(0), f(1), f(2)});
            break;
        case 4:
            v.kind = ValueKind::Float4;
            v.ensure_data()->float4s.push_back({f(0), f(1), f(2), f(3)});
            break;
        // A flat tuple of 16 numbers fills m in the same order as four rows of four, with element
        // k of row r at index 4r + k.
        case 16: {
            v.kind = ValueKind::Matrix4;
            d = v.ensure_data();
            Mat4 m;
            for (size_t i = 0; i < 16; ++i) m.m[i] = f(i);
            d->matrices.push_back(m);
            break;
        }
        default:
            break;
    }
    return v;
}

// The first item decides the shape for the whole list, and later items are made to fit it so that
// the element count and indices stay as written. Strings are moved out of p, so the parsed list
// must not be read again.
Value convert_list(ParsedValue& p, std::string_view type) {
    Value v;
    const bool integers = is_integer_type(type);
    if (p.items.empty()) {
        // An empty list still gets an array kind and storage, which keeps "declared empty" apart
        // from "no value".
        v.kind = integers ? ValueKind::IntArray : ValueKind::FloatArray;
        v.ensure_data();
        return v;
    }
    const ParsedValue& first = p.items[0];
    if (first.kind == ParsedKind::Tuple) {
        const size_t n = first.items.size();
        const bool rows = !first.items.empty() && first.items[0].kind == ParsedKind::Tuple;
        ValueData* d = v.ensure_data();
        // Missing components read as 0. After a first item (1, 2, 3), the item (4, 5) becomes {4,
        // 5, 0}, and an item that is not a tuple becomes all zeros.
        auto num = [](const ParsedValue& item, size_t k) {
            return item.kind == ParsedKind::Tuple && k < item.items.size() ? float(item.items[k].number) : 0.0f;
        };
        // Four components and a matrix of four rows both have n == 4, so this test must come
        // before the Float4 branch; only the nested tuples tell them apart.
        if (n == 4 && rows) {
            v.kind = ValueKind::Matrix4Array;
            d->matrices.reserve(p.items.size());
            for (const ParsedValue& item : p.items) {
                Mat4 m;
                size_t k = 0;
                // The cap on k keeps an item with too many numbers from writing past m. One with
                // too few leaves the rest as Mat4 initialises it.
                if (item.kind == ParsedKind::Tuple)
                    for (const ParsedValue& row : item.items)
                        for (const ParsedValue& x : row.items)
                            if (k < 16) m.m[k++] = float(x.number);
                d->matrices.push_back(m);
            }
        } else if (n == 2) {
            v.kind = ValueKind::Float2Array;
            d->float2s.reserve(p.items.size());
            for (const ParsedValue& item : p.items) d->float2s.push_back({num(item, 0), num(item, 1)});
        } else if (n == 3) {
            v.kind = ValueKind::Float3Array;
            d->float3s.reserve(p.items.size());
            for (const ParsedValue& item : p.items) d->float3s.push_back({num(item, 0), num(item, 1), num(item, 2)});
        } else if (n == 4) {
            v.kind = ValueKind::Float4Array;
            d->float4s.reserve(p.items.size());
            for (const ParsedValue& item : p.items)
                d->float4s.push_back({num(item, 0), num(item, 1), num(item, 2), num(item, 3)});
        } else {
            // No kind fits this component count, so the storage is dropped and the result is a
            // default Value.
            v.data.reset();
        }
        return v;
    }
    ValueData* d = v.ensure_data();
    // An item that is not text becomes an empty string, which keeps the positions of the others.
    if (first.kind == ParsedKind::Text) {
        v.kind = ValueKind::StringArray;
        d->strings.reserve(p.items.size());
        for (ParsedValue& item : p.items)
            d->strings.push_back(item.kind == ParsedKind::Text ? std::move(item.text) : std::string());
        return v;
    }
    if (integers) {
        v.kind = ValueKind::IntArray;
        d->ints.reserve(p.items.size());
        for (const ParsedValue& item : p.items) d->ints.push_back(to_int32(item.number));
    } else {
        v.kind = ValueKind::FloatArray;
        d->floats.reserve(p.items.size());
        for (const ParsedValue& item : p.items) d->floats.push_back(static_cast<float>(item.number));
    }
    return v;
}

// Consumes p: text and keys are moved into the result, so each parsed tree can be converted once.
// The type is passed down unchanged to dictionary and sample values.
Value convert_value(ParsedValue& p, std::string_view type) {
    Value v;
    switch (p.kind) {
        case ParsedKind::None:
            return v;
        case ParsedKind::Bool:
            v.kind = ValueKind::Bool;
            v.flag = p.flag;
            v.number = p.number;
            return v;
        case ParsedKind::Number:
            // Int needs both an integer type and a number written without a point or exponent.
            // "int x = 3" gives Int, while "float x = 3" and "int x = 3.0" give Double. The value
            // sits in number in either case.
            v.kind = p.is_integer && is_integer_type(type) ? ValueKind::Int : ValueKind::Double;
            v.number = p.number;
            return v;
        case ParsedKind::Text:
            v.kind = ValueKind::String;
            v.ensure_data()->text = std::move(p.text);
            return v;
        case ParsedKind::Tuple:
            return convert_tuple(p);
        case ParsedKind::List:
            return convert_list(p, type);
        // Braces serve both time samples and dictionaries, and only the keys tell them apart. {0:
        // 1, 24: 2} becomes samples at times 0 and 24, but a single key that is not a number makes
        // the whole group a dictionary.
        case ParsedKind::Dictionary: {
            // Without this start value, empty braces would pass the key test and count as time
            // samples.
            bool samples = !p.entries.empty();
            std::vector<double> times;
            for (const auto& [key, value] : p.entries) {
                double t = 0;
                if (!whole_number_key(key, t)) {
                    samples = false;
                    break;
                }
                times.push_back(t);
            }
            ValueData* d = v.ensure_data();
            if (samples) {
                v.kind = ValueKind::TimeSamples;
                // One time is pushed per entry and one value converted per entry, so both arrays
                // have the equal length that Value::sample_at checks for.
                d->sample_times = std::move(times);
                d->sample_values.reserve(p.entries.size());
                for (auto& entry : p.entries) d->sample_values.push_back(convert_value(entry.second, type));
            } else {
                v.kind = ValueKind::Dictionary;
                d->entries.reserve(p.entries.size());
                for (auto& entry : p.entries)
                    d->entries.emplace_back(std::move(entry.first), convert_value(entry.second, type));
            }
            return v;
        }
    }
    return v;
}

// Quaternions are written real part first; the model keeps the real part last.
void store_quaternion_real_last(Value& v) {
    auto turn = [](Value& x) {
        if ((x.kind != ValueKind::Float4 && x.kind != ValueKind::Float4Array) || !x.data) return;
        // The right side is built in full before the assignment, so turning in place is sound. The
        // identity, written (1, 0, 0, 0), becomes {0, 0, 0, 1}.
        for (Vec4& q : x.data->float4s) q = {q.y, q.z, q.w, q.x};
    };
    if (v.kind == ValueKind::TimeSamples && v.data)
        for (Value& s : v.data->sample_values) turn(s);
    else
        turn(v);
}

// Tells parse_metadata where entries go. Prim and Property each need the matching pointer to be
// non-null; Layer uses neither and writes to layer_.
enum class Receiver { Layer, Prim, Property };

// A recursive descent parser. Each grammar method starts with its first token still unread and
// returns false when parsing cannot go on, and parse_layer turns that into a message. The text and
// the layer are borrowed and must outlive the parser. One instance reads its text once, since pos_
// is not reset.
class UsdaParser {
public:
    UsdaParser(const char* text, size_t size, Layer& layer) : text_(text), size_(size), layer_(layer) {}

    std::string parse_layer();

private:
    // ---- tokens ----
    void skip_blanks() {
        // Commas and semicolons count as blanks, so the list and tuple loops need no separator
        // handling, and trailing commas do no harm. The "#usda" header line is passed over here as
        // a comment.
        while (pos_ < size_) {
            const char c = text_[pos_];
            if (is_space(c) || c == ',' || c == ';') {
                ++pos_;
            } else if (c == '#') {
                while (pos_ < size_ && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    // Appends to t.text, so it depends on next_token handing it a fresh token. A string that is
    // never closed runs to the end of the text and is still returned.
    void read_string(Token& t) {
        const char q = text_[pos_];
        // An empty "" followed by anything but a third quote is not triple; it opens here and
        // closes on the first pass of the loop.
        const bool triple = pos_ + 2 < size_ && text_[pos_ + 1] == q && text_[pos_ + 2] == q;
        pos_ += triple ? 3 : 1;
        t.kind = TokenKind::String;
        while (pos_ < size_) {
            const char c = text_[pos_];
            // Handled before the quote test, so an escaped quote does not end the string. An
            // unknown escape gives the character after the backslash, and a backslash as the very
            // last byte is kept as text.
            if (c == '\\' && pos_ + 1 < size_) {
                const char e = text_[pos_ + 1];
                t.text.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e);
                pos_ += 2;
                continue;
            }
            if (c == q) {
                if (!triple) {
                    ++pos_;
                    return;
                }
                // Inside a triple-quoted string, one or two quotes in a row are ordinary text.
                if (pos_ + 2 < size_ && text_[pos_ + 1] == q && text_[pos_ + 2] == q) {
                    pos_ += 3;
                    return;
                }
            }
            t.text.push_back(c);
            ++pos_;
        }
    }

    // Each call consumes at least one byte unless the text is used up, and then it returns End
    // again and again. The loops that skip unknown tokens rely on this to finish.
    void next_token(Token& t) {
        t = Token{};
        skip_blanks();
        if (pos_ >= size_) return;
        const char c = text_[pos_];
        if (c == '"' || c == '\'') return read_string(t);
        if (c == '<') {
            const char* start = text_ + pos_ + 1;
            const void* close = std::memchr(start, '>', size_ - pos_ - 1);
            // Without a closing bracket the path takes the rest of the text, and pos_ ends exactly
            // at size_.
            const size_t n = close ? size_t(static_cast<const char*>(close) - start) : size_ - pos_ - 1;
            t.kind = TokenKind::Path;
            t.text.assign(start, n);
            pos_ += 1 + n + (close ? 1 : 0);
            return;
        }
        if (c == '@') {
            t.kind = TokenKind::AssetPath;
            // The triple form lets an asset path contain a single "@", because only "@@@" closes
            // it.
            const bool triple = pos_ + 2 < size_ && text_[pos_ + 1] == '@' && text_[pos_ + 2] == '@';
            const std::string_view rest(text_ + pos_ + (triple ? 3 : 1), size_ - pos_ - (triple ? 3 : 1));
            const size_t close = rest.find(triple ? "@@@" : "@");
            const size_t n = close == std::string_view::npos ? rest.size() : close;
            t.text.assign(rest.substr(0, n));
            pos_ += (triple ? 3 : 1) + n + (close == std::string_view::npos ? 0 : (triple ? 3 : 1));
            return;
        }
        // A point starts a number only when a digit follows, so ".5" is a number and a lone "." is
        // punctuation. A sign is enough by itself to start one.
        if (is_digit(c) || c == '+' || c == '-' || (c == '.' && pos_ + 1 < size_ && is_digit(text_[pos_ + 1]))) {
            t.kind = TokenKind::Number;
            size_t p = pos_;
            if (c == '+' || c == '-') ++p;
            bool integer = true;
            while (p < size_) {
                const char d = text_[p];
                if (is_digit(d)) {
                    ++p;
                } else if (d == '.' || d == 'e' || d == 'E') {
                    integer = false;
                    ++p;
                } else if ((d == '+' || d == '-') && (text_[p - 1] == 'e' || text_[p - 1] == 'E')) {
                    ++p;
                } else {
                    break;
                }
            }
            t.text.assign(text_ + pos_, p - pos_);
            t.number = read_number_text(t.text);
            t.is_integer = integer;
            pos_ = p;
            return;
        }
        if (is_letter(c) || c == '_') {
            size_t p = pos_ + 1;
            // Points and colons are part of the word, so "xformOp:translate.timeSamples" arrives
            // as one token. parse_property later takes the suffix off.
            while (p < size_ && (is_letter(text_[p]) || is_digit(text_[p]) || text_[p] == '_' || text_[p] == '.' ||
                                 text_[p] == ':'))
                ++p;
            t.kind = TokenKind::Identifier;
            t.text.assign(text_ + pos_, p - pos_);
            pos_ = p;
            return;
        }
        // Any other byte becomes punctuation, including bytes outside ASCII, and it is up to the
        // grammar to use or skip it.
        t.kind = TokenKind::Punct;
        t.punct = c;
        ++pos_;
    }

    // The reference is to the single lookahead slot, so its contents last only until the next
    // token is taken and another is read.
    Token& peek() {
        if (!has_lookahead_) {
            next_token(lookahead_);
            has_lookahead_ = true;
        }
        return lookahead_;
    }
    Token take() {
        peek();
        has_lookahead_ = false;
        // Moving out of the slot is fine because next_token resets it before it is filled again.
        return std::move(lookahead_);
    }
    bool is_punct(char c) {
        const Token& t = peek();
        return t.kind == TokenKind::Punct && t.punct == c;
    }
    // Consumes the token only on a match, so callers can try alternatives one after another
    // without having to put anything back.
    bool accept_punct(char c) {
        if (!is_punct(c)) return false;
        has_lookahead_ = false;
        return true;
    }
    bool is_word(std::string_view w) {
        const Token& t = peek();
        return t.kind == TokenKind::Identifier && t.text == w;
    }
    bool accept_word(std::string_view w) {
        if (!is_word(w)) return false;
        has_lookahead_ = false;
        return true;
    }
    bool at_end() { return peek().kind == TokenKind::End; }
    bool is_kind(TokenKind k) { return peek().kind == k; }

    // ---- values ----
    bool parse_value(ParsedValue& out, uint32_t c) {
        if (c > max_value_depth) return false;
        if (is_punct('{')) return parse_dictionary(out, c);
        if (is_punct('(') || is_punct('[')) {
            const char close = is_punct('(') ? ')' : ']';
            out.kind = close == ')' ? ParsedKind::Tuple : ParsedKind::List;
            take();
            while (true) {
                // Tested on every pass, so an unclosed group fails at the end of the text.
                if (at_end()) return false;
                if (accept_punct(close)) return true;
                ParsedValue item;
                if (!parse_value(item, c + 1)) return false;
                out.items.push_back(std::move(item));
            }
        }
        Token t = take();
        switch (t.kind) {
            case TokenKind::Identifier:
                if (t.text == "true" || t.text == "false") {
                    out.kind = ParsedKind::Bool;
                    out.flag = t.text == "true";
                    out.number = out.flag ? 1.0 : 0.0;
                } else if (t.text == "None") {
                    // None is a successful read with no content; convert_value turns it into a
                    // default Value.
                    out.kind = ParsedKind::None;
                } else {
                    // A bare word is kept as text, just like a quoted string.
                    out.kind = ParsedKind::Text;
                    out.text = std::move(t.text);
                }
                return true;
            case TokenKind::String:
            case TokenKind::AssetPath:
            case TokenKind::Path:
                // The delimiters are already gone, so strings, asset paths and prim paths look the
                // same from here on. Code that must tell them apart, such as parse_reference_list,
                // has to work on the tokens.
                out.kind = ParsedKind::Text;
                out.text = std::move(t.text);
                return true;
            case TokenKind::Number:
                out.kind = ParsedKind::Number;
                out.number = t.number;
                out.is_integer = t.is_integer;
                return true;
            default:
                return false;
        }
    }

    // Expects the opening brace to be the next token. Reads timed entries such as "0: 1", quoted
    // keys, and typed entries such as "string name = ...", all into the same list.
    bool parse_dictionary(ParsedValue& out, uint32_t c) {
        out.kind = ParsedKind::Dictionary;
        take();
        while (true) {
            if (at_end()) return false;
            if (accept_punct('}')) return true;
            Token t = take();
            std::string key;
            if (t.kind == TokenKind::Number) {
                // The number goes in as text; convert_value later parses it again to decide
                // whether the braces hold time samples.
                key = std::move(t.text);
            } else if (t.kind == TokenKind::Identifier || t.kind == TokenKind::String) {
                key = std::move(t.text);
                // With two words in a row the first is a type and the second the key, so "string
                // name" gives the key "name" and the type is dropped.
                if (is_kind(TokenKind::Identifier) || is_kind(TokenKind::String)) key = take().text;
            } else {
                // Skipping stray tokens also deals with array types. For "double[] x = ..." the
                // word "double" has no separator after it and is dropped, both brackets are
                // skipped here, and "x" is then read as the key.
                continue;
            }
            // A key with no separator after it leaves no entry.
            if (is_punct(':') || is_punct('=')) {
                take();
                ParsedValue value;
                if (!parse_value(value, c + 1)) return false;
                out.entries.push_back({std::move(key), std::move(value)});
            }
        }
    }

    // ---- grammar ----
    // False when the group could not be skipped (too deep), so that the
    // caller fails instead of stalling on it.
    bool skip_group(char open, char close, uint32_t s) {
        // Only the limit is tested against s. Nested groups are counted in a loop below, not by
        // recursion, so they use no stack.
        if (s > max_prim_depth) return false;
        // No group at this point counts as success and nothing is consumed.
        if (!accept_punct(open)) return true;
        uint32_t depth = 1;
        // Only the requested pair of brackets is counted. Brackets inside quoted strings do not
        // disturb the count, because the lexer delivers each string as one token. An unclosed
        // group ends with the text and still returns true.
        while (depth > 0) {
            Token t = take();
            if (t.kind == TokenKind::End) break;
            if (t.kind != TokenKind::Punct) continue;
            if (t.punct == open) ++depth;
            else if (t.punct == close) --depth;
        }
        return true;
    }

    // Text does not count as true, not even the string "true".
    static bool value_truth(const Value& v) {
        return (v.kind == ValueKind::Bool || v.kind == ValueKind::Int || v.kind == ValueKind::Double) &&
               (v.flag || v.number != 0);
    }

    // Reads one arc or a bracketed list of them. When into is null the arcs are still consumed but
    // not stored, which keeps the metadata loop in step. False comes only from a group that
    // skip_group refused.
    bool parse_reference_list(std::vector<Reference>* into, uint32_t m) {
        const bool list = accept_punct('[');
        while (true) {
            if (is_punct(']')) {
                if (list) take();
                return true;
            }
            Reference arc;
            bool have = false;
            if (is_kind(TokenKind::AssetPath)) {
                arc.asset_path = take().text;
                // The prim path after an asset is optional, and prim_path stays empty without it.
                // A path alone leaves asset_path empty instead.
                if (is_kind(TokenKind::Path)) arc.prim_path = take().text;
                have = true;
            } else if (is_kind(TokenKind::Path)) {
                arc.prim_path = take().text;
                have = true;
            } else if (accept_word("None")) {
            } else {
                // A token that cannot start an arc is left unread, and the loop in parse_metadata
                // deals with it.
                return true;
            }
            // A parenthesised group after an arc is passed over, and its contents are not kept.
            if (is_punct('(') && !skip_group('(', ')', m + 1)) return false;
            if (have && into) into->push_back(std::move(arc));
            if (!list) return true;
            if (at_end()) return true;
            if (accept_punct(']')) return true;
        }
    }

    // Unknown keys are ignored. A repeated key replaces the earlier value, except for variants,
    // where selections are merged by set name and only a repeated name is replaced.
    void apply_prim_entry(PrimSpec& prim, const std::string& key, const Value& v) {
        if (key == "kind") prim.kind = std::string(v.as_string());
        else if (key == "active") prim.active = value_truth(v);
        else if (key == "instanceable") prim.instanceable = value_truth(v);
        else if (key == "apiSchemas") prim.api_schemas = v.as_string_array();
        else if (key == "inherits") prim.inherits = v.as_string_array();
        else if (key == "specializes") prim.specializes = v.as_string_array();
        else if (key == "variants" && v.kind == ValueKind::Dictionary && v.data)
            for (const auto& [name, sel] : v.data->entries) prim.variant_selections[name] = std::string(sel.as_string());
    }

    // A value of the wrong kind, or a scale or rate that is not positive, leaves the field as the
    // layer already had it. Either end of the time range is enough to set has_time_range, so the
    // other end may still be the default.
    void apply_layer_entry(const std::string& key, const Value& v) {
        double d = 0;
        if (key == "defaultPrim") layer_.default_prim = std::string(v.as_string());
        else if (key == "upAxis") layer_.up_axis = std::string(v.as_string());
        else if (key == "subLayers") layer_.sub_layers = v.as_string_array();
        else if (key == "metersPerUnit" && v.as_double(d) && d > 0) layer_.meters_per_unit = d;
        else if (key == "startTimeCode" && v.as_double(d)) layer_.start_time_code = d, layer_.has_time_range = true;
        else if (key == "endTimeCode" && v.as_double(d)) layer_.end_time_code = d, layer_.has_time_range = true;
        else if (key == "framesPerSecond" && v.as_double(d) && d > 0) layer_.frames_per_second = d;
        else if (key == "timeCodesPerSecond" && v.as_double(d) && d > 0) layer_.time_codes_per_second = d;
    }

    // Returns true without consuming anything when there is no opening parenthesis. False means
    // the text ended inside the group or a value in it could not be read, and the callers pass
    // that failure on.
    bool parse_metadata(Receiver who, PrimSpec* prim, PropertySpec* property, uint32_t m) {
        if (!accept_punct('(')) return true;
        while (true) {
            if (at_end()) return false;
            if (accept_punct(')')) return true;
            while (accept_word("add") || accept_word("prepend") || accept_word("append") || accept_word("delete") ||
                   accept_word("reorder")) {
            }
            Token t = take();
            if (t.kind == TokenKind::Punct && t.punct == ')') return true;
            if (t.kind == TokenKind::End) return false;
            // Whatever is not a key followed by "=" is skipped one token at a time. That passes
            // over free-standing comment strings and also types: for "dictionary customData =
            // {...}" the first word is dropped and the second becomes the key.
            if (t.kind != TokenKind::Identifier || !accept_punct('=')) continue;
            const std::string& key = t.text;
            if (key == "references" || key == "payload" || key == "payloads") {
                std::vector<Reference>* into = nullptr;
                // Arcs are kept for prims only. For a layer or a property into stays null and they
                // are read and dropped.
                if (who == Receiver::Prim) into = key == "references" ? &prim->references : &prim->payloads;
                if (!parse_reference_list(into, m)) return false;
                continue;
            }
            ParsedValue parsed;
            if (!parse_value(parsed, m + 1)) return false;
            Value v = convert_value(parsed, {});
            switch (who) {
                case Receiver::Prim: apply_prim_entry(*prim, key, v); break;
                case Receiver::Property: property->metadata[key] = std::move(v); break;
                case Receiver::Layer: apply_layer_entry(key, v); break;
            }
        }
    }

    // The prim is built locally and moved into the parent only once it is complete, so a failed
    // declaration adds nothing. Metadata and body are both optional, but the quoted name is not.
    bool parse_prim(PrimSpec& parent, uint32_t c) {
        // A body is one deeper than its prim and a child one deeper than the body, so nested prims
        // have depths 0, 2, 4 and so on. Counting prims alone, 33 levels pass and the next, at 66,
        // is refused.
        if (c > max_prim_depth) return false;
        PrimSpec prim;
        prim.specifier = take().text;
        // The type is optional, as in def "Body"; prim.type_name then stays as it was initialised.
        if (is_kind(TokenKind::Identifier)) prim.type_name = take().text;
        if (!is_kind(TokenKind::String)) return false;
        prim.name = take().text;
        if (is_punct('(') && !parse_metadata(Receiver::Prim, &prim, nullptr, c + 1)) return false;
        if (is_punct('{') && !parse_prim_body(prim, c + 1)) return false;
        parent.children.push_back(std::move(prim));
        return true;
    }

    // Each variant is stored as a PrimSpec of its own under the set. Nothing from it is merged
    // into prim here.
    bool parse_variant_set(PrimSpec& prim, uint32_t b) {
        const uint32_t d = b + 1;
        // Variant bodies nest like prims and end at the same depth.
        if (d > max_prim_depth) return false;
        take();
        if (!is_kind(TokenKind::String)) return false;
        VariantSet set;
        set.name = take().text;
        if (!accept_punct('=') || !accept_punct('{')) return false;
        while (is_kind(TokenKind::String)) {
            PrimSpec variant;
            variant.name = take().text;
            if (is_punct('(') && !parse_metadata(Receiver::Prim, &variant, nullptr, d)) return false;
            // Unlike a prim, a variant must have a body, since parse_prim_body fails when the
            // opening brace is missing.
            if (!parse_prim_body(variant, d)) return false;
            set.variants.push_back(std::move(variant));
        }
        if (!accept_punct('}')) return false;
        prim.variant_sets.push_back(std::move(set));
        return true;
    }

    // Unknown content is stepped over, but a nested prim or variant set that fails makes the whole
    // body fail.
    bool parse_prim_body(PrimSpec& prim, uint32_t b) {
        if (!accept_punct('{')) return false;
        while (true) {
            if (at_end()) return false;
            if (accept_punct('}')) return true;
            if (is_word("def") || is_word("over") || is_word("class")) {
                if (!parse_prim(prim, b + 1)) return false;
                continue;
            }
            if (is_word("variantSet")) {
                if (!parse_variant_set(prim, b)) return false;
                continue;
            }
            // Both are compared after a failed parse_property to see whether it consumed anything.
            // pos_ alone is not enough, because taking the waiting lookahead token does not move
            // it.
            const size_t before = pos_;
            const bool had_lookahead = has_lookahead_;
            if (parse_property(prim, b)) continue;
            // What a failed declaration left is read again from the top, so
            // that a closing brace right after it still ends the body.
            if (pos_ != before || has_lookahead_ != had_lookahead) continue;
            // Reached only when nothing was consumed, so something must be skipped here or the
            // loop would never end. A bracketed group goes as a whole; otherwise a "}" inside it
            // would be taken for the end of this body.
            if (is_punct('{') || is_punct('[') || is_punct('(')) {
                const char open = peek().punct;
                const char close = open == '{' ? '}' : open == '[' ? ']' : ')';
                if (!skip_group(open, close, b + 1)) return false;
            } else {
                take();
            }
        }
    }

    // Reads qualifiers, a type or "rel", a name, then an optional value and optional metadata. The
    // property is created only after the name has been read, so a declaration that fails earlier
    // leaves no entry. One that fails in its value does leave its name and type.
    bool parse_property(PrimSpec& prim, uint32_t b) {
        static constexpr std::string_view qualifiers[] = {"uniform", "custom", "varying", "config", "add",
                                                          "prepend", "append", "delete",  "reorder"};
        // Repeats until a full pass finds no qualifier, so they may come in any number and order.
        for (bool more = true; more;) {
            more = false;
            for (std::string_view q : qualifiers)
                if (accept_word(q)) more = true;
        }
        bool relationship = false;
        std::string type;
        if (accept_word("rel")) {
            relationship = true;
        } else {
            if (!is_kind(TokenKind::Identifier)) return false;
            type = take().text;
            if (accept_punct('[')) {
                if (!accept_punct(']')) return false;
                // The suffix stays in the type name, so "float" and "float[]" remain distinct in
                // type_name. The prefix tests on types work with either.
                type += "[]";
            }
        }
        if (!is_kind(TokenKind::Identifier)) return false;
        std::string name = take().text;
        bool connect = false, samples = false;
        // Taking off these two suffixes makes a default value, its samples and its connections all
        // land on one property. Any other suffix stays part of the name.
        if (const size_t dot = name.find('.'); dot != std::string::npos) {
            const std::string_view rest = std::string_view(name).substr(dot + 1);
            connect = rest == "connect";
            samples = rest == "timeSamples";
            if (connect || samples) name.resize(dot);
        }
        (void)samples;
        PropertySpec& p = prim.property(name);
        if (relationship) p.is_relationship = true;
        // A relationship has no type, and this test keeps its declaration from clearing a type
        // recorded earlier.
        if (!type.empty()) p.type_name = type;
        if (accept_punct('=')) {
            if (relationship || connect) {
                // A single path may stand without brackets, in which case the loop stops after
                // one. Paths are appended, so a second declaration adds to those already stored.
                const bool list = accept_punct('[');
                std::vector<std::string>& into = relationship ? p.targets : p.connections;
                while (is_kind(TokenKind::Path)) {
                    into.push_back(take().text);
                    if (!list) break;
                }
                if (list) accept_punct(']');
            } else {
                ParsedValue parsed;
                if (!parse_value(parsed, b + 1)) return false;
                Value v = convert_value(parsed, type);
                // Only the declared type can tell a quaternion from any other four-component
                // tuple, so the reordering has to happen here, after the conversion by shape.
                if (type.starts_with("quat")) store_quaternion_real_last(v);
                // The property reference may have moved while the value was read.
                PropertySpec& q = *prim.find_property(name);
                // Samples win over a plain value in whichever order they appear. "x = 1" followed
                // by "x.timeSamples" ends with the samples, and a plain value read after them is
                // dropped.
                if (v.kind == ValueKind::TimeSamples || q.value.kind != ValueKind::TimeSamples) q.value = std::move(v);
            }
        }
        // Metadata may follow a declaration without a value, so this test stands outside the "="
        // branch.
        if (is_punct('(')) return parse_metadata(Receiver::Property, nullptr, prim.find_property(name), b + 1);
        return true;
    }

    const char* text_;
    size_t size_;
    // The first byte not yet turned into a token. While has_lookahead_ is set, it already lies
    // past the waiting token.
    size_t pos_ = 0;
    Token lookahead_;
    bool has_lookahead_ = false;
    // Filled in as parsing goes on, so after an error it may hold the metadata and top-level prims
    // read before that point.
    Layer& layer_;
};

// An empty string means success. Input that yields no prim at all is reported as an error, even if
// nothing in it failed to parse.
std::string UsdaParser::parse_layer() {
    if (is_punct('(') && !parse_metadata(Receiver::Layer, nullptr, nullptr, 0))
        return "usd: layer metadata could not be read";
    while (true) {
        if (at_end()) return layer_.root.children.empty() ? "usd: the layer declares no prims" : "";
        if (is_word("def") || is_word("over") || is_word("class")) {
            if (!parse_prim(layer_.root, 0)) return "usd: a prim declaration could not be read";
        } else if (is_punct('(')) {
            // Depth 0 is below the limit, so skip_group cannot refuse here and its result needs no
            // check.
            skip_group('(', ')', 0);
        } else {
            take();
        }
    }
}

}  // namespace

// The text need not end in a null byte, because the lexer checks each position against size.
std::string parse_usda_layer(const uint8_t* bytes, size_t size, Layer& layer) {
    if (size > max_text_bytes) return "usd: file is larger than this reader will open";
    // The length is tested first because memcmp reads five bytes.
    if (size < 5 || std::memcmp(bytes, "#usda", 5) != 0) return "usd: the file does not begin with a #usda header";
    UsdaParser parser(reinterpret_cast<const char*>(bytes), size, layer);
    return parser.parse_layer();
}

}  // namespace tarnwick::usd
