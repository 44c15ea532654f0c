/*
 * Encodes pixels as float dumps or PNG files, and reads the dumps back. Each writer builds the
 * complete file in memory and hands it to one shared replace step, so input refused by the encoder
 * never reaches the disk. Dump fields are written and read as little-endian words, whatever the
 * host's byte order. The PNG path swaps BGRA to RGBA and stores the data uncompressed.
 */
#include "tarnwick/render/engine/modes/png_out.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tarnwick/base/files.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::render {

namespace {

using codecs::read_le32;
using codecs::write_le32;

}  // namespace

bool replace_file_utf8(const std::string& path, std::span<const uint8_t> bytes) {
    return replace_file(std::filesystem::u8path(path), bytes).ok();
}

// The header is the tag and four words: 1, width, height and 4. The buffer starts zeroed, so
// header bytes not set here stay 0. The caller must pass width x height x 4 floats, or
// parse_f32_dump will refuse the result.
bool write_f32_dump(const std::string& path, std::span<const float> pixels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes(f32_dump_header_bytes + pixels.size_bytes(), 0);
    std::memcpy(bytes.data(), "TWDF", 4);
    write_le32(bytes.data() + 4, 1);
    write_le32(bytes.data() + 8, width);
    write_le32(bytes.data() + 12, height);
    write_le32(bytes.data() + 16, 4);
    uint8_t* p = bytes.data() + f32_dump_header_bytes;
    for (float f : pixels) {
        uint32_t bits;
        // Copying the bit pattern keeps every value exact, including infinities and NaNs.
        std::memcpy(&bits, &f, 4);
        write_le32(p, bits);
        p += 4;
    }
    return replace_file_utf8(path, bytes);
}

// Returns nothing for a malformed dump. The length test comes first because the reads after it
// assume a complete header.
std::optional<F32_Dump> parse_f32_dump(std::span<const uint8_t> bytes) {
    if (bytes.size() < f32_dump_header_bytes) return std::nullopt;
    if (std::memcmp(bytes.data(), "TWDF", 4) != 0) return std::nullopt;
    if (read_le32(bytes.data() + 4) != 1 || read_le32(bytes.data() + 16) != 4) return std::nullopt;
    const uint32_t width = read_le32(bytes.data() + 8), height = read_le32(bytes.data() + 12);
    // u32 x u32 fits in 64 bits; times 16 it can overflow, so that step is checked.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // Dividing the limit avoids the multiplication that could wrap. A zero width or height is
    // refused here too.
    if (pixels == 0 || pixels > (UINT64_MAX - f32_dump_header_bytes) / 16) return std::nullopt;
    // The length must match exactly, so both truncated files and trailing bytes are refused. A 2x2
    // dump needs 64 bytes after the header. This also means the allocation below cannot exceed
    // what the file really holds.
    if (uint64_t(bytes.size()) != pixels * 16 + f32_dump_header_bytes) return std::nullopt;
    F32_Dump dump;
    dump.width = width;
    dump.height = height;
    dump.pixels.resize(size_t(pixels * 4));
    const uint8_t* p = bytes.data() + f32_dump_header_bytes;
    for (float& f : dump.pixels) {
        const uint32_t bits = read_le32(p);
        std::memcpy(&f, &bits, 4);
        p += 4;
    }
    return dump;
}

std::optional<F32_Dump> read_f32_dump(const std::string& path) {
    const auto bytes = read_file(std::filesystem::u8path(path));
    if (!bytes) return std::nullopt;
    return parse_f32_dump(*bytes);
}

// Returns the complete file, or an empty vector when the dimensions, the pixel count or the chunk
// size do not fit.
std::vector<uint8_t> png_bgra8_bytes(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > png_max_dimension || height > png_max_dimension) return {};
    // Each PNG row starts with a filter byte, here 0 for no filtering, followed by four bytes per
    // pixel.
    const uint64_t row = 1 + uint64_t(width) * 4;
    if (uint64_t(pixels.size()) != uint64_t(width) * 4 * height) return {};
    const uint64_t filtered_size = row * height;
    // The stored stream must fit one IDAT chunk.
    const uint64_t blocks = (filtered_size + 65534) / 65535;
    // Two bytes of zlib header, five per stored block, the data, and four of checksum. A 4x4
    // picture has 4 x 17 = 68 filtered bytes in one block: 2 + 5 + 68 + 4 = 79.
    const uint64_t stream_size = 2 + blocks * 5 + filtered_size + 4;
    if (stream_size > png_max_chunk) return {};

    std::vector<uint8_t> filtered(static_cast<size_t>(filtered_size));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = filtered.data() + size_t(row * y);
        const uint8_t* in = pixels.data() + size_t(uint64_t(width) * 4 * y);
        *out++ = 0;
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            // PNG wants red first, so bytes 0 and 2 trade places.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }

    std::vector<uint8_t> stream;
    stream.reserve(size_t(stream_size));
    // The zlib header: deflate with a 32 KiB window. The pair read as one number must be divisible
    // by 31, and 0x7801 = 31 x 991.
    stream.push_back(0x78);
    stream.push_back(0x01);
    for (uint64_t at = 0; at < filtered_size;) {
        // A stored deflate block has a 16-bit length, hence at most 65535 bytes each.
        const uint64_t n = std::min<uint64_t>(65535, filtered_size - at);
        const bool last = at + n == filtered_size;
        // Bit 0 marks the final block, and the zero type bits mean stored.
        stream.push_back(last ? 1 : 0);
        // The length goes out low byte first, then its complement: 68 becomes 44 00 BB FF.
        stream.push_back(uint8_t(n));
        stream.push_back(uint8_t(n >> 8));
        stream.push_back(uint8_t(~n));
        stream.push_back(uint8_t(~n >> 8));
        stream.insert(stream.end(), filtered.begin() + ptrdiff_t(at), filtered.begin() + ptrdiff_t(at + n));
        at += n;
    }
    // The checksum covers the uncompressed bytes, so it has to be taken before `filtered` is
    // emptied.
    append_be32(stream, adler32(filtered));
    filtered = {};

    static constexpr uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> file(signature, signature + 8);
    // 8 for the signature, 25 for IHDR, 12 of framing around the IDAT data and 12 for the empty
    // IEND.
    file.reserve(size_t(8 + 25 + 12 + stream.size() + 12));
    if (!append_png_chunk(file, "IHDR", png_ihdr(width, height)) || !append_png_chunk(file, "IDAT", stream) ||
        !append_png_chunk(file, "IEND", {}))
        return {};
    return file;
}

bool write_png_bgra8(const std::string& path, std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
    const std::vector<uint8_t> file = png_bgra8_bytes(pixels, width, height);
    // An empty result means the encoder refused, and an existing file at `path` is then left
    // alone.
    return !file.empty() && replace_file_utf8(path, file);
}

}  // namespace tarnwick::render
