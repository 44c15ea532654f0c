// KTX 2.0 textures (.ktx2) and bare Basis files (.basis). The KTX2 container
// is read here: the 80-byte header, the level index, the data format
// descriptor, the BasisLZ global data and Zstandard supercompression
// (Debian's libzstd). Plain Vulkan formats that share a layout with a DXGI
// format (the BC1-BC7 blocks, 8-bit RGBA/BGRA, half and float rows) decode
// through the DDS decoder's level reader; Basis payloads (ETC1S with
// BasisLZ, UASTC with or without Zstandard) and .basis files through the
// Basis transcoder in basis/. Every count and offset read from the file is
// checked against the file before it is used.
#include <zstd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/saturating.h"
#include "dds_level.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/basis/basis_transcode.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/limits.h"

namespace tarnwick {

namespace {

constexpr uint8_t kKtx2Id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t kMaxTexels = picture_pixel_limit;
constexpr uint32_t kHeaderBytes = 80;
constexpr uint32_t kLevelEntryBytes = 24;
constexpr uint32_t kVkFormatAstc4x4Float = 1000066000;

constexpr uint8_t kModelEtc1s = 163, kModelUastc = 166, kModelUastcHdr = 167;
constexpr uint8_t kTransferSrgb = 2;

bool is_ktx2(ByteView b) { return b.size() >= 12 && std::memcmp(b.data(), kKtx2Id, 12) == 0; }
bool is_basis(ByteView b) { return b.size() >= 2 && b[0] == 's' && b[1] == 'B'; }

inline uint64_t rd(ByteView b, uint64_t at, uint32_t bytes) {
    if (at > b.size() || b.size() - at < bytes) return 0;
    return codecs::read_le_n(b.data() + at, bytes);
}

// Vulkan formats whose texels the DXGI level reader knows, with their DXGI
// number; the RGB-only BC1 formats also drop the punch-through alpha.
struct VkMapping {
    uint32_t vk, dxgi;
    bool opaque;
};
constexpr VkMapping kVkFormats[] = {
    {9, 61, false},    {16, 49, false},   {37, 28, false},   {43, 29, false},   {44, 87, false},
    {50, 91, false},   {76, 54, false},   {83, 34, false},   {97, 10, false},   {100, 41, false},
    {103, 16, false},  {106, 6, false},   {109, 2, false},   {70, 56, false},   {77, 35, false},
    {91, 11, false},   {131, 71, true},   {132, 72, true},   {133, 71, false},  {134, 72, false},
    {135, 74, false},  {136, 75, false},  {137, 77, false},  {138, 78, false},  {139, 80, false},
    {140, 81, false},  {141, 83, false},  {142, 84, false},  {143, 95, false},  {144, 96, false},
    {145, 98, false},  {146, 99, false},
};

const VkMapping* find_vk(uint32_t vk) {
    for (const VkMapping& m : kVkFormats)
        if (m.vk == vk) return &m;
    return nullptr;
}

struct Ktx2File {
    uint32_t vk_format = 0, type_size = 0, width = 0, height = 0, depth = 0;
    uint32_t layers = 0, faces = 0, levels = 0, scheme = 0;
    uint64_t dfd_offset = 0, dfd_length = 0;
    uint8_t colour_model = 0, transfer = 0, channel_id = 0;
    bool has_dfd = false;
};

// The header and the descriptor; every offset is checked against the file.
Result<Ktx2File> read_ktx2_header(ByteView b) {
    using R = Result<Ktx2File>;
    if (b.size() <= kHeaderBytes) return R::failure("the header is cut short");
    Ktx2File k;
    k.vk_format = uint32_t(rd(b, 12, 4));
    k.type_size = uint32_t(rd(b, 16, 4));
    k.width = uint32_t(rd(b, 20, 4));
    k.height = uint32_t(rd(b, 24, 4));
    k.depth = uint32_t(rd(b, 28, 4));
    k.layers = uint32_t(rd(b, 32, 4));
    k.faces = uint32_t(rd(b, 36, 4));
    k.levels = uint32_t(rd(b, 40, 4));
    k.scheme = uint32_t(rd(b, 44, 4));
    k.dfd_offset = rd(b, 48, 4);
    k.dfd_length = rd(b, 52, 4);
    if (k.dfd_offset >= kHeaderBytes && saturating_add(k.dfd_offset, k.dfd_length) <= b.size() &&
        k.dfd_length >= 32) {
        k.has_dfd = true;
        k.colour_model = b[size_t(k.dfd_offset + 12)];
        k.transfer = b[size_t(k.dfd_offset + 14)];
        k.channel_id = b[size_t(k.dfd_offset + 31)] & 15;
    }
    return k;
}

std::string check_texel_limit(uint64_t w, uint64_t h) {
    if (w == 0 || h == 0) return "declares a zero dimension";
    if (w * h > kMaxTexels)
        return "declares " + std::to_string(w) + "x" + std::to_string(h) + " texels, over the limit of " +
               std::to_string(kMaxTexels);
    return {};
}

Result<ImageInfo> probe_ktx2_header(ByteView b) {
    Result<Ktx2File> r = read_ktx2_header(b);
    if (!r.ok()) return make_probe_error("ktx2: header not readable");
    const Ktx2File& k = *r;
    const VkMapping* raw = find_vk(k.vk_format);
    if ((k.vk_format != 0 && k.vk_format != kVkFormatAstc4x4Float && !raw) || k.width == 0 || k.height == 0 ||
        k.depth != 0)
        return make_probe_error("ktx2: header not readable");
    ImageInfo info;
    info.width = k.width;
    info.height = k.height;
    if (raw) {
        info.channels = 4;
        return info;
    }
    if (k.type_size != 1) return make_probe_error("ktx2: header not readable");
    if (!k.has_dfd || (k.dfd_length != 44 && k.dfd_length != 60)) {
        info.channels = 4;
    } else if (k.colour_model == kModelEtc1s) {
        info.channels = k.dfd_length == 60 ? 4 : 3;
    } else if (k.colour_model == kModelUastc || k.colour_model == kModelUastcHdr) {
        info.channels = k.channel_id == 3 || k.channel_id == 5 ? 4 : 3;
    } else {
        return make_probe_error("ktx2: header not readable");
    }
    return info;
}

// Image 0, level 0 of a .basis file: its first slice and, for ETC1S files
// with alpha, the alpha slice that follows it.
struct BasisSlice {
    uint32_t width = 0, height = 0;  // the picture's own size in texels
    uint32_t blocks_x = 0, blocks_y = 0;
    uint64_t offset = 0, size = 0;
    uint64_t alpha_offset = 0, alpha_size = 0;
    bool alpha = false;
    uint32_t format = 0;
};

Result<BasisSlice> read_basis_slice(ByteView b) {
    using R = Result<BasisSlice>;
    if (b.size() <= 77 || !is_basis(b) || rd(b, 4, 2) != 77) return R::failure("not a .basis header");
    const uint64_t slices = rd(b, 14, 3), images = rd(b, 17, 3);
    if (slices == 0 || images == 0) return R::failure("no slices");
    const uint64_t table = rd(b, 65, 4);
    for (uint64_t i = 0; i < slices; ++i) {
        const uint64_t at = table + i * 23;
        if (saturating_add(at, 23) > b.size()) return R::failure("a slice description runs past the end");
        if (rd(b, at, 3) != 0 || b[size_t(at + 3)] != 0) continue;
        BasisSlice s;
        s.format = b[20];
        s.alpha = s.format == 0 ? (rd(b, 21, 2) & 4) != 0 : (b[size_t(at + 4)] & 1) != 0;
        // The texel size, not the whole blocks: a 30 x 30 picture is 30 x 30.
        s.blocks_x = uint32_t(rd(b, at + 9, 2));
        s.blocks_y = uint32_t(rd(b, at + 11, 2));
        s.width = uint32_t(rd(b, at + 5, 2));
        s.height = uint32_t(rd(b, at + 7, 2));
        if (s.width == 0 || s.height == 0) {
            s.width = s.blocks_x * 4;
            s.height = s.blocks_y * 4;
        }
        s.offset = rd(b, at + 13, 4);
        s.size = rd(b, at + 17, 4);
        // ETC1S alpha lives in the next slice, flagged as an alpha slice.
        if (s.format == 0 && s.alpha && i + 1 < slices) {
            const uint64_t next = at + 23;
            if (saturating_add(next, 23) <= b.size() && (b[size_t(next + 4)] & 1)) {
                s.alpha_offset = rd(b, next + 13, 4);
                s.alpha_size = rd(b, next + 17, 4);
            }
        }
        return s;
    }
    return R::failure("no slice of image 0");
}

bool within(ByteView b, uint64_t offset, uint64_t length) { return offset <= b.size() && b.size() - offset >= length; }

// A picture from transcoded RGBA bytes: gamma 2.2 colour through core's
// shared table, or bytes / 255; alpha from the bytes or opaque.
Image rgba8_to_image(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba, bool gamma, bool alpha) {
    Image image;
    image.width = w;
    image.height = h;
    image.transfer = gamma ? 1 : 0;
    image.pixels.resize(size_t(w) * h * 4);
    const std::array<float, 256>& table = gamma22_table();
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) image.pixels[i + c] = gamma ? table[rgba[i + c]] : rgba[i + c] / 255.0f;
        image.pixels[i + 3] = alpha ? rgba[i + 3] / 255.0f : 1.0f;
    }
    return image;
}

