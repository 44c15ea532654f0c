// GPU-texture and print picture decoding: single-thread BC1, BC7 and UASTC
// block decoding in megapixels per second, and thumbnails of 4096 x 4096
// files (a BC7 DDS, a deflate TIFF, Zstandard-supercompressed BC7 and UASTC
// KTX2 files) through the image registry as the shell's thumbnail provider
// asks for them.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstring>
#include <random>
#include <vector>

#include "tarnwick/base/zlib_writer.h"
#include "tarnwick/image/codecs/basis/basis_transcode.h"
#include "tarnwick/image/codecs/bc_blocks.h"
#include "tarnwick/image/image_registry.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace tarnwick;

// Generates textures and pictures in memory from fixed random seeds and times decoding them, block
// by block or as whole files scaled to a thumbnail. Block generators supply the payload that the
// DDS and KTX2 builders wrap in headers; decode_surface and thumbnail hold the timed loops. The
// side must be a multiple of 16, because block counts divide it by 4 and the TIFF builder cuts it
// into strips of 16 rows. Inputs are static in the benchmark functions, since the library may call
// one several times.
constexpr uint32_t kSide = 4096;

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) v = uint8_t(rng());
    return b;
}

// BC7 blocks of all eight modes in equal shares.
Bytes bc7_blocks(size_t count) {
    Bytes b = random_bytes(count * 16, 7);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t mode = uint32_t(i % 8);
        // A BC7 mode is coded as that many zero bits and then a one, from the lowest bit up. Mode
        // 3 clears bits 0 to 3 and sets bit 3, giving xxxx1000. Left random, half of the blocks
        // would be mode 0.
        b[i * 16] = uint8_t((b[i * 16] & ~((2u << mode) - 1)) | 1u << mode);
    }
    return b;
}

// Overwrites in place, lowest byte first; b must already reach at + 4.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

Bytes bc7_dds(uint32_t side) {
    // The 148 bytes are a 4-byte mark, a 124-byte header and the 20-byte extension announced by
    // "DX10". Fields not set below stay zero.
    Bytes b(148, 0);
    std::memcpy(b.data(), "DDS ", 4);
    put32(b, 4, 124);
    put32(b, 12, side);
    put32(b, 16, side);
    put32(b, 76, 32);
    put32(b, 80, 4);
    std::memcpy(b.data() + 84, "DX10", 4);
    put32(b, 128, 98);
    put32(b, 132, 3);
    put32(b, 140, 1);
    const Bytes blocks = bc7_blocks(size_t(side / 4) * (side / 4));
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

// An 8-bit RGB TIFF in strips of 16 rows, deflated with the PNG writer's
// zlib stream, of a smooth picture with some noise.
Bytes deflate_tiff(uint32_t side) {
    const uint32_t rows = 16, strips = side / rows;
    std::vector<Bytes> blocks;
    std::mt19937 rng(3);
    for (uint32_t s = 0; s < strips; ++s) {
        Bytes raw(size_t(side) * rows * 3);
        // Values rise slowly across and down, faster down for the later channels, and wrap at 256;
        // the noise adds 0 to 3. At x = 32, row 10, channel 2, the base is (32 + 30) >> 4 = 3.
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (int c = 0; c < 3; ++c)
                    raw[(size_t(y) * side + x) * 3 + size_t(c)] =
                        uint8_t(((x + (s * rows + y) * (c + 1)) >> 4) + (rng() & 3));
        blocks.push_back(zlib_compress(raw));
    }
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint16_t entries = 9;
    // The directory starts at 8: 2 bytes of count, 12 for each entry, and 4 for the next
    // directory's offset, left zero as there is none. That ends at 122; with 256 strips, the
    // lengths follow at 1146, the bit depths at 2170 and the first strip at 2176.
    const size_t dir_end = 8 + 2 + entries * 12 + 4;
    const size_t offsets_at = dir_end, counts_at = offsets_at + strips * 4, bits_at = counts_at + strips * 4;
    size_t data_at = bits_at + 6;
    b.resize(data_at, 0);
    auto put16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    put16(8, entries);
    size_t e = 10;
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(e, tag), put16(e + 2, type), put32(b, e + 4, count), put32(b, e + 8, value);
        e += 12;
    };
    // TIFF wants the tags in ascending order. A value of up to 4 bytes sits in the entry itself;
    // the three bit depths and the strip tables are longer, so their entries hold an offset.
    entry(256, 4, 1, side);
    entry(257, 4, 1, side);
    entry(258, 3, 3, uint32_t(bits_at));
    entry(259, 3, 1, 8);
    entry(262, 3, 1, 2);
    entry(273, 4, strips, uint32_t(offsets_at));
    entry(277, 3, 1, 3);
    entry(278, 4, 1, rows);
    entry(279, 4, strips, uint32_t(counts_at));
    for (int i = 0; i < 3; ++i) put16(bits_at + size_t(i) * 2, 8);
    for (uint32_t s = 0; s < strips; ++s) {
        // Must come before the insert, while the end of the file is still the place where this
        // strip will start.
        put32(b, offsets_at + s * 4, uint32_t(b.size()));
        put32(b, counts_at + s * 4, uint32_t(blocks[s].size()));
        b.insert(b.end(), blocks[s].begin(), blocks[s].end());
    }
    return b;
}

