/*
 * Works out, checks and writes down layouts for two kinds of volume file. For a tree,
 * scan_octomap_header reads the counts that guess_octree_node_layout and check_octree_node_layout
 * compare, and insert_octree_node_layout adds the result to a copy of the file. For a raw grid,
 * guess_raw_layout tries the file name and then a cube, both held to check_raw_layout, and
 * write_nrrd_header turns a layout into text. The functions share no changing state.
 */
#include "tarnwick/viewer_base/volume_layouts.h"

#include <cmath>
#include <cstring>

namespace tarnwick::dopus {
namespace {

constexpr size_t header_window = 4096;
// 2^27, the samples of a 512 x 512 x 512 grid.
constexpr uint64_t max_samples = 134217728;

// Indexed by sample type code, so the order must follow the codes.
const char* const nrrd_type_names[8] = {"uint8", "int8", "uint16", "int16", "uint32", "int32", "float", "double"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

uint32_t sample_bytes(uint8_t sample_type) {
    switch (sample_type) {
    case 0: case 1: return 1;
    case 2: case 3: return 2;
    case 4: case 5: case 6: return 4;
    case 7: return 8;
    default: return 1;
    }
}

bool is_known_octree_type(std::string_view type) {
    return type == "OcTree" || type == "OcTreeStamped" || type == "ColorOcTree" || type == "CountingOcTree" ||
           type == "OcTreeBase";
}

// The result points into the caller's text and lives no longer than it does.
std::string_view trim_blanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

OctomapHeader scan_octomap_header(std::span<const uint8_t> file) {
    OctomapHeader h;
    const std::string_view all(reinterpret_cast<const char*>(file.data()), file.size());
    const std::string_view window = all.substr(0, header_window);
    static constexpr std::string_view magic = "# Octomap OcTree file";
    // The magic text has 21 characters, so a shorter window cannot match.
    if (window.size() <= 20 || window.substr(0, magic.size()) != magic) return h;
    size_t feed = window.find('\n');
    if (feed == std::string_view::npos) return h;
    h.insertion_offset = feed + 1;
    size_t at = feed + 1;
    for (;;) {
        feed = window.find('\n', at);
        // No data line within the window: a fresh header is returned, since h may already hold an
        // id or a size.
        if (feed == std::string_view::npos) return OctomapHeader{};
        const std::string_view line = trim_blanks(window.substr(at, feed - at));
        at = feed + 1;
        if (line == "data") {
            h.recognised = true;
            // Counted over the whole file, not just the window.
            h.data_bytes = all.size() - at;
            return h;
        }
        // A line without a space is all key and has an empty value.
        const size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? std::string_view() : trim_blanks(line.substr(space));
        if (key == "id") {
            h.tree_type = std::string(value);
        } else if (key == "size") {
            uint64_t n = 0;
            size_t digits = 0;
            bool fits = true;
            for (; digits < value.size() && is_digit(value[digits]); ++digits) {
                const uint64_t d = uint64_t(value[digits] - '0');
                // Tests before multiplying, so n cannot wrap. A number too large for 64 bits
                // leaves node_count as it was.
                if (n > (UINT64_MAX - d) / 10) fits = false;
                else n = n * 10 + d;
            }
            if (digits > 0 && fits) h.node_count = n;
        }
    }
}

OctreeNodeLayout guess_octree_node_layout(const OctomapHeader& header) {
    OctreeNodeLayout l;
    l.payload_bytes = 4;
    if (header.node_count != 0 && header.data_bytes % header.node_count == 0) {
        // Each node takes its payload plus one child-mask byte: 17,000 bytes for 1,000 nodes give
        // q = 17 and a payload of 16. Any q outside 2..257 keeps the default of 4.
        const uint64_t q = header.data_bytes / header.node_count;
        if (q >= 2 && q - 1 <= 256) l.payload_bytes = static_cast<uint32_t>(q - 1);
    }
    // A value takes 4 bytes, so a smaller payload is guessed to hold none.
    l.value_kind = l.payload_bytes >= 4 ? 1 : 0;
    return l;
}

bool check_octree_node_layout(const OctreeNodeLayout& l, const OctomapHeader& header) {
    if (l.payload_bytes < 1 || l.payload_bytes > 256) return false;
    // Added in 64 bits, because an offset near 2^32 would wrap and pass. A value needs 4 bytes and
    // a colour 3.
    if (l.value_kind != 0 && uint64_t(l.value_offset) + 4 > l.payload_bytes) return false;
    if (l.colour_present && uint64_t(l.colour_offset) + 3 > l.payload_bytes) return false;
    if (header.node_count == 0) return false;
    const uint64_t per_node = uint64_t(l.payload_bytes) + 1;
    // The division comes first to keep the product from overflowing; the product then demands that
    // the nodes fill the data exactly.
    return header.node_count <= header.data_bytes / per_node && header.node_count * per_node == header.data_bytes;
}

std::vector<uint8_t> insert_octree_node_layout(std::span<const uint8_t> file, const OctomapHeader& header,
                                               const OctreeNodeLayout& l) {
    static const char* const kinds[3] = {"-", "log", "count"};
    // A payload of 16 with log-odds at 0 and no colour gives "tarnwick_node 16 log 0 -".
    std::string line = "tarnwick_node " + std::to_string(l.payload_bytes) + " " +
                       kinds[l.value_kind < 3 ? l.value_kind : 0] + " " + std::to_string(l.value_offset) + " " +
                       (l.colour_present ? std::to_string(l.colour_offset) : std::string("-")) + "\n";
    // Clamped so that a header from another file cannot point past the end.
    const size_t at = static_cast<size_t>(std::min<uint64_t>(header.insertion_offset, file.size()));
    std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), line.begin(), line.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    return out;
}

bool is_camera_raw_signature(std::span<const uint8_t> head) {
    if (head.size() < 4) return false;
    static const uint8_t four[][4] = {{0x49, 0x49, 0x2A, 0x00}, {0x4D, 0x4D, 0x00, 0x2A}, {0x49, 0x49, 0x55, 0x00},
                                      {'I', 'I', 'R', 'O'},     {'I', 'I', 'R', 'S'},     {'F', 'O', 'V', 'b'},
                                      {'A', 'R', 'R', 'I'},     {0x00, 0x4D, 0x52, 0x4D}};
    for (const auto& s : four)
        if (std::memcmp(head.data(), s, 4) == 0) return true;
    return head.size() >= 8 && std::memcmp(head.data(), "FUJIFILM", 8) == 0;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The cursor and the three sizes are written only on success, so a caller can try again elsewhere
// after false.
bool parse_grid_size(std::string_view text, size_t& cursor, uint32_t& x, uint32_t& y, uint32_t& z) {
    size_t at = cursor;
    uint32_t v[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != 'x') return false;
            ++at;
        }
        uint32_t n = 0;
        int digits = 0;
        while (digits < 6 && at < text.size() && is_digit(text[at])) n = n * 10 + uint32_t(text[at++] - '0'), ++digits;
        if (digits == 0) return false;
        v[i] = n;
    }
    x = v[0], y = v[1], z = v[2];
    cursor = at;
    return true;
}

std::optional<RawGridLayout> raw_layout_from_name(std::string_view file_name, uint64_t file_size) {
    const std::string name = lower_ascii(file_name);
    struct Word {
        const char* text;
        uint8_t type;
    };
    // Unsigned names come before the signed names they contain. In "32uint8" the word "int8" is
    // also found at position 1, but "uint8" is tried first and wins.
    static const Word words[] = {{"uint8", 0},   {"int8", 1},    {"uint16", 2}, {"int16", 3},  {"uint32", 4},
                                 {"int32", 5},   {"float32", 6}, {"float64", 7}, {"float", 6}, {"double", 7},
                                 {"uchar", 0},   {"ushort", 2},  {"short", 3}};
    // Goes from the end of the name to its start, so the last fitting size wins. For
    // "scan_64x64x32_uint8.raw" the starts at 32 and the second 64 fail to parse, then the first
    // 64 gives 64 x 64 x 32, which fits a file of 131,072 bytes.
    for (size_t start = name.size(); start-- > 0;) {
        if (!is_digit(name[start]) || (start > 0 && is_digit(name[start - 1]))) continue;
        size_t cursor = start;
        RawGridLayout l;
        if (!parse_grid_size(name, cursor, l.size_x, l.size_y, l.size_z)) continue;
        const std::string_view rest = std::string_view(name).substr(cursor);
        for (const Word& w : words) {
            const size_t found = rest.find(w.text);
            // At most one character may stand between the size and the type.
            if (found == std::string_view::npos || found > 1) continue;
            const size_t after = found + std::strlen(w.text);
            // Keeps "float" from matching the front of a longer word such as "float32".
            if (after < rest.size() && is_alnum(rest[after])) continue;
            l.sample_type = w.type;
            if (!check_raw_layout(l, file_size)) continue;
            const uint64_t bytes = uint64_t(l.size_x) * l.size_y * l.size_z * sample_bytes(w.type);
            // check_raw_layout accepts spare bytes at the end; a guess from the name must match
            // exactly.
            if (bytes == file_size) return l;
        }
    }
    return std::nullopt;
}

// At most one type can fit, as a cube divided by 2 or 4 is never a cube. 4,194,304 bytes are no
// cube of uint8, but as uint16 they are 2,097,152 samples, a side of 128.
std::optional<RawGridLayout> cubic_raw_layout(uint64_t file_size) {
    for (uint8_t type : {uint8_t(0), uint8_t(2), uint8_t(6)}) {
        const uint32_t b = sample_bytes(type);
        if (file_size % b != 0) continue;
        const uint64_t n = file_size / b;
        const uint64_t s = static_cast<uint64_t>(std::llround(std::cbrt(double(n))));
        // The root is rounded from floating point, so the cube is checked again in integers.
        if (s == 0 || s > 4096 || s * s * s != n) continue;
        RawGridLayout l{uint32_t(s), uint32_t(s), uint32_t(s), type, false, 0};
        if (check_raw_layout(l, file_size)) return l;
    }
    return std::nullopt;
}

std::optional<RawGridLayout> guess_raw_layout(std::string_view file_name, uint64_t file_size) {
    if (auto l = raw_layout_from_name(file_name, file_size)) return l;
    return cubic_raw_layout(file_size);
}

bool check_raw_layout(const RawGridLayout& l, uint64_t file_size) {
    for (uint32_t s : {l.size_x, l.size_y, l.size_z})
        if (s < 2 || s > 4096) return false;
    const uint64_t samples = uint64_t(l.size_x) * l.size_y * l.size_z;  // at most 2^36
    // Refusing a skip beyond the file keeps the subtraction below from wrapping.
    if (samples > max_samples || l.byte_skip > file_size) return false;
    return file_size - l.byte_skip >= samples * sample_bytes(l.sample_type);
}

std::string write_nrrd_header(const RawGridLayout& l, std::string_view data_file) {
    std::string s = "NRRD0004\n";
    s += std::string("type: ") + nrrd_type_names[l.sample_type < 8 ? l.sample_type : 0] + "\n";
    s += "dimension: 3\n";
    s += "sizes: " + std::to_string(l.size_x) + " " + std::to_string(l.size_y) + " " + std::to_string(l.size_z) + "\n";
    // Byte order has no meaning for one-byte samples, so the line is left out for them.
    if (sample_bytes(l.sample_type) >= 2) s += std::string("endian: ") + (l.big_endian ? "big" : "little") + "\n";
    s += "encoding: raw\n";
    if (l.byte_skip != 0) s += "byte skip: " + std::to_string(l.byte_skip) + "\n";
    s += "data file: ";
    s += data_file;
    s += "\n";
    return s;
}

}  // namespace tarnwick::dopus