// The first `want` bytes of a Zstandard stream whose whole content is
// `total` bytes (when the frame says); decompression stops once they are in
// hand rather than inflating the whole level.
Result<std::vector<uint8_t>> inflate_prefix(const uint8_t* data, uint64_t length, uint64_t want, uint64_t total) {
    using R = Result<std::vector<uint8_t>>;
    const unsigned long long frame = ZSTD_getFrameContentSize(data, size_t(length));
    if (frame != ZSTD_CONTENTSIZE_UNKNOWN && frame != total)
        return R::failure("ktx2: the Zstandard data of mip level 0 has the wrong size");
    std::vector<uint8_t> out(static_cast<size_t>(want));
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    if (!ctx) return R::failure("ktx2: out of memory");
    ZSTD_inBuffer in{data, size_t(length), 0};
    ZSTD_outBuffer dst{out.data(), out.size(), 0};
    size_t rc = 1;
    while (dst.pos < dst.size && rc != 0) {
        rc = ZSTD_decompressStream(ctx, &dst, &in);
        if (ZSTD_isError(rc) || (rc != 0 && in.pos == in.size && dst.pos < dst.size)) break;
    }
    ZSTD_freeDCtx(ctx);
    if (dst.pos < dst.size) return R::failure("ktx2: the Zstandard data of mip level 0 is damaged");
    return out;
}

