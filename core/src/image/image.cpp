/*
 * Builds the float RGBA images decoders hand back, and puts error handling around the hooks each
 * decoder supplies. The public calls of ImageDecoder reach the virtual hooks through `guarded` or
 * a try block, so a thrown exception comes back as an error text, as false or as empty notes.
 * Error texts get the decoder's name in front on the way out. Byte pixels become floats through
 * one shared 2.2 gamma table. The default hooks at the end probe from the head, price from the
 * header, and make a scaled decode out of a full one and a box shrink.
 */
#include "tarnwick/image/image.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/saturating.h"
#include "tarnwick/base/ascii.h"
#include "tarnwick/image/row_box_filter.h"

namespace tarnwick {

// Four floats a pixel, exactly: 3×2 needs 24, and a longer buffer fails just as a shorter one
// does.
bool Image::valid() const {
    return width != 0 && height != 0 &&
           pixels.size() == uint64_t(width) * uint64_t(height) * 4;
}

// Head and tail overlap when the bytes are shorter than both caps together: with 100 bytes and
// caps of 64, the head is bytes 0 to 63 and the tail 36 to 99.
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
    // Built on the first call; the language runs this initialisation once even when several
    // threads arrive together. The table lives until the program ends, so the raw pointer from
    // gamma22_to_linear_table stays good. Byte 128 gives (128/255)^2.2, about 0.22.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = float(std::pow(double(float(i) / 255.0f), double(2.2f)));
        return t;
    }();
    return table;
}

const float* gamma22_to_linear_table() { return gamma22_table().data(); }

// Red sits in the lowest byte of each word and alpha in the highest, so an `or_mask` of 0xFF000000
// makes every pixel opaque. The buffer is sized from `pixels`, not from the sides: the caller must
// pass width × height words or the image will not be valid().
Image packed_rgba8_to_image(uint32_t width, uint32_t height, std::span<const uint32_t> pixels, uint32_t or_mask) {
    const auto& table = gamma22_table();
    Image image;
    image.width = width;
    image.height = height;
    image.transfer = 1;
    image.pixels.resize(pixels.size() * 4);
    float* out = image.pixels.data();
    for (uint32_t px : pixels) {
        px |= or_mask;
        out[0] = table[px & 255];
        out[1] = table[(px >> 8) & 255];
        out[2] = table[(px >> 16) & 255];
        out[3] = float(px >> 24) / 255.0f;
        out += 4;
    }
    return image;
}

Image image_from_rgba8(uint32_t width, uint32_t height, std::span<const uint8_t> texels) {
    Image image;
    const uint64_t pixels = uint64_t{width} * height;  // two 32-bit sides cannot overflow 64 bits
    // Too few texels give back the untouched image, which the caller has to test for; surplus
    // texels are ignored. Dividing the byte count avoids multiplying `pixels` by 4, which could
    // overflow: for 2×2, 15 bytes hold 3 whole texels, fewer than 4, and are refused.
    if (pixels == 0 || pixels > texels.size() / 4) return image;
    const std::array<float, 256>& table = gamma22_table();
    image.width = width;
    image.height = height;
    image.transfer = 1;
    image.pixels.resize(static_cast<size_t>(pixels) * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = table[texels[i]];
        image.pixels[i + 1] = table[texels[i + 1]];
        image.pixels[i + 2] = table[texels[i + 2]];
        // Alpha is scaled straight to 0..1 and skips the gamma table.
        image.pixels[i + 3] = texels[i + 3] / 255.0f;
    }
    return image;
}

Result<Image> make_image_value(Image image) { return Result<Image>(std::move(image)); }
// Call this from inside a catch handler: the bare `throw` raises the current exception again to
// learn its type, and with none in flight it would end the program.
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
    uint32_t w = 0, h = 0;
    // An invalid image, or one box_fit_sides declines, comes back as an unchanged copy.
    if (!image.valid() || !box_fit_sides(image.width, image.height, box_w, box_h, w, h)) return image;
    RowBoxFilter filter(image.width, image.height, w, h);
    for (uint32_t y = 0; y < image.height; ++y)
        filter.add_row(y, image.pixels.data() + size_t(y) * image.width * 4);
    Image out = filter.finish();
    // The filter is given just sides and floats, so what else describes the picture is carried
    // over by hand.
    out.transfer = image.transfer;
    out.two_channel = image.two_channel;
    out.note = image.note;
    return out;
}

ImageDecoder::~ImageDecoder() = default;

