// Portable Float Map pictures (.pfm): a text header, then raw 32-bit floats,
// one or three a pixel, bottom row first. The sign of the scale gives the
// byte order; its magnitude is not applied.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "base/saturating.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/limits.h"

namespace tarnwick {

namespace {

constexpr uint64_t kMaxPixels = picture_pixel_limit;

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    bool colour = false;
    bool big_endian = false;
    size_t data = 0;
};

bool is_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space and '#' comments are skipped; the token runs to the next white
// space or the end. Empty when the data ends first.
std::string_view next_token(ByteView bytes, size_t& pos) {
    const size_t n = bytes.size();
    for (;;) {
        while (pos < n && is_space(bytes[pos])) ++pos;
        if (pos < n && bytes[pos] == '#') {
            while (pos < n && bytes[pos] != '\n') ++pos;
            continue;
        }
        break;
    }
    size_t start = pos;
    while (pos < n && !is_space(bytes[pos])) ++pos;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + start, pos - start);
}

bool parse_dimension(std::string_view token, uint32_t& out) {
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || v <= 0) return false;
    out = uint32_t(v);
    return true;
}

// Fixed or scientific notation, inf/infinity/nan in any case, no leading
// plus; stops at the first character that cannot continue the number.
bool parse_scale(std::string_view token, double& out) {
    if (token.empty() || token[0] == '+') return false;
    // strtod wants a terminated string and knows the words; the token is
    // copied so it cannot read past it.
    std::string text(token);
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    // strtod also takes hexadecimal floats, which the format does not have.
    size_t i = text[0] == '-' ? 1 : 0;
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        out = 0.0;  // "0x..." reads as the number 0 followed by other text
    }
    return true;
}

Result<Header> read_header(ByteView bytes) {
    size_t pos = 0;
    std::string_view magic = next_token(bytes, pos);
    Header h;
    if (magic == "PF") h.colour = true;
    else if (magic == "Pf") h.colour = false;
    else return Result<Header>::failure("not a PFM file (bad magic)");
    std::string_view w = next_token(bytes, pos);
    std::string_view ht = next_token(bytes, pos);
    std::string_view scale = next_token(bytes, pos);
    if (w.empty() || ht.empty() || scale.empty())
        return Result<Header>::failure("truncated PFM header");
    if (!parse_dimension(w, h.width) || !parse_dimension(ht, h.height))
        return Result<Header>::failure("invalid or implausible PFM dimensions");
    double s = 0.0;
    if (!parse_scale(scale, s)) return Result<Header>::failure("invalid PFM scale factor");
    h.big_endian = s > 0.0;  // NaN compares false: little-endian
    if (pos >= bytes.size()) return Result<Header>::failure("PFM header has no data section");
    h.data = pos + 1;  // the single byte that ended the scale token
    return h;
}

inline float read_sample(const uint8_t* p, bool big_endian) {
    return big_endian ? codecs::read_be<float>(p) : codecs::read_le<float>(p);
}

class PfmDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "pfm"; }

    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".pfm"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override {
        return head.size() >= 2 && head[0] == 'P' && (head[1] == 'F' || head[1] == 'f');
    }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions&) const override {
        return decode_full(bytes);
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        if (!sniff(bytes)) return make_probe_error("not a PFM file");
        Result<Header> h = read_header(bytes);
        if (!h.ok()) return make_probe_error(std::string(h.error()));
        ImageInfo info;
        info.width = h->width;
        info.height = h->height;
        info.channels = h->colour ? 3 : 1;
        info.high_precision = 1;
        return info;
    }

    uint64_t estimate_cost(const ImageInfo& info, ByteView) const override {
        return saturating_add(saturating_mul(uint64_t(info.width) * info.height, 16), 1'048'576);
    }

private:
    Result<Image> decode_full(ByteView bytes) const {
        if (!sniff(bytes)) return make_image_error("not a PFM file");
        Result<Header> h = read_header(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        const uint64_t w = h->width, ht = h->height;
        if (w * ht > kMaxPixels) return make_image_error("image too large");
        const uint64_t channels = h->colour ? 3 : 1;
        const uint64_t data = h->data <= bytes.size() ? bytes.size() - h->data : 0;
        if (h->data > bytes.size() || data != channels * w * ht * 4)
            return make_image_error("PFM data section does not exactly match declared dimensions");
        Image image;
        image.width = uint32_t(w);
        image.height = uint32_t(ht);
        image.pixels.resize(w * ht * 4);
        const uint8_t* base = bytes.data() + h->data;
        const bool be = h->big_endian;
        for (uint64_t y = 0; y < ht; ++y) {
            const uint8_t* src = base + (ht - 1 - y) * w * channels * 4;
            float* out = image.pixels.data() + y * w * 4;
            for (uint64_t x = 0; x < w; ++x, out += 4) {
                if (channels == 3) {
                    out[0] = read_sample(src, be);
                    out[1] = read_sample(src + 4, be);
                    out[2] = read_sample(src + 8, be);
                    src += 12;
                } else {
                    out[0] = out[1] = out[2] = read_sample(src, be);
                    src += 4;
                }
                out[3] = 1.0f;
            }
        }
        TW_DEBUG("pfm: decoded {}x{} ({} channel)", w, ht, channels);
        return make_image_value(std::move(image));
    }
};

}  // namespace

std::unique_ptr<ImageDecoder> make_pfm_decoder() { return std::make_unique<PfmDecoder>(); }

}  // namespace tarnwick
