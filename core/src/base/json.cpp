/*
 * Parses JSON through the codec library's reader and writes JsonValue trees back as compact text.
 * The member getters look a key up and check its kind, so a missing member and one of the wrong
 * kind give the same default. The writers append to the caller's string and never clear it, which
 * lets write_json recurse into one buffer.
 */
#include "tarnwick/base/json.h"

#include <charconv>
#include <cmath>

namespace tarnwick {

std::optional<JsonValue> parse_json(std::string_view text) {
    JsonValue root;
    if (!codecs::read_json(text, root)) return std::nullopt;
    return root;
}

// A number held as a string, such as "3", is not converted; it gives `fallback`.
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
        // Unsigned, because a plain char may be signed: a UTF-8 byte such as 0xC3 would then be
        // negative and be taken for a control character. Bytes from 0x20 up are copied as they
        // are, so the output is valid UTF-8 only if the text is.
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
        // JSON has no spelling for infinity or NaN.
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        // to_chars spells like printf's "%lld" and "%.17g" in every locale.
        char buffer[40];
        // Whole numbers below 2^53 in size are written as integers, so 3.0 gives 3. Others get 17
        // significant digits, enough to read the same double back; 0.1 gives 0.10000000000000001.
        // The longest such text has 24 characters and fits the buffer.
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
        // Members keep their stored order, and duplicate keys are all written.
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
