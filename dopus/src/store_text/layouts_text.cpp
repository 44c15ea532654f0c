/*
 * Converts volume layouts to and from one-line texts and keeps them in a store text of one record
 * per file. Saving parses the old text, builds the file's new record, puts it ahead of the others
 * and formats the whole list again. Merging parses both copies and settles each file by its saved
 * stamp. The layout texts stay plain strings in the records; their numbers are checked only by the
 * two parse functions that return an optional.
 */
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "tarnwick/stores/layouts_text.h"
#include "tarnwick/stores/store_text.h"

namespace tarnwick::dopus {
namespace {

// The leading '#' makes the line reader skip this as a comment.
constexpr std::string_view header_line = "# Tarnwick layouts given to headerless grids. Delete this file to forget them.";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `count` numbers read the way strtoull / strtoll read them (leading blanks,
// an optional sign, clamped at the limits), and nothing but blanks after.
template <typename T>
bool read_numbers(std::string_view text, T* out, size_t count) {
    // A view need not end in NUL, which strtoll and strtoull rely on, so the text is copied first.
    const std::string s(text);
    const char* p = s.c_str();
    for (size_t i = 0; i < count; ++i) {
        char* end = nullptr;
        if constexpr (std::is_signed_v<T>) out[i] = T(std::strtoll(p, &end, 10));
        else out[i] = T(std::strtoull(p, &end, 10));
        // No digits were consumed, so there are fewer than `count` numbers or a stray word stands
        // in their place.
        if (end == p) return false;
        p = end;
    }
    for (; *p; ++p)
        if (!is_blank(*p)) return false;
    // The loop above also stops at a NUL inside the text; comparing lengths rejects whatever
    // follows it.
    return size_t(p - s.c_str()) == s.size();  // no NUL inside the text
}

}  // namespace

std::string format_raw_layout(const RawGridLayout& l) {
    return std::to_string(l.size_x) + " " + std::to_string(l.size_y) + " " + std::to_string(l.size_z) + " " +
           std::to_string(l.sample_type) + " " + (l.big_endian ? "1" : "0") + " " + std::to_string(l.byte_skip);
}

std::optional<RawGridLayout> parse_raw_layout(std::string_view text) {
    uint64_t v[6];
    if (!read_numbers(text, v, 6)) return std::nullopt;
    // A side written as "-1" arrives from strtoull as 18446744073709551615 and fails the upper
    // bound.
    for (int i = 0; i < 3; ++i)
        if (v[i] < 2 || v[i] > 4096) return std::nullopt;
    if (v[3] > 7 || v[4] > 1) return std::nullopt;
    RawGridLayout l;
    l.size_x = uint32_t(v[0]), l.size_y = uint32_t(v[1]), l.size_z = uint32_t(v[2]);
    l.sample_type = uint8_t(v[3]);
    l.big_endian = v[4] == 1;
    l.byte_skip = v[5];
    return l;
}

std::string format_octree_node_layout(const OctreeNodeLayout& l) {
    return std::to_string(l.payload_bytes) + " " + std::to_string(l.value_kind) + " " +
           std::to_string(l.value_offset) + " " + (l.colour_present ? std::to_string(l.colour_offset) : "-1");
}

std::optional<OctreeNodeLayout> parse_octree_node_layout(std::string_view text) {
    int64_t v[4];
    if (!read_numbers(text, v, 4)) return std::nullopt;
    // Checked while still 64 bits wide, since the casts below would cut a large value down to one
    // that looks valid.
    if (v[0] < 1 || v[0] > 256 || v[1] < 0 || v[1] > 2 || v[2] < 0 || v[2] > std::numeric_limits<uint32_t>::max() ||
        v[3] < -1 || v[3] > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    OctreeNodeLayout l;
    l.payload_bytes = uint32_t(v[0]);
    l.value_kind = uint8_t(v[1]);
    l.value_offset = uint32_t(v[2]);
    l.colour_present = v[3] >= 0;
    // Absence is carried by colour_present, not by the offset: "-1" gives false and 0, and the
    // formatter writes "-1" again from the flag.
    l.colour_offset = l.colour_present ? uint32_t(v[3]) : 0;
    return l;
}

std::vector<LayoutRecord> parse_layout_records(std::string_view text) {
    std::vector<LayoutRecord> records;
    for (const StoreLine& line : split_store_lines(text)) {
        if (line.key == "file") {
            if (!line.value.empty()) records.push_back({std::string(line.value), {}, {}, 0});
            continue;
        }
        // Lines ahead of the first file, such as the version line, belong to no record.
        if (records.empty()) continue;
        LayoutRecord& r = records.back();
        if (line.key == "saved") r.saved = parse_store_i64(line.value);
        else if (line.key == "layout") r.layout = std::string(line.value);
        else if (line.key == "node") r.node = std::string(line.value);
    }
    // Reading keeps the newest records only.
    if (records.size() > layout_record_limit) {
        // Sorted only when over the limit, so a shorter list keeps its text order. With 257
        // records the one with the lowest stamp goes, and among equal stamps the later in the
        // text.
        std::stable_sort(records.begin(), records.end(),
                         [](const LayoutRecord& a, const LayoutRecord& b) { return a.saved > b.saved; });
        records.resize(layout_record_limit);
    }
    return records;
}

std::string format_layout_texts(const std::vector<LayoutRecord>& records) {
    std::string out = std::string(header_line) + "\nversion = 1\n";
    for (const LayoutRecord& r : records) {
        out += "\nfile = " + r.file + "\n";
        // An omitted stamp reads back as 0, the record's default.
        if (r.saved != 0) out += "saved = " + std::to_string(r.saved) + "\n";
        if (!r.layout.empty()) out += "layout = " + r.layout + "\n";
        if (!r.node.empty()) out += "node = " + r.node + "\n";
    }
    return out;
}

std::string layouts_text_with(std::string_view old_text, std::string_view file, bool raw, std::string_view text,
                              int64_t now) {
    const std::vector<LayoutRecord> old = parse_layout_records(old_text);
    // Both old texts are copied from the file's first record, then `raw` selects the one to
    // overwrite, so saving a node layout keeps the raw layout. An empty `text` clears the selected
    // one.
    LayoutRecord fresh{std::string(file), {}, {}, now};
    for (const LayoutRecord& r : old)
        if (same_store_path(r.file, file)) {
            fresh.layout = r.layout;
            fresh.node = r.node;
            break;
        }
    (raw ? fresh.layout : fresh.node) = std::string(text);
    std::vector<LayoutRecord> out = {fresh};
    for (const LayoutRecord& r : old) {
        if (out.size() >= layout_record_limit) break;
        // Skipping every record of this file also removes its duplicates, and records with neither
        // text are not carried over.
        if (!same_store_path(r.file, file) && (!r.layout.empty() || !r.node.empty())) out.push_back(r);
    }
    return format_layout_texts(out);
}

std::vector<LayoutRecord> merge_layout_texts(std::string_view roaming, std::string_view fallback) {
    std::vector<LayoutRecord> list = parse_layout_records(roaming);
    for (const LayoutRecord& r : parse_layout_records(fallback)) {
        // The search covers records already appended from the fallback, so a file repeated there
        // is also settled by stamp.
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const LayoutRecord& l) { return same_store_path(l.file, r.file); });
        if (same == list.end()) list.push_back(r);
        else if (r.saved > same->saved) *same = r;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const LayoutRecord& a, const LayoutRecord& b) { return a.saved > b.saved; });
    // Cut only after sorting, because the two copies can hold up to 512 records together and the
    // newest may have been appended last.
    if (list.size() > layout_record_limit) list.resize(layout_record_limit);
    return list;
}

}  // namespace tarnwick::dopus
