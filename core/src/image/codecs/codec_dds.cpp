// DirectDraw Surface textures (.dds): the 128-byte legacy header, optionally
// the 20-byte DX10 header, then the mip levels back to back, level 0 first,
// rows tightly packed. One 2-D texture is decoded: level 0 in full, or the
// smallest level that still covers a scaled decode's target.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/saturating.h"
#include "bc_tables.h"
#include "dds_level.h"
#include "half_float.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/bc_blocks.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/image/row_box_filter.h"

namespace tarnwick {

namespace {

// Caps the texels of the level that is decoded. Decoding to floats takes 16 bytes a texel, so
// decode_full and decode_for_target compare width times height with this before any pixel buffer
// is allocated.
constexpr uint64_t kMaxTexels = picture_pixel_limit;
// The constants from 0x10000000 up are private numbers for legacy layouts, kept well above the
// numbers dxgi_format_name knows. They travel in the same format field, so each needs a row in
// kUncompressed or parse_dds_header rejects it.
constexpr uint32_t kFormatB8G8R8 = 0x10000000;
constexpr uint32_t kFormatR8G8B8X8 = 0x10000001;
// X1R5G5B5 files whose alpha does not count: the top bit is padding, so the
// texels are opaque (reading it as alpha made such files invisible).
constexpr uint32_t kFormatB5G5R5X1 = 0x10000002;
// Legacy luminance with alpha: grey from the first byte, alpha from the
// second (not the two channels of R8G8, which would show red and green).
constexpr uint32_t kFormatL8A8 = 0x10000003;

// How the components of a texel are stored. Kinds up to Float32 have one byte-aligned value per
// channel and share the channel shuffling at the end of decode_uncompressed. The Packed kinds
// unpack a whole texel from one little-endian integer and skip that shuffling.
enum Kind : uint8_t { Unorm8, Snorm8, Unorm16, Snorm16, Half, Float32, Packed1010102, Packed565, Packed5551, Packed4444, Packed555X };

// One row per format that is stored texel by texel. The helpers below and decode_uncompressed take
// all they know of such a format from its row.
struct UncompressedFormat {
    // A DXGI_FORMAT number or one of the private constants above; find_uncompressed searches by
    // it.
    uint32_t number;
    // Bytes from one texel to the next, padding included, so it can exceed what the channels need:
    // format 88 has 3 channels in 4 bytes.
    uint8_t bytes;
    // Channels that carry data. It bounds the component loops, so a padding byte never reaches the
    // output, and it is the count probe_header reports.
    uint8_t channels;
    Kind kind;
    // The first stored component is blue, so decode_uncompressed swaps components 0 and 2. The
    // packed kinds ignore it, their bit positions being written into the code.
    bool bgr;
    bool srgb;
};

// Number, bytes, channels, kind, bgr, srgb. Formats 61 and 65 decode alike: a lone channel of
// either is shown as opaque grey.
constexpr UncompressedFormat kUncompressed[] = {
    {2, 16, 4, Float32, false, false},  {6, 12, 3, Float32, false, false},
    {16, 8, 2, Float32, false, false},  {41, 4, 1, Float32, false, false},
    {10, 8, 4, Half, false, false},     {34, 4, 2, Half, false, false},
    {54, 2, 1, Half, false, false},     {11, 8, 4, Unorm16, false, false},
    {35, 4, 2, Unorm16, false, false},  {56, 2, 1, Unorm16, false, false},
    {13, 8, 4, Snorm16, false, false},  {37, 4, 2, Snorm16, false, false},
    {58, 2, 1, Snorm16, false, false},  {28, 4, 4, Unorm8, false, false},
    {29, 4, 4, Unorm8, false, true},    {31, 4, 4, Snorm8, false, false},
    {49, 2, 2, Unorm8, false, false},   {51, 2, 2, Snorm8, false, false},
    {61, 1, 1, Unorm8, false, false},   {63, 1, 1, Snorm8, false, false},
    {65, 1, 1, Unorm8, false, false},   {87, 4, 4, Unorm8, true, false},
    {91, 4, 4, Unorm8, true, true},     {88, 4, 3, Unorm8, true, false},
    {93, 4, 3, Unorm8, true, true},     {kFormatB8G8R8, 3, 3, Unorm8, true, false},
    {kFormatR8G8B8X8, 4, 3, Unorm8, false, false}, {24, 4, 4, Packed1010102, false, false},
    {85, 2, 3, Packed565, false, false}, {86, 2, 4, Packed5551, false, false},
    {115, 2, 4, Packed4444, false, false}, {kFormatB5G5R5X1, 2, 3, Packed555X, false, false},
    {kFormatL8A8, 2, 2, Unorm8, false, false},
};

// Null means "not stored texel by texel", which is also the answer for every block format. Callers
// that dereference the result without a test depend on parse_dds_header having accepted the
// format.
const UncompressedFormat* find_uncompressed(uint32_t format) {
    for (const UncompressedFormat& f : kUncompressed)
        if (f.number == format) return &f;
    return nullptr;
}

// Bytes per 4 x 4 block, 0 for a format that is not a block format.
uint32_t block_bytes(uint32_t format) {
    switch (format) {
        case 71: case 72: case 80: case 81: return 8;
        case 74: case 75: case 77: case 78: case 83: case 84: case 95: case 96: case 98: case 99:
            return 16;
        default: return 0;
    }
}

// Selects the sRGB tables or curve for the colour channels and the transfer value put on the
// image. Alpha is never put through the curve.
bool is_srgb(uint32_t format) {
    if (format == 72 || format == 75 || format == 78 || format == 99) return true;
    const UncompressedFormat* f = find_uncompressed(format);
    return f && f->srgb;
}

// True for formats whose samples run from -1 to 1 and so have the two reading modes offered by
// read_notes. BC6H number 96 is not counted: its texels are floats and are passed on without the
// x*0.5+0.5 mapping.
bool is_signed(uint32_t format) {
    if (format == 81 || format == 84) return true;
    const UncompressedFormat* f = find_uncompressed(format);
    return f && (f->kind == Snorm8 || f->kind == Snorm16);
}

bool is_float(uint32_t format) {
    if (format == 95 || format == 96) return true;
    const UncompressedFormat* f = find_uncompressed(format);
    return f && (f->kind == Half || f->kind == Float32);
}

// Counts the channels the file stores, not those of the decoded image, which has four floats a
// texel whatever the format. Block formats other than BC4 and BC5 report 4, BC6H among them.
uint32_t channel_count(uint32_t format) {
    if (format == 80 || format == 81) return 1;
    if (format == 83 || format == 84) return 2;
    if (const UncompressedFormat* f = find_uncompressed(format)) return f->channels;
    return 4;
}

// Level size in bytes, saturating.
uint64_t level_size(uint32_t format, uint64_t w, uint64_t h) {
    // Sides round up to whole blocks, since a partly covered block is stored in full: a 5 x 5 BC1
    // level is 2 x 2 blocks of 8 bytes, 32 in all, and a 1 x 1 level still takes 8.
    if (uint32_t bb = block_bytes(format))
        return saturating_mul(saturating_mul((w + 3) / 4, (h + 3) / 4), bb);
    const UncompressedFormat* f = find_uncompressed(format);
    return saturating_mul(saturating_mul(w, h), f ? f->bytes : 0);
}

using codecs::read_le16;
using codecs::read_le32;

// What the decoder keeps of a parsed header. When parse_dds_header succeeds, both sides are
// non-zero and the format is either a block format or has a row in kUncompressed.
struct DdsHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    // Where level 0 starts: 148 when the DX10 header is present, otherwise 128.
    uint64_t data_offset = 0;
    // Between 1 and 32 after parsing. It is what the file declares; whether the levels are really
    // there is checked when one is located.
    uint32_t mip_count = 1;
};

// Reads the four characters as a little-endian number, the way the field is read from the file:
// "DXT1" gives 0x31545844. The string must have at least four characters.
bool fourcc_is(uint32_t v, const char* s) {
    return v == read_le32(s);
}

// The name Direct3D gives a DXGI_FORMAT number, or empty; 116 to 129 are
// not used and 130 to 132 are the planar video formats.
std::string_view dxgi_format_name(uint32_t format) {
    // Indexed by the format number itself, so order matters: BC1_UNORM has to stay at index 71.
    // Inserting or dropping a name would shift all that follow.
    static constexpr std::string_view kNames[] = {
        "UNKNOWN", "R32G32B32A32_TYPELESS", "R32G32B32A32_FLOAT", "R32G32B32A32_UINT", "R32G32B32A32_SINT",
        "R32G32B32_TYPELESS", "R32G32B32_FLOAT", "R32G32B32_UINT", "R32G32B32_SINT", "R16G16B16A16_TYPELESS",
        "R16G16B16A16_FLOAT", "R16G16B16A16_UNORM", "R16G16B16A16_UINT", "R16G16B16A16_SNORM", "R16G16B16A16_SINT",
        "R32G32_TYPELESS", "R32G32_FLOAT", "R32G32_UINT", "R32G32_SINT", "R32G8X24_TYPELESS", "D32_FLOAT_S8X24_UINT",
        "R32_FLOAT_X8X24_TYPELESS", "X32_TYPELESS_G8X24_UINT", "R10G10B10A2_TYPELESS", "R10G10B10A2_UNORM",
        "R10G10B10A2_UINT", "R11G11B10_FLOAT", "R8G8B8A8_TYPELESS", "R8G8B8A8_UNORM", "R8G8B8A8_UNORM_SRGB",
        "R8G8B8A8_UINT", "R8G8B8A8_SNORM", "R8G8B8A8_SINT", "R16G16_TYPELESS", "R16G16_FLOAT", "R16G16_UNORM",
        "R16G16_UINT", "R16G16_SNORM", "R16G16_SINT", "R32_TYPELESS", "D32_FLOAT", "R32_FLOAT", "R32_UINT",
        "R32_SINT", "R24G8_TYPELESS", "D24_UNORM_S8_UINT", "R24_UNORM_X8_TYPELESS", "X24_TYPELESS_G8_UINT",
        "R8G8_TYPELESS", "R8G8_UNORM", "R8G8_UINT", "R8G8_SNORM", "R8G8_SINT", "R16_TYPELESS", "R16_FLOAT",
        "D16_UNORM", "R16_UNORM", "R16_UINT", "R16_SNORM", "R16_SINT", "R8_TYPELESS", "R8_UNORM", "R8_UINT",
        "R8_SNORM", "R8_SINT", "A8_UNORM", "R1_UNORM", "R9G9B9E5_SHAREDEXP", "R8G8_B8G8_UNORM", "G8R8_G8B8_UNORM",
        "BC1_TYPELESS", "BC1_UNORM", "BC1_UNORM_SRGB", "BC2_TYPELESS", "BC2_UNORM", "BC2_UNORM_SRGB", "BC3_TYPELESS",
        "BC3_UNORM", "BC3_UNORM_SRGB", "BC4_TYPELESS", "BC4_UNORM", "BC4_SNORM", "BC5_TYPELESS", "BC5_UNORM",
        "BC5_SNORM", "B5G6R5_UNORM", "B5G5R5A1_UNORM", "B8G8R8A8_UNORM", "B8G8R8X8_UNORM",
        "R10G10B10_XR_BIAS_A2_UNORM", "B8G8R8A8_TYPELESS", "B8G8R8A8_UNORM_SRGB", "B8G8R8X8_TYPELESS",
        "B8G8R8X8_UNORM_SRGB", "BC6H_TYPELESS", "BC6H_UF16", "BC6H_SF16", "BC7_TYPELESS", "BC7_UNORM",
        "BC7_UNORM_SRGB", "AYUV", "Y410", "Y416", "NV12", "P010", "P016", "420_OPAQUE", "YUY2", "Y210", "Y216",
        "NV11", "AI44", "IA44", "P8", "A8P8", "B4G4R4A4_UNORM"};
    static constexpr std::string_view kVideo[] = {"P208", "V208", "V408"};
    if (format < std::size(kNames)) return kNames[format];
    if (format >= 130 && format < 133) return kVideo[format - 130];
    return {};
}

// Turns either header style into one format number, so that the decoding code needs no knowledge
// of legacy flags and masks. It checks only the header; whether the pixel data fits is left to the
// decode functions.
Result<DdsHeader> parse_dds_header(ByteView b) {
    using R = Result<DdsHeader>;
    // The magic is tested before the length, so a short file of another type is reported as not
    // being a DDS file rather than as a truncated one. After the 128-byte test, the legacy fields
    // can be read without further length checks.
    if (b.size() < 4 || std::memcmp(b.data(), "DDS ", 4) != 0) return R::failure("not a DDS file (bad magic)");
    if (b.size() < 128) return R::failure("the file ends inside its header");
    if (read_le32(b, 4) != 124) return R::failure("the header's size field is damaged");
    if (read_le32(b, 76) != 32) return R::failure("the pixel format's size field is damaged");
    const uint32_t caps2 = read_le32(b, 112);
    if (read_le32(b, 24) > 1 || (caps2 & 0x200000)) return R::failure("volume textures are not supported");
    if (caps2 & 0x200) return R::failure("cubemap textures are not supported");
    DdsHeader h;
    // Height comes before width in the header.
    h.height = read_le32(b, 12);
    h.width = read_le32(b, 16);
    const uint32_t pf_flags = read_le32(b, 80);
    const uint32_t fourcc = read_le32(b, 84);
    // The four-character code counts only when flag 0x4 is set. "DX10" announces 20 more bytes,
    // hence the second length test before the fields at 128 to 140 are read.
    if ((pf_flags & 0x4) && fourcc_is(fourcc, "DX10")) {
        if (b.size() < 148) return R::failure("the file ends inside its extended header");
        if (read_le32(b, 132) == 4) return R::failure("volume textures are not supported");
        if (read_le32(b, 136) & 0x4) return R::failure("cubemap textures are not supported");
        if (read_le32(b, 140) > 1) return R::failure("texture arrays are not supported");
        h.format = read_le32(b, 128);
        h.data_offset = 148;
    } else if (pf_flags & 0x4) {
        static const struct { const char* code; uint32_t format; } kFourCC[] = {
            {"DXT1", 71}, {"DXT3", 74}, {"DXT5", 77}, {"ATI1", 80}, {"BC4U", 80},
            {"BC4S", 81}, {"ATI2", 83}, {"BC5U", 83}, {"BC5S", 84},
        };
        // Here the code field holds a small plain number instead of four characters: 113 selects
        // format 10, four half floats.
        static const struct { uint32_t d3d9; uint32_t format; } kD3d9[] = {
            {36, 11}, {110, 13}, {111, 54}, {112, 34}, {113, 10}, {114, 41}, {115, 16}, {116, 2},
        };
        // 0 stands for "nothing matched" in the legacy branches. It cannot be mistaken for a
        // result, since no table maps to format 0.
        h.format = 0;
        for (const auto& e : kFourCC)
            if (fourcc_is(fourcc, e.code)) h.format = e.format;
        if (h.format == 0)
            for (const auto& e : kD3d9)
                if (fourcc == e.d3d9) h.format = e.format;
        if (h.format == 0) return R::failure("unsupported legacy DDS FourCC");
        h.data_offset = 128;
    } else {
        const uint32_t bits = read_le32(b, 88), rm = read_le32(b, 92), gm = read_le32(b, 96),
                       bm = read_le32(b, 100);
        // Alpha needs both the flag and a non-zero mask. A file with the flag but an empty mask is
        // treated like one without alpha, so with 8-bit BGR masks it becomes format 88 and decodes
        // opaque instead of 87.
        const bool alpha_counts = (pf_flags & 0x1) && read_le32(b, 104) != 0;
        const uint32_t am = alpha_counts ? read_le32(b, 104) : 0;
        h.format = 0;
        // The flags are tried in a fixed order, colour, then luminance, then alpha only, and the
        // first one set decides: a file with flag 0x40 that matches no row of kMasks is rejected,
        // not tried as luminance.
        if (pf_flags & 0x40) {
            // A row matches only if the bit count and all four masks agree. Masks are values
            // within the little-endian texel, so a red mask of 0xff0000 means red is the third
            // byte and the layout is BGR.
            static const struct { uint32_t bits, r, g, b, a, format; } kMasks[] = {
                {32, 0xff0000, 0xff00, 0xff, 0xff000000, 87},
                {32, 0xff0000, 0xff00, 0xff, 0, 88},
                {32, 0xff, 0xff00, 0xff0000, 0xff000000, 28},
                {32, 0xff, 0xff00, 0xff0000, 0, kFormatR8G8B8X8},
                {32, 0xffff, 0xffff0000, 0, 0, 35},
                {32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000, 24},
                {24, 0xff0000, 0xff00, 0xff, 0, kFormatB8G8R8},
                {16, 0xf800, 0x7e0, 0x1f, 0, 85},
                {16, 0x7c00, 0x3e0, 0x1f, 0x8000, 86},
                {16, 0x7c00, 0x3e0, 0x1f, 0, kFormatB5G5R5X1},
                {16, 0xf00, 0xf0, 0xf, 0xf000, 115},
            };
            for (const auto& e : kMasks)
                if (e.bits == bits && e.r == rm && e.g == gm && e.b == bm && e.a == am) {
                    h.format = e.format;
                    break;
                }
        } else if (pf_flags & 0x20000) {
            // One byte a texel has only one reading, whatever mask a writer
            // put down (some write 0xff000000).
            if (bits == 8 && !alpha_counts) h.format = 61;
            else if (bits == 16 && rm == 0xffff && !alpha_counts) h.format = 56;
            else if (bits == 16 && rm == 0xff && alpha_counts && am == 0xff00) h.format = kFormatL8A8;
        } else if (pf_flags & 0x2) {
            // Alpha-only files use format 65, which is shown as grey with an opaque alpha.
            if (bits == 8) h.format = 65;
        }
        if (h.format == 0) return R::failure("unsupported legacy DDS pixel format");
        h.data_offset = 128;
    }
    if (h.width == 0 || h.height == 0) return R::failure("implausible dimensions (zero width or height)");
    // This test is what lets decode_dxgi_level dereference find_uncompressed for any format that
    // is not a block format. A new format has to be added to block_bytes or kUncompressed to get
    // past it.
    if (block_bytes(h.format) == 0 && !find_uncompressed(h.format))
        return R::failure("unsupported DXGI_FORMAT " + std::to_string(h.format) +
                          (dxgi_format_name(h.format).empty()
                               ? std::string()
                               : " (" + std::string(dxgi_format_name(h.format)) + ")"));
    const uint32_t mips = read_le32(b, 28);
    // A count of 0 means the file has just its one level. The cap of 32 is more than enough for
    // 32-bit sides, which reach 1 after at most 31 halvings.
    h.mip_count = mips == 0 ? 1 : mips > 32 ? 32 : mips;
    return h;
}

// 8-bit values through the piecewise sRGB curve, built once.
const std::array<float, 256>& srgb8_table() {
    // A function-local static, so the first caller builds the table and C++ makes that
    // initialisation safe when several threads decode at once.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const float c = float(i) / 255.0f;
            // The two pieces meet at 0.04045: entry 10 is 0.0392 and takes the linear piece,
            // giving about 0.0030, while entry 11 is 0.0431 and takes the power piece.
            t[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

// Plain value/255. It serves alpha even in sRGB formats, and all channels of the others.
const std::array<float, 256>& unorm8_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = float(i) / 255.0f;
        return t;
    }();
    return table;
}

// The same curve as srgb8_table for values that are already floats; decode_uncompressed applies it
// in a second pass over the colour channels.
inline float srgb_curve(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Lower-case name for error texts. Anything not listed comes out as "bc7", so call it for block
// formats only.
const char* block_name(uint32_t format) {
    switch (format) {
        case 71: case 72: return "bc1";
        case 74: case 75: return "bc2";
        case 77: case 78: return "bc3";
        case 80: return "bc4";
        case 81: return "bc4 snorm";
        case 83: return "bc5";
        case 84: return "bc5 snorm";
        case 95: case 96: return "bc6h";
        default: return "bc7";
    }
}

const char* block_log_name(uint32_t format) {
    switch (format) {
        case 71: case 72: return "BC1";
        case 74: case 75: return "BC2";
        case 77: case 78: return "BC3";
        case 80: return "BC4";
        case 81: return "BC4_SNORM";
        case 83: return "BC5";
        case 84: return "BC5_SNORM";
        case 95: case 96: return "BC6H";
        default: return "BC7";
    }
}

// Writes a block's 16 texels into the image, dropping those outside it.
template <typename Texel>
inline void place_block(Image& image, uint32_t bx, uint32_t by, const Texel& put) {
    // Clips at the right and bottom edges. In an image 5 wide, block 1 starts at x0 = 4 and xn is
    // 1, so a single column is written. The caller must keep bx and by within the image, or the
    // unsigned subtraction would wrap.
    const uint32_t x0 = bx * 4, y0 = by * 4;
    const uint32_t xn = std::min<uint32_t>(4, image.width - x0), yn = std::min<uint32_t>(4, image.height - y0);
    for (uint32_t y = 0; y < yn; ++y) {
        float* row = image.pixels.data() + (size_t(y0 + y) * image.width + x0) * 4;
        // The texel index always counts in rows of 4, however much is clipped, because the decoded
        // block is always 4 x 4.
        for (uint32_t x = 0; x < xn; ++x) put(row + x * 4, y * 4 + x);
    }
}

// The block formats whose texels are 8-bit RGBA: BC1, BC2, BC3 and BC7.
bool rgba8_blocks(uint32_t format) {
    switch (format) {
        case 71: case 72: case 74: case 75: case 77: case 78: case 98: case 99: return true;
        default: return false;
    }
}

// One block of an rgba8_blocks format; the error text of a block that
// cannot be decoded, or null.
inline const char* decode_rgba8_block(uint32_t format, const uint8_t* p, Rgba8Block& t) {
    // The comparisons rely on the format having passed rgba8_blocks: 71 and 72 go to BC1, 74 and
    // 75 to BC2, 77 and 78 to BC3, and what remains is BC7. Of the four, only BC7 can report a
    // block as undecodable.
    if (format <= 72) t = decode_bc1_block(p, true);
    else if (format <= 75) t = decode_bc2_block(p);
    else if (format <= 78) t = decode_bc3_block(p);
    else if (!bc7_block_into(p, t)) return "bc7: reserved mode 8 (no mode bit set - corrupt block?)";
    return nullptr;
}

// Walks the blocks row by row and writes floats into an image whose size and pixel buffer
// decode_dxgi_level has already set. The image is moved into the result, so the caller's object
// must not be used afterwards.
Result<Image> decode_blocks(uint32_t format, Image& image, const uint8_t* data, uint64_t count,
                            bool raw, const char* who) {
    const uint32_t bb = block_bytes(format);
    const uint32_t across = (image.width + 3) / 4, down = (image.height + 3) / 4;
    const bool srgb = is_srgb(format);
    // Only the colour table depends on sRGB. Choosing it once here keeps the choice out of the
    // texel loop.
    const float* lin8 = srgb ? srgb8_table().data() : unorm8_table().data();
    const float* unorm8 = unorm8_table().data();
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            const uint64_t at = (uint64_t(across) * by + bx) * bb;
            // Checked for each block, so data that is too short fails at the first block that does
            // not fit. For a 5 x 5 BC1 level the last block starts at (2 * 1 + 1) * 8 = 24 and
            // needs 32 bytes.
            if (at + bb > count)
                return make_image_error(std::string(block_name(format)) + ": block read past end of mip 0 data");
            const uint8_t* p = data + at;
            switch (format) {
                case 71: case 72: case 74: case 75: case 77: case 78: case 98: case 99: {
                    Rgba8Block t;
                    if (const char* error = decode_rgba8_block(format, p, t)) return make_image_error(error);
                    place_block(image, bx, by, [&](float* o, uint32_t i) {
                        o[0] = lin8[t[i][0]];
                        o[1] = lin8[t[i][1]];
                        o[2] = lin8[t[i][2]];
                        o[3] = unorm8[t[i][3]];
                    });
                    break;
                }
                case 80: {
                    const Rgba8Block t = decode_bc4_block(p);
                    place_block(image, bx, by, [&](float* o, uint32_t i) {
                        // A single channel is shown as grey by copying it to red, green and blue.
                        o[0] = o[1] = o[2] = unorm8[t[i][0]];
                        o[3] = 1.0f;
                    });
                    break;
                }
                case 83: {
                    const Rgba8Block t = decode_bc5_block(p);
                    place_block(image, bx, by, [&](float* o, uint32_t i) {
                        o[0] = unorm8[t[i][0]];
                        o[1] = unorm8[t[i][1]];
                        o[2] = 0.0f;
                        o[3] = 1.0f;
                    });
                    break;
                }
                case 81: case 84: {
                    const RgbaFloatBlock t = format == 81 ? decode_bc4_snorm_block(p) : decode_bc5_snorm_block(p);
                    place_block(image, bx, by, [&](float* o, uint32_t i) {
                        // Without raw, all four channels go from -1..1 to 0..1: -1 becomes 0, 0
                        // becomes 0.5, and an alpha of 1 stays 1.
                        for (int ch = 0; ch < 4; ++ch) o[ch] = raw ? t[i][ch] : t[i][ch] * 0.5f + 0.5f;
                    });
                    break;
                }
                // Only 95 and 96 arrive here, as the other numbers block_bytes accepts have their
                // own cases. 96 selects the signed variant; the floats are stored as decoded,
                // without range mapping.
                default: {  // 95, 96
                    RgbFloatBlock t;
                    if (const char* error = bc6h_block_into(p, format == 96, t)) return make_image_error(error);
                    place_block(image, bx, by, [&](float* o, uint32_t i) {
                        o[0] = t[i][0];
                        o[1] = t[i][1];
                        o[2] = t[i][2];
                        o[3] = 1.0f;
                    });
                    break;
                }
            }
        }
    }
    // Marks images that hold two real channels: 1 for unsigned samples, 2 for signed ones that
    // were mapped to 0..1. Raw signed output gets 0. decode_uncompressed follows the same scheme
    // for its two-channel formats.
    if (format == 83) image.two_channel = 1;
    if (format == 84) image.two_channel = raw ? 0 : 2;
    TW_DEBUG("{}: decoded {} {}x{}", who, block_log_name(format), image.width, image.height);
    return make_image_value(std::move(image));
}


