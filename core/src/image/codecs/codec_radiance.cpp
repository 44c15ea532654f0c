// Radiance RGBE pictures (.hdr, .pic). Besides the full decode there is a
// streamed scaled decode that reads one scanline at a time and box-filters
// it into the target, so a huge panorama never sits in memory at full size.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include "image/codecs/picture_coverage.h"
#include "tarnwick/base/log.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/image/row_box_filter.h"

namespace tarnwick {

namespace {

// Turns flat or run-length coded RGBE scanlines into float RGBA with alpha 1. Reader walks the
// text header and yields the offset of the first pixel byte; ScanlineReader starts there and
// unpacks one row per call, and convert scales each pixel through the shared exponent table. The
// full decode writes straight into the image, while the streamed one passes each row to a box
// filter, so both take the rows in file order from one reader. Both check the declared size and
// the amount of data before they allocate any pixels.
constexpr uint64_t kMaxPixels = picture_pixel_limit;  // full decode
// The side and pixel limits act together: 65,536 by 16,384 is exactly 2^30 pixels and passes,
// while 65,536 by 16,385 passes the side limit and fails the pixel limit.
constexpr uint64_t kStreamSide = 65'536;               // per side, streamed
constexpr uint64_t kStreamPixels = 1'073'741'824;      // 2^30, streamed
constexpr uint64_t kMaxOutputPixels = picture_pixel_limit;

struct Header {
    int32_t width = 0;
    int32_t height = 0;
    size_t data = 0;  // first byte of the pixels
};

// Splits the header without copying: each line is a view into the caller's bytes, which must
// outlive it. pos_ moves to just past each line feed, so it never exceeds the size, and after the
// resolution line it is the pixel offset.
class Reader {
public:
    explicit Reader(ByteView bytes) : bytes_(bytes) {}

