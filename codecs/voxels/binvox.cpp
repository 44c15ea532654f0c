/*
 * Decodes a text header and the run-length coded cells after it into a one-byte-per-cell grid,
 * then has mesh_voxels turn that grid into triangles. The header loop leaves its read position on
 * the first run byte, and sizes are checked before the grid is allocated. The grid lives only
 * inside decode_binvox, so each return after its allocation has to free it.
 */
#include "voxels/binvox.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tarnwick/codecs/voxels/mesh.h"
#include "voxels/palette.h"

namespace tarnwick::codecs {
namespace {

constexpr int64_t max_side = 1024;
constexpr int64_t cancel_cells = int64_t(1) << 20;

// Counting '\r' as a blank lets header lines ending in CR LF split into the same fields as those
// ending in LF.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Splits a trimmed line into at most `max` fields.
int split_fields(std::string_view line, std::string_view* fields, int max) {
    int n = 0;
    size_t i = 0;
    while (i < line.size() && n < max) {
        while (i < line.size() && is_space(line[i])) ++i;
        if (i >= line.size()) break;
        size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        fields[n++] = line.substr(start, i - start);
    }
    return n;
}

// Text that is no number, or one too large for 64 bits, gives 0, which the range check on the
// dimensions then refuses.
int64_t parse_int(std::string_view field) {
    int64_t v = 0;
    std::from_chars(field.data(), field.data() + field.size(), v);
    return v;
}

// A number that does not parse stays 0; "inf" and "nan" are reported so
// the caller can refuse them.
bool parse_float(std::string_view field, float& out) {
    float v = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec == std::errc()) {
        if (!std::isfinite(v)) return false;
        out = v;
    }
    return true;
}

}  // namespace

std::string_view decode_binvox(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    if (bytes.empty()) return "binvox: the file is empty";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    int64_t dims[3] = {0, 0, 0};
    float translate[3] = {0, 0, 0};
    float scale = 0;
    size_t at = 0;
    bool have_data = false;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view fields[5];
        const int n = split_fields(text.substr(at, end - at), fields, 5);
        // Steps past the line feed, so that after the "data" line this is the offset of the first
        // run byte, even if that byte is itself a blank or a line feed.
        at = last ? end : end + 1;
        if (n == 0) continue;
        if (fields[0] == "#binvox") continue;
        if (fields[0] == "dim") {
            if (n < 4) return "binvox: bad dim line";
            for (int i = 0; i < 3; ++i) dims[i] = parse_int(fields[1 + i]);
        } else if (fields[0] == "translate") {
            for (int i = 0; i + 1 < n && i < 3; ++i)
                if (!parse_float(fields[1 + i], translate[i])) return "binvox: translate or scale is not a finite number";
        } else if (fields[0] == "scale") {
            if (n >= 2 && !parse_float(fields[1], scale)) return "binvox: translate or scale is not a finite number";
        } else if (fields[0] == "data") {
            have_data = !last;  // the runs start after the line feed
            if (last) return "binvox: the file ends at its 'data' line, before the voxel runs";
            break;
        } else {
            return "binvox: unknown header line";
        }
    }
    if (!have_data) return "binvox: the header has no 'data' line, after which the voxel runs begin";
    for (int64_t d : dims)
        if (d < 1 || d > max_side) return "binvox: dimensions out of range";
    const int64_t a = dims[0], b = dims[1], c = dims[2];
    const int64_t cells = a * b * c;  // at most 2^30
    const uint8_t* runs = bytes.data() + at;
    const int64_t run_bytes = static_cast<int64_t>(bytes.size() - at);
    // A two-byte run covers at most 255 cells, so a file too short for its declared grid is
    // refused before up to 1 GiB is allocated. A 32 x 32 x 32 grid has 32768 cells and needs at
    // least 129 runs, or 258 bytes.
    if ((run_bytes / 2) * 255 < cells) return "binvox: the runs end before the grid does";

    // Zeroed memory means empty, so runs of value 0 only move the position.
    uint8_t* grid = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(cells), 1));
    if (!grid) return "binvox: out of memory";
    // Runs walk the second dimension fastest; the grid is x fastest.
    int64_t done = 0;
    // The second index moves fastest, then the third, then the first. With dims 2, 3, 4, run
    // position 5 is ia 0, ib 2, ic 1, stored at 0 + 2 * (2 + 3 * 1) = 10.
    int64_t ia = 0, ib = 0, ic = 0;  // the cell of run position `done`
    for (int64_t p = 0; done < cells && p + 1 < run_bytes; p += 2) {
        const uint8_t value = runs[p];
        const int64_t count = runs[p + 1];
        // Checked before the run is written, which keeps the index below inside the grid.
        if (count > cells - done) {
            std::free(grid);
            return "binvox: a run overflows the grid";
        }
        for (int64_t k = 0; k < count; ++k) {
            if (value) grid[ia + a * (ib + b * ic)] = 1;
            if (++ib == b) {
                ib = 0;
                if (++ic == c) {
                    ic = 0;
                    ++ia;
                }
            }
        }
        done += count;
        if (done % cancel_cells == 0 && cancel.asked()) {
            std::free(grid);
            return "binvox: cancelled";
        }
    }
    // The early size test assumed full runs of 255; shorter ones can still leave the grid
    // unfilled.
    if (done < cells) {
        std::free(grid);
        return "binvox: the runs end before the grid does";
    }

    uint32_t entries[256] = {};
    // Entry 1 matches the value 1 that the runs write for a filled cell.
    entries[1] = 0xFFB0B0B0u;  // grey (176, 176, 176)
    int32_t material_map[256];
    if (!palette_materials(entries, 1, material_map, mesh)) {
        std::free(grid);
        return "binvox: out of memory";
    }
    // The longest side spans the header's scale: scale 2 with sides 32, 64, 16 gives cells of 2 /
    // 64 = 0.03125. A missing, zero or negative scale counts as 1.
    const float u = (scale > 0 ? scale : 1.0f) / static_cast<float>(std::max({a, b, c}));
    // Column-major, so the translation sits in elements 12 to 14.
    const float transform[16] = {u, 0, 0, 0, 0, u, 0, 0, 0, 0, u, 0, translate[0], translate[1], translate[2], 1};
    const VoxelGrid voxel_grid{a, b, c, grid, cells};
    // A negative frame tag adds no per-vertex tags.
    const MeshStatus status = mesh_voxels(voxel_grid, transform, material_map, mesh, -1);
    std::free(grid);
    if (status == MeshStatus::Out_Of_Memory) return "binvox: out of memory";
    if (status == MeshStatus::Too_Large) return "binvox: the mesh is too large";
    // A grid without filled cells meshes successfully but adds no vertices.
    if (mesh.vertex_count() == 0) return "binvox: nothing to draw";
    return {};
}

}  // namespace tarnwick::codecs
