/*
 * Keeps a text store of scene lines, one record per file, with the record just saved at the front.
 * The store is rewritten as a whole: parse_scene_memory turns the text into records, and
 * scene_memory_text or prune_scene_memory_text writes the surviving ones after a fresh header.
 * choose_scene_memory looks up one file in two such stores and returns the lines of the record
 * saved later. The code works on strings alone and keeps no state between calls.
 */
#include "tarnwick/composition/scene_files/scene_memory.h"

#include <algorithm>
#include <exception>

#include "tarnwick/stores/store_text.h"

namespace tarnwick::dopus {
namespace {

constexpr std::string_view memory_header = "# Tarnwick per-file scene state. Delete this file to forget it all.\n";

std::string text_start() {
    std::string text(memory_header);
    text += "version = 2\n";
    return text;
}

// A time of 0 is left out and reads back as 0, the parser's default, so the round trip loses
// nothing. The body goes out verbatim because it already holds finished "key = value" lines.
void write_record(std::string& text, const SceneMemoryRecord& r) {
    text += "\nfile = ";
    text += r.file;
    text.push_back('\n');
    if (r.saved != 0) {
        text += "saved = ";
        text += std::to_string(r.saved);
        text.push_back('\n');
    }
    text += r.body;
}

}  // namespace

bool same_path_key(std::string_view a, std::string_view b) { return same_store_path(a, b); }

uint64_t path_id(std::string_view key) { return path_record_id_utf8(key); }

std::vector<SceneMemoryRecord> parse_scene_memory(std::string_view text) {
    std::vector<SceneMemoryRecord> records;
    int64_t version = 0;
    bool open = false;
    for (const StoreLine& line : split_store_lines(text)) {
        if (line.key == "file") {
            if (line.value.empty()) continue;
            records.push_back({std::string(line.value), {}, 0});
            open = true;
        } else if (line.key == "saved") {
            if (open) records.back().saved = parse_store_i64(line.value);
        } else if (line.key == "version") {
            version = parse_store_i64(line.value);
        } else if (open) {
            // Text with no version line counts as version 0, so the key is dropped there as well
            // as in version 1. The version line has to come before the records for this to work,
            // which text_start ensures. As the writers stamp version 2, rewriting an older store
            // drops these lines for good.
            if (version <= 1 && line.key == "floor.user_hash") continue;
            std::string& body = records.back().body;
            body += line.key;
            body += " = ";
            body += line.value;
            body.push_back('\n');
        }
    }
    return records;
}

SceneLines memory_record_lines(std::string_view body) {
    SceneLines lines;
    for (const StoreLine& line : split_store_lines(body)) {
        if (lines.size() >= scene_memory_line_limit) break;
        lines.push_back({std::string(line.key), std::string(line.value)});
    }
    return lines;
}

// Calling this with a key but no lines removes the record: nothing new is written, and the loop
// over the old text still skips the entry for that key.
std::string scene_memory_text(const std::string& old_text, std::string_view key, const SceneLines& lines, int64_t now) {
    try {
        std::string text = text_start();
        size_t written = 0;
        if (!lines.empty() && !key.empty()) {
            SceneMemoryRecord r{std::string(key), {}, now};
            const size_t n = std::min(lines.size(), scene_memory_line_limit);
            for (size_t i = 0; i < n; ++i) {
                r.body += lines[i].key;
                r.body += " = ";
                r.body += lines[i].value;
                r.body.push_back('\n');
            }
            write_record(text, r);
            ++written;
        }
        for (const SceneMemoryRecord& r : parse_scene_memory(old_text)) {
            // The new record is counted first, so a full store loses records from its tail. With a
            // limit of 3 and old records A, B, C, saving D gives D, A, B, while saving B gives B,
            // A, C.
            if (written >= scene_memory_record_limit) break;
            if (r.body.empty() || same_path_key(r.file, key)) continue;
            write_record(text, r);
            ++written;
        }
        return text;
    } catch (...) {
        return {};
    }
}

// An empty result means that no record matched or that an exception was caught, not that the store
// is now empty. When the last record is dropped, the result still holds the header.
std::string prune_scene_memory_text(const std::string& old_text, std::span<const uint64_t> ids) {
    try {
        std::string text = text_start();
        bool dropped = false;
        size_t written = 0;
        for (const SceneMemoryRecord& r : parse_scene_memory(old_text)) {
            if (r.body.empty()) continue;
            const uint64_t id = path_id(r.file);
            // A path whose id is 0 is kept even if the list holds a 0.
            if (id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end()) {
                dropped = true;
                continue;
            }
            if (written >= scene_memory_record_limit) break;
            write_record(text, r);
            ++written;
        }
        return dropped ? text : std::string{};
    } catch (...) {
        return {};
    }
}

SceneLines choose_scene_memory(std::string_view roaming, std::string_view fallback, std::string_view key) {
    if (key.empty()) return {};
    struct Found {
        bool found = false;
        SceneMemoryRecord record;
    };
    const auto find = [&](std::string_view text) {
        Found f;
        for (SceneMemoryRecord& r : parse_scene_memory(text))
            if (same_path_key(r.file, key)) {
                f.found = true;
                f.record = std::move(r);
                break;
            }
        return f;
    };
    const Found a = find(roaming), b = find(fallback);
    // A tie goes to the roaming record: times 5 and 5 keep it, 5 and 6 take the fallback. A record
    // without a saved time counts as 0. If neither text has the file, a.record is still empty and
    // no lines come back.
    const bool take_fallback = b.found && (!a.found || b.record.saved > a.record.saved);
    return memory_record_lines(take_fallback ? b.record.body : a.record.body);
}

size_t scene_memory_record_count(std::string_view text) {
    size_t n = 0;
    for (const SceneMemoryRecord& r : parse_scene_memory(text))
        if (!r.body.empty()) ++n;
    return n;
}

}  // namespace tarnwick::dopus