    // The run up to the next line feed, without it and one trailing CR. Bytes
    // not followed by a line feed do not form a line.
    bool line(std::string_view& out) {
        const uint8_t* begin = bytes_.data() + pos_;
        const void* lf = std::memchr(begin, '\n', bytes_.size() - pos_);
        if (!lf) return false;
        size_t len = static_cast<const uint8_t*>(lf) - begin;
        // The step covers the line feed and any CR, so it must use len before the CR is taken off.
        pos_ += len + 1;
        if (len > 0 && begin[len - 1] == '\r') --len;
        out = std::string_view(reinterpret_cast<const char*>(begin), len);
        return true;
    }
    size_t pos() const { return pos_; }

private:
    ByteView bytes_;
    size_t pos_ = 0;
};

// Base-10 signed 32-bit number at the start of text; stops at the first
// non-digit. False when no digit comes first or the value does not fit.
bool parse_int(std::string_view text, int32_t& value, size_t& used) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return false;
    used = size_t(ptr - text.data());
    return true;
}

// Reads in a fixed order: a first line whose text is not checked here, then variable lines up to
// the first empty one, then the resolution line. If the lines run out before an empty one, the
// loop ends too, and the read of the resolution line then fails.
Result<Header> read_header(ByteView bytes) {
    Reader reader(bytes);
    std::string_view line;
    if (!reader.line(line)) return Result<Header>::failure("missing FORMAT line");
    bool format_seen = false;
    while (reader.line(line)) {
        if (line.empty()) break;
        if (line.size() >= 7 && line.substr(0, 7) == "FORMAT=") {
            // The text names no part of the line: it is the file's own bytes.
            if (line == "FORMAT=32-bit_rle_xyze")
                return Result<Header>::failure("unsupported FORMAT: XYZE pictures are not read");
            // Each FORMAT line is tested, so a second one naming another format still fails the
            // file.
            if (line != "FORMAT=32-bit_rle_rgbe")
                return Result<Header>::failure("unsupported FORMAT: only 32-bit_rle_rgbe is read");
            format_seen = true;
        }
        // EXPOSURE=, GAMMA=, PRIMARIES= and comments are not applied.
    }
    if (!format_seen) return Result<Header>::failure("missing FORMAT line");
    if (!reader.line(line)) return Result<Header>::failure("missing resolution line");
    auto unsupported = [&] {
        return Result<Header>::failure("unsupported resolution line: only \"-Y height +X width\" is read");
    };
    std::string_view rest = line;
    // The signs and order of the axes are part of the match, since the decoders write rows from
    // the top and columns from the left without any flipping. For "-Y 512 +X 1024", 512 is parsed
    // after the prefix, used is 3, and the next four characters must be " +X ".
    if (rest.substr(0, 3) != "-Y ") return unsupported();
    rest.remove_prefix(3);
    Header h;
    size_t used = 0;
    if (!parse_int(rest, h.height, used)) return unsupported();
    rest.remove_prefix(used);
    if (rest.substr(0, 4) != " +X ") return unsupported();
    rest.remove_prefix(4);
    if (!parse_int(rest, h.width, used)) return unsupported();
    // from_chars accepts a minus sign, so "-Y -5" parses and has to be refused here, before
    // callers cast the sides to unsigned.
    if (h.width <= 0 || h.height <= 0) return Result<Header>::failure("implausible dimensions");
    h.data = reader.pos();
    return h;
}

// Flat pixels take 4 bytes; a run of 2 bytes gives at most 127 values of
// one of a pixel's 4 components, so no byte gives more than 16 pixels.
bool radiance_data_covers(ByteView bytes, const Header& h) {
    const uint64_t data = h.data < bytes.size() ? bytes.size() - h.data : 0;
    // With 1,000 bytes left after the header, the bound is 16,000 pixels.
    return data_can_cover(saturating_mul(data, 16), uint64_t(h.width), uint64_t(h.height));
}

// Reads one scanline of width pixels (R, G, B, E bytes) into row.
class ScanlineReader {
public:
    // pos must not lie beyond the end of bytes, because next subtracts it from the size in
    // unsigned arithmetic. The row buffer is allocated once and reused, so what row points to
    // lasts only until the next call.
    ScanlineReader(ByteView bytes, size_t pos, uint32_t width)
        : bytes_(bytes), pos_(pos), width_(width), row_(size_t(width) * 4) {}

    const uint8_t* row() const { return row_.data(); }

    // Empty on success, else the error text.
    const char* next() {
        const size_t left = bytes_.size() - pos_;
        // Four bytes are both the run-length marker and the smallest flat row, a single pixel, so
        // no complete row is turned away.
        if (left < 4) return "truncated scanline header";
        const uint8_t* p = bytes_.data() + pos_;
        const uint32_t field = (uint32_t(p[2]) << 8) | p[3];
        // A run-length row opens with 2, 2 and its width, high byte first: 2, 2, 4, 0 announces
        // 1,024 pixels. Anything else is read as flat pixels from the same position, so pos_ must
        // not move before this choice. Widths outside 8 to 32,767 are always taken as flat.
        if (p[0] == 2 && p[1] == 2 && field == width_ && width_ >= 8 && width_ <= 32767)
            return read_rle();
        const size_t need = size_t(width_) * 4;
        if (left < need) return "truncated flat scanline";
        std::memcpy(row_.data(), p, need);
        pos_ += need;
        return nullptr;
    }

private:
    // The four components follow one another, each as a full row of packets, and the stride of 4
    // weaves them back into R, G, B, E pixels. Each plane must fill exactly width_ values. A
    // packet reaching past that is an error and is not cut. After an error the row is partly
    // overwritten and must not be used.
    const char* read_rle() {
        pos_ += 4;
        const uint8_t* data = bytes_.data();
        const size_t end = bytes_.size();
        for (uint32_t plane = 0; plane < 4; ++plane) {
            uint32_t x = 0;
            while (x < width_) {
                if (pos_ >= end) return "truncated RLE data";
                uint32_t code = data[pos_++];
                const uint32_t need = width_ - x;
                // Codes 1 to 128 copy that many bytes, and 129 to 255 repeat one byte 1 to 127
                // times: 3, 10, 11, 12 gives three values, while 131, 10 gives 10 three times.
                // Zero is refused because it would not advance x.
                if (code <= 128) {
                    if (code == 0 || code > need) return "bad RLE literal length";
                    if (end - pos_ < code) return "truncated RLE literals";
                    for (uint32_t i = 0; i < code; ++i) row_[size_t(x + i) * 4 + plane] = data[pos_ + i];
                    pos_ += code;
                    x += code;
                } else {
                    uint32_t run = code - 128;
                    if (run > need) return "bad RLE run length";
                    if (pos_ >= end) return "truncated RLE run";
                    uint8_t v = data[pos_++];
                    for (uint32_t i = 0; i < run; ++i) row_[size_t(x + i) * 4 + plane] = v;
                    x += run;
                }
            }
        }
        return nullptr;
    }

