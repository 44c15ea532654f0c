/*
 * Builds the numbered list of .hdr environments from up to three folders and resolves an id to a
 * path. A process-wide cache keeps the list with a path hash and a modification time per folder; a
 * lookup compares these first and rescans all the folders when one differs. Folder order decides
 * both the numbering and which of two equally named files is kept. The cache has no lock of its
 * own: gallery() expects its caller to hold gallery_lock(), while environment_for_id() takes it
 * itself.
 */
#include "env/gallery.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "gpu/log_stream.h"
#include "gpu/platform.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {

namespace {

// `hashes`, `times` and `scan_time` describe the last scan and decide whether `entries` can be
// reused. `warned_folders` and `last_reported_id` only keep log lines from repeating, and a rescan
// does not clear them.
struct Gallery_Cache {
    bool valid = false;
    std::vector<Gallery_Entry> entries;
    uint64_t hashes[3] = {};
    int64_t times[3] = {};
    int64_t scan_time = 0;
    std::vector<uint64_t> warned_folders;
    uint32_t last_reported_id = 0;
};

Gallery_Cache& cache() {
    static Gallery_Cache c;
    return c;
}

// Folds ASCII letters only; the bytes of multi-byte UTF-8 characters stay as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

uint64_t path_hash(const std::string& path) {
    return wire::fnv1a64(wire::FNV_OFFSET_BASIS, path.data(), path.size());
}

// Ticks are 100 ns steps; in nanoseconds the scan time can be compared with path_mtime_ns().
int64_t now_ns() { return sys_time_ticks() * 100; }

void scan_folder(const std::string& folder, std::set<std::string>& taken_names, std::vector<Gallery_Entry>& out) {
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::u8path(folder), ec);
    if (ec) return;
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, std::string>> names;  // lower-cased name, path
    std::set<std::string> hdr_stems, exr_stems;
    for (const auto& entry : it) {
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec)) continue;
        const std::u8string u8name = entry.path().filename().u8string();
        const std::string name(u8name.begin(), u8name.end());
        const std::string low = lower(name);
        if (low.size() >= 4 && ends_with(low, ".hdr")) {
            hdr_stems.insert(low.substr(0, low.size() - 4));
            names.emplace_back(low, folder + "/" + name);
        } else if (low.size() >= 4 && ends_with(low, ".exr")) {
            exr_stems.insert(low.substr(0, low.size() - 4));
        }
    }
    size_t orphans = 0;
    for (const std::string& stem : exr_stems) orphans += hdr_stems.count(stem) == 0;
    Gallery_Cache& c = cache();
    const uint64_t hash = path_hash(folder);
    // Rescans can be frequent, so a folder's hash is remembered after its first warning. At most
    // four folders are remembered.
    if (orphans && std::find(c.warned_folders.begin(), c.warned_folders.end(), hash) == c.warned_folders.end()) {
        log_stream_fmt(log_warn,
                       "environments: {} .exr in {} reach the gallery as nothing - this scan takes .hdr only, and "
                       "import converts an .exr to .hdr",
                       orphans, folder);
        if (c.warned_folders.size() < 4) c.warned_folders.push_back(hash);
    }
    // Directory iteration has no defined order, and ids are positions in the list, so sorting
    // keeps them stable between scans. The order is by byte: "Zoo.hdr" comes before "abbey.hdr".
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [low, path] : names) {
        // The key ignores case: a bundled "Dawn.hdr" hides the user's "dawn.hdr", and within one
        // folder the first in sort order wins.
        if (!taken_names.insert(low).second) continue;  // an earlier folder has it
        out.push_back({display_name(path), path});
    }
}

}  // namespace

std::mutex& gallery_lock() {
    static std::mutex lock;
    return lock;
}

std::string bundled_dir() {
    const std::string exe = exe_dir();
    return exe.empty() ? std::string() : exe + "/environments";
}

std::string gallery_dir(const Helper_Options& options) {
    if (!options.env_dir.empty()) return options.env_dir;
    if (!options.showcase_dir.empty()) return options.showcase_dir + "/PolyHaven_HDRI";
    return {};
}

std::string user_dir(const Helper_Options& options) {
    if (options.app_data && !options.app_data->empty()) return *options.app_data + "/Tarnwick/environments";
    return {};
}

std::string display_name(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? path : path.substr(cut + 1));
    if (name.size() >= 4 && ends_with(name, ".hdr")) name.resize(name.size() - 4);
    if (name.size() >= 3) {
        // One resolution suffix is removed, or two when "_4k" stands before "_2k":
        // "studio_4k_2k.hdr" gives "studio", but "studio_2k_4k.hdr" gives "studio_2k".
        if (ends_with(name, "_2k")) {
            name.resize(name.size() - 3);
            if (name.size() >= 3 && ends_with(name, "_4k")) name.resize(name.size() - 3);
        } else if (ends_with(name, "_4k")) {
            name.resize(name.size() - 3);
        }
    }
    return name;
}

const std::vector<Gallery_Entry>& gallery(const Helper_Options& options) {
    Gallery_Cache& c = cache();
    const std::string folders[3] = {bundled_dir(), gallery_dir(options), user_dir(options)};
    uint64_t hashes[3];
    int64_t times[3];
    bool fresh = c.valid;
    for (int i = 0; i < 3; ++i) {
        hashes[i] = path_hash(folders[i]);
        // Times are taken before the scan and stored after it, so a folder that changes during the
        // scan no longer matches its stored time on the next call.
        times[i] = folders[i].empty() ? 0 : path_mtime_ns(folders[i]);
        // A folder that changed within 2 s of the last scan may still be
        // being written: scan it again.
        if (hashes[i] != c.hashes[i] || times[i] != c.times[i] || times[i] > c.scan_time - 2'000'000'000)
            fresh = false;
    }
    if (fresh) return c.entries;
    c.scan_time = now_ns();
    c.entries.clear();
    std::set<std::string> taken;
    for (const std::string& folder : folders)
        if (!folder.empty()) scan_folder(folder, taken, c.entries);
    for (int i = 0; i < 3; ++i) {
        c.hashes[i] = hashes[i];
        c.times[i] = times[i];
    }
    c.valid = true;
    return c.entries;
}

std::string environment_for_id(const Helper_Options& options, uint32_t env_id, bool report) {
    if (env_id == 0) return {};
    // std::mutex is not recursive, so the caller must not hold this lock already. The path is
    // returned as a copy made under the lock, so it outlives a later rebuild.
    std::lock_guard guard(gallery_lock());
    const std::vector<Gallery_Entry>& entries = gallery(options);
    Gallery_Cache& c = cache();
    if (env_id <= entries.size()) {
        c.last_reported_id = 0;
        return entries[env_id - 1].path;
    }
    // A resolved id resets the memory: with five entries, the requests 9, 9, 3, 9 log the first
    // and the last.
    if (report && c.last_reported_id != env_id) {
        c.last_reported_id = env_id;
        log_stream_fmt(log_warn, "environment: request asked for env_id {}; this install resolves {} environments",
                       env_id, entries.size());
    }
    return {};
}

}  // namespace tarnwick::render
