// A small JSON reader: UTF-8 text in, a tree of JsonValue out, in one pass.
// It gives no reason for a refusal; callers word their own messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class JsonKind : uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonMember;

// One value; it owns its whole subtree. `kind` says which field counts.
struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;                // decoded UTF-8 of a String
    std::vector<JsonValue> items;    // elements of an Array, in order
    std::vector<JsonMember> members; // members of an Object, in order, duplicates kept
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// The value when the whole text (after an optional UTF-8 byte-order mark) is
// one JSON value with only whitespace around it; nullopt otherwise. Nesting
// deeper than 64 levels below the top value is refused.
std::optional<JsonValue> parse_json(std::string_view text);

// The first member of an Object whose key equals `key` byte for byte; null
// when `value` is not an object or has no such member.
const JsonValue* json_find_member(const JsonValue& value, std::string_view key);

// The number of that member when it is a Number, else `fallback`.
double json_number_member(const JsonValue& value, std::string_view key, double fallback);

// A copy of the text of that member when it is a String, else "".
std::string json_string_member(const JsonValue& value, std::string_view key);

// Appends the compact text of `value` (no blank anywhere): a Number without
// a fractional part below 2^53 in magnitude as a decimal integer, any other
// finite Number with 17 significant digits, a non-finite one as null (JSON
// has no spelling for it); members in stored order.
void write_json(const JsonValue& value, std::string& out);
// Appends `text` as a JSON string: bytes 0x00-0x1F as \u00xx, '"' and '\\'
// escaped with a backslash, every other byte (UTF-8 included) as it is.
void write_json_string(std::string_view text, std::string& out);

}  // namespace tarnwick
