// Writers of SOG archives for the splat tests: stored zip entries holding
// lossless WebP images made by a minimal encoder (every texel a literal).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace splat_writer {

using Bytes = std::vector<uint8_t>;

// Packs bits into bytes, least significant bit first. Between calls n stays in 0..7 and acc holds
// those pending bits, so whoever finishes a stream must push the last partial byte.
struct BitWriter {
    Bytes bytes;
    uint64_t acc = 0;
    int n = 0;
    // Sends the low bits of v, lowest first: put(8, 4) emits 0, 0, 0, 1.
    void put(uint32_t v, int bits) {
        for (int i = 0; i < bits; ++i) {
            acc |= uint64_t((v >> i) & 1) << n;
            if (++n == 8) bytes.push_back(uint8_t(acc)), acc = 0, n = 0;
        }
    }
    // With 256 codes of 8 bits each, the canonical code of a symbol is the symbol itself. Prefix
    // codes go out from the top bit, the reverse of put, hence one bit per call: on a byte
    // boundary symbol 0x80 is stored as byte 0x01.
    void code8(uint32_t symbol) {  // a canonical 8-bit code, sent most significant bit first
        for (int b = 7; b >= 0; --b) put((symbol >> b) & 1, 1);
    }
};

// Every symbol below 256 with an 8-bit code, the rest unused.
inline void flat_code(BitWriter& w, int alphabet) {
    w.put(0, 1);   // normal code
    w.put(8, 4);   // 12 code-length code lengths: up to the one of symbol 8
    // The format lists these lengths in its own order, 17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, so
    // index 2 is symbol 0 and index 11 is symbol 8.
    const int lengths[12] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // symbols 0 and 8 get 1 bit
    for (int l : lengths) w.put(uint32_t(l), 3);
    w.put(0, 1);   // no symbol limit
    // The two 1-bit codes are 0 for "length 0" and 1 for "length 8", so one bit per symbol
    // describes the alphabet. The 256 codes of 8 bits fill the code space exactly, as a complete
    // prefix code must.
    for (int s = 0; s < alphabet; ++s) w.put(s < 256 ? 1 : 0, 1);
}

// Needs width * height texels in argb, row by row, as 0xAARRGGBB, with both sides in 1..16384. The
// size does not depend on how well the texels would compress: each takes four 8-bit codes.
inline Bytes webp(int width, int height, const std::vector<uint32_t>& argb) {
    BitWriter w;
    w.put(0x2F, 8);
    // Sizes are stored less one in 14 bits, so 3 is written as 2.
    w.put(uint32_t(width - 1), 14);
    w.put(uint32_t(height - 1), 14);
    // The alpha hint is set because the planes keep data in alpha, such as opacity and the
    // rotation mode. The three version bits after it must be zero.
    w.put(1, 1);
    w.put(0, 3);
    w.put(0, 1);  // no transform
    w.put(0, 1);  // no colour cache
    w.put(0, 1);  // no meta prefix codes
    // Green shares its alphabet with the 24 copy lengths, 256 + 24 = 280. Red, blue and alpha
    // follow with 256 symbols each.
    flat_code(w, 280);
    for (int k = 0; k < 3; ++k) flat_code(w, 256);
    // A simple code with the single symbol 0. The texels hold no copies, so it is never used, but
    // the format requires all five codes.
    w.put(1, 1), w.put(0, 1), w.put(0, 1), w.put(0, 1);  // distance: one symbol
    // Each texel goes out as green, red, blue, alpha, matching the order in which the codes were
    // written.
    for (uint32_t p : argb) {
        w.code8((p >> 8) & 255);
        w.code8((p >> 16) & 255);
        w.code8(p & 255);
        w.code8(p >> 24);
    }
    // Flushes the last 1 to 7 bits, padded with zeros at the top.
    if (w.n) w.bytes.push_back(uint8_t(w.acc));
    Bytes chunk = w.bytes;
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};
    const uint32_t size = uint32_t(chunk.size());
    for (int s = 0; s < 32; s += 8) file.push_back(uint8_t(size >> s));
    file.insert(file.end(), chunk.begin(), chunk.end());
    // RIFF chunks are padded to an even length. The chunk size written above leaves the pad out,
    // while the RIFF size below counts it.
    if (size & 1) file.push_back(0);
    // The outer size excludes the tag and the size field themselves, 8 bytes; it fills the four
    // zeros reserved at offset 4.
    const uint32_t riff = uint32_t(file.size() - 8);
    for (int s = 0; s < 4; ++s) file[4 + size_t(s)] = uint8_t(riff >> (8 * s));
    return file;
}

