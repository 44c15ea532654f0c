// The text conventions every per-user store shares: how a path is folded for
// comparison and hashed into a record id, how a key-value line is read, how
// numbers and stamps are taken from a line, and what a value may hold before
// it is written. Pure text handling; no system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

// Read caps of the stores: the .ini stores, scene and .where records; and the
// rig, animation and weight-paint side records.
inline constexpr uint64_t store_read_cap = 4194304;
inline constexpr uint64_t side_record_read_cap = 67108864;

// A saved stamp further in the future than this counts as now, so a copy
// with a clock ahead (or planted) cannot win every merge for good.
inline constexpr int64_t store_stamp_tolerance_seconds = 300;

// 'A'-'Z' to lower case and '/' to '\'; every other byte unchanged.
char fold_path_byte(char c);
// Same length and equal byte by byte after fold_path_byte.
bool same_store_path(std::string_view a, std::string_view b);

// FNV-1a 64 (offset basis 0xCBF29CE484222325, prime 0x100000001B3).
uint64_t fnv1a_64(std::string_view bytes);
// fnv1a_64 over the bytes of a UTF-8 path, each folded first; 0 for an
// empty path.
uint64_t path_record_id_utf8(std::string_view utf8_path);

// The text without space, tab, CR and LF at either end.
std::string_view trim_store_blanks(std::string_view text);

struct StoreLine {
    std::string_view key;
    std::string_view value;
};
// One line read by the stores' rule: false for an empty line, a comment ('#'
// or ';' first), a line without '=' or one with an empty key.
bool split_store_line(std::string_view line, StoreLine& out);
// Every line of a text (split at LF; a last line without LF counts) that
// split_store_line accepts, in order. The views point into `text`.
std::vector<StoreLine> split_store_lines(std::string_view text);

// Leading blanks skipped, an optional sign, then the digits that follow; 0
// without digits; clamped at the 64-bit limits.
int64_t parse_store_i64(std::string_view text);
// The same read clamped at the 32-bit limits; `read` tells whether any digit
// was read.
int32_t parse_store_i32(std::string_view text, size_t& consumed, bool& read);

// A stamp later than now plus the tolerance counts as now.
int64_t clamp_store_stamp(int64_t saved, int64_t now);

// True when the text holds no CR, LF or other control character (bytes below
// 0x20 and 0x7F): such a value written into a line would end it early and
// let the rest be read as lines of its own.
bool store_value_is_clean(std::string_view text);
// The text cut to at most `max_bytes` bytes without splitting a UTF-8
// character.
std::string_view cut_utf8(std::string_view text, size_t max_bytes);

}  // namespace tarnwick::dopus
