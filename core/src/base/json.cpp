#include "base/utf8.h"
#include "tarnwick/base/json.h"

#include <charconv>
#include <cmath>

namespace tarnwick {

namespace {

constexpr int max_depth = 64;

class Parser {
public:
    explicit Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool value(JsonValue& out, int depth) {
        if (depth > max_depth) return false;
        skip_space();
        if (p_ == end_) return false;
        switch (*p_) {
        case '{': return object(out, depth);
        case '[': return array(out, depth);
        case '"': out.kind = JsonKind::String; return string(out.text);
        default: break;
        }
        // Literals are matched as plain prefixes; the byte after one is left
        // to the enclosing syntax.
        if (literal("true")) { out.kind = JsonKind::Bool; out.boolean = true; return true; }
        if (literal("false")) { out.kind = JsonKind::Bool; out.boolean = false; return true; }
        if (literal("null")) { out.kind = JsonKind::Null; return true; }
        return number(out);
    }

    bool at_end() {
        skip_space();
        return p_ == end_;
    }

private:
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool literal(std::string_view word) {
        if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    bool object(JsonValue& out, int depth) {
        out.kind = JsonKind::Object;
        ++p_;
        skip_space();
        if (p_ != end_ && *p_ == '}') { ++p_; return true; }
        for (;;) {
            skip_space();
            if (p_ == end_ || *p_ != '"') return false;
            JsonMember member;
            if (!string(member.key)) return false;
            skip_space();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            if (!value(member.value, depth + 1)) return false;
            out.members.push_back(std::move(member));
            skip_space();
            if (p_ != end_ && *p_ == ',') { ++p_; continue; }
            if (p_ != end_ && *p_ == '}') { ++p_; return true; }
            return false;
        }
    }

    bool array(JsonValue& out, int depth) {
        out.kind = JsonKind::Array;
        ++p_;
        skip_space();
        if (p_ != end_ && *p_ == ']') { ++p_; return true; }
        for (;;) {
            JsonValue item;
            if (!value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            skip_space();
            if (p_ != end_ && *p_ == ',') { ++p_; continue; }
            if (p_ != end_ && *p_ == ']') { ++p_; return true; }
            return false;
        }
    }

    bool hex4(uint32_t& v) {
        if (end_ - p_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = p_[i];
            uint32_t d;
            if (c >= '0' && c <= '9') d = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
            else return false;
            v = v << 4 | d;
        }
        p_ += 4;
        return true;
    }

    // Bytes other than the quote and the backslash are copied as they are,
    // control characters and invalid UTF-8 included.
    bool string(std::string& out) {
        ++p_;
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\') ++p_;
            out.append(run, size_t(p_ - run));
            if (p_ == end_) return false;
            if (*p_++ == '"') return true;
            if (p_ == end_) return false;
            char c = *p_++;
            switch (c) {
            case '"': case '\\': case '/': out.push_back(c); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                uint32_t cp;
                if (!hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
                    p_ += 2;
                    uint32_t low;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + (cp - 0xD800) * 0x400 + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default: return false;
            }
        }
    }

    // Optional minus, decimal mantissa with optional exponent, or inf,
    // infinity, nan (any case); no plus sign, no hexadecimal form.
    bool number(JsonValue& out) {
        if (p_ != end_ && *p_ == '+') return false;
        double v = 0;
        auto [next, ec] = std::from_chars(p_, end_, v, std::chars_format::general);
        if (ec != std::errc() || next == p_) return false;
        p_ = next;
        out.kind = JsonKind::Number;
        out.number = v;
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Parser parser(text);
    JsonValue root;
    if (!parser.value(root, 0) || !parser.at_end()) return std::nullopt;
    return root;
}

const JsonValue* json_find_member(const JsonValue& value, std::string_view key) {
    if (value.kind != JsonKind::Object) return nullptr;
    for (const JsonMember& m : value.members)
        if (m.key == key) return &m.value;
    return nullptr;
}

double json_number_member(const JsonValue& value, std::string_view key, double fallback) {
    const JsonValue* m = json_find_member(value, key);
    return m && m->kind == JsonKind::Number ? m->number : fallback;
}

std::string json_string_member(const JsonValue& value, std::string_view key) {
    const JsonValue* m = json_find_member(value, key);
    return m && m->kind == JsonKind::String ? m->text : std::string();
}

void write_json_string(std::string_view text, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20) {
            out += "\\u00";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        } else {
            if (ch == '"' || ch == '\\') out.push_back('\\');
            out.push_back(ch);
        }
    }
    out.push_back('"');
}

void write_json(const JsonValue& value, std::string& out) {
    switch (value.kind) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::Bool: out += value.boolean ? "true" : "false"; return;
    case JsonKind::Number: {
        const double v = value.number;
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        // to_chars spells like printf's "%lld" and "%.17g" in every locale.
        char buffer[40];
        std::to_chars_result r;
        if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0)
            r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(v));
        else
            r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 17);
        out.append(buffer, r.ptr);
        return;
    }
    case JsonKind::String: write_json_string(value.text, out); return;
    case JsonKind::Array:
        out.push_back('[');
        for (size_t i = 0; i < value.items.size(); ++i) {
            if (i) out.push_back(',');
            write_json(value.items[i], out);
        }
        out.push_back(']');
        return;
    case JsonKind::Object:
        out.push_back('{');
        for (size_t i = 0; i < value.members.size(); ++i) {
            if (i) out.push_back(',');
            write_json_string(value.members[i].key, out);
            out.push_back(':');
            write_json(value.members[i].value, out);
        }
        out.push_back('}');
        return;
    }
}

}  // namespace tarnwick
