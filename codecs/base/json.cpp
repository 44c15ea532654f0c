#include "tarnwick/codecs/base/json.h"

#include <algorithm>
#include <charconv>

#include "tarnwick/codecs/base/utf8.h"

namespace tarnwick::codecs {

namespace {

constexpr int max_depth = 64;

class Parser {
public:
    explicit Parser(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    bool value(JsonValue& out, int depth) {
        if (depth > max_depth) return false;
        skip_space();
        if (p_ == end_) return false;
        const char* const first = p_;
        if (!value_at(out, depth)) return false;
        out.source_offset = size_t(first - begin_);
        out.source_size = size_t(p_ - first);
        return true;
    }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    void step(size_t bytes) { p_ += bytes; }
    size_t offset() const { return size_t(p_ - begin_); }
    bool at_end() const { return p_ == end_; }

private:
    bool value_at(JsonValue& out, int depth) {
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
            member.key_offset = offset();
            if (!string(member.key)) return false;
            member.key_size = offset() - member.key_offset;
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

    bool number(JsonValue& out) {
        if (*p_ == '+') return false;
        double v = 0;
        auto [next, ec] = std::from_chars(p_, end_, v, std::chars_format::general);
        if (ec != std::errc() || next == p_) return false;
        p_ = next;
        out.kind = JsonKind::Number;
        out.number = v;
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
};

const JsonValue null_value;

}  // namespace

size_t read_json_value(std::string_view text, JsonValue& out) {
    out = JsonValue();
    Parser parser(text);
    if (!parser.value(out, 0)) return std::string_view::npos;
    return parser.offset();
}

bool read_json(std::string_view text, JsonValue& out) {
    out = JsonValue();
    Parser parser(text);
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") parser.step(3);
    if (!parser.value(out, 0)) return false;
    parser.skip_space();
    return parser.at_end();
}

std::string_view json_source(const JsonValue& value, std::string_view text) {
    return text.substr(std::min(value.source_offset, text.size()), value.source_size);
}

std::string_view json_raw_key(const JsonMember& member, std::string_view text) {
    if (member.key_size < 2) return {};
    return text.substr(std::min(member.key_offset + 1, text.size()), member.key_size - 2);
}

const JsonValue* json_find_member(const JsonValue& value, std::string_view key) {
    if (value.kind != JsonKind::Object) return nullptr;
    for (const JsonMember& m : value.members)
        if (m.key == key) return &m.value;
    return nullptr;
}

const JsonValue& json_member(const JsonValue& value, std::string_view key) {
    const JsonValue* found = json_find_member(value, key);
    return found ? *found : null_value;
}

}  // namespace tarnwick::codecs
