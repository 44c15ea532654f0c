#include "base/saturating.h"
#include "tarnwick/image/codecs/codec_stb.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "image/codecs/jpeg_reader.h"
#include "image/codecs/picture_coverage.h"
#include "image/codecs/png_reader.h"
#include "image/codecs/stb_budget.h"
#include "image/codecs/tga_rows.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/image/row_box_filter.h"

namespace tarnwick {
namespace {

constexpr uint64_t max_pixels = picture_pixel_limit;
constexpr uint64_t mib = 1048576;

struct StbHeader {
    int width = 0, height = 0, channels = 0;
};

// stb_image's short reasons in plain words (it reads only TGA here). An
// unknown or missing one becomes "the file is damaged".
std::string stb_reason() {
    struct Plain {
        const char* stb;
        const char* words;
    };
    static constexpr Plain table[] = {
        {"outofmem", "out of memory"},
        {"outofdata", "the file ends before the picture does"},
        {"read past buffer", "the file ends before the picture does"},
        {"not enough pixels", "the file ends before the picture does"},
        {"0-pixel image", "implausible dimensions"},
        {"too large", "implausible dimensions"},
        {"bad palette", "the palette is malformed"},
        {"unknown image type", "the file is damaged or of a kind that is not read"},
    };
    const char* reason = stbi_failure_reason();
    const std::string text = "TGA: ";
    if (reason)
        for (const Plain& p : table)
            if (std::strcmp(reason, p.stb) == 0) return text + p.words;
    return text + "the file is damaged";
}

// The checks every entry point makes before anything is decoded. JPEG
// headers are read by libjpeg, PNG headers by libspng, TGA ones by
// stb_image.
Result<StbHeader> preface(ByteView bytes) {
    if (!is_png_signature(bytes) && !is_jpeg_signature(bytes) && !is_tga_header(bytes))
        return Result<StbHeader>::failure("not a PNG/JPEG/TGA file");
    Result<int> length = stb_input_length(bytes.size());
    if (!length.ok()) return Result<StbHeader>::failure(std::string(length.error()));
    StbHeader h;
    if (is_jpeg_signature(bytes)) {
        Result<JpegHeader> j = read_jpeg_header(bytes);
        if (!j.ok()) return Result<StbHeader>::failure(std::string(j.error()));
        if (j->width > 0x7FFFFFFF || j->height > 0x7FFFFFFF) return Result<StbHeader>::failure("implausible dimensions");
        // A Huffman code is at least one bit, and every 8 x 8 block of the
        // picture needs one: no bit fills more than 64 pixels.
        if (!j->arithmetic && !data_can_cover(saturating_mul(j->entropy_bytes, 8 * 64), j->width, j->height))
            return Result<StbHeader>::failure(ends_before_pixels("JPEG"));
        h.width = int(j->width);
        h.height = int(j->height);
        h.channels = int(j->channels);
    } else if (is_png_signature(bytes)) {
        Result<PngHeader> p = read_png_header(bytes);
        if (!p.ok()) return Result<StbHeader>::failure(std::string(p.error()));
        if (p->width > 0x7FFFFFFF || p->height > 0x7FFFFFFF) return Result<StbHeader>::failure("implausible dimensions");
        h.width = int(p->width);
        h.height = int(p->height);
        h.channels = int(p->channels);
    } else if (!stbi_info_from_memory(bytes.data(), length.value(), &h.width, &h.height, &h.channels)) {
        return Result<StbHeader>::failure(stb_reason());
    }
    if (h.width <= 0 || h.height <= 0) return Result<StbHeader>::failure("implausible dimensions");
    return h;
}

// 8-bit RGBA rows from either library.
struct StbPixels {
    uint8_t* data = nullptr;
    void (*release)(void*) = nullptr;
    int width = 0, height = 0, channels = 0;
    std::string note;
    StbPixels() = default;
    StbPixels(const StbPixels&) = delete;
    StbPixels& operator=(const StbPixels&) = delete;
    ~StbPixels() {
        if (data && release) release(data);
    }
};

// How far a TGA's pixel section reaches: the pixels (stored order) its
// uncompressed rows or its whole run-length packets give, or the text of a
// file that cannot hold the picture. stb_image would read past a short
// section (leaving rows it could not fill as they were allocated), so what
// lies past the last complete row is blanked after the load.
struct TgaReach {
    uint64_t pixels = 0;
    std::string error;
};

TgaReach tga_reach(ByteView b) {
    const uint64_t id_length = b[0], map_type = b[1], type = b[2];
    const uint64_t map_length = codecs::read_le16(b, 5), map_bits = b[7];
    const uint64_t w = codecs::read_le16(b, 12), h = codecs::read_le16(b, 14);
    const uint64_t bytes_per_pixel = (uint64_t(b[16]) + 7) / 8;
    const uint64_t start = 18 + id_length + (map_type ? map_length * ((map_bits + 7) / 8) : 0);
    if (start > b.size()) return {0, "TGA: the file ends inside its header or palette"};
    const uint64_t pixels = w * h;
    const uint64_t have = b.size() - start;
    // A run packet of one header byte and one pixel gives at most 128.
    const uint64_t fillable = type < 9 ? have / bytes_per_pixel : have * 128 / (1 + bytes_per_pixel);
    if (!data_can_cover(fillable, w, h)) return {0, ends_before_pixels("TGA")};
    if (type < 9) return {std::min(pixels, fillable), {}};
    uint64_t at = start, done = 0;
    while (done < pixels && at < b.size()) {
        const uint8_t packet = b[at++];
        const uint64_t count = (packet & 0x7F) + 1u;
        const uint64_t need = (packet & 0x80) ? bytes_per_pixel : count * bytes_per_pixel;
        if (need > b.size() - at) break;
        at += need;
        done += count;
    }
    return {std::min(done, pixels), {}};
}

// Rows past the last complete one become opaque black, and the note says
// where the picture ends. `reach` counts stored pixels: bottom-up unless
// bit 5 of the descriptor is set; stb_image has turned the rows top-down.
Result<bool> blank_tga_past(ByteView b, uint64_t reach, StbPixels& px) {
    const uint64_t w = uint64_t(px.width), h = uint64_t(px.height);
    const uint64_t complete = reach / w;
    if (complete >= h) return true;
    if (complete == 0 || !data_can_cover(complete * w, w, h)) return Result<bool>::failure(ends_before_pixels("TGA"));
    const bool top_down = b[17] & 0x20;
    for (uint64_t r = complete; r < h; ++r) {
        uint32_t* row = reinterpret_cast<uint32_t*>(px.data) + (top_down ? r : h - 1 - r) * w;
        std::fill(row, row + w, 0xFF000000u);
    }
    px.note = rows_cut_short_note("TGA", complete, h, top_down ? complete : h - complete + 1);
    return true;
}

// stb_image honours only the top-to-bottom bit of a TGA's origin; the
// right-to-left bit (4 of the descriptor) is applied here.
void tga_mirror_if_needed(ByteView b, StbPixels& px) {
    if (!is_tga_header(b) || !(b[17] & 0x10)) return;
    const size_t w = size_t(px.width);
    for (int y = 0; y < px.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(px.data + size_t(y) * w * 4);
        std::reverse(row, row + w);
    }
}

// A PNG without image data, or whose IDAT chunks could not inflate to a
// quarter of its filtered rows, is refused before libspng allocates its
// picture: an empty text, "PNG: the file holds no image data" or the text
// of a file whose data cannot cover its picture.
std::string png_data_refusal(ByteView b, const StbHeader& h) {
    if (b.size() < 26) return {};
    static constexpr uint64_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t depth = b[24], colour = b[25];
    const uint64_t bits = depth * (colour < 7 ? kChannels[colour] : 4);
    if (bits == 0) return {};  // libspng names the fault
    uint64_t idat = 0;
    size_t at = 8;
    while (at + 12 <= b.size()) {
        const uint32_t length = codecs::read_be32(b, at);
        if (std::memcmp(b.data() + at + 4, "IDAT", 4) == 0) idat += std::min<uint64_t>(length, b.size() - at - 8);
        if (length > b.size() - at - 12) break;
        at += 12 + size_t(length);
    }
    if (idat == 0) return "PNG: the file holds no image data";
    if (!png_idat_can_cover(idat, uint64_t(h.width), uint64_t(h.height), bits)) return ends_before_pixels("PNG");
    return {};
}

// 1, 2, 4 or 8: the largest of libjpeg's scales whose output (the sides
// divided, rounded up) still has the pixels the box needs.
unsigned jpeg_denominator(const StbHeader& h, double scale) {
    const uint64_t W = uint64_t(h.width), H = uint64_t(h.height);
    const uint64_t need_w = std::max<uint64_t>(1, uint64_t(double(W) * scale));
    const uint64_t need_h = std::max<uint64_t>(1, uint64_t(double(H) * scale));
    unsigned d = 1;
    while (d < 8 && (W + 2 * d - 1) / (2 * d) >= need_w && (H + 2 * d - 1) / (2 * d) >= need_h) d *= 2;
    return d;
}

// The 8-bit RGBA load under the budget; the texts of a failed load.
Result<bool> load(ByteView bytes, const StbHeader& h, bool full, uint64_t admitted, StbPixels& out,
                  unsigned denominator = 1, CancelCheck cancel = nullptr, void* user = nullptr) {
    const uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
    if (pixels > max_pixels) return Result<bool>::failure("image too large");
    const uint64_t budget =
        stb_budget_bytes(pixels, h.channels, full, stb_image_need_bytes(bytes, pixels, h.channels), admitted);
    if (is_jpeg_signature(bytes)) {
        Result<JpegPixels> j = read_jpeg(bytes, denominator, max_pixels, budget, cancel, user);
        if (!j.ok()) return Result<bool>::failure(std::string(j.error()));
        if (j->truncated) TW_WARN("stb: the JPEG data ends early; the picture shows what arrived");
        out.data = j->rgba.release();
        out.release = std::free;
        out.width = int(j->width);
        out.height = int(j->height);
        out.channels = int(j->channels);
        return true;
    }
    TgaReach tga;
    if (is_tga_header(bytes)) {
        tga = tga_reach(bytes);
        if (!tga.error.empty()) return Result<bool>::failure(std::move(tga.error));
    }
    StbBudgetScope scope(budget);
    auto refusal = [&](std::string reason) {
        if (stb_budget().over_budget)
            return Result<bool>::failure("image declares " + std::to_string(h.width) + "x" + std::to_string(h.height) +
                                         " but its compressed data expands past " + std::to_string(budget / mib) +
                                         " MB - refused as a decompression bomb");
        return Result<bool>::failure(std::move(reason));
    };
    if (is_png_signature(bytes)) {
        if (std::string bad_data = png_data_refusal(bytes, h); !bad_data.empty())
            return Result<bool>::failure(std::move(bad_data));
        Result<PngPicture> png = read_png_rows(bytes);
        if (!png.ok()) return refusal(std::string(png.error()));
        out.data = png->rgba.release();
        out.release = stb_budget_free;
        out.width = h.width;
        out.height = h.height;
        out.channels = h.channels;
        // An interlaced file cut short shows its passes that arrived, at the
        // detail they give.
        if (png->interlaced && png->complete_passes < 7) {
            if (png->complete_passes == 0) return Result<bool>::failure(ends_before_pixels("PNG"));
            out.note = "PNG: the pixel data ends after " + std::to_string(png->complete_passes) +
                       " of the 7 interlaced passes; the picture shows the detail they give";
            return true;
        }
        // A file cut short keeps the rows that arrived, as TGA's do, while
        // they cover the first row and a quarter of the picture.
        const uint64_t complete = png->complete_rows, rows = uint64_t(h.height);
        if (complete < rows) {
            if (!data_can_cover(complete * uint64_t(h.width), uint64_t(h.width), rows))
                return Result<bool>::failure(ends_before_pixels("PNG"));
            out.note = rows_cut_short_note("PNG", complete, rows, complete);
        }
        return true;
    }
    out.data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &out.width, &out.height,
                                     &out.channels, 4);
    out.release = stbi_image_free;
    if (!out.data) return refusal(stb_reason());
    if (is_tga_header(bytes)) {
        Result<bool> kept = blank_tga_past(bytes, tga.pixels, out);
        if (!kept.ok()) return kept;
    }
    tga_mirror_if_needed(bytes, out);
    return true;
}

// A text of a file whose format the leading bytes show begins with that
// format ("PNG: image too large"); the texts of the base's scaled-decode
// checks and those that name it already stand as they are.
std::string in_format(ByteView b, std::string_view text) {
    const std::string_view format = is_png_signature(b)    ? "PNG"
                                    : is_jpeg_signature(b) ? "JPEG"
                                    : is_tga_header(b)     ? "TGA"
                                                           : "";
    if (format.empty() || text.starts_with("decode_scaled: ") ||
        (text.size() > format.size() && text.starts_with(format) && text[format.size()] == ':'))
        return std::string(text);
    return std::string(format) + ": " + std::string(text);
}

template <class T>
Result<T> in_format(ByteView b, Result<T> r) {
    if (r.ok()) return r;
    return Result<T>::failure(in_format(b, r.error()));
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
        return in_format(bytes, decode_full(bytes, options.budget));
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        Result<StbHeader> h = preface(bytes);
        if (!h.ok()) return make_probe_error(in_format(bytes, h.error()));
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
        return in_format(bytes, decode_shrunk(bytes, width, height, options));
    }

