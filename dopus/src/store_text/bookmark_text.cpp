/*
 * Reads, writes, merges and prunes the text that stores camera bookmarks. The text is a header
 * followed by records, one per scene file, with a save stamp and a body of slot lines. The record
 * functions carry a body as plain text, and slots are parsed only when read_bookmark_slots needs
 * them. Since formatting leaves out default values, format_bookmark_slot and parse_bookmark_slot
 * must change together.
 */
#include "tarnwick/stores/bookmark_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "tarnwick/stores/store_text.h"

namespace tarnwick::dopus {
namespace {

constexpr std::string_view kVersionLine = "version = 1\n";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the numbers of one slot value from left to right.
struct SlotReader {
    std::string_view rest;

    bool blank() const {
        return std::all_of(rest.begin(), rest.end(), [](char c) { return is_blank(c); });
    }
    void skip_blanks() {
        while (!rest.empty() && (is_blank(rest.front()) || rest.front() == '\v' || rest.front() == '\f'))
            rest.remove_prefix(1);
    }
    // Takes one number off the front of `rest`. On failure `rest` loses at most its leading
    // blanks, and `out` is not written.
    bool number(float& out) {
        skip_blanks();
        std::string_view text = rest;
        // from_chars does not accept a leading plus sign.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        double value = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
        // from_chars also reads "inf" and "nan", which the finite test turns away.
        if (error != std::errc() || end == text.data() || !std::isfinite(value)) return false;
        if (std::fabs(value) > 3.4028234663852886e38) return false;  // no float holds it
        out = float(value);
        rest = text.substr(size_t(end - text.data()));
        return true;
    }
    bool integer(int32_t& out) {
        size_t used = 0;
        bool read = false;
        out = parse_store_i32(rest, used, read);
        if (!read) return false;
        rest.remove_prefix(used);
        return true;
    }
};

// The projection assumed when a slot does not state one: 1 for an orbit slot on a scene camera,
// otherwise 0. The writer and the parser must agree on it.
int32_t default_projection(const CameraBookmark& slot) { return !slot.free && slot.camera >= 0 ? 1 : 0; }

void append(std::string& out, const char* format, double a) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, a);
    // snprintf returns the length it wanted, which can exceed the buffer, so it is capped before
    // copying.
    if (n > 0) out.append(buffer, size_t(std::min(n, int(sizeof buffer) - 1)));
}

std::string header_text() {
    std::string text(bookmarks_header);
    text += kVersionLine;
    return text;
}

}  // namespace

// An orbit slot with no scene camera, target (0.5, 0, 1) and projection 1 becomes "orbit 30 15 2
// 45 -1 0.5 0 1 1". Six significant digits are kept, so 123.456789 reads back as 123.457.
std::string format_bookmark_slot(const CameraBookmark& slot) {
    char buffer[256];
    int n = 0;
    if (slot.free) {
        n = std::snprintf(buffer, sizeof buffer, "%s %.6g %.6g %.6g %.6g %.6g %.6g", "free", double(slot.free_yaw),
                          double(slot.free_pitch), double(slot.eye[0]), double(slot.eye[1]), double(slot.eye[2]),
                          double(slot.fov));
    } else {
        n = std::snprintf(buffer, sizeof buffer, "%s %.6g %.6g %.6g %.6g %d", "orbit", double(slot.yaw),
                          double(slot.pitch), double(slot.zoom), double(slot.fov), slot.camera);
    }
    std::string out(buffer, size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
    // A target at the origin is left out, and the parser tells the forms apart by how many numbers
    // follow the camera.
    if (!slot.free && (slot.target[0] != 0 || slot.target[1] != 0 || slot.target[2] != 0))
        for (float t : slot.target) append(out, " %.6g", double(t));
    const int32_t flag = slot.projection == 1 ? 1 : 0;
    if (flag != default_projection(slot)) out += flag ? " 1" : " 0";
    return out;
}

// `out` is written only when the whole value is valid, so a caller's slot survives a bad line.
bool parse_bookmark_slot(std::string_view value, CameraBookmark& out) {
    const size_t space = value.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view mode = value.substr(0, space);
    SlotReader r{value.substr(space)};
    CameraBookmark slot;
    slot.set = true;
    if (mode == "orbit") {
        if (!r.number(slot.yaw) || !r.number(slot.pitch) || !r.number(slot.zoom) || !r.number(slot.fov) ||
            !r.integer(slot.camera))
            return false;
        float extra[4];
        size_t count = 0;
        while (!r.blank()) {
            // The count is tested before the read, so a fifth number is refused and never written
            // past the array.
            if (count == 4 || !r.number(extra[count])) return false;
            ++count;
        }
        // After the camera there may be no number, a projection, a target of three, or a target
        // and a projection. Two fit none of these.
        if (count == 2) return false;
        if (count >= 3) std::copy(extra, extra + 3, slot.target);
        if (count == 1 || count == 4) slot.projection = extra[count - 1] != 0 ? 1 : 0;
        else slot.projection = default_projection(slot);
        // A camera index below "none" cannot name a scene camera.
        if (!(slot.zoom > 0) || !(slot.fov > 0) || slot.camera < -1) return false;
    } else if (mode == "free") {
        slot.free = true;
        if (!r.number(slot.free_yaw) || !r.number(slot.free_pitch) || !r.number(slot.eye[0]) ||
            !r.number(slot.eye[1]) || !r.number(slot.eye[2]) || !r.number(slot.fov))
            return false;
        if (!r.blank()) {
            int32_t flag = 0;
            if (!r.integer(flag) || !r.blank()) return false;
            slot.projection = flag != 0 ? 1 : 0;
        }
        // A value such as 1e-50 passes number() but becomes 0 as a float, so the field of view is
        // tested after the conversion.
        if (!(slot.fov > 0)) return false;
    } else {
        return false;
    }
    out = slot;
    return true;
}

std::vector<BookmarkRecord> parse_bookmark_records(std::string_view text) {
    std::vector<BookmarkRecord> records;
    for (const StoreLine& line : split_store_lines(text)) {
        if (line.key == "file") {
            if (!line.value.empty()) records.push_back(BookmarkRecord{std::string(line.value), {}, 0});
            continue;
        }
        // Lines before the first file line belong to no record, and version lines are dropped
        // because the header is written anew.
        if (records.empty() || line.key == "version") continue;
        if (line.key == "saved") {
            records.back().saved = parse_store_i64(line.value);
            continue;
        }
        // Other lines are rebuilt in one spelling without being interpreted, so keys this code
        // does not know survive a rewrite.
        std::string& body = records.back().body;
        body.append(line.key);
        body += " = ";
        body.append(line.value);
        body += '\n';
    }
    return records;
}

std::string format_bookmark_record(const BookmarkRecord& record) {
    std::string out = "\nfile = " + record.file + "\n";
    // A zero stamp is left out, and a record without the line reads back as 0.
    if (record.saved != 0) out += "saved = " + std::to_string(record.saved) + "\n";
    out += record.body;
    return out;
}

// Returns the whole new text with this file's record first, or an empty string if anything throws,
// which the caller must not take for a saved text.
std::string save_bookmarks_text(std::string_view old_text, std::string_view path_utf8, const BookmarkSlots& slots,
                                int64_t now) {
    try {
        std::string text = header_text();
        // This record is written even with no slot set, so that its newer stamp wins over an older
        // copy when texts are merged.
        BookmarkRecord mine{std::string(path_utf8), {}, now};
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].set)
                mine.body += "slot" + std::to_string(i + 1) + " = " + format_bookmark_slot(slots[i]) + "\n";
        text += format_bookmark_record(mine);
        // Starts at 1 because the new record counts toward the limit. The others keep their order,
        // so those at the end fall off first.
        size_t kept = 1;
        for (const BookmarkRecord& record : parse_bookmark_records(old_text)) {
            if (kept == bookmark_record_limit) break;
            // Skips the old record of this same file, which the new one replaces, and records with
            // nothing in them.
            if (record.body.empty() || same_store_path(record.file, path_utf8)) continue;
            text += format_bookmark_record(record);
            ++kept;
        }
        return text;
    } catch (...) {
        return {};
    }
}

