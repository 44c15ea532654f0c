/*
 * Turns the file references found in a model into open files, or into a refusal with its reason.
 * resolve_model_uri decodes a URI, checks its text and joins it to the model's folder;
 * resolve_relative_reference then opens the result and checks where it really lies. The open
 * handle travels in the ResolvedReference, and read_reference and reference_status work on that
 * handle instead of opening the path again. A file that later takes over the same name is
 * therefore not the one read. open_recorded_file gives the same kind of result for a path that is
 * not tied to a model folder.
 */
#include "tarnwick/base/model_refs.h"

#include <algorithm>
#include <array>

#include "base/model_refs_platform.h"
#include "tarnwick/base/ascii.h"
#include "tarnwick/codecs/base/utf8.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

ResolvedReference refused(std::string text) {
    ResolvedReference out;
    out.refusal = std::move(text);
    return out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only for characters that passed is_hex; others give meaningless values.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return ascii_lower(c) - 'a' + 10;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Two climbs above the model's folder at most: sibling folders such as
// ../textures and ../../shared, and nothing higher.
constexpr int max_climbs = 2;

// Windows opens a device for these names whatever folder or extension they
// come with ("nul.png", "com1.txt", "CON "), so no segment may carry one.
std::string device_name(std::string_view segment) {
    // Only the part before the first dot or colon counts, in lower case and without trailing
    // spaces: "NUL .png" gives "nul ", then "nul". "null.png" gives "null" and passes.
    std::string base;
    for (char c : segment) {
        if (c == '.' || c == ':') break;
        base.push_back(ascii_lower(c));
    }
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    static const std::array<std::string_view, 7> plain = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
    for (std::string_view name : plain)
        if (base == name) return base;
    // COM and LPT count only with exactly one digit, so "com1" is refused while "com10" and "comb"
    // pass.
    if (base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '0' && base[3] <= '9')
        return base;
    // COM and LPT with a superscript 1, 2 or 3 (UTF-8 C2 B9, C2 B2, C2 B3).
    if (base.size() == 5 && (base.starts_with("com") || base.starts_with("lpt")) &&
        static_cast<unsigned char>(base[3]) == 0xC2 &&
        (static_cast<unsigned char>(base[4]) == 0xB9 || static_cast<unsigned char>(base[4]) == 0xB2 ||
         static_cast<unsigned char>(base[4]) == 0xB3))
        return base;
    return {};
}

// The first device name among the segments of `path`, or empty.
std::string device_in_path(std::string_view path) {
    size_t start = 0;
    // `<=` lets the empty segment after a trailing separator be visited; start then moves past the
    // size and ends the loop.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::string device = device_name(path.substr(start, end - start));
        if (!device.empty()) return device;
        start = end + 1;
    }
    return {};
}

std::string to_utf8(const fs::path& p) {
    std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

// Element-wise comparison, ASCII letters without regard to case.
bool same_element(const fs::path& a, const fs::path& b) {
    return ascii_iequals(to_utf8(a), to_utf8(b));
}

// 1 when `path` has every element of `root` and more, 0 when it has exactly
// those, -1 otherwise. Empty elements (from trailing separators) are skipped.
int compare_within(const fs::path& root, const fs::path& path) {
    // Whole elements are compared, not characters, so /srv/game2 does not count as inside
    // /srv/game.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty()) continue;
        while (p != path.end() && p->empty()) ++p;
        if (p == path.end() || !same_element(*r, *p)) return -1;
        ++p;
    }
    for (; p != path.end(); ++p)
        if (!p->empty()) return 1;
    return 0;
}

bool strictly_inside(const fs::path& root, const fs::path& path) { return compare_within(root, path) == 1; }
bool same_or_inside(const fs::path& ancestor, const fs::path& path) { return compare_within(ancestor, path) >= 0; }

fs::path parent_of(const fs::path& p) {
    // A path with a trailing separator has an empty last element, and parent_path of "a/b/" is
    // just "a/b". Trimming first makes the result "a". The root is left alone, since its parent is
    // itself and the loop would not end.
    fs::path trimmed = p;
    while (!trimmed.empty() && !trimmed.has_filename() && trimmed != trimmed.root_path()) trimmed = trimmed.parent_path();
    return trimmed.parent_path();
}

// The folder that references may reach into: the model's folder raised by
// up to two levels (so ../textures and ../../shared are found), each level
// only while it is neither a file-system root nor the user's profile folder
// (or above it).
fs::path containment_root(const fs::path& model_dir) {
    // The profile folder is brought to its final form, as the model's folder already is, so that
    // links or other spellings do not spoil the comparison. If it cannot be opened, the path as
    // given is used.
    fs::path profile = user_profile_folder();
    if (!profile.empty()) {
        fs::path canonical_profile;
        ReferenceFile handle;
        FinalKind kind;
        std::string error;
        if (open_final(profile, handle, canonical_profile, kind, error)) profile = canonical_profile;
    }
    fs::path root = model_dir;
    // For /srv/game/maps/models the root rises to /srv/game/maps and then to /srv/game. For
    // /home/user/models with the profile /home/user it stays put, as the first parent is the
    // profile itself.
    for (int level = 0; level < max_climbs; ++level) {
        fs::path parent = parent_of(root);
        if (parent.empty() || parent == root || parent == parent.root_path()) break;
        if (!profile.empty() && same_or_inside(parent, profile)) break;
        root = std::move(parent);
    }
    return root;
}

}  // namespace

