// The SOG reader on archives written here: stored zip entries holding
// lossless WebP images made by a minimal encoder (every texel a literal).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "splats/abi.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Packs values least significant bit first, the order in which a lossless WebP stream is read.
// `acc` holds the `n` bits (0 to 7 between calls) that do not fill a byte yet. They reach `bytes`
// only when the eighth arrives, so whoever ends a stream has to push the remainder, as webp()
// does.
struct BitWriter {
    Bytes bytes;
    uint64_t acc = 0;
    int n = 0;
    void put(uint32_t v, int bits) {
        for (int i = 0; i < bits; ++i) {
            acc |= uint64_t((v >> i) & 1) << n;
            if (++n == 8) bytes.push_back(uint8_t(acc)), acc = 0, n = 0;
        }
    }
    // With all 256 codes 8 bits long, the canonical code of a symbol equals the symbol, so no
    // table is needed. Symbol 1 goes out as seven zeros and a one, which on a byte boundary gives
    // 0x80.
    void code8(uint32_t symbol) {  // a canonical 8-bit code, sent most significant bit first
        for (int b = 7; b >= 0; --b) put((symbol >> b) & 1, 1);
    }
};

// Every symbol below 256 with an 8-bit code, the rest unused.
void flat_code(BitWriter& w, int alphabet) {
    w.put(0, 1);   // normal code
    w.put(8, 4);   // 12 code-length code lengths: up to the one of symbol 8
    // The format lists these lengths in a fixed order that starts 17, 18, 0, 1, so slot 2 belongs
    // to symbol 0 and slot 11 to symbol 8.
    const int lengths[12] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // symbols 0 and 8 get 1 bit
    for (int l : lengths) w.put(uint32_t(l), 3);
    w.put(0, 1);   // no symbol limit
    // Each bit is itself a code: 0 means length 0, 1 means length 8. The 256 codes of 8 bits fill
    // the code space exactly.
    for (int s = 0; s < alphabet; ++s) w.put(s < 256 ? 1 : 0, 1);
}

// Expects width x height texels as 0xAARRGGBB, with both sides from 1 to 16384, since each is
// stored less one in 14 bits.
Bytes webp(int width, int height, const std::vector<uint32_t>& argb) {
    BitWriter w;
    w.put(0x2F, 8);
    w.put(uint32_t(width - 1), 14);
    w.put(uint32_t(height - 1), 14);
    w.put(1, 1);
    w.put(0, 3);
    w.put(0, 1);  // no transform
    w.put(0, 1);  // no colour cache
    w.put(0, 1);  // no meta prefix codes
    // The first code covers green together with the back-reference lengths: 256 literals and 24
    // length prefixes. Red, blue and alpha follow, then distance, which has to be present although
    // no back-reference is written.
    flat_code(w, 280);
    for (int k = 0; k < 3; ++k) flat_code(w, 256);
    w.put(1, 1), w.put(0, 1), w.put(0, 1), w.put(0, 1);  // distance: one symbol
    // The channel order must match the order of the codes above: green, red, blue, alpha.
    for (uint32_t p : argb) {
        w.code8((p >> 8) & 255);
        w.code8((p >> 16) & 255);
        w.code8(p & 255);
        w.code8(p >> 24);
    }
    // The headers take 1263 bits and each texel 32, so 7 bits are left here for any image. Without
    // this push the last texel's alpha would be lost.
    if (w.n) w.bytes.push_back(uint8_t(w.acc));
    Bytes chunk = w.bytes;
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};
    const uint32_t size = uint32_t(chunk.size());
    for (int s = 0; s < 32; s += 8) file.push_back(uint8_t(size >> s));
    file.insert(file.end(), chunk.begin(), chunk.end());
    // Chunks are padded to an even length. The pad byte counts in the RIFF size below but not in
    // the chunk's own size.
    if (size & 1) file.push_back(0);
    const uint32_t riff = uint32_t(file.size() - 8);
    for (int s = 0; s < 4; ++s) file[4 + size_t(s)] = uint8_t(riff >> (8 * s));
    return file;
}