// Decodes texel by texel, then makes up to two passes over the whole image: the sRGB curve on
// colour, and the signed mapping on every channel.
Result<Image> decode_uncompressed(const UncompressedFormat& f, Image& image, const uint8_t* data,
                                  uint64_t count, bool raw, const char* who) {
    const uint64_t texels = uint64_t(image.width) * image.height;
    // The whole length is checked once, so the loop can read texels without further tests. Bytes
    // beyond the level are allowed and ignored.
    if (count < texels * f.bytes) return make_image_error("dds: pixel data does not fit in the file");
    const float* unorm8 = unorm8_table().data();
    float* out = image.pixels.data();
    for (uint64_t i = 0; i < texels; ++i, out += 4) {
        const uint8_t* p = data + i * f.bytes;
        // Channels the format lacks keep these defaults, 0 for colour and 1 for alpha.
        float s[4] = {0, 0, 0, 1};
        switch (f.kind) {
            case Packed1010102: {
                const uint32_t v = read_le32(p);
                // Each field is divided by its own largest value, so all bits set gives exactly 1.
                // The 2-bit alpha can only be 0, 1/3, 2/3 or 1.
                out[0] = float(v & 1023) / 1023.0f;
                out[1] = float((v >> 10) & 1023) / 1023.0f;
                out[2] = float((v >> 20) & 1023) / 1023.0f;
                out[3] = float(v >> 30) / 3.0f;
                // The packed kinds have written their output in full. "continue" skips the shared
                // tail, while the loop header still advances both i and out.
                continue;
            }
            case Packed565: {
                const uint32_t v = read_le16(p);
                out[0] = float(v >> 11) / 31.0f;
                out[1] = float((v >> 5) & 63) / 63.0f;
                out[2] = float(v & 31) / 31.0f;
                out[3] = 1.0f;
                continue;
            }
            case Packed5551:
            case Packed555X: {
                const uint32_t v = read_le16(p);
                out[0] = float((v >> 10) & 31) / 31.0f;
                out[1] = float((v >> 5) & 31) / 31.0f;
                out[2] = float(v & 31) / 31.0f;
                // The top bit is alpha only for Packed5551; for Packed555X it is ignored and the
                // texel is opaque.
                out[3] = f.kind == Packed5551 ? float(v >> 15) : 1.0f;
                continue;
            }
            case Packed4444: {
                const uint32_t v = read_le16(p);
                out[0] = float((v >> 8) & 15) / 15.0f;
                out[1] = float((v >> 4) & 15) / 15.0f;
                out[2] = float(v & 15) / 15.0f;
                out[3] = float(v >> 12) / 15.0f;
                continue;
            }
            case Unorm8:
                for (int c = 0; c < f.channels; ++c) s[c] = unorm8[p[c]];
                break;
            case Snorm8:
                // Two's complement has one value more on the negative side: -128 / 127 is about
                // -1.008, so it is clamped and both -128 and -127 give -1. Snorm16 does the same
                // with -32768.
                for (int c = 0; c < f.channels; ++c) s[c] = std::max(-1.0f, float(int8_t(p[c])) / 127.0f);
                break;
            case Unorm16:
                for (int c = 0; c < f.channels; ++c) s[c] = float(read_le16(p + 2 * c)) / 65535.0f;
                break;
            case Snorm16:
                for (int c = 0; c < f.channels; ++c)
                    s[c] = std::max(-1.0f, float(int16_t(read_le16(p + 2 * c))) / 32767.0f);
                break;
            case Half:
                for (int c = 0; c < f.channels; ++c) s[c] = half_bits_to_float(read_le16(p + 2 * c));
                break;
            case Float32:
                for (int c = 0; c < f.channels; ++c) {
                    // The bits are assembled from little-endian bytes and then copied into the
                    // float, so the texel need not be aligned in the file. Infinities and NaNs
                    // pass through unchanged.
                    const uint32_t bits = read_le32(p + 4 * c);
                    std::memcpy(&s[c], &bits, 4);
                }
                break;
        }
        // Alpha is 1 unless the row has four channels (a padding byte of a
        // three-channel row is not read).
        const float s3 = f.channels == 4 ? s[3] : f.number == kFormatL8A8 ? s[1] : 1.0f;
        // One-channel formats and luminance with alpha become grey. L8A8 has two channels in its
        // row, so this test has to come before the two-channel case.
        if (f.channels == 1 || f.number == kFormatL8A8) {
            out[0] = out[1] = out[2] = s[0];
        } else if (f.channels == 2) {
            out[0] = s[0];
            out[1] = s[1];
            out[2] = 0.0f;
        } else {
            out[0] = f.bgr ? s[2] : s[0];
            out[1] = s[1];
            out[2] = f.bgr ? s[0] : s[2];
        }
        out[3] = s3;
    }
    // Runs after the channels are in RGBA order, so the first three floats are the colour and
    // alpha is left alone.
    if (f.srgb) {
        float* px = image.pixels.data();
        for (uint64_t i = 0; i < texels; ++i)
            for (int c = 0; c < 3; ++c) px[i * 4 + c] = srgb_curve(px[i * 4 + c]);
    }
    const bool snorm = f.kind == Snorm8 || f.kind == Snorm16;
    // Covers the filled-in channels too: the blue of a two-channel signed format goes from 0 to
    // 0.5, and an alpha of 1 stays 1.
    if (snorm && !raw)
        for (float& v : image.pixels) v = v * 0.5f + 0.5f;
    if (f.channels == 2 && f.number != kFormatL8A8) {
        if (f.kind == Unorm8 || f.kind == Unorm16) image.two_channel = 1;
        else if (snorm) image.two_channel = raw ? 0 : 2;
    }
    TW_DEBUG("{}: decoded uncompressed {}x{}, {} bpp", who, image.width, image.height, uint32_t(f.bytes));
    return make_image_value(std::move(image));
}

