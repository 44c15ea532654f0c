/*
 * Reads and writes scene files: a text header followed by preset records, with model paths kept
 * relative to the file where possible. Saving turns the state into lines, rewrites the path keys,
 * spreads the lines over numbered records and replaces the target. Opening goes the other way: it
 * joins the records, resolves the paths against the file's folder, rebuilds the state and lists
 * the models it cannot find. Device and network paths are recognised by their text, before the
 * file system is asked about a model. Exceptions while reading or saving become failed results.
 */
#include "tarnwick/composition/scene_files/scene_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tarnwick/base/base64.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/presets/preset_records.h"
#include "tarnwick/scene_state/scene_state_lists.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view header_lines =
    "# Tarnwick scene.\n"
    "# The models this scene is made of, where they stand, and what is hidden.\n"
    "# Models are referenced RELATIVE to this file.\n"
    "# written by Tarnwick ";
constexpr std::string_view writer_version = "unknown";

fs::path to_path(const std::wstring& text) { return to_fs_path(text); }
std::wstring from_path(const fs::path& path) { return from_fs_path(path); }

bool is_slash(wchar_t c) { return c == L'\\' || c == L'/'; }
wchar_t fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }
// Both kinds of slash match each other and ASCII case is ignored, so "//?/unc/x" starts with
// "\\?\UNC\".
bool starts_folded(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const wchar_t a = is_slash(text[i]) ? L'\\' : fold(text[i]);
        const wchar_t b = is_slash(prefix[i]) ? L'\\' : fold(prefix[i]);
        if (a != b) return false;
    }
    return true;
}

// "CON .txt" is cut at the dot to "CON ", trimmed and folded to "con", which is reserved. "com1"
// to "com9" count and so do the lpt names, but "com10" does not, being five characters long.
bool is_reserved_segment(std::wstring_view segment) {
    // The name before a stream's ':' and the first '.', without the trailing
    // dots and blanks the system drops.
    if (const size_t colon = segment.find(L':'); colon != std::wstring_view::npos) segment = segment.substr(0, colon);
    while (!segment.empty() && (segment.back() == L'.' || segment.back() == L' ')) segment.remove_suffix(1);
    if (const size_t dot = segment.find(L'.'); dot != std::wstring_view::npos) segment = segment.substr(0, dot);
    while (!segment.empty() && segment.back() == L' ') segment.remove_suffix(1);
    std::wstring name;
    for (wchar_t c : segment) name.push_back(fold(c));
    static constexpr std::array<std::wstring_view, 6> plain = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
    for (std::wstring_view p : plain)
        if (name == p) return true;
    if (name.size() == 4 && (name.starts_with(L"com") || name.starts_with(L"lpt")) && name[3] >= L'1' &&
        name[3] <= L'9')
        return true;
    return false;
}

// The first record with the name decides, even if it has no "data" line. A missing record, a
// missing line and an empty value all give an empty string.
std::string record_data_value(const std::vector<ScenePreset>& records, std::u16string_view name) {
    for (const ScenePreset& r : records) {
        if (r.name != name) continue;
        for (const SceneLine& v : r.values)
            if (v.key == "data") return v.value;
        return {};
    }
    return {};
}

bool is_source_key(std::string_view key, std::string_view ending) {
    return key.size() > 3 && key.starts_with("src.") && key.ends_with(ending);
}

// The path operator drops the folder when the value is itself absolute, so such a value stands on
// its own.
std::wstring resolve_relative(const std::wstring& folder, const std::string& value) {
    const fs::path joined = (folder.empty() ? fs::path() : to_path(folder)) / to_path(widen(value));
    const std::wstring joined_text = from_path(joined);
    // These are tidied as text only; weakly_canonical would go to the server or the device.
    // Callers can therefore still refuse the result before anything is contacted.
    if (is_device_path(joined_text) || is_unc_path(joined_text)) return from_path(joined.lexically_normal());
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(joined, error);
    // If the path cannot be resolved, the joined text is kept, so the model can still be reported
    // by a path.
    return error ? joined_text : from_path(canonical);
}

SceneFileLoad failed(std::string_view text) {
    SceneFileLoad load;
    load.error = std::string(text);
    return load;
}

