// What every exported function of the codec library keeps to: no exception
// leaves it, failures are an English text of at most 127 bytes and a NUL in
// the record's 128-byte error field, and each record has a free function
// that accepts a zeroed, failed or already freed record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string_view>

namespace tarnwick::codecs {

inline constexpr size_t error_text_size = 128;

// Copies at most 127 bytes of `text` and a NUL into `field`, cutting before a
// UTF-8 sequence rather than through it.
void copy_error_text(char (&field)[error_text_size], std::string_view text);

// Runs `body` (which returns 1 on success, 0 on failure with the field set)
// and turns anything it throws into 0 with "<prefix>: <what>" (or
// "<prefix>: out of memory", "<prefix>: unknown error") in the field.
template <typename Body>
int32_t run_export(char (&error)[error_text_size], std::string_view prefix, Body&& body) noexcept {
    auto fail = [&](std::string_view why) {
        char text[error_text_size * 2];
        size_t n = 0;
        for (std::string_view part : {prefix, std::string_view(": "), why})
            for (char c : part)
                if (n + 1 < sizeof text) text[n++] = c;
        copy_error_text(error, std::string_view(text, n));
        return int32_t(0);
    };
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown error");
    }
}

}  // namespace tarnwick::codecs