Result<Image> decode_dds_level(const DdsHeader& h, uint32_t w, uint32_t ht, const uint8_t* data,
                               uint64_t count, bool raw) {
    return decode_dxgi_level(h.format, w, ht, data, count, raw, "dds");
}

// Any other mode, the empty one included, means the mapped reading, in line with read_notes naming
// "snorm-normal" as the current mode.
bool raw_mode(DecodeMode mode) { return mode == "snorm-raw"; }

// Connects the parsing and decoding functions to the ImageDecoder interface. It has no state: each
// call parses the header again from the bytes it is given.
class DdsDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "dds"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".dds"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override {
        return head.size() >= 4 && std::memcmp(head.data(), "DDS ", 4) == 0;
    }

    // Looks at the header only, so a file can probe well and still fail to decode because its data
    // is cut short or its size is over the limit.
    Result<ImageInfo> probe_header(ByteView bytes) const override {
        Result<DdsHeader> h = parse_dds_header(bytes);
        if (!h.ok()) return make_probe_error(std::string(h.error()));
        ImageInfo info;
        info.width = h->width;
        info.height = h->height;
        info.channels = channel_count(h->format);
        info.high_precision = is_float(h->format) ? 1 : 0;
        return info;
    }

    // Only signed formats have a choice of modes. A header that does not parse gives empty notes,
    // not an error; the error itself comes from probing or decoding.
    ImageNotes read_notes(ByteView bytes) const override {
        Result<DdsHeader> h = parse_dds_header(bytes);
        ImageNotes n;
        if (!h.ok() || !is_signed(h->format)) return n;
        n.modes = {{"snorm-normal", "SIGNED DATA", "Normal map"}, {"snorm-raw", "SIGNED DATA", "Raw signed"}};
        n.mode = "snorm-normal";
        n.explanation = "signed samples mapped x*0.5+0.5, the way a normal map is read";
        return n;
    }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions& options) const override {
        return decode_full(bytes, raw_mode(options.mode));
    }

    Result<Image> decode_image_scaled(ByteView bytes, uint32_t w, uint32_t h,
                                      const DecodeOptions& options) const override {
        return decode_for_target(bytes, w, h, raw_mode(options.mode), options.cancel, options.user);
    }

    uint64_t estimate_cost(const ImageInfo& info, ByteView bytes) const override {
        Result<DdsHeader> h = parse_dds_header(bytes);
        // A file with several levels is charged 4 per texel of level 0, since a scaled decode can
        // read a smaller level; one with a single level, or an unreadable header, is charged 20.
        // For 1024 x 1024 and one level: 1,048,576 * 20 + 16,777,216 = 37,748,736.
        const uint64_t per = h.ok() && h->mip_count > 1 ? 4 : 20;
        return saturating_add(saturating_mul(saturating_mul(info.width, info.height), per), 16'777'216);
    }