// The temporaries killed writes left beside scene files of the folder:
// "<name>.twscene.<thread id>.part" (any letter case of the extension). Only
// this thread's own and those untouched for a day go: another viewer, in
// this process or another, may be writing one of its own right now.
void remove_stale_temporaries(const fs::path& folder) {
    std::error_code error;
    // A target given as a bare file name has an empty parent path, which means the current folder.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
    if (error) return;
    const std::wstring own = std::to_wstring(sys_thread_id());
    const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        const std::wstring name = from_path(it->path().filename());
        if (!name.ends_with(L".part")) continue;
        // For "a.twscene.4711.part" the stem becomes "a.twscene.4711", the writer "4711", and what
        // remains to be checked is "a.twscene".
        std::wstring_view stem(name);
        stem.remove_suffix(5);
        size_t digits = 0;
        while (digits < stem.size() && stem[stem.size() - 1 - digits] >= L'0' && stem[stem.size() - 1 - digits] <= L'9')
            ++digits;
        // A stem of digits alone has no character before them, so the length is tested before the
        // index is formed; otherwise the subtraction would wrap around.
        if (digits == 0 || digits >= stem.size() || stem[stem.size() - 1 - digits] != L'.') continue;
        const std::wstring_view writer = stem.substr(stem.size() - digits);
        stem.remove_suffix(digits + 1);
        if (stem.size() < 8 || !starts_folded(stem.substr(stem.size() - 8), L".twscene")) continue;
        std::error_code ignored;
        // The cleanup runs after this thread's own replace has finished, so a temporary with its
        // id is a leftover at any age.
        if (writer != own) {
            const fs::file_time_type written = fs::last_write_time(it->path(), ignored);
            // A file whose time cannot be read is kept, since it may still be in use.
            if (ignored || written > day_ago) continue;
        }
        fs::remove(it->path(), ignored);
    }
}

// A network path as comparable text, without asking the server: one kind of
// slash, no empty or "." steps, ".." taken back, ASCII letters folded.
std::wstring network_path_text(std::wstring_view path) {
    // "//Server/Share/a/../B.glb" gives the steps server, share and b.glb, and so
    // "\\server\share\b.glb".
    std::vector<std::wstring> steps;
    size_t start = 0;
    while (start < path.size() && is_slash(path[start])) ++start;
    while (start < path.size()) {
        size_t end = start;
        while (end < path.size() && !is_slash(path[end])) ++end;
        std::wstring step;
        for (wchar_t c : path.substr(start, end - start)) step.push_back(fold(c));
        if (step == L"..") {
            // The first two steps are the server and the share; ".." cannot climb above them.
            if (steps.size() > 2) steps.pop_back();
        } else if (!step.empty() && step != L".") {
            steps.push_back(std::move(step));
        }
        start = end + 1;
    }
    std::wstring text = L"\\\\";
    for (size_t i = 0; i < steps.size(); ++i) text += (i ? L"\\" : L"") + steps[i];
    return text;
}

}  // namespace

fs::path to_fs_path(const std::wstring& text) {
    const std::string utf8 = narrow(text);
    // The char8_t string tells the path constructor that the bytes are UTF-8; a plain char string
    // would be read in the platform's own narrow encoding.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::wstring from_fs_path(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return widen(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// Works on the text alone and asks the file system nothing, so it can run before a path is opened
// or resolved. The same rules hold on every platform.
bool is_device_path(std::wstring_view path) {
    if (starts_folded(path, L"\\\\.\\") || starts_folded(path, L"\\\\?\\globalroot") || starts_folded(path, L"\\??\\"))
        return true;
    // Of the "\\?\" forms only a drive's long path and a share's name a
    // file; the rest ("\\?\pipe\...", volumes by their device names)
    // reach pipes and devices past every check on the text.
    if (starts_folded(path, L"\\\\?\\")) {
        const std::wstring_view rest = path.substr(4);
        const bool drive = rest.size() >= 3 && rest[1] == L':' && is_slash(rest[2]) &&
                           ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
        if (!drive && !starts_folded(rest, L"unc\\")) return true;
    }
    // Every step of the path is tested, not just the last: "C:\aux\robot.glb" is a device path
    // because of its folder. The prefixes let through above are tested step by step as well.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_slash(path[end])) ++end;
        const std::wstring_view segment = path.substr(start, end - start);
        // A drive ("C:") is no device; "con:" is.
        const bool drive = segment.size() == 2 && segment[1] == L':';
        if (!segment.empty() && !drive && is_reserved_segment(segment)) return true;
        start = end + 1;
    }
    return false;
}