namespace {

// The decoder's name first: kept when the text already starts with it and a
// colon or blank, or with one of the formats it reads and a colon (a decoder
// of several formats names the one the file is in: "PNG: ..."), else
// "<name>: " is put before it.
std::string named(const ImageDecoder& d, std::string_view text) {
    const std::string_view name = d.name();
    // The strict `>` keeps the read of text[name.size()] in range; a text that is the bare name
    // gets the prefix.
    if (text.size() > name.size() && text.substr(0, name.size()) == name &&
        (text[name.size()] == ':' || text[name.size()] == ' '))
        return std::string(text);
    for (std::string_view extension : d.extensions()) {
        // Drops the first character, so ".png" is compared as "png"; an empty extension gives an
        // empty format, which the next test skips.
        const std::string_view format = extension.substr(extension.empty() ? 0 : 1);
        if (!format.empty() && text.size() > format.size() && text[format.size()] == ':' &&
            ascii_iequals(text.substr(0, format.size()), format))
            return std::string(text);
    }
    std::string out;
    out.reserve(name.size() + 2 + text.size());
    out.append(name).append(": ").append(text);
    return out;
}

// Runs one hook; an error is named, an exception becomes
// "<name> <operation>: <message>".
template <typename T, typename Hook>
Result<T> guarded(const ImageDecoder& d, std::string_view operation, Hook&& hook) noexcept {
    // The inner try covers the hook and the naming of its error, the outer one the handler, whose
    // string building can throw as well. An exception leaving a noexcept function would end the
    // program.
    try {
        try {
            Result<T> r = hook();
            if (r.ok()) return r;
            return Result<T>::failure(named(d, r.error()));
        } catch (...) {
            std::string prefix(d.name());
            prefix.append(" ").append(operation).append(": ");
            return Result<T>::failure(caught_exception_text(prefix));
        }
    } catch (...) {
        // Building the text itself ran out of memory.
        return Result<T>::failure("image decoder: out of memory");
    }
}

}  // namespace

// A sniff that throws counts as no match, which lets a lookup go on to the next decoder.
bool ImageDecoder::sniff(ByteView head) const {
    try {
        return sniff_head(head);
    } catch (...) {
        return false;
    }
}

Result<Image> ImageDecoder::decode(ByteView bytes, const DecodeOptions& options) const {
    return guarded<Image>(*this, "decode", [&] { return decode_image(bytes, options); });
}

Result<Image> ImageDecoder::decode_with_mode(ByteView bytes, DecodeMode mode) const {
    DecodeOptions options;
    options.mode = mode;
    return decode(bytes, options);
}

Result<Image> ImageDecoder::decode_scaled(ByteView bytes, uint32_t width, uint32_t height,
                                          const DecodeOptions& options) const {
    return guarded<Image>(*this, "decode_scaled",
                          [&] { return decode_image_scaled(bytes, width, height, options); });
}

Result<Image> ImageDecoder::decode_scaled(ByteView bytes, uint32_t width, uint32_t height,
                                          CancelCheck cancel, void* user) const {
    DecodeOptions options;
    options.cancel = cancel;
    options.user = user;
    return decode_scaled(bytes, width, height, options);
}

Result<Image> ImageDecoder::decode_scaled_with_mode(ByteView bytes, uint32_t width, uint32_t height,
                                                    DecodeMode mode, CancelCheck cancel,
                                                    void* user) const {
    DecodeOptions options;
    options.mode = mode;
    options.cancel = cancel;
    options.user = user;
    return decode_scaled(bytes, width, height, options);
}

// There is no error to return here, so a read that throws looks the same as a picture without
// notes.
ImageNotes ImageDecoder::notes(ByteView bytes) const {
    try {
        return read_notes(bytes);
    } catch (...) {
        return {};
    }
}

Result<ImageInfo> ImageDecoder::probe(ByteView bytes) const {
    return guarded<ImageInfo>(*this, "probe", [&] { return probe_header(bytes); });
}

Result<ImageInfo> ImageDecoder::probe_window(const ImageProbe& window) const {
    return guarded<ImageInfo>(*this, "probe", [&] { return probe_header_window(window); });
}

Result<uint64_t> ImageDecoder::decode_cost(const ImageInfo& info, ByteView bytes) const {
    return guarded<uint64_t>(*this, "decode_cost",
                             [&] { return Result<uint64_t>(estimate_cost(info, bytes)); });
}

ImageNotes ImageDecoder::read_notes(ByteView) const { return {}; }

// Looks at the head alone; a decoder whose facts may lie further on has to override this to use
// `tail` or `whole`.
Result<ImageInfo> ImageDecoder::probe_header_window(const ImageProbe& window) const {
    return probe_header(window.head);
}

// An unknown channel count is taken as 4, giving 16 bytes a pixel: 1000×1000 comes to 16,000,000
// plus the fixed 33,554,432, so 49,554,432. Saturating steps keep absurd sides at a huge cost,
// where wrapping could turn them into a small one.
uint64_t ImageDecoder::estimate_cost(const ImageInfo& info, ByteView) const {
    uint64_t c = info.channels ? info.channels : 4;
    uint64_t per_pixel = c * 2 + 8;  // channels is 32-bit, so this cannot wrap
    uint64_t cost = saturating_mul(saturating_mul(per_pixel, info.width), info.height);
    return saturating_add(cost, 33'554'432);
}

// Cancel is asked once before the work starts; after that it is up to decode_image to poll it
// through `options`. The whole picture is decoded before it shrinks, so a decoder that can produce
// a smaller one directly gains by overriding this.
Result<Image> ImageDecoder::decode_image_scaled(ByteView bytes, uint32_t width, uint32_t height,
                                                const DecodeOptions& options) const {
    if (options.cancel && options.cancel(options.user))
        return make_image_error("decode_scaled: cancelled");
    if (width == 0 || height == 0)
        return make_image_error("decode_scaled: target size must be non-zero");
    Result<Image> full = decode_image(bytes, options);
    if (!full.ok()) return full;
    return make_image_value(downscale_to_fit(full.value(), width, height));
}

}  // namespace tarnwick
