// The splat exports through the C interface, on files written by small
// writers here for .splat, KSPLAT and both SPZ containers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/codecs/splats/abi.h"

using Bytes = std::vector<uint8_t>;

namespace {

// The common reference form of a splat: the writers below encode from it, and expect_splats
// compares the decoded cloud against it. Scale is linear and opacity and colour run from 0 to 1,
// so a format that stores logarithms, a logit or SH colour gets them converted in its writer.
struct Splat {
    float position[3];
    float scale[3];
    float rotation[4];  // x y z w
    float opacity;
    float colour[3];
};

// Appends the object's bytes in the host's order, so the files come out little-endian on a
// little-endian host.
void put(Bytes& b, const void* p, size_t n) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
}
void put32(Bytes& b, uint32_t v) { put(b, &v, 4); }
void putf(Bytes& b, float v) { put(b, &v, 4); }
// Clamps before scaling, because a value past 255 would wrap in the cast. Halves round away from
// zero: 0.5 gives 127.5 and is written as 128.
uint8_t byte_of(float v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255)); }

// Writes 32 bytes a splat (12 position, 12 scale, 3 colour, 1 opacity, 4 rotation) with no header,
// so the file size alone gives the count.
Bytes splat_file(const std::vector<Splat>& splats) {
    Bytes b;
    for (const Splat& s : splats) {
        put(b, s.position, 12);
        put(b, s.scale, 12);
        for (float c : s.colour) b.push_back(byte_of(c));
        b.push_back(byte_of(s.opacity));
        // The file holds w first, while Splat holds it last.
        const float wxyz[4] = {s.rotation[3], s.rotation[0], s.rotation[1], s.rotation[2]};
        // Maps -1..1 to a byte around 128. A component of 1 gives 256, which without the clamp
        // would wrap to 0, the byte for -1.
        for (float q : wxyz) b.push_back(uint8_t(std::lround(std::fmin(std::fmax(q * 128 + 128, 0.f), 255.f))));
    }
    return b;
}

// A level-0 KSPLAT file of one section, SH degree 0.
Bytes ksplat_file(const std::vector<Splat>& splats) {
    // A 4096-byte file header and a 1024-byte section header, zero except for the fields set
    // below. The splat records are appended after them, from byte 5120.
    Bytes b(4096 + 1024, 0);
    b[1] = 1;  // minor version
    const uint32_t one = 1, n = uint32_t(splats.size());
    std::memcpy(&b[4], &one, 4);
    // The splat count goes into the file header and twice into the start of the section header;
    // the three have to agree with the number of records appended.
    std::memcpy(&b[16], &n, 4);
    std::memcpy(&b[4096], &n, 4);
    std::memcpy(&b[4096 + 4], &n, 4);
    for (const Splat& s : splats) {
        put(b, s.position, 12);
        put(b, s.scale, 12);
        // Here the rotation is stored as four full floats, w first, which makes a record 44 bytes
        // long.
        const float wxyz[4] = {s.rotation[3], s.rotation[0], s.rotation[1], s.rotation[2]};
        put(b, wxyz, 16);
        for (float c : s.colour) b.push_back(byte_of(c));
        b.push_back(byte_of(s.opacity));
    }
    return b;
}