// The long "\\?\UNC\" form returns before the device test, so a path can be both a network and a
// device path; callers that must refuse devices ask is_device_path too. Other "\\?\" paths, such
// as "\\?\C:\a.glb", are not network paths.
bool is_unc_path(std::wstring_view path) {
    if (starts_folded(path, L"\\\\?\\unc\\")) return true;
    return path.size() >= 2 && is_slash(path[0]) && is_slash(path[1]) && !is_device_path(path) &&
           !(path.size() >= 3 && path[2] == L'?');
}

bool model_path_exists(const std::wstring& path, bool probe_network) {
    try {
        if (path.empty() || is_device_path(path)) return false;
        // With probing off a network path counts as absent without asking the server, which could
        // block for a long time.
        if (!probe_network && is_unc_path(path)) return false;
        std::error_code error;
        return fs::exists(to_path(path), error) && !error;
    } catch (...) {
        return false;
    }
}

bool same_model_file(const std::wstring& a, const std::wstring& b) {
    try {
        if (a.empty() || b.empty() || is_device_path(a) || is_device_path(b)) return false;
        const fs::path pa = to_path(a), pb = to_path(b);
        // One network path is enough to compare both as text, so no server is contacted. Two
        // different names for one server therefore do not match.
        if (is_unc_path(a) || is_unc_path(b)) return network_path_text(a) == network_path_text(b);
        std::error_code error;
        // Asks the file system for identity, so hard links and symbolic links to one file count as
        // the same.
        const bool same = fs::equivalent(pa, pb, error);
        if (!error) return same;
        std::error_code ea, eb;
        // Reached when equivalent reports an error, as it does for two files that do not exist.
        // Comparing the resolved paths still lets two spellings of a missing model match.
        const fs::path ca = fs::weakly_canonical(pa, ea), cb = fs::weakly_canonical(pb, eb);
        return !ea && !eb && ca == cb;
    } catch (...) {
        return false;
    }
}

// An empty result means that no relative form exists and the caller has to store the path as it
// is. For the model "/w/models/a.glb" and the folder "/w/scenes" the result is "../models/a.glb".
std::wstring relative_model_path(const std::wstring& model, const std::wstring& folder) {
    try {
        if (model.empty() || folder.empty()) return {};
        for (const std::wstring* p : {&model, &folder})
            if (is_device_path(*p) || is_unc_path(*p)) return {};
        std::error_code error;
        // Both sides are resolved first, because a ".." step counted across a symbolic link could
        // lead to another folder.
        const fs::path m = fs::weakly_canonical(to_path(model), error);
        if (error) return {};
        const fs::path f = fs::weakly_canonical(to_path(folder), error);
        if (error) return {};
        // No chain of ".." leads from one drive to another.
        if (m.root_name() != f.root_name()) return {};
        const fs::path relative = m.lexically_relative(f);
        return relative.empty() ? std::wstring{} : from_path(relative);
    } catch (...) {
        return {};
    }
}

namespace {

// "scene" for the first record of the scene lines, "scene N" for the N-th.
std::u16string continuation_name(size_t part) {
    std::u16string name = u"scene";
    if (part < 2) return name;
    name += u' ';
    for (char c : std::to_string(part)) name += char16_t(c);
    return name;
}

// The pointer leads into records and is valid only while that vector is unchanged. A null result
// ends the run of continuations.
const ScenePreset* continuation_record(const std::vector<ScenePreset>& records, size_t part) {
    const std::u16string name = continuation_name(part);
    for (const ScenePreset& r : records)
        if (r.name == name) return &r;
    return nullptr;
}

}  // namespace