private:
    static Result<Image> decode_full(ByteView bytes, bool raw) {
        Result<DdsHeader> h = parse_dds_header(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        if (uint64_t(h->width) * h->height > kMaxTexels) return make_image_error("image too large");
        const uint64_t need = level_size(h->format, h->width, h->height);
        // The data offset is compared first so that the subtraction cannot wrap. A level size that
        // saturated is larger than any file and fails here too.
        if (bytes.size() < h->data_offset || bytes.size() - h->data_offset < need)
            return make_image_error("declared mip 0 data does not fit in the file");
        return decode_dds_level(*h, h->width, h->height, bytes.data() + h->data_offset,
                                bytes.size() - h->data_offset, raw);
    }

    // Picks the level to read, makes sure it lies within the file and hands it to
    // shrink_dxgi_level. The target is a box to fit, so the result need not have exactly the sides
    // tw and th.
    static Result<Image> decode_for_target(ByteView bytes, uint32_t tw, uint32_t th, bool raw,
                                           CancelCheck cancel, void* user) {
        if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
        if (tw == 0 || th == 0) return make_image_error("decode_scaled: target size must be non-zero");
        Result<DdsHeader> h = parse_dds_header(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        if (h->mip_count <= 1) {
            if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
            if (uint64_t(h->width) * h->height > kMaxTexels) return make_image_error("image too large");
            const uint64_t need = level_size(h->format, h->width, h->height);
            if (bytes.size() < h->data_offset || bytes.size() - h->data_offset < need)
                return make_image_error("declared mip 0 data does not fit in the file");
            return level_for_target(*h, h->width, h->height, bytes.data() + h->data_offset,
                                    bytes.size() - h->data_offset, raw, tw, th, cancel, user);
        }
        // The size limit is applied to the chosen level rather than to level 0, so a texture too
        // large to decode in full can still give a scaled image from one of its smaller levels.
        const uint32_t chosen = mip_level_for_box(h->width, h->height, h->mip_count, tw, th);
        // Locate the level; every level up to it must lie inside the file.
        uint64_t offset = h->data_offset;
        uint32_t lw = h->width, lh = h->height;
        for (uint32_t i = 0; i < chosen; ++i) {
            // Adds up the sizes of the larger levels, which come first in the file. For a 16 x 16
            // BC1 texture, level 2 starts 128 + 32 = 160 bytes after the data offset. The addition
            // saturates, so an absurd size ends in the error below and not at a wrapped offset.
            offset = saturating_add(offset, level_size(h->format, lw, lh));
            // Halving rounds down and stops at 1: 5, 2, 1, 1. It has to agree with the shifts in
            // mip_level_for_box, or the level chosen there would have other sides here.
            lw = std::max(1u, lw / 2);
            lh = std::max(1u, lh / 2);
        }
        const uint64_t size = level_size(h->format, lw, lh);
        if (offset > bytes.size() || bytes.size() - offset < size)
            return make_image_error("dds: mip level data does not fit in the file");
        if (uint64_t(lw) * lh > kMaxTexels) return make_image_error("dds: even the smallest usable mip level is too large");
        // Passes the level's own size as the count, so the decoder cannot run on into the next
        // level.
        return level_for_target(*h, lw, lh, bytes.data() + offset, size, raw, tw, th, cancel, user);
    }

    static Result<Image> level_for_target(const DdsHeader& h, uint32_t lw, uint32_t lh, const uint8_t* data,
                                          uint64_t count, bool raw, uint32_t tw, uint32_t th, CancelCheck cancel,
                                          void* user) {
        // The false is the opaque argument: alpha from the file is kept.
        return shrink_dxgi_level(h.format, lw, lh, data, count, raw, false, tw, th, cancel, user, "dds");
    }
};

}  // namespace