std::vector<BookmarkRecord> merge_bookmark_texts(std::string_view roaming, std::string_view fallback, int64_t now) {
    std::vector<BookmarkRecord> list = parse_bookmark_records(roaming);
    for (BookmarkRecord& record : list) record.saved = clamp_store_stamp(record.saved, now);
    for (BookmarkRecord& record : parse_bookmark_records(fallback)) {
        // Both lists pass through the same clamp before their stamps are compared.
        record.saved = clamp_store_stamp(record.saved, now);
        // For a file in both texts the later stamp wins, and a tie keeps the roaming record.
        const auto same = std::find_if(list.begin(), list.end(), [&record](const BookmarkRecord& listed) {
            return same_store_path(listed.file, record.file);
        });
        if (same == list.end()) list.push_back(std::move(record));
        else if (record.saved > same->saved) *same = std::move(record);
    }
    // Sorted newest first before the cut, so the limit drops the oldest. The stable sort keeps
    // roaming records ahead at equal stamps.
    std::stable_sort(list.begin(), list.end(),
                     [](const BookmarkRecord& a, const BookmarkRecord& b) { return a.saved > b.saved; });
    if (list.size() > bookmark_record_limit) list.resize(bookmark_record_limit);
    return list;
}

BookmarkSlots read_bookmark_slots(const std::vector<BookmarkRecord>& records, std::string_view path_utf8) {
    BookmarkSlots slots{};
    for (const BookmarkRecord& record : records) {
        if (!same_store_path(record.file, path_utf8)) continue;
        for (const StoreLine& line : split_store_lines(record.body)) {
            // Accepts exactly slot1 to slot3, which map to indexes 0 to 2.
            if (line.key.size() != 5 || line.key.substr(0, 4) != "slot") continue;
            const char digit = line.key[4];
            if (digit < '1' || digit > '3') continue;
            CameraBookmark slot;
            // A line that does not parse leaves the slot as it was.
            if (parse_bookmark_slot(line.value, slot)) slots[size_t(digit - '1')] = slot;
        }
        // Only the first matching record counts, which in a merged list is the newest.
        break;
    }
    return slots;
}

std::string prune_bookmarks_text(const std::string& text, std::span<const uint64_t> ids) {
    std::string out = header_text();
    bool removed = false;
    size_t kept = 0;
    for (const BookmarkRecord& record : parse_bookmark_records(text)) {
        if (kept == bookmark_record_limit) break;
        if (record.body.empty()) continue;
        const uint64_t id = path_record_id_utf8(record.file);
        // An id of 0 never matches, so such a record is kept even if the list holds a 0.
        if (id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end()) {
            removed = true;
            continue;
        }
        out += format_bookmark_record(record);
        ++kept;
    }
    // An empty string means no record was removed and nothing needs writing. If all are removed,
    // the header still remains.
    return removed ? out : std::string();
}

}  // namespace tarnwick::dopus