inline void put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void put32(Bytes& b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

// Entries go into b while their directory records collect in dir, which is appended at the end.
// Method 0 means stored, so both size fields hold the same number and the data starts 30 bytes
// plus the name's length after the entry's offset.
inline Bytes zip(const std::vector<std::pair<std::string, Bytes>>& files) {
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
    // Must be taken before dir is appended, since the end record points to where the directory
    // starts.
    const uint32_t at = uint32_t(b.size());
    b.insert(b.end(), dir.begin(), dir.end());
    put32(b, 0x06054B50), put16(b, 0), put16(b, 0), put16(b, uint32_t(files.size())), put16(b, uint32_t(files.size()));
    put32(b, uint32_t(dir.size())), put32(b, at), put16(b, 0);
    return b;
}

inline std::string book(float scale) {
    std::string s = "[";
    for (int i = 0; i < 256; ++i) s += (i ? "," : "") + std::to_string((i - 128) * scale);
    return s + "]";
}

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Three splats in 3 x 1 planes.
inline std::vector<std::pair<std::string, Bytes>> sog_files(const std::string& extra, uint32_t quat_alpha = 252) {
    // The extra text lands just before the closing brace, so it must be empty or start with a
    // comma.
    const std::string meta = "{\"version\": 2.0, \"count\": 3, \"means\": {\"mins\": [-1, -2, -3], \"maxs\": [1, 2, 3], "
                             "\"files\": [\"means_l.webp\", \"means_u.webp\"]}, \"scales\": {\"codebook\": " +
                             book(0.01f) + ", \"files\": [\"scales.webp\"]}, \"quats\": {\"files\": [\"quats.webp\"]}, "
                             "\"sh0\": {\"codebook\": " + book(0.02f) + ", \"files\": [\"sh0.webp\"]}" + extra + "}";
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

// A flat, opaque floor of n x n splats at y = 0 over [-half, half] in x and
// z, each 0.1 wide and 0.005 thick (scales from a codebook of 0.05 steps).
inline std::vector<std::pair<std::string, Bytes>> floor_sog_files(int n, float half) {
    // The largest log-encoded magnitude on the floor, used as the limit for x and z. Needs n of at
    // least 2, as the spacing divides by n - 1, and half above 0.
    const float top = std::log(half + 1);
    const std::string limits = std::to_string(top);
    const std::string meta = "{\"version\": 2.0, \"count\": " + std::to_string(n * n) +
                             ", \"means\": {\"mins\": [-" + limits + ", -1, -" + limits + "], \"maxs\": [" + limits +
                             ", 1, " + limits + "], \"files\": [\"means_l.webp\", \"means_u.webp\"]}, \"scales\": "
                             "{\"codebook\": " + book(0.05f) + ", \"files\": [\"scales.webp\"]}, \"quats\": "
                             "{\"files\": [\"quats.webp\"]}, \"sh0\": {\"codebook\": " + book(0.02f) +
                             ", \"files\": [\"sh0.webp\"]}}";
    // A coordinate as the 16-bit position of its log-encoded value between
    // the limits.
    auto quantised = [&](float v, float limit) {
        // Inverse of the decoder's sign(l)(e^|l| - 1). With half = 1 the limit is ln 2, so v = 1
        // gives 65535 and v = -1 gives 0.
        const float l = std::copysign(std::log(std::fabs(v) + 1), v);
        return uint32_t(std::lround((l + limit) / (2 * limit) * 65535));
    };
    std::vector<uint32_t> low, high, scales, quats, colours;
    // The y limits are -1 and 1, so 0 falls on 32767.5 and rounds to 32768: low byte 0, high byte
    // 0x80. It decodes to about 0.000015.
    const uint32_t mid = quantised(0, 1);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) {
            const float x = -half + 2 * half * float(i) / float(n - 1), z = -half + 2 * half * float(k) / float(n - 1);
            const uint32_t qx = quantised(x, top), qz = quantised(z, top);
            // Red, green and blue carry x, y and z. All five lists must grow once per step, since
            // a splat is found by the same texel index, i * n + k, in every image.
            low.push_back(0xFF000000 | (qx & 255) << 16 | (mid & 255) << 8 | (qz & 255));
            high.push_back(0xFF000000 | (qx >> 8) << 16 | (mid >> 8) << 8 | (qz >> 8));
            // (82 - 128) * 0.05 = -2.3 and e^-2.3 is about 0.1; (22 - 128) * 0.05 = -5.3 gives
            // about 0.005.
            scales.push_back(0xFF000000 | 82 << 16 | 22 << 8 | 82);  // 0.1, 0.005, 0.1
            quats.push_back(0xFC808080);  // the identity
            colours.push_back(0xFF808080);
        }
    return {
        {"meta.json", bytes_of(meta)},       {"means_l.webp", webp(n, n, low)}, {"means_u.webp", webp(n, n, high)},
        {"scales.webp", webp(n, n, scales)}, {"quats.webp", webp(n, n, quats)}, {"sh0.webp", webp(n, n, colours)},
    };
}

}  // namespace splat_writer
