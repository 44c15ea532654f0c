// The tree's one JSON reader: UTF-8 text in, a tree of JsonValue out, in one
// pass, every value and member key with the span of text it was read from,
// so that a caller can keep or rewrite a value's own spelling. It gives no
// reason for a refusal; callers word their own messages. Core's interface to
// it is tarnwick/base/json.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::codecs {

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
    // The value's bytes in the text read: from its first byte (a String's
    // opening quote) to one past its last.
    size_t source_offset = 0, source_size = 0;
};

struct JsonMember {
    std::string key;  // decoded
    JsonValue value;
    // The key's bytes in the text read, quotes included, escapes as written.
    size_t key_offset = 0, key_size = 0;
};

// Reads the one value that starts `text` (blanks before it skipped) and
// returns the offset one past it; the bytes after it are not looked at.
// npos when no value can be read there. Nesting deeper than 64 levels below
// the top value is refused. Strings: the escapes are decoded (\u as UTF-8,
// surrogate pairs joined); other bytes, control characters and invalid UTF-8
// included, are copied as they are. Numbers: an optional minus, a decimal
// mantissa with an optional exponent, or inf, infinity, nan in any case; no
// plus sign, no hexadecimal form. Literals are matched as plain prefixes.
size_t read_json_value(std::string_view text, JsonValue& out);

// True when the whole text (after an optional UTF-8 byte-order mark) is one
// JSON value with only blanks around it. Spans count from the start of
// `text`, the byte-order mark included.
bool read_json(std::string_view text, JsonValue& out);

// The bytes of `text` (the text the value was read from) that spell `value`.
std::string_view json_source(const JsonValue& value, std::string_view text);
// The raw spelling of a member's key: the bytes between its quotes, escapes
// not decoded.
std::string_view json_raw_key(const JsonMember& member, std::string_view text);

// The first member of an Object whose key equals `key` byte for byte; null
// when `value` is not an object or has no such member.
const JsonValue* json_find_member(const JsonValue& value, std::string_view key);
// The same member, or a Null value when there is none.
const JsonValue& json_member(const JsonValue& value, std::string_view key);

}  // namespace tarnwick::codecs
