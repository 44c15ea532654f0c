// The 16-digit hex names that content hashes take in file names (prepared
// floor pictures, side records).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

// A 64-bit hash as 16 lower-case hex digits; empty for 0.
std::string hash_to_hex16(uint64_t hash);
// The value of exactly 16 digits 0-9 or a-f; 0 for anything else.
uint64_t parse_hash16(std::string_view text);

}  // namespace tarnwick::dopus