uint64_t dxgi_level_size(uint32_t format, uint64_t w, uint64_t h) { return level_size(format, w, h); }

uint32_t mip_level_for_box(uint32_t width, uint32_t height, uint32_t levels, uint32_t box_w, uint32_t box_h) {
    uint32_t need_w = width, need_h = height;
    // When box_fit_sides returns false there are no reduced sides to aim for, and level 0 is used.
    if (!box_fit_sides(width, height, box_w, box_h, need_w, need_h)) return 0;
    uint32_t level = 0;
    // Goes on while the next level still covers both needed sides, so the filter only ever has to
    // shrink. With 1024 x 512 and needed sides of 200 x 100, level 2 is 256 x 128 and level 3 is
    // 128 x 64, so the answer is 2. The limit of 32 keeps the shift below the width of the type.
    while (level + 1 < std::min<uint32_t>(levels, 32) && std::max(1u, width >> (level + 1)) >= need_w &&
           std::max(1u, height >> (level + 1)) >= need_h)
        ++level;
    return level;
}

// Decodes one level, or a band of whole block rows of it, to RGBA floats. The format must be one
// that block_bytes or kUncompressed knows, and callers have to bound the size first, because the
// buffer is allocated before the data length is checked.
Result<Image> decode_dxgi_level(uint32_t format, uint32_t w, uint32_t h, const uint8_t* data,
                                uint64_t count, bool raw, const char* who) {
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h * 4, 0.0f);
    image.transfer = is_srgb(format) ? 2 : 0;
    if (block_bytes(format)) return decode_blocks(format, image, data, count, raw, who);
    return decode_uncompressed(*find_uncompressed(format), image, data, count, raw, who);
}

