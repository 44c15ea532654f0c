/*
 * Turns a file's bytes into mesh data along one of two paths, chosen from its first 4096 bytes. On
 * the molecule path the text is cut at each "$$$$", and a record's counts line decides between the
 * fixed-column and the keyword reader; both fill a Molecule, and all molecules are meshed together
 * after the last record. On the grid path a token cursor takes three sizes, an origin, a spacing
 * and the values, which reach the surface mesher as one array. Failures travel back as texts, and
 * an empty text means success.
 */
#include "voxels/sdf.h"

#include <charconv>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarnwick/codecs/voxels/nets.h"
#include "voxels/molecule_mesh.h"

namespace tarnwick::codecs {
namespace {

constexpr size_t max_atoms = 200000;
// 2^28 floats take 1 GiB; a grid of 1024 x 1024 x 256 just reaches the cap and is accepted.
constexpr int64_t max_grid_values = int64_t(1) << 28;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Columns [from, from + count) of a line, trimmed; empty past its end.
std::string_view column(std::string_view line, size_t from, size_t count) {
    return from < line.size() ? trim(line.substr(from, count)) : std::string_view();
}

// Reads a leading integer and ignores what follows, so "12abc" gives 12. The plus is dropped by
// hand because from_chars refuses one. On a failure `out` keeps the caller's value.
bool parse_int(std::string_view s, int64_t& out) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc();
}

// What the number parser yields: 0 when nothing parses.
float number_or_zero(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The lines are views into `record`. An empty record gives one empty line, and a text ending in a
// newline gives an empty last line; both count in the callers' size checks.
std::vector<std::string_view> split_lines(std::string_view record) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at <= record.size()) {
        size_t end = record.find('\n', at);
        if (end == std::string_view::npos) end = record.size();
        std::string_view line = record.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::vector<std::string_view> fields(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        if (i >= s.size()) break;
        const size_t start = i;
        while (i < s.size() && !is_space(s[i])) ++i;
        out.push_back(s.substr(start, i - start));
    }
    return out;
}

// `counts` must be a valid index into `lines`. Fields are cut by column, not at spaces, because
// full columns touch: "100120" means 100 atoms and 120 bonds. A short atom line fails the record,
// while a bond line that is short or names no valid atom is dropped.
std::string_view read_v2000(const std::vector<std::string_view>& lines, size_t counts, Molecule& m) {
    const std::string_view line = lines[counts];
    if (line.size() < 6) return "sdf: a short counts line";
    int64_t atoms = 0, bonds = 0;
    // The last line used has index counts + atoms + bonds, so one line more than that sum must
    // exist: with counts 3, 2 atoms and 1 bond, 7 lines are needed. The loops below index without
    // another test.
    if (!parse_int(line.substr(0, 3), atoms) || atoms < 1 || !parse_int(line.substr(3, 3), bonds) || bonds < 0 ||
        uint64_t(lines.size()) <= uint64_t(counts) + uint64_t(atoms) + uint64_t(bonds))
        return "sdf: the counts do not fit the record";
    for (int64_t i = 0; i < atoms; ++i) {
        const std::string_view a = lines[counts + 1 + size_t(i)];
        // 34 characters reach the end of the symbol's columns, 31 to 33; substr would throw if it
        // started past the end of the line.
        if (a.size() < 34) return "sdf: a short atom line";
        m.atoms.push_back({number_or_zero(a.substr(0, 10)), number_or_zero(a.substr(10, 10)),
                           number_or_zero(a.substr(20, 10)), element_index(column(a, 31, 3))});
    }
    for (int64_t i = 0; i < bonds; ++i) {
        const std::string_view b = lines[counts + 1 + size_t(atoms + i)];
        if (b.size() < 6) continue;
        int64_t first = 0, second = 0, type = 1;
        if (!parse_int(b.substr(0, 3), first) || !parse_int(b.substr(3, 3), second)) continue;
        if (first < 1 || first > atoms || second < 1 || second > atoms) continue;
        // A line that ends before the type column keeps type 1; a type that is there but
        // unreadable becomes 0.
        if (b.size() >= 9 && !parse_int(b.substr(6, 3), type)) type = 0;
        m.bonds.push_back({first - 1, second - 1, type});
    }
    return {};
}

// Works in two passes: the first joins the "M  V30 " lines into statements, the second takes atoms
// and bonds by the block they stand in. Bonds name atoms by number, not by place, so they go
// through a map, and the ATOM block has to come before the BOND block for its atoms to be found.
std::string_view read_v3000(const std::vector<std::string_view>& lines, size_t counts, Molecule& m) {
    std::vector<std::string> statements;
    std::string pending;
    bool continuing = false;
    for (size_t i = counts + 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.substr(0, 6) == "M  END") break;
        if (line.substr(0, 7) != "M  V30 ") continue;
        std::string_view text = line.substr(7);
        while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
        // A hyphen at the end carries the statement on to the next line: "1 C 0.5 -" and "0.5 0 0"
        // become "1 C 0.5 0.5 0 0". Trailing space is stripped first, as it would hide the hyphen.
        const bool more = !text.empty() && text.back() == '-';
        if (more) text.remove_suffix(1);
        if (continuing) pending += text;
        else pending.assign(text);
        continuing = more;
        if (!more) statements.push_back(std::move(pending)), pending.clear();
    }
    if (continuing) statements.push_back(std::move(pending));
    std::string block;
    std::unordered_map<int64_t, int64_t> index_of;
    for (const std::string& s : statements) {
        const std::string_view st(s);
        if (st.substr(0, 6) == "BEGIN ") {
            // One name is held, not a stack: BEGIN ATOM inside BEGIN CTAB replaces it, and an END
            // of either clears it.
            block = std::string(trim(st.substr(6)));
            continue;
        }
        if (st.substr(0, 4) == "END ") {
            block.clear();
            continue;
        }
        const std::vector<std::string_view> f = fields(st);
        if (block == "ATOM") {
            if (f.size() < 5) return "sdf: a short V3000 atom line";
            int64_t number = 0;
            if (!parse_int(f[0], number)) return "sdf: a V3000 atom without a number";
            // If a number is used twice, bonds read afterwards go to the later atom.
            index_of[number] = int64_t(m.atoms.size());
            m.atoms.push_back({number_or_zero(f[2]), number_or_zero(f[3]), number_or_zero(f[4]), element_index(f[1])});
        } else if (block == "BOND" && f.size() >= 4) {
            int64_t type = 0, a = 0, b = 0;
            if (!parse_int(f[2], a) || !parse_int(f[3], b)) continue;
            const auto ia = index_of.find(a), ib = index_of.find(b);
            // A bond with an unknown end is dropped without failing the record.
            if (ia == index_of.end() || ib == index_of.end()) continue;
            if (!parse_int(f[1], type)) type = 0;
            m.bonds.push_back({ia->second, ib->second, type});
        }
    }
    if (m.atoms.empty()) return "sdf: a V3000 record without atoms";
    return {};
}