    ByteView bytes_;
    size_t pos_;
    uint32_t width_;
    std::vector<uint8_t> row_;
};

// 2^(e - 136) for every exponent byte; 0 stands for black.
const std::array<float, 256>& exponent_table() {
    // Built on the first call and kept; the language guarantees that concurrent first calls build
    // it once.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        // The 136 is the exponent bias of 128 plus 8, which turns a mantissa byte into a fraction:
        // mantissa 128 with exponent 128 gives 128 * 2^-8 = 0.5. Even exponent 255 stays finite,
        // as 255 * 2^119 is below 2^127.
        for (int e = 1; e < 256; ++e) t[e] = float(std::ldexp(1.0, e - 136));
        return t;
    }();
    return table;
}

// An exponent of zero gives black whatever the other three bytes hold. scale must have 256
// entries, because the exponent byte indexes it without a check.
inline void convert(const uint8_t* rgbe, float* out, const float* scale) {
    if (rgbe[3] == 0) {
        out[0] = out[1] = out[2] = 0.0f;
    } else {
        const float f = scale[rgbe[3]];
        out[0] = rgbe[0] * f;
        out[1] = rgbe[1] * f;
        out[2] = rgbe[2] * f;
    }
    out[3] = 1.0f;
}

class RadianceDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "radiance"; }

    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".hdr", ".pic"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override {
        return head.size() >= 10 && std::memcmp(head.data(), "#?RADIANCE", 10) == 0;
    }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions&) const override {
        return decode_full(bytes);
    }

    // Only the header is read, so a picture can probe well and still fail to decode because of its
    // size or its data.
    Result<ImageInfo> probe_header(ByteView bytes) const override {
        if (!sniff(bytes)) return make_probe_error("not a Radiance file");
        Result<Header> h = read_header(bytes);
        if (!h.ok()) return make_probe_error(std::string(h.error()));
        ImageInfo info;
        info.width = uint32_t(h->width);
        info.height = uint32_t(h->height);
        info.channels = 3;
        info.high_precision = 1;
        return info;
    }

    uint64_t estimate_cost(const ImageInfo& info, ByteView) const override {
        return uint64_t(info.width) * 64 + 1'048'576;
    }

    Result<Image> decode_image_scaled(ByteView bytes, uint32_t tw, uint32_t th,
                                      const DecodeOptions& options) const override {
        return stream_scaled(bytes, tw, th, options.cancel, options.user);
    }

