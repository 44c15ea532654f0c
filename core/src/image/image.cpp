#include "tarnwick/image/image.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/saturating.h"

namespace tarnwick {

bool Image::valid() const {
    return width != 0 && height != 0 &&
           pixels.size() == uint64_t(width) * uint64_t(height) * 4;
}

ImageProbe make_image_probe(ByteView bytes, size_t head_cap, size_t tail_cap) {
    ImageProbe probe;
    size_t size = bytes.size();
    probe.head = bytes.first(std::min(size, head_cap));
    probe.tail = bytes.last(std::min(size, tail_cap));
    probe.size = size;
    probe.whole = bytes;
    return probe;
}

const std::array<float, 256>& gamma22_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = float(std::pow(double(float(i) / 255.0f), double(2.2f)));
        return t;
    }();
    return table;
}

const float* gamma22_to_linear_table() { return gamma22_table().data(); }

Result<Image> make_image_value(Image image) { return Result<Image>(std::move(image)); }
std::string caught_exception_text(std::string_view prefix) {
    std::string text(prefix);
    try {
        throw;
    } catch (const std::exception& e) {
        const char* what = e.what();
        text += (what && *what) ? what : "unknown error";
    } catch (...) {
        text += "unknown error";
    }
    return text;
}

Result<Image> make_image_error(std::string text) { return Result<Image>::failure(std::move(text)); }
Result<ImageInfo> make_probe_error(std::string text) {
    return Result<ImageInfo>::failure(std::move(text));
}

Image downscale_to_fit(const Image& image, uint32_t box_w, uint32_t box_h) {
    if (box_w == 0 || box_h == 0 || image.width == 0 || image.height == 0 || !image.valid())
        return image;
    double s = std::min(double(box_h) / image.height, double(box_w) / image.width);
    if (s >= 1.0) return image;
    const uint64_t iw = image.width, ih = image.height;
    const uint64_t W = std::max<uint64_t>(1, uint64_t(double(iw) * s));
    const uint64_t H = std::max<uint64_t>(1, uint64_t(double(ih) * s));
    Image out;
    out.width = uint32_t(W);
    out.height = uint32_t(H);
    out.transfer = image.transfer;
    out.two_channel = image.two_channel;
    out.pixels.assign(W * H * 4, 0.0f);
    for (uint64_t y = 0; y < H; ++y) {
        uint64_t y0 = y * ih / H;
        uint64_t y1 = std::min(ih, std::max((y + 1) * ih / H, y0 + 1));
        for (uint64_t x = 0; x < W; ++x) {
            uint64_t x0 = x * iw / W;
            uint64_t x1 = std::min(iw, std::max((x + 1) * iw / W, x0 + 1));
            double sum[4] = {0, 0, 0, 0};
            for (uint64_t sy = y0; sy < y1; ++sy) {
                const float* row = image.pixels.data() + (sy * iw + x0) * 4;
                for (uint64_t sx = x0; sx < x1; ++sx, row += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += row[c];
            }
            uint64_t count = (y1 - y0) * (x1 - x0);
            float* dst = out.pixels.data() + (y * W + x) * 4;
            for (int c = 0; c < 4; ++c) dst[c] = count ? float(sum[c] / double(count)) : 0.0f;
        }
    }
    return out;
}

ImageDecoder::~ImageDecoder() = default;

ImageNotes ImageDecoder::notes(ByteView) const { return {}; }

Result<Image> ImageDecoder::decode_with_mode(ByteView bytes, DecodeMode) const {
    return decode(bytes);
}

Result<Image> ImageDecoder::decode_scaled_with_mode(ByteView bytes, uint32_t width, uint32_t height,
                                                    DecodeMode, CancelCheck cancel,
                                                    void* user) const {
    return decode_scaled(bytes, width, height, cancel, user);
}

Result<ImageInfo> ImageDecoder::probe_window(const ImageProbe& window) const {
    return probe(window.head);
}

uint64_t ImageDecoder::decode_cost(const ImageInfo& info, ByteView) const {
    uint64_t c = info.channels ? info.channels : 4;
    uint64_t per_pixel = c * 2 + 8;  // channels is 32-bit, so this cannot wrap
    uint64_t cost = saturating_mul(saturating_mul(per_pixel, info.width), info.height);
    return saturating_add(cost, 33'554'432);
}

Result<Image> ImageDecoder::decode_scaled(ByteView bytes, uint32_t width, uint32_t height,
                                          CancelCheck cancel, void* user) const {
    if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
    if (width == 0 || height == 0)
        return make_image_error("decode_scaled: target size must be non-zero");
    Result<Image> full = decode(bytes);
    if (!full.ok()) return full;
    try {
        return make_image_value(downscale_to_fit(full.value(), width, height));
    } catch (const std::exception& e) {
        return make_image_error(std::string("decode_scaled: ") + e.what());
    }
}

}  // namespace tarnwick
