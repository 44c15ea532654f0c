// What the plug-in tells Directory Opus about one file, and the bitmaps it
// makes for it: pictures decoded and tone-mapped, models rendered by the
// render helper. Every call takes the host's abort event (may be null),
// polled between steps and handed to the decoders as their cancel check.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

namespace tarnwick::dopus {

// The facts written into the host's file information record.
struct FileFacts {
    uint32_t flags = 0;       // 2 for a script, 6 for pictures and models
    uint16_t major_type = 0;  // 2 for a script, 0 otherwise
    uint32_t width = 0;
    uint32_t height = 0;
    std::wstring text;        // the information text; may be empty
};

// True when the plug-in takes the file; `facts` filled then. Still PNG, GIF
// and WebP pictures are left to the host; a file of fewer than 16 bytes is
// not identified; a ".twds" script (any case) is taken without being read.
bool identify_file(const wchar_t* path, HANDLE abort, FileFacts& facts);

// A top-down 32-bit bitmap of the file fitted into desired_width x
// desired_height (both above 0), or at most 8,192 x 8,192 for a picture and
// 512 x 512 for a model when no size is asked; null when the file earns
// none.
HBITMAP load_file_bitmap(const wchar_t* path, int32_t desired_width, int32_t desired_height, HANDLE abort);

// True when the bytes hold an animated picture: an APNG (an acTL chunk
// before the first IDAT), a GIF with more than one frame, or a WebP whose
// VP8X header says animated.
bool is_animated_image(std::span<const uint8_t> bytes);

// "1,234,567".
std::wstring grouped_count(uint64_t value);

}  // namespace tarnwick::dopus
