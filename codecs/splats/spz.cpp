// The SPZ reader: versions 2 and 3 inside a gzip member, version 4 and
// later as a table of zstd streams.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gz/gz.h"
#include "splats/cloud.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/inflate/inflate.h"
#include "tarnwick/codecs/zstd/zstd.h"

namespace tarnwick::codecs {

namespace {

// decode_spz picks a container by magic and version: decode_streams for the bare form,
// decode_gzipped for the rest. Both check the counts and block sizes, then describe the data as
// six pointers in Blocks and hand it to spz_attributes, which dequantises splat by splat into the
// Cloud. Errors travel back as text, with an empty view for success. sniff_spz makes the same
// choice from the header without decoding the attributes.
constexpr uint32_t spz_magic = 0x5053474E;
constexpr int64_t inflate_cap = int64_t(1) << 29;

// Borrowed pointers, one per attribute, each to a run holding that attribute for all splats. The
// buffers behind them must outlive spz_attributes, so both decoders free them after it returns.
struct Blocks {
    const uint8_t* positions;
    const uint8_t* opacities;
    const uint8_t* colours;
    const uint8_t* scales;
    const uint8_t* rotations;
    const uint8_t* sh;
};

// Three channels without the constant term: degree 3 gives 3 * 15 = 45 bytes a splat, degree 0
// gives none.
int64_t sh_bytes(int64_t n, int64_t degree) { return 3 * n * ((degree + 1) * (degree + 1) - 1); }

std::string_view spz_attributes(const Blocks& b, int64_t n, int64_t degree, int fraction, int rotation_width,
                                uint8_t flags, Cloud& c, CancelCheck cancel) {
    // A fraction of more than 31 bits would scale every position to zero or
    // infinity; such a file is refused rather than decoded to nonsense.
    if (fraction > 31) return "spz: the position fraction is out of range";
    if (!cloud_reserve(c, n, std::min<int64_t>(degree, 3))) return "spz: out of memory";
    c.antialiased = flags & 1;
    // With a fraction of 12 the unit is 1/4096, so a stored 2048 becomes 0.5.
    const float unit = 1.f / float(int64_t(1) << fraction);
    // file_k sets the distance between rows and kept_k how much of each is used. A degree 4 file
    // has 24 coefficients, 72 bytes a row, while the cloud was reserved for degree 3 at most.
    const int64_t file_k = (degree + 1) * (degree + 1) - 1;
    const int64_t kept_k = c.k();
    float sh[45];
    for (int64_t i = 0; i < n; ++i) {
        if (i % 65536 == 0 && cancel.fired()) return "spz: cancelled";
        float position[3];
        for (int a = 0; a < 3; ++a) {
            const uint8_t* p = b.positions + 9 * i + 3 * a;
            int32_t v = int32_t(read_le24(p));
            // Sign extension from 24 bits: 0xFFFFFF becomes -1.
            if (v & 0x800000) v -= 0x1000000;
            position[a] = float(v) * unit;
        }
        float colour[3], scale[3], rotation[4];
        for (int a = 0; a < 3; ++a) {
            // The result may leave 0 to 1: byte 255 gives about 1.44 and byte 0 about -0.44.
            colour[a] = (b.colours[3 * i + a] / 255.f - 0.5f) / 0.15f * 0.2820948f + 0.5f;
            // Scales are stored as logarithms: byte 160 gives exp(0) = 1.
            scale[a] = std::exp(b.scales[3 * i + a] / 16.f - 10.f);
        }
        if (rotation_width == 3) {
            float sum = 0;
            for (int a = 0; a < 3; ++a) {
                rotation[a] = b.rotations[3 * i + a] / 127.5f - 1.f;
                sum += rotation[a] * rotation[a];
            }
            // The fourth component follows from unit length. Rounding can push sum above 1, and
            // without the clamp the square root would be NaN.
            rotation[3] = std::sqrt(std::max(0.f, 1.f - sum));
        } else {
            // The top two bits name the omitted largest component; the other three take 10 bits
            // each, a sign and a 9-bit magnitude. The loop runs from 3 down because the last
            // component sits in the lowest bits. Magnitude 511 maps to 0.7071, the most a
            // component other than the largest can reach in a unit quaternion.
            uint32_t code = read_le32(b.rotations + 4 * i);
            const unsigned largest = code >> 30;
            float sum = 0;
            for (int a = 3; a >= 0; --a) {
                if (unsigned(a) == largest) continue;
                const float magnitude = float(code & 511) * 0.70710677f / 511.f;
                rotation[a] = (code & 512) ? -magnitude : magnitude;
                sum += rotation[a] * rotation[a];
                code >>= 10;
            }
            rotation[largest] = std::sqrt(std::max(0.f, 1.f - sum));
        }
        const uint8_t* row = b.sh + 3 * file_k * i;
        // Byte 128 is zero and byte 0 is -1.
        for (int64_t j = 0; j < 3 * kept_k; ++j) sh[j] = (row[j] - 128) / 128.f;
        if (!add_splat(c, position, rotation, scale, b.opacities[i] / 255.f, colour, {sh, size_t(3 * kept_k)}))
            return "spz: out of memory";
    }
    return {};
}

std::string_view decode_gzipped(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel) {
    // A gzip member has at least 10 header and 8 trailer bytes; method 8 is deflate.
    if (bytes.size() < 18 || bytes[0] != 0x1F || bytes[1] != 0x8B || bytes[2] != 0x08)
        return "spz: not a gzip stream";
    ByteBuffer payload;
    if (!gz_inflate(bytes, payload, inflate_cap)) {
        payload.free();
        return "spz: the stream does not inflate";
    }
    const uint8_t* p = payload.bytes.data;
    const int64_t size = payload.bytes.length;
    std::string_view error;
    if (size < 16 || read_le32(p) != spz_magic) {
        error = "spz: not an spz file";
    } else if (read_le32(p + 4) != 2 && read_le32(p + 4) != 3) {
        error = "spz: unknown version";
    } else {
        const int64_t n = read_le32(p + 8), degree = p[12];
        const int rotation_width = read_le32(p + 4) == 2 ? 3 : 4;
        if (n < 1 || n > splat_count_max || degree > 4) {
            error = "spz: counts out of range";
        } else if (16 + n * (9 + 1 + 3 + 3 + rotation_width) + sh_bytes(n, degree) > size) {
            error = "spz: the attributes run past the stream";
        } else {
            // The blocks follow the 16-byte header back to back in this order, so each start
            // depends on the one before: with 10 splats the opacities begin at byte 106.
            Blocks b;
            b.positions = p + 16;
            b.opacities = b.positions + 9 * n;
            b.colours = b.opacities + n;
            b.scales = b.colours + 3 * n;
            b.rotations = b.scales + 3 * n;
            b.sh = b.rotations + rotation_width * n;
            error = spz_attributes(b, n, degree, p[13], rotation_width, p[14], c, cancel);
        }
    }
    payload.free();
    return error;
}

std::string_view decode_streams(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel) {
    const uint8_t* d = bytes.data();
    const uint64_t size = bytes.size();
    if (size < 32) return "spz: shorter than its header";
    const int64_t n = read_le32(d + 8), degree = d[12];
    const uint64_t streams = d[15];
    if (n < 1 || n > splat_count_max || degree > 4 || streams < 5 || streams > 16) return "spz: counts out of range";
    const uint64_t table = read_le32(d + 16);
    if (table < 32 || table + 16 * streams > size) return "spz: the table of contents runs past the file";
    // The order matches both the stream numbers and the members of Blocks as filled below.
    const int64_t expected[6] = {9 * n, n, 3 * n, 3 * n, 4 * n, sh_bytes(n, degree)};
    ScratchArena scratch;
    ByteArray decoded[6];
    std::string_view error;
    uint64_t at = table + 16 * streams;
    for (uint64_t s = 0; s < streams && error.empty(); ++s) {
        const uint8_t* entry = d + table + 16 * s;
        const uint64_t length = read_le64(entry);
        // Compared with what is left rather than by adding to at, which could wrap. at never
        // passes size, so the subtraction cannot underflow.
        if (length >> 32 || length > size - at) {
            error = "spz: a stream runs past the file";
            break;
        }
        // The known streams may not outgrow their sizes; the others are
        // read and dropped under the same cap as the largest known one.
        const int64_t limit = s < 6 ? (s == 5 && degree == 0 ? inflate_cap : expected[s]) : 9 * n;
        ByteArray out;
        if (!zstd::decompress({d + at, size_t(length)}, out, limit, scratch)) {
            error = "spz: a stream does not decompress";
            break;
        }
        // Known streams are kept in decoded and released together after the loop, on error as well
        // as success.
        if (s < 6) decoded[s] = out;
        else out.free();
        at += length;
        if (cancel.fired()) error = "spz: cancelled";
    }
    if (error.empty()) {
        // Sizes must match exactly, as spz_attributes reads by count without checking lengths.
        // Stream 5 is exempt at degree 0, where no coefficients are read.
        for (int s = 0; s < 6; ++s)
            if (decoded[s].length != expected[s] && !(s == 5 && degree == 0)) error = "spz: a stream's size does not match the count";
    }
    if (error.empty()) {
        const Blocks b{decoded[0].data, decoded[1].data, decoded[2].data,
                       decoded[3].data, decoded[4].data, decoded[5].data};
        error = spz_attributes(b, n, degree, d[13], 4, d[14], c, cancel);
    }
    for (ByteArray& a : decoded) a.free();
    return error;
}

}  // namespace

bool sniff_spz(std::span<const uint8_t> bytes) {
    // The bare form counts from version 4 on; versions 2 and 3 are recognised through gzip below.
    if (bytes.size() >= 8 && read_le32(bytes.data()) == spz_magic) return read_le32(bytes.data() + 4) > 3;
    const size_t start = gz_member_start(bytes);
    if (!start) return false;
    // The first 16 inflated bytes are enough to see the header.
    ScratchArena scratch;
    ByteArray out;
    (void)inflate(bytes.subspan(start), out, 16, scratch);
    // The verdict rests on the bytes produced, not on inflate's result; 8 of them cover magic and
    // version.
    const bool yes = out.length >= 8 && read_le32(out.data) == spz_magic &&
                     (read_le32(out.data + 4) == 2 || read_le32(out.data + 4) == 3);
    out.free();
    return yes;
}

std::string_view decode_spz(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel) {
    if (bytes.size() >= 8 && read_le32(bytes.data()) == spz_magic && read_le32(bytes.data() + 4) > 3)
        return decode_streams(bytes, c, cancel);
    // Bare data of version 3 or lower also lands here and is refused, since its first byte is not
    // gzip's.
    return decode_gzipped(bytes, c, cancel);
}

}  // namespace tarnwick::codecs
