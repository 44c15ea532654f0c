// The lossless WebP decoder: natively against dwebp on pictures that cwebp
// makes at test time with its lossless options; everywhere on small fixtures
// made the same way (their pixels checked by hash) and on hand-made streams
// for the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "tarnwick/codecs/vp8l/vp8l.h"
#include "test_support.h"

using namespace tarnwick::codecs;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes read_fixture(const std::string& name) {
    const char* root = std::getenv("TW_TESTDATA");
    return read_file(std::string(root ? root : "testdata") + "/vp8l/" + name);
}

struct Decoded {
    std::string error;
    int64_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

Decoded decode_file(const Bytes& file, int64_t max_pixels = lossless_max_pixels) {
    Decoded d;
    std::span<const uint8_t> chunk;
    d.error = find_lossless_chunk(file, chunk);
    if (!d.error.empty()) return d;
    ScratchArena scratch;
    LosslessImage image;
    d.error = decode_lossless(chunk, heap_allocator(), scratch, max_pixels, image);
    d.width = image.width;
    d.height = image.height;
    d.argb.assign(image.pixels, image.pixels + image.width * image.height);
    if (image.pixels) heap_allocator().release(image.pixels, size_t(image.width * image.height) * 4);
    // The row-at-a-time decode gives the same pixels and the same text.
    struct Rows {
        std::vector<uint32_t> argb;
        int64_t next = 0;
        bool in_order = true;
    } rows;
    ScratchArena row_scratch;
    const std::string row_error(decode_lossless_rows(
        chunk, row_scratch, max_pixels,
        [](void* user, int64_t y, const uint32_t* argb, int64_t width) {
            auto& r = *static_cast<Rows*>(user);
            r.in_order = r.in_order && y == r.next++;
            r.argb.insert(r.argb.end(), argb, argb + width);
        },
        &rows));
    EXPECT_EQ(row_error, d.error);
    EXPECT_TRUE(rows.in_order);
    if (d.error.empty()) {
        EXPECT_TRUE(rows.argb == d.argb) << "rows differ from the whole decode";
    }
    // Again with every byte the decode says it is done with overwritten at
    // once: a report too far ahead, or a byte read again, changes the pixels.
    struct Losing {
        Bytes payload;
        std::vector<uint32_t> argb;
        int64_t done = 0;
        bool backwards = false;
    } losing{Bytes(chunk.begin(), chunk.end())};
    ScratchArena losing_scratch;
    const std::string losing_error(decode_lossless_rows(
        losing.payload, losing_scratch, max_pixels,
        [](void* user, int64_t, const uint32_t* argb, int64_t width) {
            auto& l = *static_cast<Losing*>(user);
            l.argb.insert(l.argb.end(), argb, argb + width);
        },
        &losing,
        [](void* user, int64_t offset) {
            auto& l = *static_cast<Losing*>(user);
            if (offset < l.done || offset > int64_t(l.payload.size())) {
                l.backwards = true;
                return;
            }
            std::fill(l.payload.begin() + l.done, l.payload.begin() + offset, 0xA5);
            l.done = offset;
        }));
    EXPECT_EQ(losing_error, d.error);
    EXPECT_FALSE(losing.backwards);
    if (d.error.empty()) {
        EXPECT_TRUE(losing.argb == d.argb) << "bytes reported done were read again";
        // The last row is reported once its last code is read, the end of
        // the stream but for a byte it shares with padding.
        EXPECT_GE(losing.done + 1, int64_t(chunk.size()));
    }
    return d;
}

// RGBA bytes as the decoder's ARGB words.
std::vector<uint32_t> argb_of(const Bytes& rgba) {
    std::vector<uint32_t> v(rgba.size() / 4);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint32_t(rgba[4 * i + 3]) << 24 | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 |
               rgba[4 * i + 2];
    return v;
}

uint64_t fnv1a(const std::vector<uint32_t>& v) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t w : v)
        for (int s = 0; s < 32; s += 8) h = (h ^ ((w >> s) & 0xFF)) * 0x100000001b3ull;
    return h;
}

// Pictures that exercise the transforms: smooth colour with noise and
// alpha, few colours (colour indexing), a single pixel, hard edges.
struct Picture {
    const char* name;
    int width, height;
    Bytes rgba;
};