// Decodes exactly once, so "%2541" gives "%41" and not "A". A '%' without two hex digits after it
// is kept as it stands: "100%.png" is unchanged. On false, `out` holds only the part before the
// NUL.
bool percent_decode(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            c = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        }
        // Tested after decoding, so it catches "%00" as well as a raw NUL. System calls that take
        // C strings would stop there and open a different name from the one checked.
        if (c == '\0') return false;
        out.push_back(c);
    }
    return true;
}

// Returns what stands before the first ':' if it has the form of a scheme, otherwise nothing.
// "C:/a.png" gives "C" and "a.png:x" gives "a.png", two cases the caller tells apart by length and
// by the dot. "tex/a:b" gives nothing, since '/' ends the search.
std::string_view uri_scheme(std::string_view text) {
    if (text.empty()) return {};
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0])) return {};
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return text.substr(0, i);
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

bool is_valid_utf8(std::string_view text) { return codecs::is_valid_utf8(text); }

// An empty path stands for invalid UTF-8 as well as for empty text, so callers test for it before
// opening.
fs::path utf8_to_path(std::string_view text) {
    if (!is_valid_utf8(text)) return {};
    std::u8string u8(text.begin(), text.end());
    return fs::path(u8);
}

ResolvedReference resolve_model_uri(std::string_view model_dir, std::string_view uri) {
    if (uri.empty()) return refused("refused: the URI is empty");
    // Looked for before decoding: a bare '#' or '?' is URI syntax, while "%23" is part of a file
    // name and gets through.
    if (uri.find_first_of("#?") != std::string_view::npos) return refused("refused: the URI carries a query or fragment");
    std::string decoded;
    if (!percent_decode(uri, decoded)) return refused("refused: the URI contains an embedded NUL");
    // All further checks use the decoded text, so an escaped colon, slash or dot is treated like a
    // plain one.
    std::string_view scheme = uri_scheme(decoded);
    if (!scheme.empty()) {
        if (scheme.size() == 1) return refused("refused: the URI names a drive letter ('" + std::string(scheme) + ":')");
        if (scheme.find('.') != std::string_view::npos)
            return refused("refused: the URI contains a ':', which names an alternate data stream rather than a file");
        return refused("refused: the URI names the '" + std::string(scheme) +
                       ":' scheme; only a path relative to the model's own directory is read");
    }
    // From here on '/' is the only separator, so the checks below and the segment loop need to
    // know just one.
    std::replace(decoded.begin(), decoded.end(), '\\', '/');
    if (decoded.starts_with("//")) return refused("refused: the URI is a UNC path");
    if (decoded.starts_with("/")) return refused("refused: the URI is an absolute path");
    if (decoded.find(':') != std::string::npos) return refused("refused: the URI contains a ':'");

    // depth counts the named folders that a later ".." can still cancel; climbs counts the ".."
    // that go above the model's folder and is never lowered. "../a/../b.png" climbs once, enters
    // a, leaves it again and is rebuilt as "../b.png".
    int depth = 0, climbs = 0;
    bool last_is_name = false, any = false;
    std::string rebuilt;
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        std::string_view segment(decoded.data() + start, end - start);
        start = end + 1;
        // Empty and "." segments change no state, so a trailing slash does not matter: "a.png/"
        // still ends in a name.
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (depth > 0) {
                // "a/.." is settled here, as Windows settles it, so that a
                // link named "a" cannot take the climb elsewhere.
                --depth;
                // Drops the last name together with its slash: "../a" becomes "..", and a lone "a"
                // becomes empty, which also clears `any` so that the next segment gets no leading
                // slash.
                size_t cut = rebuilt.rfind('/');
                rebuilt.resize(cut == std::string::npos ? 0 : cut);
                any = !rebuilt.empty();
                last_is_name = false;
                continue;
            }
            // Only the count is limited here. How far the climbs may really reach depends on the
            // folder, and containment_root decides that once the file is open.
            if (++climbs > max_climbs) return refused("refused: the URI escapes the model directory");
            last_is_name = false;
        } else {
            std::string device = device_name(segment);
            if (!device.empty()) return refused("refused: the URI names a device ('" + device + "')");
            ++depth;
            last_is_name = true;
        }
        if (any) rebuilt.push_back('/');
        rebuilt.append(segment);
        any = true;
    }
    // A reference that ends in a climb, such as "tex/..", can only name a folder.
    if (!any || !last_is_name) return refused("refused: the URI names no file");
    std::string joined(model_dir);
    joined.push_back('/');
    joined += rebuilt;
    return resolve_relative_reference(model_dir, joined);
}