SceneFileLoad read_scene_file_text(std::string_view text, const std::wstring& folder,
                                   const SceneReadOptions& options) {
    try {
        const std::vector<ScenePreset> records = read_preset_records(text, scene_file_value_bound);
        if (records.empty()) return failed(scene_file_not_scene);
        // Without a record named "scene" the first record is read as the scene, and no
        // continuations are looked for.
        const ScenePreset* scene = &records.front();
        for (const ScenePreset& r : records)
            if (r.name == u"scene") {
                scene = &r;
                break;
            }
        // A scene of more lines than one record holds goes on in "scene 2",
        // "scene 3" and so on; a reader that knows only "scene" still gets
        // the settings and the first objects.
        ScenePreset joined;
        if (scene->name == u"scene") {
            // Stops at the first gap: with "scene", "scene 2" and "scene 4" the last one is not
            // read.
            for (size_t part = 2;; ++part) {
                const ScenePreset* more = continuation_record(records, part);
                if (!more) break;
                // The first record's lines are copied only once a continuation turns up, so a
                // scene of one record is read in place. joined has to outlive the loop because
                // scene may point to it.
                if (joined.values.empty()) joined.values = scene->values;
                joined.values.insert(joined.values.end(), more->values.begin(), more->values.end());
            }
            if (!joined.values.empty()) scene = &joined;
        }
        SceneFileLoad load;
        if (const std::string rig = record_data_value(records, u"rig"); !rig.empty()) {
            std::vector<uint8_t> bytes;
            // A rig that does not decode is left empty and the scene still loads.
            if (base64_decode(rig, bytes)) load.rig.assign(bytes.begin(), bytes.end());
        }
        load.animation = record_data_value(records, u"animation");

        SceneLines lines;
        lines.reserve(scene->values.size());
        for (const SceneLine& v : scene->values) {
            // Both stored forms become the ".path" key that read_scene_state is given. In the
            // folder "/w/scenes", "src.0.rel" with "../models/a.glb" becomes "src.0.path" with
            // "/w/models/a.glb". The 4 is the length of ".abs" and ".rel".
            if (is_source_key(v.key, ".abs")) {
                lines.push_back({v.key.substr(0, v.key.size() - 4) + ".path", v.value});
            } else if (is_source_key(v.key, ".rel")) {
                lines.push_back({v.key.substr(0, v.key.size() - 4) + ".path", narrow(resolve_relative(folder, v.value))});
            } else {
                lines.push_back(v);
            }
        }
        // A scene file that does not say shows the floor, as a new window
        // and the thumbnails of the scene do.
        SceneState base;
        base.floor_on = true;
        load.state = read_scene_state(lines, base);
        if (load.state.objects.size() > scene_file_object_limit) return failed(scene_file_too_many);

        // A missing model does not fail the load: it is listed with the name of the first named
        // object that uses it, and its source stays in the state.
        for (size_t i = 0; i < load.state.sources.size(); ++i) {
            std::wstring path = widen(load.state.sources[i].path);
            if (model_path_exists(path, options.probe_network)) continue;
            MissingModel missing{std::move(path), {}};
            for (const SceneObjectEntry& o : load.state.objects)
                if (o.src >= 0 && size_t(o.src) == i && !o.name.empty()) {
                    missing.object_name = o.name;
                    break;
                }
            load.missing.push_back(std::move(missing));
        }
        load.ok = true;
        return load;
    } catch (...) {
        return failed(scene_file_text_failed);
    }
}

SceneFileLoad open_scene_file(const std::wstring& path, const SceneReadOptions& options) {
    try {
        if (path.empty() || is_device_path(path)) return failed(scene_file_not_opened);
        const fs::path file = to_path(path);
        // The size and the bytes come from one handle of a regular file on a
        // disk: a client's path may name a pipe or a device.
        uint64_t size = 0;
        Result<std::vector<uint8_t>> bytes = read_regular_file(file, scene_file_size_limit, size);
        // size starts at 0 and is filled by the read, so a failure with a size above the limit is
        // reported as a bad size and other failures as a file that could not be opened.
        if (!bytes.ok()) return failed(size > scene_file_size_limit ? scene_file_bad_size : scene_file_not_opened);
        if (bytes.value().empty()) return failed(scene_file_bad_size);
        // Fewer bytes than the size announced means that the file ended early; a partial scene is
        // refused rather than shown.
        if (bytes.value().size() < size) return failed(scene_file_cut_short);
        const std::string_view text(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size());
        // Relative model paths count from the scene file's own folder, not from the current one,
        // so a scene can be moved together with its models.
        return read_scene_file_text(text, from_path(file.parent_path()), options);
    } catch (...) {
        return failed(scene_file_unreadable);
    }
}