void put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void put32(Bytes& b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

// Writes each entry's local header and data while collecting the matching directory record, whose
// last field points back to the local header. Method 0 means stored, so both sizes are equal. The
// checksums stay 0, so the tests rely on a reader that accepts that.
Bytes zip(const std::vector<std::pair<std::string, Bytes>>& files) {
    Bytes b, dir;
    for (const auto& [name, data] : files) {
        const uint32_t offset = uint32_t(b.size());
        put32(b, 0x04034B50), put16(b, 20), put16(b, 0), put16(b, 0), put32(b, 0), put32(b, 0);
        put32(b, uint32_t(data.size())), put32(b, uint32_t(data.size())), put16(b, uint32_t(name.size())), put16(b, 0);
        b.insert(b.end(), name.begin(), name.end());
        b.insert(b.end(), data.begin(), data.end());
        put32(dir, 0x02014B50), put16(dir, 20), put16(dir, 20), put16(dir, 0), put16(dir, 0), put32(dir, 0), put32(dir, 0);
        put32(dir, uint32_t(data.size())), put32(dir, uint32_t(data.size())), put16(dir, uint32_t(name.size()));
        put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0), put32(dir, 0), put32(dir, offset);
        dir.insert(dir.end(), name.begin(), name.end());
    }
    // Taken before the directory is appended, because the end record has to give the directory's
    // start.
    const uint32_t at = uint32_t(b.size());
    b.insert(b.end(), dir.begin(), dir.end());
    put32(b, 0x06054B50), put16(b, 0), put16(b, 0), put16(b, uint32_t(files.size())), put16(b, uint32_t(files.size()));
    put32(b, uint32_t(dir.size())), put32(b, at), put16(b, 0);
    return b;
}

// Entry i is (i - 128) * scale, so byte 0x80 picks exactly 0 and 0x81 picks one `scale`.
std::string book(float scale) {
    std::string s = "[";
    for (int i = 0; i < 256; ++i) s += (i ? "," : "") + std::to_string((i - 128) * scale);
    return s + "]";
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Three splats in 3 x 1 planes.
std::vector<std::pair<std::string, Bytes>> sog_files(const std::string& extra, uint32_t quat_alpha = 252) {
    // `extra` lands inside the top-level object after "sh0", so a non-empty one has to start with
    // a comma.
    const std::string meta = "{\"version\": 2.0, \"count\": 3, \"means\": {\"mins\": [-1, -2, -3], \"maxs\": [1, 2, 3], "
                             "\"files\": [\"means_l.webp\", \"means_u.webp\"]}, \"scales\": {\"codebook\": " +
                             book(0.01f) + ", \"files\": [\"scales.webp\"]}, \"quats\": {\"files\": [\"quats.webp\"]}, "
                             "\"sh0\": {\"codebook\": " + book(0.02f) + ", \"files\": [\"sh0.webp\"]}" + extra + "}";
    // meta.json has to stay first: with_meta below replaces entry 0.
    return {
        {"meta.json", bytes_of(meta)},
        // q = 65535 (maxs), 0 (mins), and 32767.5-ish on each axis.
        {"means_l.webp", webp(3, 1, {0xFFFFFFFF, 0xFF000000, 0xFF808080})},
        {"means_u.webp", webp(3, 1, {0xFFFFFFFF, 0xFF000000, 0xFF7F7F7F})},
        {"scales.webp", webp(3, 1, {0xFF808080, 0xFF808080, 0xFF818181})},
        {"quats.webp", webp(3, 1, {quat_alpha << 24 | 0x808080, 0xFF808080, 0xFD808080})},
        {"sh0.webp", webp(3, 1, {0x80808080, 0xFF808080, 0x00808080})},
    };
}

}  // namespace

