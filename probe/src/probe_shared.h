// Small routines the probe's modes share: full paths, the output guard,
// whole-file output (always through a temporary beside the target, then a
// replace), option values and the base render settings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tarnwick/base/utf16.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::probe {

// The absolute form of a path; empty when it cannot be made.
std::wstring full_path(const std::wstring& path);

// The last path element's extension with its dot, as written (an
// alternate-stream suffix from the first ':' on is ignored; "." and ".."
// and a name whose only dot leads have none: empty).
std::string_view path_extension(std::string_view path);

// True when the last path element's extension is ".png" in any letter case
// (an alternate-stream suffix from the first ':' on is ignored; "." and ".."
// and a name whose only dot leads have no extension).
bool is_png_path(std::string_view path);

// True when the two paths name the same file. Existing files are compared by
// volume and file id, so links, junctions, "..", short names and letter case
// cannot hide the match; when either does not exist, their full paths are
// compared without regard to letter case.
bool same_file(std::string_view a, std::string_view b);

// The refusal when `output` may not be written next to `input`, else empty:
// "refusing to write the output over the input file (<input>); pass a
// different output path", or "refusing to overwrite existing non-PNG file
// <output> (this is almost always a mistyped argument, not an intended
// overwrite - an existing .png is fine to overwrite)".
std::string check_output_path(std::string_view input, std::string_view output);

// The refusal of the first kind above only (for outputs that are not PNG).
std::string check_not_input(std::string_view input, std::string_view output);

// Replaces the file with `bytes` atomically; false when it was not written.
// `why` receives a reason worth printing when there is one beyond the plain
// failure (the size ceiling of the writer), else stays empty.
bool write_output_file(std::string_view path, std::span<const uint8_t> bytes, std::string& why);

// Encodes B,G,R,A pixels (rows top first) as PNG with the encoder's alpha
// mode (0 opaque, 1 straight, 2 premultiplied) and writes the file as
// write_output_file does. False when nothing was encoded (a zero side or too
// few bytes) or the file was not written.
bool write_png_file(std::string_view path, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                    int32_t alpha_mode, std::string& why);

// Text from a file (a bone, clip or file name) fit for a report line: bytes
// below 0x20, 0x7F and the backslash become \xNN, everything else (UTF-8
// included) stands for itself, so a name cannot break or forge a line.
std::string printable_text(std::string_view text);

// The value that follows the option at `index`: true with the index advanced
// to it; false with `error` set to "<option> needs a value" when the option
// is the last word.
bool take_value(int argc, char** argv, int& index, std::string& error, const char*& value);

// The probe's base render settings: the wire defaults with the given output
// size, a dark grey opaque background, a white key light from (-0.4, 0.8,
// 0.5) of intensity 1, and the supersample factor (2 when 0).
wire::RenderSettings bench_render_settings(uint32_t width, uint32_t height, uint32_t supersample);

}  // namespace tarnwick::probe