// UASTC blocks of every mode but the solid colour in equal shares, their
// fields random but their partition patterns in range.
Bytes uastc_blocks(size_t count) {
    // A block begins with `length` bits of mode code, then `hints` bits that stay random, then, if
    // patterns is not zero, a pattern number of pattern_bits bits.
    struct Mode {
        uint8_t code, length, hints, pattern_bits, patterns;
    };
    static constexpr Mode kModes[] = {
        {0x01, 4, 15, 0, 0}, {0x35, 6, 15, 0, 0},  {0x1D, 5, 15, 5, 30}, {0x03, 5, 15, 4, 11}, {0x13, 5, 15, 5, 30},
        {0x0B, 5, 15, 0, 0}, {0x1B, 5, 15, 0, 0},  {0x07, 5, 15, 5, 19}, {0x0F, 5, 23, 5, 30}, {0x02, 3, 17, 0, 0},
        {0x00, 2, 17, 0, 0}, {0x06, 3, 17, 0, 0},  {0x1F, 5, 23, 0, 0},  {0x0D, 5, 23, 0, 0},  {0x05, 7, 23, 0, 0},
        {0x15, 6, 23, 5, 30}, {0x25, 6, 23, 0, 0}, {0x09, 4, 15, 0, 0},
    };
    Bytes b = random_bytes(count * 16, 9);
    std::mt19937 rng(11);
    // Writes the low n bits of v from bit `at` upwards and keeps the bits around them. A field may
    // cross bytes: 5 bits at 20 fill bits 4 to 7 of byte 2 and bit 0 of byte 3.
    auto set = [](uint8_t* block, uint32_t at, uint32_t v, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i, ++at)
            block[at / 8] = uint8_t((block[at / 8] & ~(1u << (at % 8))) | ((v >> i) & 1) << (at % 8));
    };
    for (size_t i = 0; i < count; ++i) {
        const Mode& m = kModes[i % std::size(kModes)];
        uint8_t* block = b.data() + i * 16;
        set(block, 0, m.code, m.length);
        // The field can hold more numbers than there are patterns (32 against 30, 16 against 11),
        // so random bits alone could go out of range.
        if (m.patterns) set(block, m.length + m.hints, uint32_t(rng() % m.patterns), m.pattern_bits);
    }
    return b;
}