// An empty string means failure, including a scene with too many lines for the records. Without a
// folder every source path is written as ".abs".
std::string scene_file_text(const SceneState& state, const std::wstring& folder, const SceneExtras& extras) {
    try {
        SceneLines lines = write_scene_state(state);
        // The rig and the animation take a record each.
        if (lines.size() > scene_file_value_bound * (preset_record_limit - 2)) return {};
        for (SceneLine& line : lines) {
            if (!is_source_key(line.key, ".path")) continue;
            const std::wstring relative = folder.empty() ? std::wstring{} : relative_model_path(widen(line.value), folder);
            // Takes off the five characters of ".path", so "src.0.path" becomes "src.0.rel" or,
            // when no relative form exists, "src.0.abs" with its value unchanged.
            line.key.resize(line.key.size() - 5);
            if (relative.empty()) {
                line.key += ".abs";
            } else {
                line.key += ".rel";
                line.value = narrow(relative);
            }
        }
        std::vector<ScenePreset> records;
        // The test for part 1 writes a "scene" record even when there are no lines. With a bound
        // of 100, 250 lines would give "scene" and "scene 2" with 100 lines each and "scene 3"
        // with 50.
        for (size_t first = 0, part = 1; first < lines.size() || part == 1; first += scene_file_value_bound, ++part) {
            const size_t end = std::min(lines.size(), first + scene_file_value_bound);
            // Moves the strings out of lines, which is not read again afterwards apart from its
            // size.
            SceneLines chunk(std::make_move_iterator(lines.begin() + ptrdiff_t(first)),
                             std::make_move_iterator(lines.begin() + ptrdiff_t(end)));
            records.push_back({continuation_name(part), std::move(chunk)});
        }
        if (!extras.rig.empty()) {
            // The rig may hold arbitrary bytes, so it goes into the text as base64; the animation
            // is stored as it comes, and the reader mirrors both.
            const std::string data = base64_encode(
                std::span(reinterpret_cast<const uint8_t*>(extras.rig.data()), extras.rig.size()));
            records.push_back({u"rig", {{"data", data}}});
        }
        if (!extras.animation.empty()) records.push_back({u"animation", {{"data", extras.animation}}});
        const std::string body = write_preset_records(records, scene_file_value_bound);
        // An empty body counts as a failure; otherwise a file with nothing but the header would
        // replace a good one.
        if (body.empty()) return {};
        std::string text(header_lines);
        text += writer_version;
        text.push_back('\n');
        text += body;
        return text;
    } catch (...) {
        return {};
    }
}

bool save_scene_file(const std::wstring& path, const SceneState& state, const SceneExtras& extras) {
    try {
        if (path.empty()) return false;
        const fs::path target = to_path(path);
        const fs::path folder = target.parent_path();
        // The whole text is built before the target is touched, so a scene that cannot be written
        // leaves the old file as it was.
        const std::string text = scene_file_text(state, from_path(folder), extras);
        if (text.empty()) return false;
        // Renaming over a read-only file succeeds on POSIX; the file must
        // stay as it is there too.
        std::error_code error;
        const fs::file_status status = fs::status(target, error);
        // A target that does not exist yet passes. An existing one must be a regular file that its
        // owner may write, so a folder or a pipe is refused.
        if (!error && fs::exists(status) &&
            (!fs::is_regular_file(status) || (status.permissions() & fs::perms::owner_write) == fs::perms::none))
            return false;
        const ReplaceOutcome outcome =
            replace_file(target, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                         [&target] { return !forced_write_failure(target); });
        if (!outcome.ok()) return false;
        // Runs only after a successful replace, when this thread no longer needs its own
        // temporary.
        remove_stale_temporaries(folder);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tarnwick::dopus
