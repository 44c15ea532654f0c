// TIFF pictures (.tif, .tiff) of the classic 32-bit-offset form: header,
// directory chain, strips or tiles, planar or interleaved samples of 1 to 64
// bits. The first directory that can be read is the picture. BigTIFF is
// recognised and refused. A picture some of whose blocks are missing or
// damaged shows what was read and says so in its note; one none of whose
// blocks can be read is refused. Sizes from the file are checked before any
// allocation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/saturating.h"
#include "half_float.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/fax.h"
#include "tarnwick/image/codecs/tiff_codecs.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/image/row_box_filter.h"

namespace tarnwick {

namespace {

constexpr uint64_t kMaxPixels = picture_pixel_limit;
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxValues = 16'777'216;
constexpr uint32_t kMaxDirectories = 64;
// One expanded strip or tile; a picture needs several blocks of this size
// only when it is very large, which the pixel limit bounds.
constexpr uint64_t kMaxBlockBytes = 256ull << 20;

struct FileView {
    ByteView bytes;
    bool big_endian = false;

    uint64_t u16(uint64_t at) const {
        if (at > bytes.size() || bytes.size() - at < 2) return 0;
        const uint8_t* p = bytes.data() + at;
        return big_endian ? codecs::read_be16(p) : codecs::read_le16(p);
    }
    uint64_t u32(uint64_t at) const {
        if (at > bytes.size() || bytes.size() - at < 4) return 0;
        const uint8_t* p = bytes.data() + at;
        return big_endian ? codecs::read_be32(p) : codecs::read_le32(p);
    }
    uint64_t u64(uint64_t at) const {
        const uint64_t a = u32(at), b = u32(at + 4);
        return big_endian ? a << 32 | b : b << 32 | a;
    }
};

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint64_t> values;
    uint64_t value_offset = 0;  // where the values are (for byte-valued tags)
};

struct TiffLayout {
    uint32_t width = 0, height = 0, samples = 1, bits = 8;
    uint16_t compression = 1, photometric = 1, planar = 1, predictor = 1, sample_format = 1;
    uint32_t rows_per_strip = 0, tile_width = 0, tile_length = 0;
    uint16_t orientation = 1;
    bool has_alpha = false;
    uint32_t t4_options = 0;
    bool fill_reversed = false;
    bool jpeg_ycbcr = false;
    std::vector<uint8_t> jpeg_tables;
    std::vector<uint64_t> offsets, counts, colour_map;
};

uint32_t type_size(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

Result<std::vector<TiffEntry>> read_tiff_directory(const FileView& f, uint64_t p, uint64_t& next) {
    using R = Result<std::vector<TiffEntry>>;
    const uint64_t n = f.u16(p);
    if (n > kMaxEntries) return R::failure("a directory declares too many entries");
    if (saturating_add(p, 12 * n + 6) > f.bytes.size()) return R::failure("a directory runs past the end of the file");
    std::vector<TiffEntry> entries(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = p + 2 + 12 * i;
        TiffEntry& e = entries[size_t(i)];
        e.tag = uint16_t(f.u16(at));
        e.type = uint16_t(f.u16(at + 2));
        e.count = uint32_t(f.u32(at + 4));
        const uint32_t size = type_size(e.type);
        if (size == 0 || size > 4 || e.count > kMaxValues) continue;
        const uint64_t total = uint64_t(e.count) * size;
        const uint64_t where = total <= 4 ? at + 8 : f.u32(at + 8);
        if (where > f.bytes.size() || f.bytes.size() - where < total) continue;
        e.value_offset = where;
        e.values.resize(e.count);
        for (uint32_t k = 0; k < e.count; ++k) {
            const uint64_t v = where + uint64_t(k) * size;
            e.values[k] = size == 1 ? f.bytes[size_t(v)] : size == 2 ? f.u16(v) : f.u32(v);
        }
    }
    next = f.u32(p + 2 + 12 * n);
    return entries;
}

const TiffEntry* find_tag(const std::vector<TiffEntry>& entries, uint16_t tag) {
    for (const TiffEntry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

uint64_t tag_value(const std::vector<TiffEntry>& entries, uint16_t tag, uint64_t fallback) {
    const TiffEntry* e = find_tag(entries, tag);
    return e && !e->values.empty() ? e->values[0] : fallback;
}

// The compressions other writers use that are not read here, by name.
std::string unread_compression_text(uint16_t compression) {
    static constexpr std::pair<uint16_t, const char*> kNames[] = {
        {6, "old-style JPEG"}, {32766, "NeXT 2-bit"}, {32809, "ThunderScan"}, {32909, "PixarLog"},
        {34661, "JBIG"}, {34676, "SGI LogL"}, {34677, "SGI LogLuv"}, {34712, "JPEG 2000"},
        {34887, "LERC"}, {34925, "LZMA"}, {50000, "Zstandard"}, {50001, "WebP"}, {50002, "JPEG XL"},
    };
    for (const auto& [code, name] : kNames)
        if (code == compression) return std::string("image uses ") + name + " compression, which is not read";
    return "image uses compression " + std::to_string(compression) + ", which is not read";
}

Result<TiffLayout> interpret_tiff_directory(const FileView& f, const std::vector<TiffEntry>& d) {
    using R = Result<TiffLayout>;
    TiffLayout l;
    const uint64_t w = tag_value(d, 256, 0), h = tag_value(d, 257, 0);
    if (w == 0 || h == 0) return R::failure("directory declares no image size");
    if (w * h > kMaxPixels)
        return R::failure("image declares " + std::to_string(w) + "x" + std::to_string(h) +
                          " pixels, over the limit of " + std::to_string(kMaxPixels));
    l.width = uint32_t(w);
    l.height = uint32_t(h);
    const uint64_t samples = tag_value(d, 277, 1);
    if (samples < 1 || samples > 16) return R::failure("image declares " + std::to_string(samples) + " samples per pixel");
    l.samples = uint32_t(samples);
    const uint64_t bits = tag_value(d, 258, 8);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 32 && bits != 64)
        return R::failure("image stores " + std::to_string(bits) + " bits per sample, which is not read");
    l.bits = uint32_t(bits);
    l.compression = uint16_t(tag_value(d, 259, 1));
    l.photometric = uint16_t(tag_value(d, 262, bits <= 4 ? 0 : 1));
    l.planar = uint16_t(tag_value(d, 284, 1));
    l.predictor = uint16_t(tag_value(d, 317, 1));
    l.sample_format = uint16_t(tag_value(d, 339, 1));
    l.rows_per_strip = uint32_t(std::min<uint64_t>(tag_value(d, 278, l.height), UINT32_MAX));
    l.tile_width = uint32_t(tag_value(d, 322, 0));
    l.tile_length = uint32_t(tag_value(d, 323, 0));
    const uint64_t orientation = tag_value(d, 274, 1);
    l.orientation = orientation >= 1 && orientation <= 8 ? uint16_t(orientation) : 1;
    l.fill_reversed = tag_value(d, 266, 1) == 2;
    const TiffEntry* extra = find_tag(d, 338);
    l.has_alpha = (extra && !extra->values.empty()) || (l.samples == 4 && l.photometric == 2) ||
                  (l.samples == 2 && l.photometric != 2);
    switch (l.compression) {
        case 2: case 3: case 4:
            if (l.samples != 1 || l.bits != 1) return R::failure("a fax-coded image is not one bit per pixel");
            l.t4_options = uint32_t(tag_value(d, 292, 0));
            [[fallthrough]];
        case 1: case 5: case 8: case 32773: case 32946:
            if (l.photometric == 6) return R::failure("image stores uncompressed YCbCr, which is not read");
            break;
        case 7: {
            if (l.bits != 8)
                return R::failure("a JPEG-coded image with " + std::to_string(l.bits) +
                                  "-bit samples is not read (only 8-bit)");
            if (l.samples != 1 && l.samples != 3)
                return R::failure("a JPEG-coded image with " + std::to_string(l.samples) +
                                  " samples per pixel is not read (only grey or RGB)");
            if (l.planar != 1) return R::failure("a JPEG-coded image is stored in planes");
            if (const TiffEntry* t = find_tag(d, 347); t && !t->values.empty())
                l.jpeg_tables.assign(f.bytes.begin() + ptrdiff_t(t->value_offset),
                                     f.bytes.begin() + ptrdiff_t(t->value_offset + t->values.size() * type_size(t->type)));
            if (l.photometric == 6) {
                l.jpeg_ycbcr = true;
                l.photometric = 2;
            }
            break;
        }
        default:
            return R::failure(unread_compression_text(l.compression));
    }
    if ((l.sample_format == 1 || l.sample_format == 2) && l.bits == 64)
        return R::failure("image stores 64-bit integers, which is not read");
    if (l.sample_format < 1 || l.sample_format > 3)
        return R::failure("image declares sample format " + std::to_string(l.sample_format));
    const TiffEntry* offsets = find_tag(d, l.tile_width ? 324 : 273);
    const TiffEntry* counts = find_tag(d, l.tile_width ? 325 : 279);
    if (!offsets || !counts || offsets->values.empty()) return R::failure("directory names no strip or tile data");
    l.offsets = offsets->values;
    l.counts = counts->values;
    l.counts.resize(l.offsets.size(), 0);
    if (l.photometric == 3) {
        const TiffEntry* map = find_tag(d, 320);
        if (!map || map->values.size() < 3) return R::failure("a palette image carries no colour map");
        l.colour_map = map->values;
    }
    return l;
}

Result<TiffLayout> locate_tiff_image(ByteView bytes, FileView& f) {
    using R = Result<TiffLayout>;
    if (bytes.size() < 8) return R::failure("file is too small to be a TIFF");
    if (!((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')))
        return R::failure("file does not begin with a TIFF byte-order mark");
    f.bytes = bytes;
    f.big_endian = bytes[0] == 'M';
    const uint64_t version = f.u16(2);
    if (version == 43) return R::failure("this file is BigTIFF, which is not read yet");
    if (version != 42) return R::failure("file declares TIFF version " + std::to_string(version));
    uint64_t offset = f.u32(4);
    std::vector<uint64_t> seen;
    std::string first_error;
    for (uint32_t walked = 0; offset != 0 && walked < kMaxDirectories; ++walked) {
        for (uint64_t s : seen)
            if (s == offset) return R::failure(first_error.empty() ? "the directory chain loops" : first_error);
        seen.push_back(offset);
        uint64_t next = 0;
        Result<std::vector<TiffEntry>> d = read_tiff_directory(f, offset, next);
        if (!d.ok()) return R::failure(std::string(d.error()));
        Result<TiffLayout> l = interpret_tiff_directory(f, *d);
        if (l.ok()) return l;
        if (first_error.empty()) first_error = std::string(l.error());
        offset = next;
    }
    return R::failure(first_error.empty() ? "file carries no image directory" : first_error);
}

// `linear`: an alpha sample, which is coverage and takes no gamma curve.
float tiff_sample_value(const uint8_t* row, uint64_t index, const TiffLayout& l, bool be, bool palette,
                        bool linear) {
    const uint32_t bits = l.bits;
    // White-is-zero grey of unsigned samples is turned round before the
    // display curve, as the levels are display-encoded (floats afterwards).
    const bool white_is_zero = l.photometric == 0 && !linear;
    if (bits < 8) {
        const uint64_t bit = index * bits;
        uint32_t v = (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
        if (palette) return float(v);
        if (white_is_zero) v = (1u << bits) - 1 - v;
        // Grey levels of 1, 2 and 4 bits are display-encoded like 8-bit ones.
        const float level = float(v) / float((1u << bits) - 1);
        return linear || bits == 1 ? level : std::pow(level, 2.2f);
    }
    const uint8_t* p = row + index * (bits / 8);
    uint64_t v = be ? codecs::read_be_n(p, bits / 8) : codecs::read_le_n(p, bits / 8);
    if (palette) return float(v);
    if (l.sample_format == 1) {
        if (white_is_zero) v = (bits == 64 ? ~0ull : (1ull << bits) - 1) - v;
        if (linear) return bits == 32 ? float(double(v) * 0x1p-32) : float(v) / float((1u << bits) - 1);
        if (bits == 8) return gamma22_to_linear_table()[v];
        if (bits == 16) return std::pow(float(v) / 65535.0f, 2.2f);
        if (bits == 32) return float(std::pow(double(v) * 0x1p-32, 2.2));
        return 0.0f;
    }
    if (l.sample_format == 2) {
        if (bits == 8) return (float(int8_t(v)) / 127.0f + 1.0f) / 2.0f;
        if (bits == 16) return (float(int16_t(v)) / 32767.0f + 1.0f) / 2.0f;
        if (bits == 32) return float((double(int32_t(uint32_t(v))) * 0x1p-31 + 1.0) / 2.0);
        return 0.0f;
    }
    if (bits == 16) return half_bits_to_float(uint16_t(v));
    if (bits == 32) {
        const uint32_t b = uint32_t(v);
        float out;
        std::memcpy(&out, &b, 4);
        return out;
    }
    double d;
    std::memcpy(&d, &v, 8);
    return float(d);
}

// Where the pixel at (x, y) of the picture as shown comes from in the
// picture as stored, for orientations 1 to 8: swap x and y, then mirror.
struct Orientation {
    bool swap, mirror_x, mirror_y;
};
Orientation orientation_of(uint16_t tag) {
    static constexpr Orientation kOrientations[8] = {
        {false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
        {true, false, false},  {true, false, true},  {true, true, true},  {true, true, false},
    };
    return kOrientations[tag >= 1 && tag <= 8 ? tag - 1 : 0];
}

Image apply_orientation(Image stored, uint16_t tag) {
    const Orientation o = orientation_of(tag);
    if (!o.swap && !o.mirror_x && !o.mirror_y) return stored;
    Image shown;
    shown.width = o.swap ? stored.height : stored.width;
    shown.height = o.swap ? stored.width : stored.height;
    shown.transfer = stored.transfer;
    shown.note = std::move(stored.note);
    shown.pixels.resize(stored.pixels.size());
    const uint64_t w = stored.width, h = stored.height;
    for (uint64_t y = 0; y < shown.height; ++y) {
        for (uint64_t x = 0; x < shown.width; ++x) {
            uint64_t sx = o.swap ? y : x, sy = o.swap ? x : y;
            if (o.mirror_x) sx = w - 1 - sx;
            if (o.mirror_y) sy = h - 1 - sy;
            std::memcpy(&shown.pixels[size_t((y * shown.width + x) * 4)], &stored.pixels[size_t((sy * w + sx) * 4)],
                        4 * sizeof(float));
        }
    }
    return shown;
}

uint8_t reverse_bits(uint8_t v) {
    v = uint8_t((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = uint8_t((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return uint8_t((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

// "3 of 16 strips could not be read".
std::string unread_blocks_text(uint64_t unread, uint64_t total, bool tiled) {
    const char* noun = tiled ? (total == 1 ? "tile" : "tiles") : (total == 1 ? "strip" : "strips");
    return std::to_string(unread) + " of " + std::to_string(total) + " " + noun + " could not be read";
}

// The photometric step on n pixels as the samples were read: palette
// indices to colours, grey spread to RGB, opaque alpha where there is none.
void interpret_photometric(float* px, size_t n, const TiffLayout& l) {
    if (l.photometric == 3) {
        const size_t entries = l.colour_map.size() / 3;
        for (size_t p = 0; p < n; ++p, px += 4) {
            const float v = px[0];
            const size_t index = v < 0 ? 0 : size_t(v);
            if (index < entries) {
                px[0] = float(l.colour_map[index]) / 65535.0f;
                px[1] = float(l.colour_map[entries + index]) / 65535.0f;
                px[2] = float(l.colour_map[2 * entries + index]) / 65535.0f;
            }
            px[3] = 1.0f;
        }
    } else if (l.photometric == 2) {
        for (size_t p = 0; p < n; ++p, px += 4)
            if (!l.has_alpha) px[3] = 1.0f;
    } else {
        for (size_t p = 0; p < n; ++p, px += 4) {
            float g = px[0];
            // Unsigned samples were turned round as they were read.
            if (l.photometric == 0 && l.sample_format != 1) g = 1.0f - g;
            const float a = l.has_alpha ? px[1] : 1.0f;
            px[0] = px[1] = px[2] = g;
            px[3] = a;
        }
    }
}

// Whether a thumbnail can be made a row of blocks at a time: the samples
// of a pixel lie in one block (not in planes), JPEG blocks (decoded into a
// whole picture) are not used, and the picture is stored upright.
bool streams_by_block_row(const TiffLayout& l) {
    return (l.planar != 2 || l.samples == 1) && l.compression != 7 && l.orientation == 1;
}

// Strips of unsigned 8-bit grey or RGB, the common picture, can go into a
// thumbnail's filter as 8-bit pixels straight from the expanded bytes,
// without a band of floats.
bool strips_as_bytes(const TiffLayout& l) {
    if (l.tile_width != 0 || l.bits != 8 || l.sample_format != 1 || l.planar == 2) return false;
    return l.photometric <= 1 || l.photometric == 2;
}

// One row of a strip as the filter's 8-bit pixels: the bytes the float path
// turns into the same table floats (colour through the display curve after
// white-is-zero is turned round, alpha / 255; a missing channel is 0, a
// missing alpha 0 when the picture has one and opaque when it has none),
// so that the filter's sums are the same. `row` null: a row that did not
// decode, which the float path leaves at zero.
void strip_row_as_bytes(const uint8_t* row, uint32_t width, const TiffLayout& l, uint32_t* out) {
    const uint32_t samples = l.samples, stored = std::min<uint32_t>(samples, 4);
    const bool grey = l.photometric != 2;
    const uint32_t alpha = !l.has_alpha ? 99 : grey ? 1 : 3;
    const uint32_t no_alpha = l.has_alpha ? 0u : 0xFF000000u;
    if (!row) {
        std::fill(out, out + width, no_alpha);
        return;
    }
    const uint8_t flip = l.photometric == 0 ? 0xFF : 0;
    if (!grey && samples == 3 && alpha == 99) {
        for (uint32_t x = 0; x < width; ++x, row += 3)
            out[x] = uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16 | 0xFF000000u;
        return;
    }
    if (grey && samples == 1 && alpha == 99) {
        for (uint32_t x = 0; x < width; ++x) out[x] = uint32_t(row[x] ^ flip) * 0x010101u | 0xFF000000u;
        return;
    }
    for (uint32_t x = 0; x < width; ++x, row += samples) {
        const uint32_t a = alpha < stored ? uint32_t(row[alpha]) << 24 : no_alpha;
        if (grey) {
            out[x] = uint32_t(row[0] ^ flip) * 0x010101u | a;
        } else {
            uint32_t px = a;
            for (uint32_t s = 0; s < std::min<uint32_t>(stored, 3); ++s) px |= uint32_t(row[s]) << (8 * s);
            out[x] = px;
        }
    }
}

// Decodes the picture whole, or, with `filter` (streams_by_block_row must
// hold), one row of blocks at a time into the filter: then only that row's
// floats (or, for strips_as_bytes, one row of 8-bit pixels) are held and
// the result is the filter's average. The directory has been read into
// `l`, so only blocks are read here; `done` hears, as each block is reached,
// where the earliest of it and the blocks after it begins (they may lie in
// any order in the file).
Result<Image> decode_tiff_pixels(const FileView& f, const TiffLayout& l, RowBoxFilter* filter = nullptr,
                                 const BytesDone& done = {}) {
    Image image;
    // As the directory was read: a tile width makes the picture tiled.
    const bool tiled = l.tile_width != 0;
    const bool as_bytes = filter && strips_as_bytes(l);
    uint64_t block_w, block_h;
    if (tiled) {
        if (l.tile_width == 0 || l.tile_length == 0) return make_image_error("tiff: a tile has no size");
        // A tile may be larger than the picture (libtiff writes a 256 x 256
        // tile for a 100 x 40 picture); only the rows inside the picture
        // are expanded, and the block limit below bounds its width.
        block_w = l.tile_width;
        block_h = l.tile_length;
    } else {
        if (l.rows_per_strip == 0) return make_image_error("tiff: a block has no size");
        block_w = l.width;
        block_h = std::min<uint64_t>(l.rows_per_strip, l.height);
    }
    // Rows [band_y0, band_y0 + band rows) of the picture as stored: the
    // whole picture, or one row of blocks when streaming.
    image.width = l.width;
    image.height = filter ? uint32_t(std::min<uint64_t>(block_h, l.height)) : l.height;
    if (!as_bytes) image.pixels.assign(size_t(l.width) * image.height * 4, 0.0f);
    std::vector<uint32_t> packed(as_bytes ? l.width : 0);
    uint64_t band_y0 = 0;
    const uint64_t across = (uint64_t(l.width) + block_w - 1) / block_w;
    const uint64_t down = (uint64_t(l.height) + block_h - 1) / block_h;
    const uint32_t planes = l.planar == 2 ? l.samples : 1;
    const uint32_t plane_samples = l.planar == 2 ? 1 : l.samples;
    const uint64_t row_bytes = (saturating_mul(saturating_mul(plane_samples, l.bits), block_w) + 7) / 8;
    // A JPEG frame is decoded whole, rows below the picture too.
    const uint64_t expanded_rows = l.compression == 7 ? block_h : std::min<uint64_t>(block_h, l.height);
    if (saturating_mul(row_bytes, expanded_rows) > kMaxBlockBytes)
        return make_image_error("tiff: a block would expand to more than 256 MiB");
    const bool be = f.big_endian;
    const bool palette = l.photometric == 3;
    const uint64_t total = uint64_t(planes) * down * across;
    uint64_t unread = 0, unusable = 0;
    std::vector<uint8_t> expanded, scratch, reversed;
    std::vector<uint64_t> first_from;  // [n]: the lowest offset of blocks n and after
    if (done.call) {
        first_from.assign(l.offsets.size() + 1, f.bytes.size());
        for (size_t n = l.offsets.size(); n-- > 0;) first_from[n] = std::min(first_from[n + 1], l.offsets[n]);
    }
    for (uint32_t k = 0; k < planes; ++k) {
        for (uint64_t j = 0; j < down; ++j) {
            // For strips_as_bytes: the strip expanded into `expanded`.
            bool band_expanded = false;
            if (filter) {
                band_y0 = j * block_h;
                std::fill(image.pixels.begin(), image.pixels.end(), 0.0f);
            }
            for (uint64_t i = 0; i < across; ++i) {
                const uint64_t index = (uint64_t(k) * down + j) * across + i;
                if (done.call) done(first_from[size_t(std::min<uint64_t>(index, l.offsets.size()))]);
                const uint64_t offset = index < l.offsets.size() ? l.offsets[size_t(index)] : 0;
                uint64_t count = index < l.offsets.size() ? l.counts[size_t(index)] : 0;
                // Rows of the block inside the picture: the last strip, and
                // tiles at the bottom edge, expand only those.
                const uint64_t y0 = j * block_h;
                const uint64_t rows = std::min<uint64_t>(block_h, l.height - y0);
                const uint64_t expected = row_bytes * rows;
                // An uncompressed picture in one block: its size follows from
                // the picture, and a byte count that disagrees is wrong, not
                // the data (libtiff ignores such a count too).
                if (l.compression == 1 && total == 1) count = expected;
                if (count == 0 || offset >= f.bytes.size()) {
                    ++unread, ++unusable;
                    continue;
                }
                // A block cut off by the end of the file is read as far as it goes.
                const bool cut = f.bytes.size() - offset < count;
                ByteView block = f.bytes.subspan(size_t(offset), size_t(std::min<uint64_t>(count, f.bytes.size() - offset)));
                // Bytes stored least significant bit first (fill order 2) are
                // turned round before expanding, as libtiff does for the
                // codes that are not byte-oriented (fax turns its own).
                if (l.fill_reversed && (l.compression == 1 || l.compression == 5 || l.compression == 32773)) {
                    reversed.resize(block.size());
                    for (size_t b = 0; b < block.size(); ++b) reversed[b] = reverse_bits(block[b]);
                    block = reversed;
                }
                uint64_t produced = 0;
                switch (l.compression) {
                    case 1: produced = tiff_copy_block(block, expanded, expected); break;
                    case 5: produced = tiff_lzw_decode(block, expanded, expected); break;
                    case 8: case 32946: produced = tiff_inflate_block(block, expanded, expected); break;
                    case 32773: produced = tiff_packbits_decode(block, expanded, expected); break;
                    case 2: case 3: case 4:
                        // A bad code keeps the rows before it.
                        produced = decode_fax_block(block, uint32_t(block_w), uint32_t(rows), l.compression - 2,
                                                    l.t4_options, l.fill_reversed, expanded)
                                       ? expected
                                       : row_bytes;
                        break;
                    case 7: {
                        TiffJpegBlock where;
                        where.tables = l.jpeg_tables;
                        where.photometric = l.photometric;
                        where.samples = l.samples;
                        where.data_is_ycbcr = l.jpeg_ycbcr;
                        where.block_w = uint32_t(block_w);
                        where.block_h = uint32_t(block_h);
                        where.column = uint32_t(i);
                        where.row = uint32_t(j);
                        const TiffBlockRead read = tiff_jpeg_block(block, where, image);
                        if (read != TiffBlockRead::whole || cut) ++unread;
                        if (read == TiffBlockRead::none) ++unusable;
                        continue;
                    }
                }
                if (produced < expected || cut) ++unread;
                // Less than a row gives nothing to show.
                if (produced < row_bytes) {
                    ++unusable;
                    continue;
                }
                if (l.predictor != 1 && l.bits >= 8) {
                    for (uint64_t r = 0; r < rows && (r + 1) * row_bytes <= expanded.size(); ++r) {
                        uint8_t* row = expanded.data() + r * row_bytes;
                        if (l.predictor == 2)
                            undo_horizontal_predictor(row, uint32_t(block_w), plane_samples, l.bits, be);
                        else if (l.predictor == 3)
                            undo_float_predictor(row, uint32_t(block_w), plane_samples, l.bits, be, scratch);
                    }
                }
                if (as_bytes) {
                    band_expanded = true;
                    continue;
                }
                const uint64_t x0 = i * block_w;
                const uint64_t xn = std::min<uint64_t>(block_w, l.width - x0);
                const uint32_t stored = std::min<uint32_t>(plane_samples, 4);
                // The alpha channel: 3 for RGB, 1 for grey (none for palettes).
                const uint32_t alpha = !l.has_alpha || palette ? 99 : l.photometric == 2 ? 3 : 1;
                // Unsigned 8-bit samples, the common case, go straight
                // through the tables.
                const bool bytes8 = l.bits == 8 && l.sample_format == 1 && !palette;
                const uint8_t white_is_zero = l.photometric == 0 ? 0xFF : 0;
                const float* gamma = gamma22_to_linear_table();
                for (uint64_t r = 0; r < rows; ++r) {
                    if ((r + 1) * row_bytes > expanded.size()) break;
                    const uint8_t* row = expanded.data() + r * row_bytes;
                    float* out = image.pixels.data() + ((y0 - band_y0 + r) * l.width + x0) * 4;
                    if (bytes8 && l.planar != 2) {
                        for (uint64_t c = 0; c < xn; ++c, out += 4) {
                            const uint8_t* p = row + c * plane_samples;
                            for (uint32_t s = 0; s < stored; ++s)
                                out[s] = s == alpha ? float(p[s]) / 255.0f : gamma[p[s] ^ white_is_zero];
                        }
                        continue;
                    }
                    for (uint64_t c = 0; c < xn; ++c, out += 4) {
                        if (l.planar == 2) {
                            if (k < 4) out[k] = tiff_sample_value(row, c, l, be, palette, k == alpha);
                        } else {
                            for (uint32_t s = 0; s < stored; ++s)
                                out[s] = tiff_sample_value(row, c * plane_samples + s, l, be, palette, s == alpha);
                        }
                    }
                }
            }
            if (as_bytes) {
                const uint64_t rows = std::min<uint64_t>(block_h, l.height - band_y0);
                for (uint64_t r = 0; r < rows; ++r) {
                    const bool in = band_expanded && (r + 1) * row_bytes <= expanded.size();
                    strip_row_as_bytes(in ? expanded.data() + r * row_bytes : nullptr, l.width, l, packed.data());
                    filter->add_row_rgba8(uint32_t(band_y0 + r), packed.data(), gamma22_table());
                }
            } else if (filter) {
                const uint64_t rows = std::min<uint64_t>(block_h, l.height - band_y0);
                interpret_photometric(image.pixels.data(), size_t(rows * l.width), l);
                for (uint64_t r = 0; r < rows; ++r)
                    filter->add_row(uint32_t(band_y0 + r), image.pixels.data() + r * l.width * 4);
            }
        }
    }
    if (unusable == total)
        return make_image_error(std::string("tiff: no ") + (tiled ? "tile" : "strip") + " could be read");
    if (unread > 0) image.note = unread_blocks_text(unread, total, tiled);
    if (filter) {
        std::string note = std::move(image.note);
        image = filter->finish();
        image.note = std::move(note);
    } else {
        interpret_photometric(image.pixels.data(), size_t(l.width) * l.height, l);
    }
    image.transfer = l.sample_format == 1 && !palette ? 1 : 0;
    image = apply_orientation(std::move(image), l.orientation);
    if (!image.valid()) return make_image_error("tiff: decoded image is not valid");
    return make_image_value(std::move(image));
}

class TiffDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "tiff"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".tif", ".tiff"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override {
        if (head.size() < 4) return false;
        const bool le = head[0] == 'I' && head[1] == 'I', be = head[0] == 'M' && head[1] == 'M';
        if (!le && !be) return false;
        const uint32_t v = le ? codecs::read_le16(head, 2) : codecs::read_be16(head.data() + 2);
        return v == 42 || v == 43;
    }
    Result<Image> decode_image(ByteView bytes, const DecodeOptions&) const override {
        FileView f;
        Result<TiffLayout> l = locate_tiff_image(bytes, f);
        if (!l.ok()) return make_image_error("tiff: " + std::string(l.error()));
        return decode_tiff_pixels(f, *l);
    }
    // Strips and tiles are box-filtered a row of blocks at a time as they
    // expand; other pictures are decoded whole and then shrunk.
    Result<Image> decode_image_scaled(ByteView bytes, uint32_t w, uint32_t h,
                                      const DecodeOptions& options) const override {
        if (options.cancel && options.cancel(options.user)) return make_image_error("decode_scaled: cancelled");
        if (w == 0 || h == 0) return make_image_error("decode_scaled: target size must be non-zero");
        FileView f;
        Result<TiffLayout> l = locate_tiff_image(bytes, f);
        if (!l.ok()) return make_image_error("tiff: " + std::string(l.error()));
        uint32_t out_w = 0, out_h = 0;
        if (!streams_by_block_row(*l) || !box_fit_sides(l->width, l->height, w, h, out_w, out_h))
            return ImageDecoder::decode_image_scaled(bytes, w, h, options);
        RowBoxFilter filter(l->width, l->height, out_w, out_h);
        return decode_tiff_pixels(f, *l, &filter, options.bytes_done);
    }
    Result<ImageInfo> probe_header(ByteView bytes) const override {
        FileView f;
        Result<TiffLayout> l = locate_tiff_image(bytes, f);
        if (!l.ok()) return make_probe_error("tiff: " + std::string(l.error()));
        ImageInfo info;
        const bool swap = orientation_of(l->orientation).swap;
        info.width = swap ? l->height : l->width;
        info.height = swap ? l->width : l->height;
        info.channels = l->samples;
        info.high_precision = l->sample_format == 3 || l->bits > 8 ? 1 : 0;
        return info;
    }
};

}  // namespace

std::unique_ptr<ImageDecoder> make_tiff_decoder() { return std::make_unique<TiffDecoder>(); }

}  // namespace tarnwick
