/*
 * Guards the probe's output paths, writes its files and supplies small text, option and settings
 * helpers to the modes. check_output_path builds on check_not_input, and both rest on same_file,
 * which drops any stream suffix and compares file identities, or full paths when neither file can
 * be opened. write_png_file encodes and then hands the bytes to write_output_file. The writers do
 * not call the guards themselves, so a mode has to ask for a refusal before it writes. No state is
 * kept between calls.
 */
#include "probe_shared.h"

#include "tarnwick/base/ascii.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/base/files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/win_handles.h"

namespace tarnwick::probe {
namespace {

// The position where the last element of a path starts.
size_t last_element_start(std::wstring_view path) {
    // For "C:\a\b.png" this gives 5, and for "C:b.png" it gives 2.
    const size_t slash = path.find_last_of(L"\\/");
    size_t start = slash == std::wstring_view::npos ? 0 : slash + 1;
    // "C:name" is the file "name" in the current folder of drive C.
    if (start == 0 && path.size() >= 2 && path[1] == L':') start = 2;
    return start;
}

// The path without an alternate data stream suffix ("file.exr:x.png" names
// a stream of file.exr, so it is file.exr that matters to the guard).
std::wstring without_stream(std::wstring path) {
    // Searching from the last element keeps the drive's colon out of it: "C:\a.exr:x.png" becomes
    // "C:\a.exr", where a search from the front would leave just "C".
    const size_t start = last_element_start(path);
    const size_t colon = path.find(L':', start);
    if (colon != std::wstring::npos) path.resize(colon);
    return path;
}

// Opens a file or folder for its identity only (no read or write access, any
// sharing), following links to their target.
bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. False means that the open
    // or the query failed for whatever reason, not only that nothing has this name.
    const FileHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    return GetFileInformationByHandle(file.get(), &info) != 0;
}

// The ordinal comparison folds case without regard to the user's locale, so the answer does not
// change with language settings.
bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring full_path(const std::wstring& path) {
    // With no buffer the call returns the length including the terminator, and with a large enough
    // one the length without it. "a.png" in "C:\w" gives 11 here and then 10.
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring out(n, L'\0');
    const DWORD m = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    // A second length that does not fit means the result grew between the two calls, as when the
    // current folder changes; the path then counts as not made.
    if (m == 0 || m >= n) return {};
    out.resize(m);
    return out;
}

std::string_view path_extension(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The drive prefix must go before the cut at ':' below, or "C:a.png" would shrink to "C" and
    // lose its extension. With this order it gives ".png", and "a.exr:x.png" gives ".exr". The
    // result is a view into `path` and lives no longer than the text behind it.
    if (slash == std::string_view::npos && name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    name = name.substr(0, name.find(':'));
    if (name == "." || name == "..") return {};
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot);
}

bool is_png_path(std::string_view path) { return ascii_iequals(path_extension(path), ".png"); }

bool same_file(std::string_view a, std::string_view b) {
    const std::wstring wa = without_stream(widen(a));
    const std::wstring wb = without_stream(widen(b));
    if (wa.empty() || wb.empty()) return false;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    const bool has_a = file_identity(wa, ia);
    const bool has_b = file_identity(wb, ib);
    if (has_a && has_b)
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
               ia.nFileIndexLow == ib.nFileIndexLow;
    // Full paths are compared below only when neither file could be opened, which is the usual
    // case for two outputs yet to be created.
    if (has_a != has_b) return false;  // one exists and the other does not
    const std::wstring fa = full_path(wa), fb = full_path(wb);
    // Testing `fa` alone is enough, since an empty `fb` cannot equal a non-empty `fa`.
    return !fa.empty() && equal_ignoring_case(fa, fb);
}

std::string check_not_input(std::string_view input, std::string_view output) {
    if (!same_file(input, output)) return {};
    return "refusing to write the output over the input file (" + std::string(input) +
           "); pass a different output path";
}

std::string check_output_path(std::string_view input, std::string_view output) {
    // The input refusal comes first, so an output that is both the input and a non-PNG file gets
    // the more exact message.
    std::string refusal = check_not_input(input, output);
    if (!refusal.empty()) return refusal;
    const std::wstring wide = widen(output);
    if (wide.empty()) return {};
    // Whatever answers to the name (a file, a folder, a link or a junction)
    // exists; an error other than "not found" counts as not existing.
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES && !is_png_path(output))
        return "refusing to overwrite existing non-PNG file " + std::string(output) +
               " (this is almost always a mistyped argument, not an intended overwrite - an existing .png is "
               "fine to overwrite)";
    return {};
}

bool write_output_file(std::string_view path, std::span<const uint8_t> bytes, std::string& why) {
    why.clear();
    const std::wstring wide = widen(path);
    if (wide.empty()) return false;
    // The size is tested before the disk is touched, and this is the one failure that fills `why`;
    // the others leave it empty.
    if (bytes.size() > saved_file_ceiling) {
        why = std::to_string(bytes.size()) + " bytes is past the writer's limit of " +
              std::to_string(saved_file_ceiling) + " bytes";
        return false;
    }
    // Building the path, replacing the file and formatting the log line can all throw. Everything
    // caught here ends as false, so callers have one result to test. The details of a failed
    // replace go to the log rather than to `why`.
    try {
        const std::filesystem::path target(wide);
        const ReplaceOutcome outcome =
            replace_file(target, bytes, [&target] { return !forced_write_failure(target); });
        if (outcome.ok()) return true;
        TW_WARN("probe: {} not saved - {}", std::string(path), replace_failure_text(outcome, bytes.size()));
    } catch (...) {
    }
    return false;
}

bool write_png_file(std::string_view path, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                    int32_t alpha_mode, std::string& why) {
    why.clear();
    // The sides are checked before they are converted to int32_t for the encoder.
    if (width == 0 || height == 0 || width > png_max_dimension || height > png_max_dimension) return false;
    const std::vector<uint8_t> png = encode_png(pixels, int32_t(width), int32_t(height), alpha_mode);
    if (png.empty()) return false;
    return write_output_file(path, png, why);
}

std::string printable_text(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall under 0x20, so
        // the test is made on the unsigned value.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f && c != '\\') {
            out.push_back(ch);
            continue;
        }
        // A line feed (0x0a) comes out as the four characters \x0a. The backslash is escaped too,
        // so a name that spells out those four characters cannot be mistaken for one that held a
        // line feed.
        out += "\\x";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// On failure the index and `value` are left untouched. The next word is taken as it stands, even
// when it looks like an option.
bool take_value(int argc, char** argv, int& index, std::string& error, const char*& value) {
    if (index + 1 >= argc) {
        error = std::string(argv[index]) + " needs a value";
        return false;
    }
    ++index;
    value = argv[index];
    return true;
}

wire::RenderSettings bench_render_settings(uint32_t width, uint32_t height, uint32_t supersample) {
    wire::RenderSettings s;
    s.output_width = width;
    s.output_height = height;
    s.background_r = 0.08f;
    s.background_g = 0.08f;
    s.background_b = 0.09f;
    s.background_a = 1.0f;
    // The direction is not of unit length; it measures about 1.02.
    s.key_light_dir_x = -0.4f;
    s.key_light_dir_y = 0.8f;
    s.key_light_dir_z = 0.5f;
    s.key_light_color_r = 1.0f;
    s.key_light_color_g = 1.0f;
    s.key_light_color_b = 1.0f;
    s.key_light_intensity = 1.0f;
    s.supersample = supersample == 0 ? 2 : supersample;
    return s;
}

}  // namespace tarnwick::probe
