#include "voxels/palette.h"

#include <cmath>
#include <cstring>

namespace tarnwick::codecs {
namespace {

uint32_t quantise(uint32_t colour, uint32_t precision) {
    if (precision == 0) return colour & 0xFFFFFF;
    // Each channel keeps its upper 8 - p bits and gets the middle of the
    // bucket set; the alpha byte becomes 0.
    const uint32_t keep = (0xFFu << precision) & 0xFFu;
    const uint32_t mid = 1u << (precision - 1);
    const uint32_t channel = keep | mid;
    return (colour & (channel | channel << 8 | channel << 16)) | (mid | mid << 8 | mid << 16);
}

// At most 255 colours live in the table at once: 512 slots with linear
// probing never fill, so no allocation is needed.
struct ColourTable {
    static constexpr uint32_t slots = 512;
    uint32_t keys[slots];
    uint8_t values[slots];
    bool used[slots];

    void clear() { std::memset(used, 0, sizeof used); }
    static uint32_t hash(uint32_t c) { return (c * 2654435761u) >> 23; }  // 9 bits
    // The slot holding `key`, or the empty slot where it would go.
    uint32_t find(uint32_t key) const {
        uint32_t s = hash(key);
        while (used[s] && keys[s] != key) s = (s + 1) & (slots - 1);
        return s;
    }
};

}  // namespace

float srgb_byte_to_linear(uint32_t byte) {
    const float c = static_cast<float>(byte) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

void palette_resolve(VoxelPalette& palette, uint8_t* indices) {
    ColourTable table;
    const uint32_t* cells = palette.colours.data;
    const int64_t n = palette.colours.length;
    for (uint32_t p = 0; p <= 7; ++p) {
        table.clear();
        palette.count = 0;
        std::memset(palette.entries, 0, sizeof palette.entries);
        bool fits = true;
        for (int64_t i = 0; i < n && fits; ++i) {
            if (cells[i] == 0) continue;
            const uint32_t q = quantise(cells[i], p);
            const uint32_t s = table.find(q);
            if (table.used[s]) continue;
            if (palette.count == 255) {
                fits = false;
                break;
            }
            ++palette.count;
            table.used[s] = true;
            table.keys[s] = q;
            table.values[s] = static_cast<uint8_t>(palette.count);
            palette.entries[palette.count] = q | 0xFF000000u;
        }
        palette.precision = p;
        // At precision 7 every channel has two values: at most 8 colours,
        // so the last pass always fits.
        if (fits) break;
    }
    for (int64_t i = 0; i < n; ++i) {
        if (cells[i] == 0) {
            indices[i] = 0;
            continue;
        }
        const uint32_t s = table.find(quantise(cells[i], palette.precision));
        indices[i] = table.used[s] ? table.values[s] : 0;
    }
}

bool palette_materials(const uint32_t entries[256], uint32_t count, int32_t material_map[256], MeshOutput& out) {
    for (int i = 0; i < 256; ++i) material_map[i] = -1;
    if (count > 255) count = 255;
    if (!out.materials.reserve(out.materials.length + count)) return false;
    for (uint32_t i = 1; i <= count; ++i) {
        VoxelMaterial m{};
        m.base_colour[0] = srgb_byte_to_linear(entries[i] & 0xFF);
        m.base_colour[1] = srgb_byte_to_linear((entries[i] >> 8) & 0xFF);
        m.base_colour[2] = srgb_byte_to_linear((entries[i] >> 16) & 0xFF);
        m.roughness = 0.8f;
        m.ior = 1.5f;
        material_map[i] = static_cast<int32_t>(out.materials.length);
        out.materials.push_reserved(m);
    }
    return true;
}

void palette_destroy(VoxelPalette& palette) { palette.colours.free(); }

}  // namespace tarnwick::codecs