namespace {

// The 8-bit block formats go into the filter as 8-bit texels, a row of
// blocks at a time: the filter adds the same table floats in the same order
// as the float rows would give it, without the floats.
Result<Image> shrink_rgba8_blocks(uint32_t format, uint32_t lw, uint32_t lh, const uint8_t* data, uint64_t count,
                                  bool opaque, RowBoxFilter& filter, CancelCheck cancel, void* user,
                                  const char* who) {
    const uint32_t bb = block_bytes(format);
    const uint32_t across = (lw + 3) / 4, down = (lh + 3) / 4;
    const std::array<float, 256>& colour = is_srgb(format) ? srgb8_table() : unorm8_table();
    // Setting the top byte makes alpha 255 for every texel, the packed counterpart of make_opaque
    // on float rows.
    const uint32_t alpha_or = opaque ? 0xff000000u : 0u;
    // Four rows of texels, each `across` blocks wide.
    const size_t stride = size_t(across) * 4;
    std::vector<uint32_t> rows(stride * 4);
    for (uint32_t by = 0; by < down; ++by) {
        // Polled once per row of blocks, which bounds the work done after a cancel without a call
        // for each block.
        if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
        for (uint32_t bx = 0; bx < across; ++bx) {
            const uint64_t at = (uint64_t(across) * by + bx) * bb;
            if (at + bb > count)
                return make_image_error(std::string(block_name(format)) + ": block read past end of mip 0 data");
            Rgba8Block t;
            if (const char* error = decode_rgba8_block(format, data + at, t)) return make_image_error(error);
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    const std::array<uint8_t, 4>& c = t[y * 4 + x];
                    // Red goes in the lowest byte and alpha in the highest, for add_row_rgba8.
                    rows[y * stride + bx * 4 + x] = (uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 |
                                                     uint32_t(c[3]) << 24) |
                                                    alpha_or;
                }
        }
        // Rows below the level's bottom edge are padding and must not reach the filter: with lh =
        // 6, the second row of blocks adds only rows 4 and 5.
        for (uint32_t y = 0; y < 4 && by * 4 + y < lh; ++y)
            filter.add_row_rgba8(by * 4 + y, rows.data() + y * stride, colour);
    }
    Image image = filter.finish();
    image.transfer = is_srgb(format) ? 2 : 0;
    TW_DEBUG("{}: decoded {} {}x{}", who, block_log_name(format), lw, lh);
    return make_image_value(std::move(image));
}