// One bad record does not sink the file: the first failure is remembered and returned only if no
// record gave a molecule. Passing the atom cap, which counts the whole file, or being cancelled
// ends the reading at once.
std::string_view decode_molecules(std::string_view text, MeshOutput& mesh, VoxCancel cancel) {
    std::vector<Molecule> molecules;
    size_t total_atoms = 0;
    std::string_view first_failure;
    bool after_separator = false;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find("$$$$", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view record = text.substr(at, end - at);
        // Without a further separator this lands past text.size() and ends the loop.
        at = end + 4;
        const std::vector<std::string_view> lines = split_lines(record);
        // After a separator the record's first line is the rest of the
        // "$$$$" line; the first record's first line is its title, which
        // may be empty (MOL files often leave it so).
        size_t first = 0;
        if (after_separator && !lines.empty() && trim(lines[0]).empty()) first = 1;
        after_separator = true;
        const size_t counts = first + 3;
        if (lines.size() <= counts) continue;
        const std::string_view counts_line = lines[counts];
        Molecule m;
        std::string_view failure;
        if (counts_line.find("V3000") != std::string_view::npos) failure = read_v3000(lines, counts, m);
        else if (counts_line.find("V2000") != std::string_view::npos) failure = read_v2000(lines, counts, m);
        else continue;
        if (!failure.empty()) {
            if (first_failure.empty()) first_failure = failure;
            continue;
        }
        if (total_atoms + m.atoms.size() > max_atoms) return "sdf: too many atoms";
        total_atoms += m.atoms.size();
        molecules.push_back(std::move(m));
        if (cancel.asked()) return "sdf: cancelled";
    }
    if (molecules.empty()) return first_failure.empty() ? "sdf: no molecule could be read" : first_failure;
    spread_molecules(molecules);
    if (std::string_view t = mesh_molecules(molecules, mesh, cancel); !t.empty()) return t;
    if (mesh.vertex_count() == 0) return "sdf: no molecule could be read";
    return {};
}

