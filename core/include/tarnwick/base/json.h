// Core's JSON: the codec library's one reader (UTF-8 text in, a tree of
// JsonValue out, in one pass, with the span of text each value was read
// from) under core's names, and the compact writer. The reader gives no
// reason for a refusal; callers word their own messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/codecs/base/json.h"

namespace tarnwick {

using JsonKind = codecs::JsonKind;
// Each value's `source_offset` and `source_size` (and each member's
// `key_offset` and `key_size`) locate it in the text it was read from.
using JsonValue = codecs::JsonValue;
using JsonMember = codecs::JsonMember;

// The value when the whole text (after an optional UTF-8 byte-order mark) is
// one JSON value with only whitespace around it; nullopt otherwise. Nesting
// deeper than 64 levels below the top value is refused. Spans count from the
// start of `text`, the byte-order mark included.
std::optional<JsonValue> parse_json(std::string_view text);

// The bytes of `text` (the text the value was read from) that spell `value`;
// the raw spelling of a member's key, between its quotes.
using codecs::json_raw_key;
using codecs::json_source;

// The first member of an Object whose key equals `key` byte for byte; null
// when `value` is not an object or has no such member.
using codecs::json_find_member;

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