void make_opaque(Image& image) {
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 1.0f;
}

}  // namespace

// Decodes a level and shrinks it to fit the box. Memory stays small because rows go to the filter
// in order from top to bottom as they are decoded, instead of the level being expanded to floats
// first.
Result<Image> shrink_dxgi_level(uint32_t format, uint32_t lw, uint32_t lh, const uint8_t* data, uint64_t count,
                                bool raw, bool opaque, uint32_t box_w, uint32_t box_h, CancelCheck cancel, void* user,
                                const char* who) {
    uint32_t out_w = 0, out_h = 0;
    // No shrinking to do, so the level is decoded at its own size and no filter is involved.
    if (!box_fit_sides(lw, lh, box_w, box_h, out_w, out_h)) {
        Result<Image> image = decode_dxgi_level(format, lw, lh, data, count, raw, who);
        if (image.ok() && opaque) make_opaque(*image);
        return image;
    }
    RowBoxFilter filter(lw, lh, out_w, out_h);
    if (rgba8_blocks(format))
        return shrink_rgba8_blocks(format, lw, lh, data, count, opaque, filter, cancel, user, who);
    // Other formats a band of rows at a time (four, a row of blocks, for the
    // block formats), so that only the band's floats are held.
    const uint32_t band = block_bytes(format) ? 4 : std::max(1u, 65536 / lw);
    Image first;
    for (uint32_t y = 0; y < lh; y += band) {
        if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
        const uint32_t rows = std::min(band, lh - y);
        // The size of a level y rows high is also the offset of row y. For block formats this
        // holds because y is a multiple of 4: BC1 at width 10 and y = 8 gives 3 * 2 * 8 = 48. The
        // subtraction below cannot wrap, since the band before has already been found to fit.
        const uint64_t at = level_size(format, lw, y);
        Result<Image> part = decode_dxgi_level(format, lw, rows, data + at, count - at, raw, who);
        if (!part.ok()) return part;
        if (opaque) make_opaque(*part);
        for (uint32_t r = 0; r < rows; ++r) filter.add_row(y + r, part->pixels.data() + size_t(r) * lw * 4);
        // Has to follow the add_row loop, as the move takes the band's pixels away. The first band
        // is kept for its transfer and two_channel values, which depend on the format and are the
        // same for each band.
        if (y == 0) first = std::move(part.value());
    }
    Image image = filter.finish();
    image.transfer = first.transfer;
    image.two_channel = first.two_channel;
    return make_image_value(std::move(image));
}

std::unique_ptr<ImageDecoder> make_dds_decoder() { return std::make_unique<DdsDecoder>(); }

}  // namespace tarnwick
