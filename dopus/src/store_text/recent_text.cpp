/*
 * Reads, updates and merges a text list of recent model and environment files, and makes picture
 * names from paths and square thumbnails from pixels. A file line opens a record, and later kind
 * and saved lines fill in the one opened last. Noting a file rewrites the whole text with that
 * file first, while a merge works on records and orders them by stamp. Paths are compared and
 * hashed after the same byte folding, so both agree on which spellings name one file.
 */
#include "tarnwick/stores/recent_text.h"

#include <algorithm>

#include "tarnwick/stores/store_text.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::dopus {
namespace {

// Seeds the hash behind picture names; with another value the same path would map to a different
// file name.
constexpr uint64_t kHistoryBasis = 0x14650FB0739D0383ull;

const char* kind_name(RecentKind kind) { return kind == RecentKind::Environment ? "environment" : "model"; }

void append_entry(std::string& out, const RecentRecord& r) {
    out += "\nfile = ";
    out += r.path;
    out += "\nkind = ";
    out += kind_name(r.kind);
    out += '\n';
    if (r.saved != 0) out += "saved = " + std::to_string(r.saved) + "\n";
}

std::string header_text() {
    std::string out(recent_header);
    out += "version = 1\n";
    return out;
}

}  // namespace

std::vector<RecentRecord> parse_recent_text(std::string_view text, size_t cap) {
    std::vector<RecentRecord> list;
    for (const StoreLine& line : split_store_lines(text)) {
        if (line.key == "file") {
            if (!line.value.empty() && list.size() < cap) list.push_back(RecentRecord{std::string(line.value)});
        } else if (line.key == "kind") {
            // A kind line before the first file line has no record to fill and is dropped. Any
            // word other than environment reads as a model.
            if (!list.empty())
                list.back().kind = line.value == "environment" ? RecentKind::Environment : RecentKind::Model;
        } else if (line.key == "saved") {
            if (!list.empty()) list.back().saved = parse_store_i64(line.value);
        }
    }
    return list;
}

// Applies no cap and does not fold paths, so a file listed twice counts twice.
size_t count_recent_files(std::string_view text) {
    size_t n = 0;
    for (const StoreLine& line : split_store_lines(text))
        if (line.key == "file" && !line.value.empty()) ++n;
    return n;
}

std::string note_recent_text(std::string_view old_text, const RecentRecord& noted) {
    std::string out = header_text();
    append_entry(out, noted);
    // The noted entry already takes one place, which leaves recent_limit less one for the old
    // ones.
    size_t written = 1;
    for (const RecentRecord& r : parse_recent_text(old_text)) {
        if (written == recent_limit) break;
        // Drops the old entry for the noted path, so noting a file again moves it to the front
        // instead of listing it twice.
        if (same_store_path(r.path, noted.path)) continue;
        append_entry(out, r);
        ++written;
    }
    return out;
}

std::vector<RecentRecord> merge_recent_texts(std::string_view roaming, std::string_view fallback, int64_t now) {
    std::vector<RecentRecord> list = parse_recent_text(roaming);
    // Stamps are clamped before they are compared; otherwise one far in the future would win and
    // stay on top.
    for (RecentRecord& r : list) r.saved = clamp_store_stamp(r.saved, now);
    for (RecentRecord& r : parse_recent_text(fallback)) {
        r.saved = clamp_store_stamp(r.saved, now);
        const auto same = std::find_if(list.begin(), list.end(), [&r](const RecentRecord& listed) {
            return same_store_path(listed.path, r.path);
        });
        // On equal stamps the roaming record stays, because only a strictly newer one replaces it.
        if (same == list.end()) list.push_back(std::move(r));
        else if (r.saved > same->saved) *same = std::move(r);
    }
    // A stable sort keeps entries with equal stamps in the order they were listed, roaming ones
    // first.
    std::stable_sort(list.begin(), list.end(),
                     [](const RecentRecord& a, const RecentRecord& b) { return a.saved > b.saved; });
    if (list.size() > recent_limit) list.resize(recent_limit);
    return list;
}

std::string history_picture_name(std::string_view path_utf8) {
    uint64_t h = kHistoryBasis;
    for (char c : path_utf8) {
        const unsigned char folded = static_cast<unsigned char>(fold_path_byte(c));
        h = wire::fnv1a64(h, &folded, 1);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(16, '0');
    // Fills from the right so that leading zeros remain: a hash of 0x2f gives fourteen zeros, then
    // 2f.
    for (int i = 15; i >= 0; --i, h >>= 4) name[size_t(i)] = kDigits[h & 15];
    return name + ".png";
}

bool is_history_picture_name(std::string_view name) {
    // Sixteen digits and four bytes of ending make 20. Testing the size first keeps substr(16) and
    // begin() + 16 in range.
    if (name.size() != 20 || name.substr(16) != ".png") return false;
    return std::all_of(name.begin(), name.begin() + 16,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<uint8_t> fit_square_thumbnail(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                          uint32_t side) {
    std::vector<uint8_t> out(uint64_t(side) * side * 4, 0);
    const uint64_t w = width, h = height, s = side;
    // Divides the byte count because width * height * 4 could overflow. Missing or short input
    // gives a fully transparent square.
    if (pixels.empty() || w == 0 || h == 0 || s == 0 || pixels.size() / 4 / w < h) return out;
    // The longer edge fills the square: 200 by 100 into 64 gives 64 columns and 100 * 64 / 200 =
    // 32 rows, with 16 empty rows above. The minimum of 1 keeps a very thin picture from
    // vanishing.
    const uint64_t cols = w < h ? std::max<uint64_t>(1, w * s / h) : s;
    const uint64_t rows = w < h ? s : std::max<uint64_t>(1, h * s / w);
    const uint64_t top = (s - rows) / 2, left = (s - cols) / 2;
    for (uint64_t i = 0; i < rows; ++i) {
        const uint64_t y0 = h * i / rows;
        // Takes at least one source row, or count below could be zero: when 2 rows are enlarged to
        // 4, row 0 would otherwise span 0 to 0.
        const uint64_t y1 = std::min(h, std::max(h * (i + 1) / rows, y0 + 1));
        for (uint64_t j = 0; j < cols; ++j) {
            const uint64_t x0 = w * j / cols;
            const uint64_t x1 = std::min(w, std::max(w * (j + 1) / cols, x0 + 1));
            uint64_t sum[3] = {0, 0, 0};
            for (uint64_t y = y0; y < y1; ++y)
                for (uint64_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 3; ++c) sum[c] += pixels[size_t((y * w + x) * 4 + uint64_t(c))];
            const uint64_t count = (y1 - y0) * (x1 - x0);
            uint8_t* p = out.data() + ((top + i) * s + left + j) * 4;
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(sum[c] / count);
            // Source alpha is not averaged; a covered pixel becomes opaque and the margins stay
            // transparent.
            p[3] = 255;
        }
    }
    return out;
}

}  // namespace tarnwick::dopus
