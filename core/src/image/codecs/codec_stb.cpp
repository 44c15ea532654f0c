#include "base/saturating.h"
#include "tarnwick/image/codecs/codec_stb.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "image/codecs/stb_budget.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/base/log.h"
#include "tarnwick/image/limits.h"

namespace tarnwick {
namespace {

constexpr uint64_t max_pixels = picture_pixel_limit;
constexpr uint64_t mib = 1048576;

struct StbHeader {
    int width = 0, height = 0, channels = 0;
};

// The checks every entry point makes before stb_image decodes anything.
Result<StbHeader> preface(ByteView bytes) {
    if (!is_png_signature(bytes) && !is_jpeg_signature(bytes) && !is_tga_header(bytes))
        return Result<StbHeader>::failure("not a PNG/JPEG/TGA file");
    Result<int> length = stb_input_length(bytes.size());
    if (!length.ok()) return Result<StbHeader>::failure(std::string(length.error()));
    StbHeader h;
    if (!stbi_info_from_memory(bytes.data(), length.value(), &h.width, &h.height, &h.channels))
        return Result<StbHeader>::failure(std::string("stb_image: ") + stbi_failure_reason());
    if (h.width <= 0 || h.height <= 0) return Result<StbHeader>::failure("implausible dimensions");
    return h;
}

struct StbPixels {
    stbi_uc* data = nullptr;
    int width = 0, height = 0, channels = 0;
    ~StbPixels() { stbi_image_free(data); }
};

// The 8-bit RGBA load under a budget scope; the texts of a failed load.
Result<bool> load(ByteView bytes, const StbHeader& h, bool full, uint64_t admitted, StbPixels& out) {
    const uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
    if (pixels > max_pixels) return Result<bool>::failure("image too large");
    const uint64_t budget =
        stb_budget_bytes(pixels, h.channels, full, stb_image_need_bytes(bytes, pixels, h.channels), admitted);
    StbBudgetScope scope(budget);
    out.data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &out.width, &out.height,
                                     &out.channels, 4);
    if (!out.data) {
        if (stb_budget().over_budget)
            return Result<bool>::failure("image declares " + std::to_string(h.width) + "x" + std::to_string(h.height) +
                                         " but its compressed data expands past " + std::to_string(budget / mib) +
                                         " MB - refused as a decompression bomb");
        return Result<bool>::failure(std::string("stb_image: ") + stbi_failure_reason());
    }
    return true;
}

class StbDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "stb"; }

    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".png", ".jpg", ".jpeg", ".tga"};
        return list;
    }

protected:
    bool sniff_head(ByteView head) const override {
        return is_png_signature(head) || is_jpeg_signature(head) || is_tga_header(head);
    }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions& options) const override {
        return decode_full(bytes, options.budget);
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        Result<StbHeader> h = preface(bytes);
        if (!h.ok()) return make_probe_error(std::string(h.error()));
        ImageInfo info;
        info.width = static_cast<uint32_t>(h->width);
        info.height = static_cast<uint32_t>(h->height);
        info.channels = static_cast<uint32_t>(h->channels);
        return info;
    }

    uint64_t estimate_cost(const ImageInfo& info, ByteView bytes) const override {
        // A 16-bit PNG (IHDR bit depth above 8) holds two bytes a sample.
        const uint64_t sample = is_png_signature(bytes) && bytes.size() >= 25 && bytes[24] > 8 ? 2 : 1;
        const uint64_t channels = info.channels ? info.channels : 4;
        return saturating_add(saturating_mul(saturating_mul(info.width, info.height), sample * channels + 4), 32 * mib);
    }

    Result<Image> decode_image_scaled(ByteView bytes, uint32_t width, uint32_t height,
                                      const DecodeOptions& options) const override {
        return decode_shrunk(bytes, width, height, options);
    }