    // A JPEG cut short decodes to what arrived (grey below); the notes say so.
    ImageNotes read_notes(ByteView bytes) const override {
        ImageNotes notes;
        if (is_jpeg_signature(bytes) && jpeg_looks_truncated(bytes))
            notes.explanation = "the JPEG data ends early: the picture shows the part that arrived";
        return notes;
    }

private:
    static Result<Image> decode_full(ByteView bytes, uint64_t admitted) {
        Result<StbHeader> h = preface(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        StbPixels px;
        Result<bool> loaded = load(bytes, h.value(), true, admitted, px);
        if (!loaded.ok()) return make_image_error(std::string(loaded.error()));
        return to_image(px);
    }

    static Result<Image> to_image(const StbPixels& px) {
        const auto& table = gamma22_table();
        Image image;
        image.width = static_cast<uint32_t>(px.width);
        image.height = static_cast<uint32_t>(px.height);
        image.transfer = 1;
        image.note = px.note;
        const size_t count = size_t(image.width) * image.height;
        image.pixels.resize(count * 4);
        float* out = image.pixels.data();
        const uint8_t* in = px.data;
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

        // PNG and TGA rows go into the box filter as they are read (PNG's
        // as they inflate); a file the row readers do not take is decoded
        // whole below, where its fault is named. The PNG reader checks
        // each chunk as it reaches it, so the pages of the file it has read
        // past can go while it reads on.
        const bool png = is_png_signature(bytes);
        if (png || is_tga_header(bytes)) {
            if (uint64_t(h->width) * uint64_t(h->height) > max_pixels) return make_image_error("image too large");
            uint32_t out_w = 0, out_h = 0;
            if (box_fit_sides(uint32_t(h->width), uint32_t(h->height), target_w, target_h, out_w, out_h)) {
                RowBoxFilter filter(uint32_t(h->width), uint32_t(h->height), out_w, out_h);
                const auto& table = gamma22_table();
                auto take = [&](uint32_t y, const uint32_t* rgba) {
                    if (cancel && cancel(user)) return false;
                    filter.add_row_rgba8(y, rgba, table);
                    return true;
                };
                if (png ? png_stream_rows(bytes, take, options.bytes_done) : tga_stream_rows(bytes, take)) {
                    Image image = filter.finish();
                    image.transfer = 1;
                    return make_image_value(std::move(image));
                }
                if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
            }
        }
        // JPEG pictures come out of libjpeg's scaled IDCT already smaller;
        // the box filter below takes them the rest of the way.
        const unsigned denominator = is_jpeg_signature(bytes) ? jpeg_denominator(h.value(), scale) : 1;
        StbPixels px;
        Result<bool> loaded = load(bytes, h.value(), false, options.budget, px, denominator, cancel, user);
        if (!loaded.ok()) return make_image_error(std::string(loaded.error()));
        const uint64_t w = static_cast<uint64_t>(px.width), hh = static_cast<uint64_t>(px.height);
        if (w <= target_w && hh <= target_h) return to_image(px);  // the scaled IDCT did it all
        const uint64_t ow = std::max<uint64_t>(1, std::min(w, static_cast<uint64_t>(double(h->width) * scale)));
        const uint64_t oh = std::max<uint64_t>(1, std::min(hh, static_cast<uint64_t>(double(h->height) * scale)));
        RowBoxFilter filter{uint32_t(w), uint32_t(hh), uint32_t(ow), uint32_t(oh)};
        const auto& table = gamma22_table();
        for (uint64_t y = 0; y < hh; ++y) {
            if (cancel && y % 256 == 0 && cancel(user)) return make_image_error("decode_scaled: cancelled");
            filter.add_row_rgba8(uint32_t(y), reinterpret_cast<const uint32_t*>(px.data + y * w * 4), table);
        }
        Image image = filter.finish();
        image.transfer = 1;
        image.note = px.note;
        TW_DEBUG("stb: scaled-decoded {}x{} -> {}x{} ({} native channels)", px.width, px.height, ow, oh, px.channels);
        return make_image_value(std::move(image));
    }
};

using codecs::read_le16;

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