// Level 0 of a Basis-compressed KTX2 file (ETC1S with BasisLZ, or UASTC
// plain or with Zstandard), its first image transcoded.
Result<Image> decode_ktx2_basis(ByteView b, const Ktx2File& k, uint64_t level_offset, uint64_t level_length,
                                uint64_t full_length) {
    const uint32_t bx = uint32_t((uint64_t(k.width) + 3) / 4), by = uint32_t((uint64_t(k.height) + 3) / 4);
    const uint64_t images = saturating_mul(std::max<uint32_t>(1, k.layers), std::max<uint32_t>(1, k.faces));
    std::vector<uint8_t> rgba(size_t(k.width) * k.height * 4, 0);
    const basis::RgbaTarget target{rgba.data(), k.width, k.height};
    const uint8_t* level = b.data() + level_offset;
    bool alpha = false;
    if (k.colour_model == kModelEtc1s) {
        if (k.scheme != 1) return make_image_error("ktx2: an ETC1S payload needs BasisLZ supercompression");
        // The BasisLZ global data: a 20-byte header, an image description
        // for each image of each level, then the codebooks and tables.
        const uint64_t sgd = rd(b, 64, 8), sgd_length = rd(b, 72, 8);
        if (!within(b, sgd, sgd_length) || sgd_length < 20)
            return make_image_error("ktx2: the supercompression data runs past the end of the file");
        const uint32_t endpoint_count = uint32_t(rd(b, sgd, 2)), selector_count = uint32_t(rd(b, sgd + 2, 2));
        const uint64_t endpoints_length = rd(b, sgd + 4, 4), selectors_length = rd(b, sgd + 8, 4);
        const uint64_t tables_length = rd(b, sgd + 12, 4);
        const uint64_t descs = saturating_mul(saturating_mul(images, std::max<uint32_t>(1, k.levels)), 20);
        const uint64_t endpoints_at = saturating_add(20, descs);
        const uint64_t selectors_at = saturating_add(endpoints_at, endpoints_length);
        const uint64_t tables_at = saturating_add(selectors_at, selectors_length);
        if (saturating_add(tables_at, tables_length) > sgd_length)
            return make_image_error("ktx2: the BasisLZ global data is shorter than it declares");
        const uint64_t rgb_at = rd(b, sgd + 24, 4), rgb_length = rd(b, sgd + 28, 4);
        const uint64_t alpha_at = rd(b, sgd + 32, 4), alpha_length = rd(b, sgd + 36, 4);
        if (saturating_add(rgb_at, rgb_length) > level_length || saturating_add(alpha_at, alpha_length) > level_length)
            return make_image_error("ktx2: an ETC1S slice runs past the end of mip level 0");
        Result<basis::Etc1sCodebooks> books = basis::read_etc1s_codebooks(
            b.subspan(size_t(sgd + endpoints_at), size_t(endpoints_length)), endpoint_count,
            b.subspan(size_t(sgd + selectors_at), size_t(selectors_length)), selector_count,
            b.subspan(size_t(sgd + tables_at), size_t(tables_length)));
        if (!books.ok()) return make_image_error("ktx2: the KTX2 payload could not be started");
        if (!basis::decode_etc1s_slice(*books, ByteView(level + rgb_at, size_t(rgb_length)), bx, by, false, false,
                                       target)
                 .empty())
            return make_image_error("ktx2: the KTX2 payload could not be transcoded");
        alpha = alpha_length != 0;
        if (alpha && !basis::decode_etc1s_slice(*books, ByteView(level + alpha_at, size_t(alpha_length)), bx, by,
                                                true, false, target)
                          .empty())
            return make_image_error("ktx2: the KTX2 payload could not be transcoded");
    } else {
        if (k.scheme != 0 && k.scheme != 2)
            return make_image_error("ktx2: supercompression scheme " + std::to_string(k.scheme) +
                                    " is not read with UASTC");
        // Level 0 holds every layer and face; the first image is at its start.
        const uint64_t image_size = uint64_t(bx) * by * 16;
        const uint64_t level_size = saturating_mul(image_size, images);
        const uint8_t* blocks = level;
        std::vector<uint8_t> inflated;
        if (k.scheme == 2) {
            if (full_length != level_size) return make_image_error("ktx2: mip level 0 declares the wrong size");
            Result<std::vector<uint8_t>> r = inflate_prefix(level, level_length, image_size, level_size);
            if (!r.ok()) return make_image_error(std::string(r.error()));
            inflated = std::move(*r);
            blocks = inflated.data();
        } else if (level_length < image_size) {
            return make_image_error("ktx2: mip level 0 is shorter than its texels");
        }
        if (!basis::decode_uastc_slice(ByteView(blocks, size_t(image_size)), bx, by, target).empty())
            return make_image_error("ktx2: the KTX2 payload could not be transcoded");
        alpha = k.channel_id == 3 || k.channel_id == 5;
    }
    if (k.faces > 1) TW_DEBUG("ktx2: cube map with {} faces; the first is shown", k.faces);
    return make_image_value(rgba8_to_image(k.width, k.height, rgba, k.transfer == kTransferSrgb, alpha));
}

