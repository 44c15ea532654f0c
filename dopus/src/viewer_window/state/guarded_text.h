// Reading a text whose address came in a window message from a sender that
// may not be this process's code (the host's load message carries a path
// pointer; any process on the desktop can send the same id with a made-up
// one). The text is read only from memory the system reports committed and
// readable, page region by region, and only up to a bound.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnwick::dopus {

// The longest path the system takes ("\\?\" paths), in characters without
// the terminating NUL.
inline constexpr size_t kLongestPathChars = 32767;

// Copies the NUL-terminated UTF-16 text at `address` into `out`. False, and
// `out` empty, for a null or odd address, for memory that is not committed
// and readable (checked with VirtualQuery before each region is read), and
// for a text with no NUL within `max_chars` characters.
bool read_guarded_wide_text(LPARAM address, std::wstring& out, size_t max_chars = kLongestPathChars);

// True when every byte of [address, address + bytes) is committed and
// readable, and writable too when `writable`, region by region; false for a
// null address, an empty or wrapping range.
bool guarded_range(uintptr_t address, size_t bytes, bool writable);
// Copies `bytes` from `address` into `out` when guarded_range holds.
bool guarded_read(uintptr_t address, void* out, size_t bytes);
// Copies `bytes` from `data` to `address` when guarded_range holds for
// writing.
bool guarded_write(uintptr_t address, const void* data, size_t bytes);

}  // namespace tarnwick::dopus