// White space of the grid form: bytes 9 to 13, space, 0x85 and 0xA0.
bool grid_space(char c) {
    // char may be signed, in which case 0x85 and 0xA0 would be negative and match nothing.
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 9 && u <= 13) || u == ' ' || u == 0x85 || u == 0xA0;
}

// A cursor over words parted by white space. At the end of the text next() returns an empty view,
// which the number parsers refuse, so running out of input needs no test of its own.
struct Tokens {
    std::string_view text;
    size_t at = 0;
    std::string_view next() {
        while (at < text.size() && grid_space(text[at])) ++at;
        const size_t start = at;
        while (at < text.size() && !grid_space(text[at])) ++at;
        return text.substr(start, at - start);
    }
};

// Unlike number_or_zero, this needs the whole token to be a number: "1.5x" is refused.
bool parse_float(std::string_view s, float& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string_view decode_grid(std::string_view text, MeshOutput& mesh, VoxCancel cancel) {
    Tokens t{text};
    int64_t n[3];
    for (int64_t& v : n) {
        const std::string_view token = t.next();
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
        if (ec != std::errc() || end != token.data() + token.size() || v < 2) return "sdf: not a distance grid";
    }
    // Each side is at least 2; the product is formed only below the cap.
    if (n[0] > max_grid_values / n[1] || n[0] * n[1] > max_grid_values / n[2]) return "sdf: not a distance grid";
    const int64_t count = n[0] * n[1] * n[2];
    float origin[3];
    for (float& o : origin)
        if (!parse_float(t.next(), o)) return "sdf: no origin";
    float spacing = 0;
    // Written as !(spacing > 0) so that NaN, which from_chars accepts, is refused too.
    if (!parse_float(t.next(), spacing) || !(spacing > 0)) return "sdf: no spacing";
    // Each value takes at least a separator and one character, so a 2 x 2 x 2 grid needs 16 more
    // bytes. Tested before the malloc, this keeps a short file with huge sizes from claiming the
    // memory.
    if (int64_t(text.size() - t.at) / 2 < count) return "sdf: the grid ends early";
    // Nothing releases this by itself: each return from here to the free after meshing has to do
    // it.
    float* values = static_cast<float*>(std::malloc(size_t(count) * sizeof(float)));
    if (!values) return "sdf: out of memory";
    for (int64_t i = 0; i < count; ++i) {
        if (!parse_float(t.next(), values[i])) {
            std::free(values);
            return "sdf: the grid ends early";
        }
        if (i % (int64_t(1) << 20) == 0 && cancel.asked()) {
            std::free(values);
            return "sdf: cancelled";
        }
    }
    VoxelMaterial surface{};
    surface.base_colour[0] = 0.45f, surface.base_colour[1] = 0.45f, surface.base_colour[2] = 0.46f;
    surface.roughness = 0.8f;
    surface.ior = 1.5f;
    if (!mesh.materials.push(surface)) {
        std::free(values);
        return "sdf: out of memory";
    }
    DenseField field{n[0], n[1], n[2], values, count, {origin[0], origin[1], origin[2]}, spacing};
    MeshStatus status = MeshStatus::Done;
    const int64_t quads = mesh_distance(field, mesh, &status);
    std::free(values);
    // The status is tested before the quad count, so that a failed meshing is not reported as a
    // field without a surface.
    if (status == MeshStatus::Out_Of_Memory) return "sdf: out of memory";
    if (status == MeshStatus::Too_Large) return "sdf: the mesh is too large";
    if (quads == 0) return "sdf: the field never crosses zero";
    return {};
}

}  // namespace

// A file whose marker stands after the first 4096 bytes goes to the grid reader. The strings and
// vectors used on the way throw when memory runs out, and the catch turns that into a text.
std::string_view decode_sdf(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view head = text.substr(0, 4096);
    const bool molecules = head.find("V2000") != std::string_view::npos || head.find("V3000") != std::string_view::npos;
    try {
        return molecules ? decode_molecules(text, mesh, cancel) : decode_grid(text, mesh, cancel);
    } catch (const std::bad_alloc&) {
        return "sdf: out of memory";
    }
}

}  // namespace tarnwick::codecs