// A box to shrink the picture into as it is decoded, with the check that
// cancels the work.
struct ShrinkBox {
    uint32_t width = 0, height = 0;
    CancelCheck cancel = nullptr;
    void* user = nullptr;
};

// The image at mip level `level_wanted`, or at the last level the file
// has when it has fewer; Basis payloads always read level 0. With a box the
// image is shrunk to fit it.
Result<Image> decode_ktx2(ByteView b, uint32_t level_wanted = 0, const ShrinkBox* box = nullptr) {
    if (!is_ktx2(b)) return make_image_error("ktx2: not a KTX2 file");
    Result<Ktx2File> r = read_ktx2_header(b);
    if (!r.ok()) return make_image_error("ktx2: " + std::string(r.error()));
    const Ktx2File& k = *r;
    if (std::string refusal = check_texel_limit(k.width, k.height); !refusal.empty())
        return make_image_error("ktx2: this file " + refusal);
    if (k.depth > 1) return make_image_error("ktx2: volume textures are not read");
    const bool basis_payload = k.vk_format == 0 || k.vk_format == kVkFormatAstc4x4Float;
    if (basis_payload) {
        if (k.colour_model == kModelUastcHdr || k.vk_format == kVkFormatAstc4x4Float)
            return make_image_error("ktx2: this file is UASTC HDR, which is not read yet");
        if (k.colour_model != kModelUastc && k.colour_model != kModelEtc1s)
            return make_image_error("ktx2: the file declares no texel format");
    }
    const VkMapping* vk = find_vk(k.vk_format);
    if (!basis_payload && !vk)
        return make_image_error("ktx2: Vulkan format " + std::to_string(k.vk_format) + " is not read");
    if (!basis_payload && k.scheme != 0 && k.scheme != 2)
        return make_image_error("ktx2: supercompression scheme " + std::to_string(k.scheme) + " is not read");
    // The level index: max(1, levelCount) entries after the header.
    const uint64_t levels = std::max<uint32_t>(1, k.levels);
    if (levels > 32) return make_image_error("ktx2: the file declares more than 32 mip levels");
    if (kHeaderBytes + levels * kLevelEntryBytes > b.size())
        return make_image_error("ktx2: the level index runs past the end of the file");
    const uint64_t sgd_offset = rd(b, 64, 8), sgd_length = rd(b, 72, 8);
    if (sgd_length != 0 && !within(b, sgd_offset, sgd_length))
        return make_image_error("ktx2: the supercompression data runs past the end of the file");
    if (basis_payload) {
        const uint64_t offset = rd(b, kHeaderBytes, 8), length = rd(b, kHeaderBytes + 8, 8);
        if (!within(b, offset, length)) return make_image_error("ktx2: mip level 0 runs past the end of the file");
        Result<Image> image = decode_ktx2_basis(b, k, offset, length, rd(b, kHeaderBytes + 16, 8));
        if (!box || !image.ok()) return image;
        return make_image_value(downscale_to_fit(image.value(), box->width, box->height));
    }
    // Level i is max(1, side >> i) on each side; its index entry is 24 bytes.
    const uint32_t level = std::min<uint32_t>(level_wanted, uint32_t(levels - 1));
    const uint32_t lw = std::max(1u, k.width >> level), lh = std::max(1u, k.height >> level);
    const uint64_t entry = kHeaderBytes + uint64_t(level) * kLevelEntryBytes;
    const uint64_t offset = rd(b, entry, 8), length = rd(b, entry + 8, 8);
    const uint64_t full_length = rd(b, entry + 16, 8);
    if (!within(b, offset, length)) return make_image_error("ktx2: mip level " + std::to_string(level) + " runs past the end of the file");
    // A level holds every layer and face; the first image is at its start.
    const uint64_t image_size = dxgi_level_size(vk->dxgi, lw, lh);
    const uint64_t images = saturating_mul(std::max<uint32_t>(1, k.layers), std::max<uint32_t>(1, k.faces));
    const uint64_t level_size = saturating_mul(image_size, images);
    const uint8_t* texels = b.data() + offset;
    std::vector<uint8_t> inflated;
    if (k.scheme == 2) {
        if (full_length != level_size) return make_image_error("ktx2: mip level " + std::to_string(level) + " declares the wrong size");
        Result<std::vector<uint8_t>> z = inflate_prefix(texels, length, image_size, level_size);
        if (!z.ok()) return make_image_error(std::string(z.error()));
        inflated = std::move(*z);
        texels = inflated.data();
    } else if (length < image_size) {
        return make_image_error("ktx2: mip level " + std::to_string(level) + " is shorter than its texels");
    }
    if (k.faces > 1) TW_DEBUG("ktx2: cube map with {} faces; the first is shown", k.faces);
    if (box)
        return shrink_dxgi_level(vk->dxgi, lw, lh, texels, image_size, false, vk->opaque, box->width, box->height,
                                 box->cancel, box->user, "ktx2");
    Result<Image> image = decode_dxgi_level(vk->dxgi, lw, lh, texels, image_size, false, "ktx2");
    if (image.ok() && vk->opaque)
        for (size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 1.0f;
    return image;
}

// A bare .basis file: image 0, level 0, at the picture's own size.
Result<Image> decode_basis(ByteView b) {
    Result<BasisSlice> r = read_basis_slice(b);
    if (!r.ok()) return make_image_error("ktx2: not a readable .basis file");
    const BasisSlice& s = *r;
    if (std::string refusal = check_texel_limit(s.width, s.height); !refusal.empty())
        return make_image_error("ktx2: this file " + refusal);
    if (s.format > 1)
        return make_image_error("ktx2: .basis texture format " + std::to_string(s.format) + " is not read");
    // The blocks must cover the picture, and no more than its last block.
    if (uint64_t(s.blocks_x) != (uint64_t(s.width) + 3) / 4 || uint64_t(s.blocks_y) != (uint64_t(s.height) + 3) / 4)
        return make_image_error("ktx2: the .basis slice's blocks do not match its size");
    if (!within(b, s.offset, s.size) || !within(b, s.alpha_offset, s.alpha_size))
        return make_image_error("ktx2: a .basis slice runs past the end of the file");
    std::vector<uint8_t> rgba(size_t(s.width) * s.height * 4, 0);
    const basis::RgbaTarget target{rgba.data(), s.width, s.height};
    const ByteView slice = b.subspan(size_t(s.offset), size_t(s.size));
    if (s.format == 1) {
        if (!basis::decode_uastc_slice(slice, s.blocks_x, s.blocks_y, target).empty())
            return make_image_error("ktx2: the .basis payload could not be transcoded");
    } else {
        const uint64_t ep_at = rd(b, 41, 4), ep_size = rd(b, 45, 3);
        const uint64_t sel_at = rd(b, 50, 4), sel_size = rd(b, 54, 3);
        const uint64_t tab_at = rd(b, 57, 4), tab_size = rd(b, 61, 4);
        if (!within(b, ep_at, ep_size) || !within(b, sel_at, sel_size) || !within(b, tab_at, tab_size))
            return make_image_error("ktx2: the .basis codebooks run past the end of the file");
        Result<basis::Etc1sCodebooks> books = basis::read_etc1s_codebooks(
            b.subspan(size_t(ep_at), size_t(ep_size)), uint32_t(rd(b, 39, 2)),
            b.subspan(size_t(sel_at), size_t(sel_size)), uint32_t(rd(b, 48, 2)),
            b.subspan(size_t(tab_at), size_t(tab_size)));
        if (!books.ok()) return make_image_error("ktx2: the .basis payload could not be started");
        const bool video = b[23] == 3;
        if (!basis::decode_etc1s_slice(*books, slice, s.blocks_x, s.blocks_y, false, video, target).empty())
            return make_image_error("ktx2: the .basis payload could not be transcoded");
        if (s.alpha_size &&
            !basis::decode_etc1s_slice(*books, b.subspan(size_t(s.alpha_offset), size_t(s.alpha_size)), s.blocks_x,
                                       s.blocks_y, true, video, target)
                 .empty())
            return make_image_error("ktx2: the .basis payload could not be transcoded");
    }
    // An ETC1S file that says it has alpha but lacks the alpha slice shows
    // opaque rather than wholly transparent.
    const bool alpha = s.format == 1 ? s.alpha : s.alpha_size != 0;
    return make_image_value(rgba8_to_image(s.width, s.height, rgba, true, alpha));
}

class Ktx2Decoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "ktx2"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".ktx2", ".basis"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override { return is_ktx2(head) || is_basis(head); }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions&) const override {
        if (is_basis(bytes) && !is_ktx2(bytes)) return decode_basis(bytes);
        return decode_ktx2(bytes);
    }

    // The smallest mip level whose sides still cover the box, then the box
    // filter for the rest through the DDS decoder's level shrinker.
    Result<Image> decode_image_scaled(ByteView bytes, uint32_t w, uint32_t h,
                                      const DecodeOptions& options) const override {
        if (options.cancel && options.cancel(options.user)) return make_image_error("decode_scaled: cancelled");
        if (w == 0 || h == 0) return make_image_error("decode_scaled: target size must be non-zero");
        uint32_t level = 0;
        if (is_ktx2(bytes)) {
            if (Result<Ktx2File> k = read_ktx2_header(bytes); k.ok())
                level = mip_level_for_box(k->width, k->height, k->levels, w, h);
        }
        if (is_basis(bytes) && !is_ktx2(bytes)) {
            Result<Image> image = decode_basis(bytes);
            if (!image.ok()) return image;
            return make_image_value(downscale_to_fit(image.value(), w, h));
        }
        const ShrinkBox box{w, h, options.cancel, options.user};
        return decode_ktx2(bytes, level, &box);
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        if (is_ktx2(bytes)) return probe_ktx2_header(bytes);
        Result<BasisSlice> s = read_basis_slice(bytes);
        if (!s.ok()) return make_probe_error("ktx2: header not readable");
        ImageInfo info;
        info.width = s->width;
        info.height = s->height;
        info.channels = s->alpha ? 4 : 3;
        return info;
    }
};

}  // namespace

std::unique_ptr<ImageDecoder> make_ktx2_decoder() { return std::make_unique<Ktx2Decoder>(); }

}  // namespace tarnwick