std::vector<Picture> pictures() {
    std::mt19937 rng(5);
    std::vector<Picture> out;
    auto add = [&](const char* name, int w, int h, auto f) {
        Picture p{name, w, h, Bytes(size_t(w) * h * 4)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f(x, y, &p.rgba[(size_t(y) * w + x) * 4]);
        out.push_back(std::move(p));
    };
    add("smooth", 157, 91, [&](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 255 / 157 + rng() % 3);
        p[1] = uint8_t(y * 255 / 91);
        p[2] = uint8_t((x + y) * 2 + rng() % 5);
        p[3] = uint8_t(x < 20 ? 0 : 255 - y);
    });
    add("palette", 61, 33, [&](int x, int y, uint8_t* p) {
        static const uint8_t colours[5][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128},
                                              {9, 9, 9, 0}, {200, 100, 50, 255}};
        std::memcpy(p, colours[((x / 7) + (y / 5) * 3 + (rng() % 16 == 0)) % 5], 4);
    });
    add("two colours", 10, 7, [&](int x, int y, uint8_t* p) {
        uint8_t v = (x + y) % 2 ? 255 : 0;
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
    });
    add("one pixel", 1, 1, [&](int, int, uint8_t* p) { p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 4; });
    add("noise and edges", 64, 300, [&](int x, int y, uint8_t* p) {
        const bool box = (x / 16 + y / 16) % 2;
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(box ? rng() : 40 * c + y);
        p[3] = 255;
    });
    return out;
}

bool write_pam(const std::string& path, const Picture& p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", p.width, p.height);
    std::fwrite(p.rgba.data(), 1, p.rgba.size(), f);
    std::fclose(f);
    return true;
}

// The RGBA pixels of a PAM file written by dwebp.
Bytes read_pam_pixels(const std::string& path) {
    Bytes b = read_file(path);
    const char* end = "ENDHDR\n";
    auto it = std::search(b.begin(), b.end(), end, end + 7);
    if (it == b.end()) return {};
    return Bytes(it + 7, b.end());
}

bool have_tools() {
    return tw_test::run_program({"cwebp", "-version"}) == 0 && tw_test::run_program({"dwebp", "-version"}) == 0;
}

