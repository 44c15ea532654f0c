/*
 * Keeps a small text file of 64-bit keys, one per line as 16 hex digits, and answers whether a key
 * is in it. Keys are masked with MULTISAMPLE_KEY_MASK on reading, lookup and adding, so all
 * comparisons see the same bits. Adding reads the whole list, appends and replaces the file.
 */
#include "tarnwick/wire/frames/multisample_record.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "tarnwick/base/files.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/wire/frames/sections.h"

namespace tarnwick::wire {

namespace {

// A record is a few lines; anything larger is not one of ours.
constexpr uint64_t max_record_bytes = 65536;

// Unparsable lines are skipped, and a file that cannot be read gives an empty list.
std::vector<uint64_t> read_keys(const std::filesystem::path& path) {
    std::vector<uint64_t> keys;
    Result<std::vector<uint8_t>> bytes = read_file(path, max_record_bytes);
    if (!bytes.ok()) return keys;
    const std::string text(bytes->begin(), bytes->end());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        // Accepts files with Windows line endings.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        uint64_t key = 0;
        bool ok = line.size() == 16;
        for (const char c : line) {
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0) ok = false;
            // Each digit adds four bits, so "1f" at the end gives 1, then 1 * 16 + 15 = 31. A bad
            // digit, uppercase included, clears ok and the key is discarded.
            key = key << 4 | uint64_t(v < 0 ? 0 : v);
        }
        if (ok && (key & MULTISAMPLE_KEY_MASK) != 0) keys.push_back(key & MULTISAMPLE_KEY_MASK);
        // A last line without a newline sets at past the size, which ends the loop.
        at = end + 1;
    }
    return keys;
}

}  // namespace

// The pipeline cache file's folder wins over local app data. With neither, the empty path makes
// lookup and adding return false.
std::filesystem::path multisample_record_path(std::string_view pipeline_cache_file, std::string_view local_app_data) {
    if (!pipeline_cache_file.empty())
        return std::filesystem::u8path(pipeline_cache_file).parent_path() / MULTISAMPLE_RECORD_NAME;
    if (!local_app_data.empty())
        return std::filesystem::u8path(local_app_data) / "Tarnwick" / "cache" / MULTISAMPLE_RECORD_NAME;
    return {};
}

std::filesystem::path multisample_record_path_from_environment() {
    return multisample_record_path(sys_getenv("TARNWICK_PIPELINE_CACHE").value_or(std::string()),
                                   sys_getenv("LOCALAPPDATA").value_or(std::string()));
}

bool multisample_record_holds(const std::filesystem::path& path, uint64_t key) {
    key &= MULTISAMPLE_KEY_MASK;
    if (path.empty() || key == 0) return false;
    const std::vector<uint64_t> keys = read_keys(path);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool multisample_record_add(const std::filesystem::path& path, uint64_t key) {
    key &= MULTISAMPLE_KEY_MASK;
    if (path.empty() || key == 0) return false;
    std::vector<uint64_t> keys = read_keys(path);
    // A known key counts as success and leaves the file alone.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
    keys.push_back(key);
    // New keys go to the end, so the oldest are dropped from the front.
    if (keys.size() > MULTISAMPLE_RECORD_MAX_DEVICES)
        keys.erase(keys.begin(), keys.end() - MULTISAMPLE_RECORD_MAX_DEVICES);
    std::string text;
    for (const uint64_t k : keys) text += fmt::format("{:016x}\n", k);
    std::error_code error;
    // The error is ignored here because a missing folder makes the write below fail.
    std::filesystem::create_directories(path.parent_path(), error);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return replace_file(path, bytes).ok();
}

}  // namespace tarnwick::wire