// The SPZ attribute blocks of splats at 12 fractional bits, degree 1 (SH
// bytes 128 + 10 * coefficient), rotations packed in 3 or 4 bytes.
Bytes spz_blocks(const std::vector<Splat>& splats, int rotation_width) {
    // The blocks run attribute by attribute, not splat by splat: positions, opacities, colours,
    // scales, rotations, SH. spz_v4 cuts this buffer up by size, so a change of order or width
    // here must be matched in its table.
    Bytes b;
    for (const Splat& s : splats)
        for (float p : s.position) {
            // Fixed point with 12 fractional bits: 0.25 becomes 1024 and -4 becomes -16384. Three
            // bytes hold signed values, so positions must stay within about 2048 units of the
            // origin.
            const int32_t v = int32_t(std::lround(p * 4096));
            // Low byte first. The unsigned cast keeps the two's complement bits, so -16384 is
            // written as 00 C0 FF and its sign survives in the third byte.
            for (int k = 0; k < 3; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        }
    for (const Splat& s : splats) b.push_back(byte_of(s.opacity));
    // Colour is stored as its degree-0 SH coefficient, scaled by 0.15 about the middle: 1 becomes
    // 195 and 0 becomes 60. One byte step is about 0.007 of colour, inside the 0.01 that
    // expect_splats allows.
    for (const Splat& s : splats)
        for (float c : s.colour) b.push_back(uint8_t(std::lround(((c - 0.5f) / 0.2820948f * 0.15f + 0.5f) * 255)));
    // Logarithmic, in steps of 1/16: a scale of 1 is byte 160, and 0.5 is 149, which stands for
    // 0.503. Rounding can cost about 3%, hence the relative tolerance in expect_splats.
    for (const Splat& s : splats)
        for (float v : s.scale) b.push_back(uint8_t(std::lround((std::log(v) + 10) * 16)));
    for (const Splat& s : splats) {
        if (rotation_width == 3) {
            // Only x, y and z are written, which leaves w to follow from unit length with a
            // non-negative sign. The sample rotations all have w >= 0.
            for (int a = 0; a < 3; ++a) b.push_back(uint8_t(std::lround((s.rotation[a] + 1) * 127.5f)));
        } else {
            // Smallest three: the largest component's index in the top bits.
            int largest = 0;
            // The strict comparison keeps the first of equal components: for (0.7071, 0, 0,
            // 0.7071) x is the one left out, not w.
            for (int a = 1; a < 4; ++a)
                if (std::fabs(s.rotation[a]) > std::fabs(s.rotation[largest])) largest = a;
            // The omitted component's sign is not stored, so the whole quaternion is negated where
            // needed to make it positive. That leaves the rotation unchanged.
            const float sign = s.rotation[largest] < 0 ? -1.f : 1.f;
            uint32_t code = uint32_t(largest);
            for (int a = 0; a < 4; ++a) {
                if (a == largest) continue;
                const float v = s.rotation[a] * sign;
                // Ten bits a component: a sign bit and a 9-bit magnitude relative to 1/sqrt(2),
                // the most a component other than the largest can reach. For (0, 0.6, 0, 0.8) the
                // index is 3 and the fields are 0, 434, 0. Three shifts leave the index in the top
                // two bits.
                code = code << 10 | (v < 0 ? 512u : 0u) | uint32_t(std::lround(std::fabs(v) / 0.70710677f * 511));
            }
            put32(b, code);
        }
    }
    // Nine bytes a splat, three colour channels for each coefficient: 128 three times, then 138,
    // then 148. The round trip looks for 0, 10/128 and 20/128 at indices 0, 3 and 6.
    for (size_t i = 0; i < splats.size(); ++i)
        for (int j = 0; j < 9; ++j) b.push_back(uint8_t(128 + 10 * (j / 3)));
    return b;
}

// Sixteen bytes in all. The last one stays 0 here; spz_v4 overwrites it and extends the header.
Bytes spz_header(uint32_t version, uint32_t n, uint8_t degree, uint8_t fraction, uint8_t flags) {
    Bytes b;
    put32(b, 0x5053474E);
    put32(b, version);
    put32(b, n);
    b.insert(b.end(), {degree, fraction, flags, 0});
    return b;
}

Bytes gzip(const Bytes& data) {
    z_stream z{};
    // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip wrapper
    // instead of its own.
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that the single Z_FINISH call below can write the whole stream;
    // the buffer is then cut to the bytes produced.
    Bytes out(deflateBound(&z, uLong(data.size())) + 32);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A zstd frame of raw blocks (no compression needed to exercise the reader).
Bytes zstd_raw(const Bytes& data) {
    Bytes b = {0x28, 0xB5, 0x2F, 0xFD, 0xA0};  // 4-byte content size, single segment
    put32(b, uint32_t(data.size()));
    size_t at = 0;
    // Runs at least once, so that empty data still gets a last block, of size 0.
    do {
        // Keeps each block below the 128 KiB that zstd allows for one.
        const size_t n = std::min<size_t>(data.size() - at, 100000);
        // Bit 0 marks the last block, bits 1 and 2 are zero for a raw block, and the size starts
        // at bit 3. A final block of 27 bytes has the header 217, written as D9 00 00.
        const uint32_t header = (at + n == data.size() ? 1u : 0u) | uint32_t(n) << 3;
        b.insert(b.end(), {uint8_t(header), uint8_t(header >> 8), uint8_t(header >> 16)});
        b.insert(b.end(), data.begin() + long(at), data.begin() + long(at + n));
        at += n;
    } while (at < data.size());
    return b;
}

Bytes spz_v4(const std::vector<Splat>& splats) {
    const size_t n = splats.size();
    const Bytes blocks = spz_blocks(splats, 4);
    // Bytes in each attribute block, in the order spz_blocks writes them with 4-byte rotations: 29
    // a splat in total.
    const size_t sizes[6] = {9 * n, n, 3 * n, 3 * n, 4 * n, 9 * n};
    Bytes file = spz_header(4, uint32_t(n), 1, 12, 1);
    file[15] = 6;      // stream count
    put32(file, 32);   // the table of contents right after the 32-byte header
    // Pads the 20 bytes written so far to the full 32, where the table has to start.
    file.resize(32, 0);
    std::vector<Bytes> streams;
    size_t at = 0;
    for (size_t s : sizes) {
        // Each attribute becomes a zstd frame of its own; the file as a whole is not compressed.
        streams.push_back(zstd_raw(Bytes(blocks.begin() + long(at), blocks.begin() + long(at + s))));
        at += s;
    }
    // One 16-byte table entry a stream, with the frame's size in its first word and zeros in the
    // rest. Six entries put the first frame at byte 128. Entries and frames must keep the same
    // order, since no offsets are written.
    for (const Bytes& s : streams) {
        put32(file, uint32_t(s.size()));
        put32(file, 0);
        put32(file, 0);
        put32(file, 0);
    }
    for (const Bytes& s : streams) file.insert(file.end(), s.begin(), s.end());
    return file;
}

// The positions are multiples of 1/4, exact at 12 fractional bits, and include negatives. The
// rotations are the identity, a quarter turn about X and a turn about Y with unequal components.
std::vector<Splat> sample_splats() {
    return {
        {{1, 2, 3}, {0.5f, 1, 2}, {0, 0, 0, 1}, 0.5f, {0.2f, 0.4f, 0.6f}},
        {{-4, 0.25f, 8}, {1, 1, 1}, {0.70710677f, 0, 0, 0.70710677f}, 1, {1, 0, 0.5f}},
        {{0, -1, 0}, {2, 0.25f, 1}, {0, 0.6f, 0, 0.8f}, 0.25f, {0, 1, 0}},
    };
}

// Holds the cloud without freeing it: there is no destructor, so a test calls ts_cloud_free
// itself, after its last look at the arrays or the error.
struct Decoded {
    uint32_t ok;
    SplatCloud cloud;
    std::string error() const { return cloud.error; }
};

Decoded decode(int32_t format, const Bytes& file, uint64_t budget = 0) {
    // Zeroed first, so that a null pointer or an empty error after a refusal does not depend on
    // leftover memory.
    Decoded d{};
    d.ok = ts_decode_within(format, file.data(), int64_t(file.size()), budget, nullptr, nullptr, &d.cloud);
    return d;
}

// Checks the decoded splats against the written ones; `flipped` for the
// formats turned half a turn about X.
void expect_splats(const SplatCloud& c, const std::vector<Splat>& splats, bool flipped, float tolerance) {
    // A wrong count leaves this function before the loop can index past the decoded arrays.
    ASSERT_EQ(c.count, splats.size());
    for (size_t i = 0; i < splats.size(); ++i) {
        const Splat& s = splats[i];
        // A half turn about X keeps x and negates y and z.
        const float sign = flipped ? -1.f : 1.f;
        EXPECT_NEAR(c.positions[3 * i], s.position[0], tolerance) << i;
        EXPECT_NEAR(c.positions[3 * i + 1], sign * s.position[1], tolerance) << i;
        EXPECT_NEAR(c.positions[3 * i + 2], sign * s.position[2], tolerance) << i;
        // Relative to the scale itself, because a logarithmic byte has an error proportional to
        // the value.
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(c.scales[3 * i + a], s.scale[a], 0.05f * s.scale[a] + tolerance);
        EXPECT_NEAR(c.opacities[i], s.opacity, 0.01f);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(c.colours[3 * i + a], s.colour[a], 0.01f);
        float q[4] = {s.rotation[0], s.rotation[1], s.rotation[2], s.rotation[3]};
        if (flipped) {
            const float x = q[0], y = q[1], z = q[2], w = q[3];
            // The product of the half turn (1, 0, 0, 0) and q. The identity (0, 0, 0, 1) becomes
            // (1, 0, 0, 0). The components are copied out first because q is overwritten in place.
            q[0] = w, q[1] = -z, q[2] = y, q[3] = -x;
        }
        // q and -q are one rotation.
        float dot = 0;
        for (int a = 0; a < 4; ++a) dot += q[a] * c.rotations[4 * i + a];
        EXPECT_NEAR(std::fabs(dot), 1.f, 0.01f) << i;
    }
}

}  // namespace

TEST(Splats, RoundTripsThroughEachFormat) {
    const std::vector<Splat> splats = sample_splats();
    struct Case {
        const char* name;
        int32_t format;
        Bytes file;
        bool flipped;
        float tolerance;
        uint32_t degree;
    };
    // The .splat and KSPLAT clouds are expected turned about X, the SPZ ones as written. The
    // looser 1e-3 goes with SPZ's fixed-point positions; the other two store floats.
    const Case cases[] = {
        {".splat", Ts_Format_Splat, splat_file(splats), true, 1e-6f, 0},
        {"ksplat", Ts_Format_Ksplat, ksplat_file(splats), true, 1e-6f, 0},
        {"spz 2", Ts_Format_Spz, gzip([&] { Bytes b = spz_header(2, 3, 1, 12, 0); Bytes a = spz_blocks(splats, 3); b.insert(b.end(), a.begin(), a.end()); return b; }()), false, 1e-3f, 1},
        {"spz 3", Ts_Format_Spz, gzip([&] { Bytes b = spz_header(3, 3, 1, 12, 1); Bytes a = spz_blocks(splats, 4); b.insert(b.end(), a.begin(), a.end()); return b; }()), false, 1e-3f, 1},
        {"spz 4", Ts_Format_Spz, spz_v4(splats), false, 1e-3f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = decode(c.format, c.file);
        ASSERT_EQ(d.ok, 1u) << d.error();
        EXPECT_EQ(d.cloud.sh_degree, c.degree);
        expect_splats(d.cloud, splats, c.flipped, c.tolerance);
        if (c.degree == 1) {
            ASSERT_NE(d.cloud.sh, nullptr);
            EXPECT_NEAR(d.cloud.sh[0], 0, 1e-6f);
            EXPECT_NEAR(d.cloud.sh[3], 10 / 128.f, 1e-6f);
            EXPECT_NEAR(d.cloud.sh[6], 20 / 128.f, 1e-6f);
        }
        ts_cloud_free(&d.cloud);
        // Freeing must also clear the pointers in the cloud.
        EXPECT_EQ(d.cloud.positions, nullptr);
    }
}

TEST(Splats, Refusals) {
    const std::vector<Splat> one = {sample_splats()[0]};
    Bytes bad_position = splat_file(one);
    const float inf = INFINITY;
    std::memcpy(&bad_position[0], &inf, 4);
    Bytes v3_plain = spz_header(3, 1, 0, 12, 0);
    Bytes wide_fraction = spz_header(3, 1, 0, 40, 0);
    Bytes blocks0 = spz_blocks(one, 4);
    // The SH block comes last and is nine bytes for one splat, so cutting it off leaves a valid
    // degree-0 body. The fraction of 40 is then the one thing wrong in this file.
    blocks0.resize(blocks0.size() - 9);  // degree 0: no SH
    wide_fraction.insert(wide_fraction.end(), blocks0.begin(), blocks0.end());
    Bytes v4_few = spz_v4(one);
    // Four streams where the file's degree-1 attributes take six.
    v4_few[15] = 4;
    Bytes v4_table = spz_v4(one);
    // Moves the table's offset from 32 to 16, inside the header.
    v4_table[16] = 16;
    struct Case {
        const char* name;
        int32_t format;
        Bytes file;
        const char* error;
    };
    // Each file is meant to get past the checks before the one it names. The 5000 zero bytes, for
    // example, are longer than the KSPLAT file header, so the version is what fails, and "spz
    // truncated" announces five splats with no attributes behind them.
    const Case cases[] = {
        {"format 0", 0, splat_file(one), "unknown splat format"},
        {"format 6", 6, splat_file(one), "unknown splat format"},
        {"31 bytes", Ts_Format_Splat, Bytes(31, 0), "splat: the size is not a whole number of splats"},
        {"0 bytes", Ts_Format_Splat, Bytes{}, "splat: the size is not a whole number of splats"},
        {"infinite position", Ts_Format_Splat, bad_position, "splats: a splat has a non-finite or implausibly large value"},
        {"ksplat short", Ts_Format_Ksplat, Bytes(100, 0), "ksplat: shorter than its header"},
        {"ksplat version", Ts_Format_Ksplat, Bytes(5000, 0), "ksplat: unknown version"},
        {"spz not gzip", Ts_Format_Spz, v3_plain, "spz: not a gzip stream"},
        {"spz fraction", Ts_Format_Spz, gzip(wide_fraction), "spz: the position fraction is out of range"},
        {"spz truncated", Ts_Format_Spz, gzip(spz_header(3, 5, 0, 12, 0)), "spz: the attributes run past the stream"},
        {"spz v4 stream count", Ts_Format_Spz, v4_few, "spz: counts out of range"},
        {"spz v4 table", Ts_Format_Spz, v4_table, "spz: the table of contents runs past the file"},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.format, c.file);
        EXPECT_EQ(d.ok, 0u) << c.name;
        EXPECT_EQ(d.error(), c.error) << c.name;
        // A refusal leaves no arrays behind, and freeing such a cloud must still work.
        EXPECT_EQ(d.cloud.positions, nullptr) << c.name;
        ts_cloud_free(&d.cloud);
    }
}

TEST(Splats, NormalisesEachSplat) {
    // Negative scales and a rotation of length zero, which has no direction to normalise: its four
    // bytes are all 128.
    Bytes f = splat_file({{{1, 2, 3}, {-1, 2, -3}, {0, 0, 0, 0}, 1, {0, 0, 0}}});
    Decoded d = decode(Ts_Format_Splat, f);
    ASSERT_EQ(d.ok, 1u);
    const float identity_flipped[4] = {1, 0, 0, 0};  // the half turn of (0, 0, 0, 1)
    for (int a = 0; a < 4; ++a) EXPECT_FLOAT_EQ(d.cloud.rotations[a], identity_flipped[a]);
    // Scales come back as magnitudes: -1 as 1 and -3 as 3.
    EXPECT_FLOAT_EQ(d.cloud.scales[0], 1);
    EXPECT_FLOAT_EQ(d.cloud.scales[2], 3);
    ts_cloud_free(&d.cloud);
}

TEST(Splats, ThinsToTheBudget) {
    std::vector<Splat> many(1000, sample_splats()[0]);
    // Makes x the splat's index in the source, so a decoded position tells which splat was kept.
    for (size_t i = 0; i < many.size(); ++i) many[i].position[0] = float(i);
    const Bytes file = splat_file(many);
    // A decoded splat takes 14 floats, or 56 bytes, so 5600 bytes hold 100 of the 1000.
    Decoded d = decode(Ts_Format_Splat, file, 5600);
    ASSERT_EQ(d.ok, 1u);
    EXPECT_EQ(d.cloud.count, 100u);
    EXPECT_EQ(d.cloud.source_count, 1000u);
    // One in ten is kept: output 7 is source splat 70.
    EXPECT_FLOAT_EQ(d.cloud.positions[3 * 7], 70.f);
    // The kept splats grow by the square root of the thinning ratio, so their total area stays the
    // same: 0.5 becomes about 1.58.
    EXPECT_NEAR(d.cloud.scales[0], 0.5f * std::sqrt(10.f), 1e-5f);
    ts_cloud_free(&d.cloud);
    // A budget of 0 sets no limit, and 55 is one byte short of a single splat; both give the whole
    // cloud. A source_count of 0 says that nothing was thinned.
    for (uint64_t budget : {uint64_t(0), uint64_t(55)}) {
        Decoded whole = decode(Ts_Format_Splat, file, budget);
        EXPECT_EQ(whole.cloud.count, 1000u);
        EXPECT_EQ(whole.cloud.source_count, 0u);
        ts_cloud_free(&whole.cloud);
    }
}

TEST(Splats, TellsSplatPlyFromMeshPly) {
    std::string head = "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\n";
    EXPECT_EQ(ts_is_splat_ply(reinterpret_cast<const uint8_t*>(head.data()), int64_t(head.size())), 0u);
    // The search for the chunk element covers a limited prefix: here the line ends at byte 16016
    // and is found, while below it starts at 16400 and is not.
    std::string padded = head + std::string(16000 - head.size(), ' ') + "element chunk 4\n";
    EXPECT_EQ(ts_is_splat_ply(reinterpret_cast<const uint8_t*>(padded.data()), int64_t(padded.size())), 1u);
    std::string late = head + std::string(16400 - head.size(), ' ') + "element chunk 4\n";
    EXPECT_EQ(ts_is_splat_ply(reinterpret_cast<const uint8_t*>(late.data()), int64_t(late.size())), 0u);
}

namespace {

// A plain PLY of splats: doubles for x, y, z, floats for the rest, with
// `rest` f_rest properties; `eol` ends the header lines.
Bytes plain_ply(const std::vector<Splat>& splats, int rest, const char* eol = "\n") {
    std::string h = std::string("ply") + eol + "format binary_little_endian 1.0" + eol + "comment made here" + eol +
                    "element vertex " + std::to_string(splats.size()) + eol;
    for (const char* n : {"x", "y", "z"}) h += std::string("property double ") + n + eol;
    for (const char* n : {"f_dc_0", "f_dc_1", "f_dc_2"}) h += std::string("property float ") + n + eol;
    for (int i = 0; i < rest; ++i) h += "property float f_rest_" + std::to_string(i) + eol;
    for (const char* n : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
        h += std::string("property float ") + n + eol;
    h += std::string("end_header") + eol;
    Bytes b(h.begin(), h.end());
    for (const Splat& s : splats) {
        for (float p : s.position) {
            // Doubles beside floats make the reader go by each property's declared type. A vertex
            // takes 68 + 4 * rest bytes, and the values must follow the order of the header lines.
            const double d = p;
            put(b, &d, 8);
        }
        for (float c : s.colour) putf(b, (c - 0.5f) / 0.2820948f);
        // Channel-major: red coefficients, then green, then blue.
        for (int i = 0; i < rest; ++i) putf(b, float(i % (rest / 3 ? rest / 3 : 1)) * 0.1f + float(i / (rest / 3 ? rest / 3 : 1)));
        // The logit of the opacity. The small term keeps the divisor above zero when the opacity
        // is 1.
        putf(b, std::log(s.opacity / (1 - s.opacity + 1e-7f)));
        for (float v : s.scale) putf(b, std::log(v));
        // rot_0 is w.
        putf(b, s.rotation[3]);
        for (int a = 0; a < 3; ++a) putf(b, s.rotation[a]);
    }
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(Splats, PlyFiles) {
    std::vector<Splat> splats = sample_splats();
    // Caps the opaque sample, so its logit is about 4.6 instead of an extreme value that rests on
    // the small term in plain_ply.
    for (Splat& s : splats) s.opacity = std::fmin(s.opacity, 0.99f);
    for (const char* eol : {"\n", "\r\n"}) {
        Decoded d = decode(Ts_Format_Ply, plain_ply(splats, 9, eol));
        ASSERT_EQ(d.ok, 1u) << d.error();
        EXPECT_EQ(d.cloud.sh_degree, 1u);
        expect_splats(d.cloud, splats, true, 1e-5f);
        // Coefficient 1 of green is f_rest_4 = 1.1 (channel-major in the
        // file); the half turn about X negates coefficient 1.
        EXPECT_NEAR(d.cloud.sh[3 * 1 + 1], -1.1f, 1e-5f);
        // Coefficient 2 of blue is f_rest_8 = 2 * 0.1 + 2, and the half turn leaves its sign
        // alone.
        EXPECT_NEAR(d.cloud.sh[3 * 2 + 2], 2.2f, 1e-5f);
        ts_cloud_free(&d.cloud);
    }
    // Fifteen values are 5 a channel, which matches no full degree (3, 8 or 15 a channel). The
    // splats still decode, without SH.
    Decoded fifteen = decode(Ts_Format_Ply, plain_ply(splats, 15));
    ASSERT_EQ(fifteen.ok, 1u);
    EXPECT_EQ(fifteen.cloud.sh_degree, 0u);
    EXPECT_EQ(fifteen.cloud.sh, nullptr);
    ts_cloud_free(&fifteen.cloud);

    const std::string compressed_head =
        "ply\nformat binary_little_endian 1.0\nelement chunk 1\n"
        "property float min_x\nproperty float min_y\nproperty float min_z\nproperty float max_x\n"
        "property float max_y\nproperty float max_z\nproperty float min_scale_x\nproperty float min_scale_y\n"
        "property float min_scale_z\nproperty float max_scale_x\nproperty float max_scale_y\n"
        "property float max_scale_z\nelement vertex 257\nproperty uint packed_position\n"
        "property uint packed_rotation\nproperty uint packed_scale\nproperty uint packed_color\nend_header\n";
    Bytes too_few = text(compressed_head);
    // Exactly the body the header announces, 12 floats for the chunk and 16 bytes a vertex, so the
    // size is right. One chunk serves 256 vertices, and the 257th has none.
    too_few.resize(too_few.size() + 12 * 4 + 257 * 16, 0);
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    // The four characters "1234" stand in for one float: too short for two vertices, but complete
    // for one, where the missing splat properties are reported instead.
    const Case cases[] = {
        {"ascii", text("ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n"),
         "ply: splats are read from binary little-endian files"},
        {"mesh", text("ply\nformat binary_little_endian 1.0\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"),
         "ply: a list property is a mesh, not splats"},
        {"no header end", text("ply\nformat binary_little_endian 1.0\nelement vertex 1\n"), "ply: the header does not end"},
        {"short data", text("ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nend_header\n1234"),
         "ply: the file ends inside an element"},
        {"missing property", text("ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nend_header\n1234"),
         "ply: a splat property is missing"},
        {"too few chunks", too_few, "ply: fewer chunks than the vertices need"},
    };
    for (const Case& c : cases) {
        Decoded d = decode(Ts_Format_Ply, c.file);
        EXPECT_EQ(d.error(), c.error) << c.name;
        ts_cloud_free(&d.cloud);
    }

    // One chunk, one packed vertex: the middle of every range, rotation word
    // 0 ((-0.7071, -0.7071, -0.7071, 0) before normalising), colour bytes.
    std::string h1 = compressed_head;
    h1.replace(h1.find("vertex 257"), 10, "vertex 1");
    Bytes one = text(h1);
    // Position ranges from (0, 0, 0) to (2, 4, 6). The scale range is 0 to 0 in logarithms, so the
    // packed scale word decodes to exp(0) = 1 whatever it holds.
    for (float v : {0.f, 0.f, 0.f, 2.f, 4.f, 6.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}) putf(one, v);
    put32(one, 2047u << 21 | 0u << 11 | 0u);  // x at max, y and z at min
    put32(one, 0);
    put32(one, 0);
    // Red is in the top byte and opacity in the lowest: 255, 128, 0, 255. Opacity here is a plain
    // fraction, not a logit.
    put32(one, 0xFF8000FFu);
    Decoded d = decode(Ts_Format_Ply, one);
    ASSERT_EQ(d.ok, 1u) << d.error();
    EXPECT_FLOAT_EQ(d.cloud.positions[0], 2.f);
    EXPECT_FLOAT_EQ(d.cloud.positions[1], -0.f);
    EXPECT_NEAR(d.cloud.colours[0], 1.f, 1e-6f);
    EXPECT_NEAR(d.cloud.colours[1], 128 / 255.f, 1e-6f);
    EXPECT_NEAR(d.cloud.opacities[0], 1.f, 1e-6f);
    EXPECT_FLOAT_EQ(d.cloud.scales[0], 1.f);
    ts_cloud_free(&d.cloud);
}

TEST(Splats, SpawnOnAFloor) {
    // A 10 x 10 floor of flat, opaque splats at y = 0, one every 0.1 units.
    std::vector<float> positions, rotations, scales, opacities, colours;
    for (int i = 0; i < 100; ++i)
        for (int k = 0; k < 100; ++k) {
            positions.insert(positions.end(), {-5 + 0.1f * float(i), 0, -5 + 0.1f * float(k)});
            rotations.insert(rotations.end(), {0, 0, 0, 1});
            scales.insert(scales.end(), {0.1f, 0.005f, 0.1f});
            opacities.push_back(1);
            colours.insert(colours.end(), {0.5f, 0.5f, 0.5f});
        }
    // The cloud borrows the vectors' storage, so it must not go to ts_cloud_free, and the vectors
    // must not grow while it is in use.
    SplatCloud c{};
    c.count = uint32_t(opacities.size());
    c.positions = positions.data();
    c.rotations = rotations.data();
    c.scales = scales.data();
    c.opacities = opacities.data();
    c.colours = colours.data();
    // Values the spawn would not produce here, so outputs left unwritten would show.
    float eye[3] = {9, 9, 9}, target[3] = {9, 9, 9};
    ASSERT_EQ(ts_splat_spawn(&c, eye, target), 1u);
    EXPECT_NEAR(eye[1], 0.112f + 1.62f, 1e-3f);           // one cell above the floor, then eye height
    EXPECT_GE(std::hypot(eye[0], eye[2]), 3.5f - 0.2f);   // not on top of the origin
    EXPECT_FLOAT_EQ(target[0], 0);                         // near the origin: look at it
    EXPECT_FLOAT_EQ(target[2], 0);
    EXPECT_NEAR(target[1], 0.112f + 0.875f, 1e-3f);

    // A cloud too small to walk in, and one with a non-finite splat first.
    c.count = 50;
    // Fifty splats are one strip along the floor's edge. The refusal also resets the eye to zero.
    EXPECT_EQ(ts_splat_spawn(&c, eye, target), 0u);
    EXPECT_EQ(eye[0], 0.f);
    // The bad splat must be passed over, not spread NaN into the extent of the cloud; the other
    // 9999 still give a floor.
    positions[0] = NAN;
    c.count = uint32_t(opacities.size());
    EXPECT_EQ(ts_splat_spawn(&c, eye, target), 1u);
}