// Level 0 of a KTX2 file, Zstandard-compressed, with the given Vulkan format
// and (for Basis payloads) data format descriptor colour model.
Bytes zstd_ktx2(const Bytes& level, uint32_t side, uint32_t vk_format, uint8_t model) {
    Bytes packed(ZSTD_compressBound(level.size()));
    packed.resize(ZSTD_compress(packed.data(), packed.size(), level.data(), level.size(), 3));
    static const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // 80 bytes of header, 24 for the index entry of the one level, and 44 for the descriptor at
    // 104.
    Bytes b(80 + 24 + 44, 0);
    std::memcpy(b.data(), id, 12);
    put32(b, 12, vk_format);
    put32(b, 16, 1);
    put32(b, 20, side);
    put32(b, 24, side);
    put32(b, 36, 1);
    put32(b, 40, 1);
    put32(b, 44, 2);
    put32(b, 48, 104);
    put32(b, 52, 44);
    b[104 + 12] = model;
    b[104 + 14] = 2;
    // b.size() is still 148 here, the offset at which the level is appended below. The offset and
    // both lengths are 64-bit fields whose upper halves stay zero, so sizes must be below 4 GiB.
    put32(b, 80, uint32_t(b.size()));
    put32(b, 88, uint32_t(packed.size()));
    put32(b, 96, uint32_t(level.size()));
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

// Format 145 identifies the payload, so the colour model stays 0; the UASTC file does the reverse,
// with format 0 and model 166.
Bytes zstd_bc7_ktx2(uint32_t side) { return zstd_ktx2(bc7_blocks(size_t(side / 4) * (side / 4)), side, 145, 0); }

// Decodes `blocks` into an RGBA8 surface of kSide x kSide, block by block.
template <typename Decode>
void decode_surface(benchmark::State& state, const Bytes& blocks, size_t block_bytes, Decode decode) {
    Bytes surface(size_t(kSide) * kSide * 4);
    const size_t across = kSide / 4;
    for (auto _ : state) {
        for (size_t by = 0; by < across; ++by) {
            for (size_t bx = 0; bx < across; ++bx) {
                const Rgba8Block t = decode(blocks.data() + (by * across + bx) * block_bytes);
                // A row of a block is four pixels of 4 bytes, hence 16. For by = 1, bx = 2, y = 3
                // the target offset is (7 x 4096 + 8) x 4 = 114,720.
                for (size_t y = 0; y < 4; ++y)
                    std::memcpy(surface.data() + ((by * 4 + y) * kSide + bx * 4) * 4, &t[y * 4], 16);
            }
        }
        benchmark::DoNotOptimize(surface.data());
        // Makes the compiler assume the surface is read, so it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(kSide) * kSide * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_Bc1Decode(benchmark::State& state) {
    // Any 8 bytes form a valid BC1 block, so random data needs no adjusting.
    static const Bytes blocks = random_bytes(size_t(kSide / 4) * (kSide / 4) * 8, 1);
    decode_surface(state, blocks, 8, [](const uint8_t* p) { return decode_bc1_block(p, true); });
}

void BM_Bc7Decode(benchmark::State& state) {
    static const Bytes blocks = bc7_blocks(size_t(kSide / 4) * (kSide / 4));
    // value() relies on bc7_blocks having put a valid mode in each block.
    decode_surface(state, blocks, 16, [](const uint8_t* p) { return decode_bc7_block({p, 16}).value(); });
}

void BM_UastcDecode(benchmark::State& state) {
    static const Bytes blocks = uastc_blocks(size_t(kSide / 4) * (kSide / 4));
    decode_surface(state, blocks, 16, [](const uint8_t* p) {
        Rgba8Block t{};
        // A rejected block would mean that uastc_blocks wrote a bad field, so the run stops
        // instead of timing failures.
        if (!basis::decode_uastc_block(p, reinterpret_cast<uint8_t*>(t.data()))) std::abort();
        return t;
    });
}

void thumbnail(benchmark::State& state, const Bytes& file) {
    const ImageDecoderRegistry& registry = image_decoders();
    for (auto _ : state) {
        Result<Image> r = registry.decode_scaled(file, 256, 256, nullptr, nullptr, DecodePurpose::background);
        if (!r.ok()) {
            state.SkipWithError(std::string(r.error()).c_str());
            break;
        }
        benchmark::DoNotOptimize(r->pixels.data());
    }
}

void BM_Bc7DdsThumbnail(benchmark::State& state) {
    static const Bytes file = bc7_dds(kSide);
    thumbnail(state, file);
}

void BM_DeflateTiffThumbnail(benchmark::State& state) {
    static const Bytes file = deflate_tiff(kSide);
    thumbnail(state, file);
}

void BM_ZstdBc7Ktx2Thumbnail(benchmark::State& state) {
    static const Bytes file = zstd_bc7_ktx2(kSide);
    thumbnail(state, file);
}

void BM_ZstdUastcKtx2Thumbnail(benchmark::State& state) {
    static const Bytes file = zstd_ktx2(uastc_blocks(size_t(kSide / 4) * (kSide / 4)), kSide, 0, 166);
    thumbnail(state, file);
}

}  // namespace

BENCHMARK(BM_Bc1Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bc7Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bc7DdsThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateTiffThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdBc7Ktx2Thumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UastcDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdUastcKtx2Thumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
