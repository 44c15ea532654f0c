/*
 * Converts bytes to padded base64 text and back. Decoding strips the padding, runs the whole
 * groups of four through the fastest kernel the processor supports, and handles a final short
 * group by itself. The kernels report how far they got, and stopping short of the full length is
 * how an invalid character is detected.
 */
#include "tarnwick/base/base64.h"

#include <array>

#include "base/base64_kernels.h"
#include "tarnwick/base/cpu.h"

namespace tarnwick {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Has the top bit set, while real values end at 63, so one test on four values combined by OR
// finds a bad character.
constexpr uint8_t invalid = 0xFF;

constexpr std::array<uint8_t, 256> make_values() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = invalid;
    for (int i = 0; i < 64; ++i) t[uint8_t(alphabet[i])] = uint8_t(i);
    return t;
}
constexpr std::array<uint8_t, 256> values = make_values();

}  // namespace

namespace base64_detail {

size_t decode_scalar(const char* in, size_t chars, uint8_t* out) {
    size_t done = 0;
    for (; chars - done >= 4; done += 4, out += 3) {
        uint32_t a = values[uint8_t(in[done])], b = values[uint8_t(in[done + 1])];
        uint32_t c = values[uint8_t(in[done + 2])], d = values[uint8_t(in[done + 3])];
        if ((a | b | c | d) & 0x80) break;
        // Four 6-bit values make 24 bits: "TWFu" gives 19, 22, 5, 46, which join to 0x4D616E, the
        // bytes of "Man".
        uint32_t v = a << 18 | b << 12 | c << 6 | d;
        out[0] = uint8_t(v >> 16);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v);
    }
    return done;
}

Kernel best_kernel() {
    const CpuFeatures& f = cpu_features();
    if (f.avx2) return Kernel::Avx2;
    if (f.ssse3) return Kernel::Ssse3;
    return Kernel::Scalar;
}

// Each kernel resumes where the previous one stopped, with the output offset at 3 bytes per 4
// characters. The scalar pass comes last because it narrows a stop down to the exact group of
// four.
size_t decode_with(Kernel kernel, const char* in, size_t chars, uint8_t* out) {
    size_t done = 0;
    if (kernel == Kernel::Avx2) done = decode_avx2(in, chars, out);
    if (kernel != Kernel::Scalar) done += decode_ssse3(in + done, chars - done, out + done / 4 * 3);
    return done + decode_scalar(in + done, chars - done, out + done / 4 * 3);
}

}  // namespace base64_detail

std::string base64_encode(std::span<const uint8_t> bytes) {
    std::string out;
    size_t n = bytes.size();
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; n - i >= 3; i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out.push_back(alphabet[v >> 18]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    if (n - i == 1) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        out.push_back(alphabet[v >> 18]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (n - i == 2) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
        out.push_back(alphabet[v >> 18]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

bool base64_decode(std::string_view text, std::vector<uint8_t>& out) {
    using namespace base64_detail;
    static const Kernel kernel = best_kernel();
    out.clear();
    size_t length = text.size();
    // Padding is optional, and at most two signs are removed; any further one fails as an invalid
    // character.
    if (length && text[length - 1] == '=') {
        --length;
        if (length && text[length - 1] == '=') --length;
    }
    size_t rest = length % 4;
    // A single leftover character holds only 6 bits, too few for a byte.
    if (rest == 1) return false;
    if (length == 0) return true;
    size_t full = length - rest;
    // Seven characters give one full group and a rest of 3, so 3 + 2 = 5 bytes.
    size_t size = full / 4 * 3 + (rest ? rest - 1 : 0);
    // The vector kernels store whole registers past the bytes they produce.
    out.resize(size + 32);
    if (decode_with(kernel, text.data(), full, out.data()) != full) {
        out.clear();
        return false;
    }
    if (rest) {
        uint32_t v = 0;
        for (size_t i = 0; i < rest; ++i) {
            uint8_t d = values[uint8_t(text[full + i])];
            if (d == invalid) {
                out.clear();
                return false;
            }
            v |= uint32_t(d) << (18 - 6 * i);
        }
        uint8_t* tail = out.data() + full / 4 * 3;
        tail[0] = uint8_t(v >> 16);
        if (rest == 3) tail[1] = uint8_t(v >> 8);
    }
    // Cuts off the slack that was added for the vector stores.
    out.resize(size);
    return true;
}

}  // namespace tarnwick