// `path` is opened as given and not joined to model_dir here; resolve_model_uri joins the two
// before it calls. model_dir serves to work out the containment root.
ResolvedReference resolve_relative_reference(std::string_view model_dir, std::string_view path) {
    if (model_dir.empty()) return refused("refused: no model directory is known, so a relative reference cannot be resolved");
    if (!is_valid_utf8(path)) return refused("refused: the reference is not valid UTF-8, so it names no file");
    // UNC shares and the \\?\ and \\.\ namespaces: a share can make the
    // system authenticate to a foreign host; the namespaces skip path checks.
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]))
        return refused("refused: the reference is a UNC or device path");
    // Done before anything is opened, because opening a device can already have an effect. The
    // whole path is searched, including the segments of the model's folder.
    if (std::string device = device_in_path(path); !device.empty())
        return refused("refused: the reference names a device ('" + device + "')");

    fs::path dir_final;
    {
        ReferenceFile dir_handle;
        FinalKind kind;
        std::string error;
        // Both sides must be in final form for the containment check, so the model's folder is
        // opened too. An empty `error` below means that no opening was tried because the text was
        // not UTF-8.
        fs::path dir_path = utf8_to_path(model_dir);
        if (dir_path.empty() || !open_final(dir_path, dir_handle, dir_final, kind, error))
            return refused("refused: the model directory could not be resolved (" +
                           (error.empty() ? std::string("not valid UTF-8") : error) + ")");
    }
    // Shared ownership lets copies of the ResolvedReference use one open file.
    auto file = std::make_shared<ReferenceFile>();
    fs::path final_path;
    FinalKind kind;
    std::string error;
    fs::path wanted = utf8_to_path(path);
    if (wanted.empty() || !open_final(wanted, *file, final_path, kind, error))
        return refused("refused: not found beside the model");
    // The checks run on the final path of the handle that will be read.
    if (!strictly_inside(containment_root(dir_final), final_path))
        return refused("refused: the resolved path escapes the model directory");
    // A folder or another special file can lie inside the root as well, so the kind is checked
    // separately, after containment.
    if (kind != FinalKind::Regular) return refused("refused: the resolved path is not a regular file");
    ResolvedReference out;
    out.path = final_path;
    out.file = std::move(file);
    return out;
}

// Only the form of the text and the kind of file are checked; there is no model folder to contain
// the path.
ResolvedReference open_recorded_file(std::string_view path) {
    if (path.empty()) return refused("refused: no file was recorded");
    if (!is_valid_utf8(path)) return refused("refused: the recorded path is not valid UTF-8");
    auto file = std::make_shared<ReferenceFile>();
    fs::path final_path;
    FinalKind kind;
    std::string error;
    if (!open_final(utf8_to_path(path), *file, final_path, kind, error)) return refused(std::string(path) + ": " + error);
    if (kind != FinalKind::Regular) return refused("refused: the recorded path is no longer a regular file");
    ResolvedReference out;
    out.path = final_path;
    out.file = std::move(file);
    return out;
}

Result<std::vector<uint8_t>> read_reference(const ResolvedReference& reference, uint64_t max_bytes) {
    // A refused reference passes its own reason on, so callers can resolve and read in one go and
    // handle a single error, as read_model_reference does.
    if (!reference.ok() || !reference.file) return Result<std::vector<uint8_t>>::failure(reference.refusal);
    std::vector<uint8_t> bytes;
    bool too_large = false;
    std::string error;
    const std::string name = to_utf8(reference.path);
    if (!read_whole(*reference.file, max_bytes, bytes, too_large, error)) {
        // Exceeding the limit is reported apart from system failures, with the limit in the
        // message.
        if (too_large)
            return Result<std::vector<uint8_t>>::failure(name + ": larger than " + std::to_string(max_bytes) + " bytes");
        return Result<std::vector<uint8_t>>::failure(name + ": " + error);
    }
    return bytes;
}

// On false, `error` holds either the refusal or the path with the system's message. The values
// come from the open handle, so they describe the file that read_reference would read.
bool reference_status(const ResolvedReference& reference, uint64_t& size, int64_t& time, std::string& error) {
    if (!reference.ok() || !reference.file) {
        error = reference.refusal;
        return false;
    }
    std::string system;
    if (!file_status(*reference.file, size, time, system)) {
        error = to_utf8(reference.path) + ": " + system;
        return false;
    }
    return true;
}

Result<std::vector<uint8_t>> read_model_reference(std::string_view model_dir, std::string_view uri,
                                                  uint64_t max_bytes) {
    return read_reference(resolve_model_uri(model_dir, uri), max_bytes);
}

}  // namespace tarnwick
