// Reading and writing the one-line text keys of generated objects: tokens
// separated by runs of spaces, each consumed whole; reals written "%.9g" in
// the C locale so that they read back bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::keys {

// A cursor over a key's text.
struct KeyReader {
    std::string_view text;
    size_t at = 0;

    void skip_spaces() {
        while (at < text.size() && text[at] == ' ') ++at;
    }
    bool done() const { return at >= text.size(); }
    std::string_view rest() const { return text.substr(std::min(at, text.size())); }
    // The next space-delimited token (empty at the end), leading spaces skipped.
    std::string_view token();
    // A decimal real with an optional leading '-', finite.
    bool real(float& out);
    // Unsigned decimal digits only, no overflow.
    bool u32(uint32_t& out);
    bool u64(uint64_t& out);
    // A signed decimal integer (optional '-'), within 32 bits.
    bool i32(int32_t& out);
};

// "%.9g" of the value, as printf gives it in the C locale.
void append_real(std::string& out, float value);
void append_u64(std::string& out, uint64_t value);

}  // namespace tarnwick::keys
