// The JSON reader of the splat description files.
#include "splats/json.h"

#include <charconv>

namespace tarnwick::codecs {

namespace {

// Turns JSON text into a tree of Json nodes by recursive descent, then answers lookups on that
// tree. json_parse sets a parser on the text and calls value, which picks a branch by the first
// character and calls itself for array elements and object values, while string, literal and space
// move the shared cursor `at`. The first failure returns false through the whole recursion and
// leaves a partly filled tree. json_member and json_floats only read the finished tree.
struct JsonParser {
    std::string_view s;
    size_t at = 0;
    int depth = 0;

    void space() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
    }
    // The cursor moves only on a match, so value can try one word after another from the same
    // position.
    bool literal(std::string_view word) {
        if (s.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    }
    bool string(std::string& out) {
        if (at >= s.size() || s[at] != '"') return false;
        ++at;
        while (at < s.size() && s[at] != '"') {
            char c = s[at++];
            if (c == '\\') {
                if (at >= s.size()) return false;
                const char e = s[at++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u':
                    if (s.size() - at < 4) return false;
                    at += 4;  // names of this format are plain ASCII; escapes keep a marker
                    c = '?';
                    break;
                default: c = e;
                }
            }
            out.push_back(c);
        }
        // The loop also stops at the end of the text; without this test an unclosed string would
        // pass and the cursor would step beyond the end.
        if (at >= s.size()) return false;
        ++at;
        return true;
    }
    bool value(Json& v) {
        // Scalars count as a level too: 63 nested arrays around a number parse, 64 do not. The
        // limit bounds the recursion and with it the stack. Failing returns skip the decrement
        // below, which does no harm because they end the parse.
        if (++depth > 64) return false;
        space();
        if (at >= s.size()) return false;
        const char c = s[at];
        bool ok = true;
        if (c == '{') {
            v.kind = Json::Object;
            ++at;
            space();
            if (at < s.size() && s[at] == '}') {
                ++at;
            } else {
                for (;;) {
                    space();
                    std::string key;
                    if (!string(key)) return false;
                    space();
                    if (at >= s.size() || s[at++] != ':') return false;
                    // Key and value slot are appended together, so keys[i] names items[i], the
                    // pairing json_member relies on.
                    v.keys.push_back(std::move(key));
                    v.items.emplace_back();
                    if (!value(v.items.back())) return false;
                    space();
                    // After a comma the loop demands another key, so a trailing comma fails the
                    // parse.
                    if (at < s.size() && s[at] == ',') { ++at; continue; }
                    if (at < s.size() && s[at] == '}') { ++at; break; }
                    return false;
                }
            }
        } else if (c == '[') {
            v.kind = Json::Array;
            ++at;
            space();
            if (at < s.size() && s[at] == ']') {
                ++at;
            } else {
                for (;;) {
                    v.items.emplace_back();
                    if (!value(v.items.back())) return false;
                    space();
                    if (at < s.size() && s[at] == ',') { ++at; continue; }
                    if (at < s.size() && s[at] == ']') { ++at; break; }
                    return false;
                }
            }
        } else if (c == '"') {
            v.kind = Json::String;
            ok = string(v.text);
        } else if (literal("true")) {
            v.kind = Json::Bool, v.number = 1;
        } else if (literal("false")) {
            v.kind = Json::Bool;
        } else if (literal("null")) {
            v.kind = Json::Null;
        } else {
            v.kind = Json::Number;
            const char* first = s.data() + at;
            // A number outside double's range, such as 1e999, fails the parse instead of becoming
            // infinity.
            auto [p, ec] = std::from_chars(first, s.data() + s.size(), v.number);
            if (ec != std::errc() || p == first) return false;
            at += size_t(p - first);
        }
        --depth;
        return ok;
    }
};

const Json null_json;

}  // namespace

bool json_parse(std::string_view text, Json& out) {
    JsonParser parser{text};
    return parser.value(out);
}

const Json& json_member(const Json& object, std::string_view key) {
    if (object.kind != Json::Object) return null_json;
    // With a repeated key the first one wins. The returned reference points into `object` and
    // lives no longer than it does.
    for (size_t i = 0; i < object.keys.size(); ++i)
        if (object.keys[i] == key) return object.items[i];
    return null_json;
}

bool json_floats(const Json& value, float* out, size_t n) {
    if (value.kind != Json::Array || value.items.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (value.items[i].kind != Json::Number) return false;
        // A failure at a later element leaves the earlier ones already written to `out`.
        out[i] = float(value.items[i].number);
    }
    return true;
}

}  // namespace tarnwick::codecs