TEST(SplatsSog, DecodesAnArchive) {
    const Bytes archive = zip(sog_files(""));
    SplatCloud c{};
    ASSERT_EQ(ts_decode(Ts_Format_Sog, archive.data(), int64_t(archive.size()), nullptr, nullptr, &c), 1u) << c.error;
    ASSERT_EQ(c.count, 3u);
    // Splat 0 at maxs: sign(l)(e^|l| - 1), then the half turn about X.
    EXPECT_NEAR(c.positions[0], std::exp(1.f) - 1, 1e-4f);
    // The y maximum is 2, so e^2 - 1 = 6.389, and the half turn negates y and z but leaves x.
    EXPECT_NEAR(c.positions[1], -(std::exp(2.f) - 1), 1e-3f);
    EXPECT_NEAR(c.positions[2], -(std::exp(3.f) - 1), 1e-3f);
    EXPECT_NEAR(c.positions[3], -(std::exp(1.f) - 1), 1e-4f);
    // Byte 0x80 picks codebook value 0, and e^0 = 1. In the same way a zero colour coefficient
    // gives the middle value 0.5.
    EXPECT_NEAR(c.scales[0], 1.f, 1e-6f);
    EXPECT_NEAR(c.colours[0], 0.5f, 1e-6f);
    EXPECT_NEAR(c.opacities[0], 128 / 255.f, 1e-6f);
    EXPECT_NEAR(c.opacities[2], 0.f, 1e-6f);
    EXPECT_EQ(c.sh_degree, 0u);
    ts_cloud_free(&c);
}

TEST(SplatsSog, PaletteAndRefusals) {
    // A palette of 64 entries of 3 coefficients; labels 5, 0, 63.
    std::vector<uint32_t> centroids(192, 0xFF818283);
    auto files = sog_files(", \"shN\": {\"codebook\": " + book(0.1f) + ", \"files\": [\"c.webp\", \"l.webp\"]}");
    files.push_back({"c.webp", webp(192, 1, centroids)});
    files.push_back({"l.webp", webp(3, 1, {0xFF050000, 0xFF000000, 0xFF3F0000})});
    Bytes archive = zip(files);
    SplatCloud c{};
    ASSERT_EQ(ts_decode(Ts_Format_Sog, archive.data(), int64_t(archive.size()), nullptr, nullptr, &c), 1u) << c.error;
    EXPECT_EQ(c.sh_degree, 1u);
    EXPECT_EQ(c.palette_count, 64u);
    ASSERT_NE(c.labels, nullptr);
    EXPECT_EQ(c.labels[0], 5);
    EXPECT_EQ(c.labels[2], 63);
    // Only the size is compared, which leaves the sign to the change of axes.
    EXPECT_NEAR(std::fabs(c.palette[0]), 0.1f, 1e-5f);  // red byte 0x81 → codebook[129]
    ts_cloud_free(&c);

    struct Case {
        const char* name;
        Bytes archive;
        const char* error;
    };
    auto with_meta = [](const std::string& meta) {
        auto f = sog_files("");
        f[0].second = bytes_of(meta);
        return zip(f);
    };
    auto without = [](const char* name) {
        auto f = sog_files("");
        // Names are unique, so at most one entry goes and the one skipped after the erase cannot
        // be another match.
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i].first == name) f.erase(f.begin() + long(i));
        return zip(f);
    };
    // A meta without "version" counts as version 1. Alpha 251 is one below 252, the lowest
    // rotation mode the valid archive uses.
    const Case cases[] = {
        {"no meta", without("meta.json"), "sog: no meta.json in the archive"},
        {"bad json", with_meta("{\"version\": "), "sog: meta.json does not parse"},
        {"version 1", with_meta("{\"count\": 3}"), "sog: version 1 files are not read"},
        {"version 3", with_meta("{\"version\": 3}"), "sog: unknown version"},
        {"fractional count", with_meta("{\"version\": 2, \"count\": 1.5}"), "sog: count out of range"},
        {"missing image", without("scales.webp"), "sog: an image is missing from the archive"},
        {"rotation mode", zip(sog_files("", 251)), "sog: a rotation's mode is out of range"},
    };
    for (const Case& k : cases) {
        SplatCloud bad{};
        EXPECT_EQ(ts_decode(Ts_Format_Sog, k.archive.data(), int64_t(k.archive.size()), nullptr, nullptr, &bad), 0u);
        EXPECT_STREQ(bad.error, k.error) << k.name;
        ts_cloud_free(&bad);
    }
}