private:
    Result<Image> decode_full(ByteView bytes) const {
        if (!sniff(bytes)) return make_image_error("not a Radiance file");
        Result<Header> h = read_header(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        const uint64_t w = uint64_t(h->width), ht = uint64_t(h->height);
        if (w * ht > kMaxPixels) return make_image_error("image too large");
        // Has to come before the resize: a short file declaring a large picture would otherwise
        // cost 16 bytes a pixel before its first missing row is noticed.
        if (!radiance_data_covers(bytes, *h)) return make_image_error(ends_before_pixels("radiance"));
        Image image;
        image.width = uint32_t(w);
        image.height = uint32_t(ht);
        image.pixels.resize(w * ht * 4);
        ScanlineReader reader(bytes, h->data, uint32_t(w));
        float* out = image.pixels.data();
        const float* scale = exponent_table().data();
        for (uint64_t y = 0; y < ht; ++y) {
            // One bad row fails the whole decode; a partly filled image is not returned.
            if (const char* error = reader.next()) return make_image_error(error);
            const uint8_t* row = reader.row();
            for (uint64_t x = 0; x < w; ++x, out += 4) convert(row + x * 4, out, scale);
        }
        TW_DEBUG("radiance: decoded {}x{}", w, ht);
        return make_image_value(std::move(image));
    }

    Result<Image> stream_scaled(ByteView bytes, uint32_t tw, uint32_t th, CancelCheck cancel,
                                void* user) const {
        if (tw == 0 || th == 0)
            return make_image_error("decode_scaled: target size must be non-zero");
        if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
        if (!sniff(bytes)) return make_image_error("not a Radiance file");
        Result<Header> h = read_header(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        const uint64_t W = uint64_t(h->width), H = uint64_t(h->height);
        if (W > kStreamSide || H > kStreamSide) return make_image_error(too_large_to_stream(W, H, kStreamSide));
        if (W * H > kStreamPixels)
            return make_image_error("image requires decoding too many source pixels");
        if (!radiance_data_covers(bytes, *h)) return make_image_error(ends_before_pixels("radiance"));
        // The smaller ratio keeps the proportions and fits both sides: 4096 by 2048 into 512 by
        // 512 gives min(0.25, 0.125) = 0.125, hence 512 by 256.
        const double s = std::min(double(th) / double(H), double(tw) / double(W));
        // With nothing to shrink, the picture goes through the full decode and so also has to meet
        // that path's own pixel limit.
        if (s >= 1.0) {
            Result<Image> full = decode_full(bytes);
            if (!full.ok()) return full;
            return make_image_value(downscale_to_fit(full.value(), tw, th));
        }
        // Truncation can reach 0 for a very long picture, so each side is held at 1 or more: 10000
        // by 10 into 100 by 100 has s = 0.01, and 10 * 0.01 truncates to 0 and becomes 1.
        const uint64_t ow = std::max<uint64_t>(1, uint64_t(double(W) * s));
        const uint64_t oh = std::max<uint64_t>(1, uint64_t(double(H) * s));
        if (ow * oh > kMaxOutputPixels) return make_image_error("requested output too large");

        // Each scanline into the box filter as it is read.
        RowBoxFilter filter{uint32_t(W), uint32_t(H), uint32_t(ow), uint32_t(oh)};
        std::vector<float> line(size_t(W) * 4);
        ScanlineReader reader(bytes, h->data, uint32_t(W));
        const float* scale = exponent_table().data();
        for (uint64_t y = 0; y < H; ++y) {
            // Asked once a row, so a cancel waits for at most one scanline's work and drops the
            // rows gathered so far.
            if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
            if (const char* error = reader.next()) return make_image_error(error);
            const uint8_t* row = reader.row();
            for (uint64_t x = 0; x < W; ++x) convert(row + size_t(x) * 4, line.data() + x * 4, scale);
            filter.add_row(uint32_t(y), line.data());
        }
        Image image = filter.finish();
        TW_DEBUG("radiance: streamed {}x{} -> {}x{}", W, H, ow, oh);
        return make_image_value(std::move(image));
    }
};

}  // namespace

std::unique_ptr<ImageDecoder> make_radiance_decoder() { return std::make_unique<RadianceDecoder>(); }

}  // namespace tarnwick