Bytes riff(std::initializer_list<std::pair<const char*, Bytes>> chunks) {
    Bytes body = {'W', 'E', 'B', 'P'};
    for (auto& [tag, data] : chunks) {
        body.insert(body.end(), tag, tag + 4);
        const uint32_t n = uint32_t(data.size());
        for (int s = 0; s < 32; s += 8) body.push_back(uint8_t(n >> s));
        body.insert(body.end(), data.begin(), data.end());
        if (n & 1) body.push_back(0);
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    const uint32_t n = uint32_t(body.size());
    for (int s = 0; s < 32; s += 8) file.push_back(uint8_t(n >> s));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A VP8L payload: signature, then width - 1, height - 1 and the rest as bits.
struct Bits {
    Bytes bytes{0x2F};
    uint64_t acc = 0;
    int n = 0;
    Bits& put(uint64_t v, int bits) {
        acc |= v << n;
        n += bits;
        while (n >= 8) {
            bytes.push_back(uint8_t(acc));
            acc >>= 8;
            n -= 8;
        }
        return *this;
    }
    Bytes finish() {
        Bytes b = bytes;
        if (n) b.push_back(uint8_t(acc));
        return b;
    }
};

std::string decode_error(const Bytes& payload, int64_t max_pixels = lossless_max_pixels) {
    ScratchArena scratch;
    LosslessImage image;
    std::string e(decode_lossless(payload, scratch, scratch, max_pixels, image));
    ScratchArena row_scratch;
    int64_t rows = 0;
    const std::string row_error(decode_lossless_rows(
        payload, row_scratch, max_pixels,
        [](void* user, int64_t, const uint32_t*, int64_t) { ++*static_cast<int64_t*>(user); }, &rows));
    EXPECT_EQ(row_error, e) << "the row-at-a-time decode";
    if (!e.empty()) {
        EXPECT_EQ(rows, 0) << "rows handed out before a failure";
    }
    return e;
}

}  // namespace

TEST(Vp8l, AgreesWithDwebp) {
    if (!have_tools()) GTEST_SKIP() << "cwebp and dwebp are not installed";
    const char* options[] = {"-lossless -z 0", "-lossless -z 3", "-lossless -z 6", "-lossless -z 9",
                             "-lossless -exact", "-lossless -exact -z 9", "-near_lossless 40",
                             "-lossless -q 0 -m 0", "-lossless -q 100 -m 6 -exact"};
    // A folder of this run's own: the shared temporary folder's fixed names
    // are raced by any other test run on the machine.
    const tw_test::TempDir scratch;
    const std::string dir = scratch.path().string() + "/";
    int checked = 0;
    for (const Picture& p : pictures()) {
        const std::string pam = dir + "vp8l_in.pam", webp = dir + "vp8l.webp", back = dir + "vp8l_out.pam";
        ASSERT_TRUE(write_pam(pam, p));
        for (const char* option : options) {
            std::vector<std::string> cwebp = {"cwebp", "-quiet"};
            std::istringstream words(option);
            for (std::string word; words >> word;) cwebp.push_back(word);
            cwebp.insert(cwebp.end(), {pam, "-o", webp});
            ASSERT_EQ(tw_test::run_program(cwebp, tw_test::ProgramOutput::show), 0) << "cwebp " << option;
            const std::vector<std::string> dwebp = {"dwebp", "-quiet", "-pam", webp, "-o", back};
            ASSERT_EQ(tw_test::run_program(dwebp, tw_test::ProgramOutput::show), 0);
            Decoded d = decode_file(read_file(webp));
            ASSERT_EQ(d.error, "") << p.name << " " << option;
            EXPECT_EQ(d.width, p.width);
            EXPECT_EQ(d.height, p.height);
            EXPECT_TRUE(d.argb == argb_of(read_pam_pixels(back))) << p.name << " " << option;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(Vp8l, RowsThroughTheRingAgreeWithDwebp) {
    // Noise rows that repeat 1,000 rows later: the encoder codes them as
    // references a million pixels back, and at 1,024 wide the rows decode
    // through a ring of about 1,030 rows, so the last ones are written over
    // rows handed out long before. Cut short, the file fails alike both ways.
    if (!have_tools()) GTEST_SKIP() << "cwebp and dwebp are not installed";
    std::mt19937 rng(11);
    Picture p{"repeats far back", 1024, 1100, Bytes(size_t(1024) * 1100 * 4)};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
            if (y >= 1000) {
                std::memcpy(px, &p.rgba[(size_t(y - 1000) * p.width + x) * 4], 4);
                continue;
            }
            const uint32_t v = rng();
            px[0] = uint8_t(v), px[1] = uint8_t(v >> 8), px[2] = uint8_t(x ^ y), px[3] = 255;
        }
    const tw_test::TempDir scratch;
    const std::string pam = scratch.path().string() + "/in.pam", webp = scratch.path().string() + "/out.webp",
                      back = scratch.path().string() + "/back.pam";
    ASSERT_TRUE(write_pam(pam, p));
    ASSERT_EQ(tw_test::run_program({"cwebp", "-quiet", "-lossless", "-q", "100", "-m", "0", pam, "-o", webp},
                                   tw_test::ProgramOutput::show), 0);
    ASSERT_EQ(tw_test::run_program({"dwebp", "-quiet", "-pam", webp, "-o", back}, tw_test::ProgramOutput::show), 0);
    const Bytes file = read_file(webp);
    // The repeated rows cost far less than the noise they repeat.
    EXPECT_LT(file.size(), size_t(1024) * 1100 * 3 * 95 / 100);
    Decoded d = decode_file(file);
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(d.argb == argb_of(read_pam_pixels(back)));
    std::span<const uint8_t> chunk;
    ASSERT_EQ(find_lossless_chunk(file, chunk), "");
    const Bytes cut(chunk.begin(), chunk.begin() + std::ptrdiff_t(chunk.size() * 3 / 4));
    ScratchArena whole_scratch, row_scratch;
    LosslessImage image;
    EXPECT_EQ(decode_lossless(cut, whole_scratch, whole_scratch, lossless_max_pixels, image),
              "lossless: truncated image data");
    int64_t rows = 0;
    EXPECT_EQ(decode_lossless_rows(
                  cut, row_scratch, lossless_max_pixels,
                  [](void* user, int64_t, const uint32_t*, int64_t) { ++*static_cast<int64_t*>(user); }, &rows),
              "lossless: truncated image data");
    // The rows before the cut went out before the failure was known.
    EXPECT_GT(rows, 500);
    EXPECT_LT(rows, 1100);
}

TEST(Vp8l, Fixtures) {
    // Made with cwebp; the hashes are of dwebp's pixels.
    struct Case {
        const char* file;
        int64_t width, height;
        uint64_t hash;
    };
    const Case cases[] = {
        {"smooth-z9.webp", 157, 91, 0xf8e36c7869d04cc5ull},
        {"palette-exact.webp", 61, 33, 0x03369b82656a5f0aull},
        {"edges-z0.webp", 64, 300, 0x202d059aa00f4339ull},
    };
    for (const Case& c : cases) {
        Decoded d = decode_file(read_fixture(c.file));
        ASSERT_EQ(d.error, "") << c.file;
        EXPECT_EQ(d.width, c.width) << c.file;
        EXPECT_EQ(d.height, c.height) << c.file;
        EXPECT_EQ(fnv1a(d.argb), c.hash) << c.file;
    }
}

TEST(Vp8l, Refusals) {
    // Header: 2x1, then no transform, no cache, no meta codes.
    auto header = [](Bits& b, uint32_t w, uint32_t h, uint32_t version = 0) {
        b.put(w - 1, 14).put(h - 1, 14).put(0, 1).put(version, 3);
    };
    Bits short_one;
    header(short_one, 2, 1);
    Bytes five = short_one.finish();
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(decode_error(five), "lossless: truncated header");
    Bytes six = five;
    six.push_back(0);
    EXPECT_EQ(decode_error(six), "lossless: bad code-length prefix code");
    six[0] = 0x2E;
    EXPECT_EQ(decode_error(six), "lossless: bad signature");
    Bits v;
    header(v, 2, 1, 1);
    v.put(0, 8);
    EXPECT_EQ(decode_error(v.finish()), "lossless: unsupported version");
    Bits big;
    header(big, 16384, 16384);
    big.put(0, 8);
    EXPECT_EQ(decode_error(big.finish(), 1000), "lossless: image stream too large");
    EXPECT_EQ(decode_error(big.finish()), "lossless: bad code-length prefix code");  // the size passes

    for (uint32_t cache : {0u, 12u}) {
        Bits b;
        header(b, 2, 1);
        b.put(0, 1).put(1, 1).put(cache, 4).put(0, 16);
        EXPECT_EQ(decode_error(b.finish()), "lossless: colour cache size out of range") << cache;
    }
    // Two add-green transforms.
    Bits twice;
    header(twice, 2, 1);
    twice.put(1, 1).put(2, 2).put(1, 1).put(2, 2).put(0, 16);
    EXPECT_EQ(decode_error(twice.finish()), "lossless: a transform is repeated");

    // Five single-symbol codes, then a stream that ends: the pixels decode
    // with zero bits, so a 1x1 image is complete.
    Bits ok;
    header(ok, 1, 1);
    ok.put(0, 1).put(0, 1).put(0, 1);
    for (int k = 0; k < 5; ++k) ok.put(1, 1).put(0, 1).put(1, 1).put(k == 1 ? 7 : 0, 8);
    Bytes good = ok.finish();
    ScratchArena scratch;
    LosslessImage image;
    ASSERT_EQ(decode_lossless(good, scratch, scratch, lossless_max_pixels, image), "");
    EXPECT_EQ(image.pixels[0], 0x00070000u);
}

TEST(Vp8l, Container) {
    const Bytes vp8l = read_fixture("palette-exact.webp");
    std::span<const uint8_t> chunk;
    ASSERT_EQ(find_lossless_chunk(vp8l, chunk), "");
    const Bytes payload(chunk.begin(), chunk.end());
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    const Case cases[] = {
        {"header and odd metadata first", riff({{"VP8X", Bytes(10, 0)}, {"EXIF", Bytes(5, 1)}, {"VP8L", payload}}), ""},
        {"lossy", riff({{"VP8 ", Bytes(20, 0)}}), "webp: lossy images do not hold exact values"},
        {"no image", riff({{"EXIF", Bytes(4, 1)}}), "webp: no lossless image in the file"},
        {"not riff", Bytes(30, 'x'), "webp: not a RIFF WebP file"},
        {"short", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}, "webp: not a RIFF WebP file"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(find_lossless_chunk(c.file, chunk)), c.error) << c.name;
    Bytes cut = riff({{"VP8L", payload}});
    cut.resize(cut.size() - 3);
    EXPECT_EQ(find_lossless_chunk(cut, chunk), "webp: a chunk runs past the file");
}

namespace {

// Counts what a decode takes from the heap.
struct CountingAllocator final : Allocator {
    size_t total = 0;
    void* allocate(size_t size) override {
        total += size;
        return heap_allocator().allocate(size);
    }
    void* reallocate(void* block, size_t old_size, size_t size) override {
        total += size;
        return heap_allocator().reallocate(block, old_size, size);
    }
    void release(void* block, size_t size) override { heap_allocator().release(block, size); }
};

}  // namespace

TEST(Vp8l, HugeGroupIndexTakesLittleMemory) {
    // A 1x1 image whose entropy image names group 65535: the stream would
    // need 65,536 groups of codes but holds none.
    Bits b;
    b.put(0, 14).put(0, 14).put(0, 1).put(0, 3);
    b.put(0, 1).put(0, 1).put(1, 1).put(0, 3);  // no transform, no cache, entropy image with 4-pixel blocks
    b.put(0, 1);                                 // the entropy image: no cache; five single-symbol codes
    for (int k = 0; k < 5; ++k) b.put(1, 1).put(0, 1).put(1, 1).put(k < 2 ? 0xFF : 0, 8);
    Bytes payload = b.finish();
    EXPECT_LT(payload.size(), 30u);
    CountingAllocator counting;
    ScratchArena scratch(counting);
    LosslessImage image;
    EXPECT_EQ(decode_lossless(payload, scratch, scratch, lossless_max_pixels, image),
              "lossless: bad code-length prefix code");
    EXPECT_LT(counting.total, size_t(4) << 20);
}

namespace {

// A main image of random red and blue under one green, with copies of 769
// to 1,024 pixels from 64 to 96 rows back at 512 wide: large enough to be
// decoded on a thread of its own behind the rows handed out. `argb` is what
// it decodes to; `row_end[y]` the bit of the payload where row y's last code
// ends.
struct CopyStream {
    Bytes payload;
    std::vector<uint32_t> argb;
    std::vector<int64_t> row_end;
};

CopyStream copy_stream(int width, int height) {
    std::mt19937 rng(7);
    CopyStream s;
    Bits b;
    b.put(uint32_t(width - 1), 14).put(uint32_t(height - 1), 14).put(0, 1).put(0, 3);
    b.put(0, 1).put(0, 1).put(0, 1);  // no transform, no cache, one group of codes
    // Green: the literal 0x33 (bit 0) or length prefix 19 (bit 1), through a
    // code-length code of the lengths 0 and 1 (one bit each).
    b.put(0, 1).put(0, 4).put(0, 3).put(0, 3).put(1, 3).put(1, 3).put(0, 1);
    for (int symbol = 0; symbol < 280; ++symbol) b.put(symbol == 0x33 || symbol == 256 + 19, 1);
    // Red and blue: every byte 8 bits long (a code-length code whose only
    // length is 8, read with no bits).
    for (int k = 0; k < 2; ++k) {
        b.put(0, 1).put(8, 4);
        for (int i = 0; i < 12; ++i) b.put(i == 11, 3);
        b.put(0, 1);
    }
    b.put(1, 1).put(0, 1).put(1, 1).put(0xFF, 8);  // alpha 0xFF
    b.put(1, 1).put(0, 1).put(1, 1).put(30, 8);    // distance prefix 30: 14 extra bits
    auto reversed = [](uint32_t v) {
        uint32_t r = 0;
        for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1) << (7 - i);
        return r;
    };
    const int64_t total = int64_t(width) * height;
    auto note_rows = [&] {
        while (int64_t(s.row_end.size()) < int64_t(s.argb.size()) / width)
            s.row_end.push_back(int64_t(b.bytes.size()) * 8 + b.n);
    };
    while (int64_t(s.argb.size()) < total) {
        note_rows();
        const int64_t at = int64_t(s.argb.size());
        const uint32_t extra = rng() & 0x3FFF, distance = 32768 + extra + 1 - 120;
        const uint32_t length_bits = rng() & 0xFF, length = 768 + length_bits + 1;
        if (at >= int64_t(distance) && at + length <= total && rng() % 2) {
            b.put(1, 1).put(length_bits, 8).put(extra, 14);
            for (uint32_t k = 0; k < length; ++k) s.argb.push_back(s.argb[size_t(at + k - distance)]);
            continue;
        }
        const uint32_t red = rng() & 0xFF, blue = rng() & 0xFF;
        b.put(0, 1).put(reversed(red), 8).put(reversed(blue), 8);
        s.argb.push_back(0xFF000000u | red << 16 | 0x3300u | blue);
    }
    note_rows();
    s.payload = b.finish();
    return s;
}

}  // namespace

TEST(Vp8l, RowsDecodedAheadOnAnotherThread) {
    // The row-at-a-time decode of a large image reads its codes ahead of
    // the rows it hands out: the rows must come out whole and in order when
    // the caller is slow, stop at once when it throws, and a stream cut
    // short must fail after the rows before the cut.
    const CopyStream s = copy_stream(512, 600);
    Decoded d = decode_file(riff({{"VP8L", s.payload}}));
    ASSERT_EQ(d.error, "");
    ASSERT_TRUE(d.argb == s.argb);

    struct Case {
        const char* name;
        int64_t cut_row;   // the payload is cut a few bytes past this row's codes; -1: whole
        int64_t slow_from;  // rows from here on take a while each
        int64_t throw_at;   // the row whose callback throws; -1: none
        const char* error;
    };
    const Case cases[] = {
        {"slow caller", -1, 560, -1, ""},
        {"slow from the start", -1, 0, -1, ""},
        {"caller throws", -1, 300, 320, ""},
        {"cut among the literals", 50, -1, -1, "lossless: truncated image data"},
        {"cut among the copies, slow caller", 400, 380, -1, "lossless: truncated image data"},
    };
    for (const Case& c : cases) {
        const size_t cut = c.cut_row >= 0 ? size_t(s.row_end[size_t(c.cut_row)] / 8 + 3) : 0;
        const Bytes payload(s.payload.begin(), s.payload.begin() + std::ptrdiff_t(cut ? cut : s.payload.size()));
        struct Rows {
            const Case& c;
            std::vector<uint32_t> argb;
            int64_t next = 0;
            bool in_order = true;
        } rows{c};
        ScratchArena scratch;
        std::string error;
        bool thrown = false;
        try {
            error = decode_lossless_rows(
                payload, scratch, lossless_max_pixels,
                [](void* user, int64_t y, const uint32_t* argb, int64_t width) {
                    auto& r = *static_cast<Rows*>(user);
                    r.in_order = r.in_order && y == r.next++;
                    if (y == r.c.throw_at) throw std::runtime_error("stop");
                    if (r.c.slow_from >= 0 && y >= r.c.slow_from && y < r.c.slow_from + 40)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    r.argb.insert(r.argb.end(), argb, argb + width);
                },
                &rows);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.throw_at >= 0) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(rows.in_order) << c.name;
        // A cut stream hands out the rows whose codes it holds, and those
        // that the code it was reading when the bytes ended finishes from
        // the zero bits past them: a copy reaches at most two rows on.
        const int64_t whole_rows =
            cut ? std::upper_bound(s.row_end.begin(), s.row_end.end(), int64_t(cut) * 8) - s.row_end.begin()
                  : c.throw_at >= 0 ? c.throw_at : 600;
        EXPECT_GE(rows.next, whole_rows + (c.throw_at >= 0)) << c.name;
        EXPECT_LE(rows.next, whole_rows + 2) << c.name;
        ASSERT_GE(int64_t(rows.argb.size()), whole_rows * 512) << c.name;
        EXPECT_TRUE(std::equal(rows.argb.begin(), rows.argb.begin() + whole_rows * 512, s.argb.begin())) << c.name;
    }
}