private:
    static Result<Image> decode_full(ByteView bytes, uint64_t admitted) {
        Result<StbHeader> h = preface(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        StbPixels px;
        Result<bool> loaded = load(bytes, h.value(), true, admitted, px);
        if (!loaded.ok()) return make_image_error(std::string(loaded.error()));
        const auto& table = gamma22_table();
        Image image;
        image.width = static_cast<uint32_t>(px.width);
        image.height = static_cast<uint32_t>(px.height);
        image.transfer = 1;
        const size_t count = size_t(image.width) * image.height;
        image.pixels.resize(count * 4);
        float* out = image.pixels.data();
        const stbi_uc* in = px.data;
        for (size_t i = 0; i < count; ++i, in += 4, out += 4) {
            out[0] = table[in[0]];
            out[1] = table[in[1]];
            out[2] = table[in[2]];
            out[3] = in[3] / 255.0f;
        }
        TW_DEBUG("stb: decoded {}x{} ({} native channels)", px.width, px.height, px.channels);
        return make_image_value(std::move(image));
    }

    static Result<Image> decode_shrunk(ByteView bytes, uint32_t target_w, uint32_t target_h,
                                       const DecodeOptions& options) {
        const CancelCheck cancel = options.cancel;
        void* const user = options.user;
        if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
        if (target_w == 0 || target_h == 0) return make_image_error("decode_scaled: target size must be non-zero");
        Result<StbHeader> h = preface(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        const double scale = std::min(double(target_h) / h->height, double(target_w) / h->width);
        if (scale >= 1) return decode_full(bytes, options.budget);

        StbPixels px;
        Result<bool> loaded = load(bytes, h.value(), false, options.budget, px);
        if (!loaded.ok()) return make_image_error(std::string(loaded.error()));
        const uint64_t w = static_cast<uint64_t>(px.width), hh = static_cast<uint64_t>(px.height);
        const uint64_t ow = std::max<uint64_t>(1, static_cast<uint64_t>(double(w) * scale));
        const uint64_t oh = std::max<uint64_t>(1, static_cast<uint64_t>(double(hh) * scale));
        const auto& table = gamma22_table();
        Image image;
        image.width = static_cast<uint32_t>(ow);
        image.height = static_cast<uint32_t>(oh);
        image.transfer = 1;
        image.pixels.resize(size_t(ow) * oh * 4);
        for (uint64_t y = 0; y < oh; ++y) {
            if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
            const uint64_t y0 = std::min(hh, hh * y / oh);
            const uint64_t y1 = std::min(hh, std::max(hh * (y + 1) / oh, y0 + 1));
            for (uint64_t x = 0; x < ow; ++x) {
                const uint64_t x0 = std::min(w, w * x / ow);
                const uint64_t x1 = std::min(w, std::max(w * (x + 1) / ow, x0 + 1));
                float sum[4] = {0, 0, 0, 0};
                uint64_t n = 0;
                for (uint64_t sy = y0; sy < y1; ++sy) {
                    const stbi_uc* row = px.data + (sy * w + x0) * 4;
                    for (uint64_t sx = x0; sx < x1; ++sx, row += 4, ++n) {
                        sum[0] += table[row[0]];
                        sum[1] += table[row[1]];
                        sum[2] += table[row[2]];
                        sum[3] += row[3] / 255.0f;
                    }
                }
                const float k = n ? 1.0f / static_cast<float>(n) : 0.0f;
                float* out = image.pixels.data() + (y * ow + x) * 4;
                for (int c = 0; c < 4; ++c) out[c] = sum[c] * k;
            }
        }
        TW_DEBUG("stb: scaled-decoded {}x{} -> {}x{} ({} native channels)", px.width, px.height, ow, oh, px.channels);
        return make_image_value(std::move(image));
    }
};

uint16_t read_le16(ByteView b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

}  // namespace

std::unique_ptr<ImageDecoder> make_stb_decoder() { return std::make_unique<StbDecoder>(); }

bool is_png_signature(ByteView b) {
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return b.size() >= 8 && std::equal(signature, signature + 8, b.begin());
}

bool is_jpeg_signature(ByteView b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

bool is_tga_header(ByteView b) {
    if (b.size() < 18) return false;
    const uint8_t map_type = b[1], type = b[2], depth = b[16], descriptor = b[17];
    if (map_type > 1) return false;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
    if (map_type == 0 && (b[5] || b[6] || b[7])) return false;
    if (read_le16(b, 12) == 0 || read_le16(b, 14) == 0) return false;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    return (descriptor & 0xC0) == 0;
}

Result<int> stb_input_length(uint64_t count) {
    if (count > 2147483647u) return Result<int>::failure("file too large for stb_image");
    return static_cast<int>(count);
}

uint64_t stb_image_need_bytes(ByteView bytes, uint64_t pixels, int channels) {
    const uint64_t c = channels > 0 ? static_cast<uint64_t>(channels) : 4;
    const uint64_t input = bytes.size();
    uint64_t per_pixel;
    if (is_png_signature(bytes)) {
        // IDAT data gathered (growing by doubling: up to twice the input),
        // the inflated rows (the zlib buffer may double once past its first
        // guess), the de-filtered picture with an added alpha channel, and
        // the 8-bit RGBA copy a 16-bit picture is reduced into.
        const uint64_t sample = bytes.size() >= 25 && bytes[24] > 8 ? 2 : 1;
        const uint64_t color = bytes.size() >= 26 ? bytes[25] : 6;
        const uint64_t stored = color == 3 ? 1 : c;  // palette pictures inflate to one byte a pixel
        per_pixel = 2 * stored * sample + 4 * sample + 4;
        return saturating_add(saturating_add(saturating_mul(pixels, per_pixel), saturating_mul(input, 2)), 32 * mib);
    }
    if (is_jpeg_signature(bytes)) {
        // Progressive pictures keep every component's coefficients (two bytes
        // each, blocks padded to whole MCUs of up to 16 pixels) beside the
        // component planes and the RGBA result.
        per_pixel = c * 2 + c + 4;
        return saturating_add(saturating_add(saturating_mul(saturating_add(pixels, pixels / 2), per_pixel), input), 32 * mib);
    }
    // TGA: the decoded pixels and the RGBA result.
    per_pixel = c + 4;
    return saturating_add(saturating_add(saturating_mul(pixels, per_pixel), input), 32 * mib);
}

uint64_t stb_budget_bytes(uint64_t pixels, int channels, bool full, uint64_t need, uint64_t admitted) {
    uint64_t budget = admitted;
    if (budget == 0) {
        const uint64_t c = channels > 0 ? static_cast<uint64_t>(channels) : 4;
        const uint64_t f = full ? 1 : 0;
        budget = std::min(saturating_add(saturating_mul((c + 8 * f) * 2 + 8, pixels), 32 * mib), 805306368 + f * 1073741824);
    }
    // Neither the admitted amount nor the formula may fall below what
    // stb_image itself needs for a picture of this declared size: a large
    // progressive JPEG or a poorly compressed PNG within the pixel cap is no
    // bomb. A bomb still fails: its data expands past its declared size.
    return std::max(budget, need);
}

}  // namespace tarnwick
