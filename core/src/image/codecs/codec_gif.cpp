// GIF stills (GIF87a and GIF89a): the first image of the file on its
// logical screen, which grows to hold an image that reaches past it. The
// frames of an animation are gif_frames.cpp's business.
#include <algorithm>
#include <string>
#include <vector>

#include "image/codecs/gif_common.h"
#include "image/codecs/picture_coverage.h"
#include "tarnwick/base/log.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/image/row_box_filter.h"

namespace tarnwick {

namespace {

struct GifFirstImage {
    GifScreen screen;
    GifControl control;
    GifImage image;
};

const char* gif_stop_text(GifStop stop) {
    switch (stop) {
        case GifStop::none: break;
        case GifStop::short_header: return "gif: shorter than a header";
        case GifStop::bad_signature: return "gif: not a GIF (bad signature)";
        case GifStop::cut_global_table: return "gif: truncated global colour table";
        case GifStop::no_image: return "gif: no image frame";
        case GifStop::cut_extension: return "gif: truncated extension";
        case GifStop::cut_extension_blocks: return "gif: truncated extension blocks";
        case GifStop::unknown_block: return "gif: unknown block type";
        case GifStop::cut_descriptor: return "gif: truncated image descriptor";
        case GifStop::cut_local_table: return "gif: truncated local colour table";
        case GifStop::no_colour_table: return "gif: frame has no colour table";
        case GifStop::zero_extent: return "gif: frame has zero extent";
        case GifStop::cut_before_lzw: return "gif: truncated before the LZW stream";
        case GifStop::bad_root_size: return "gif: LZW root code size out of range";
    }
    return "";
}

// The first image and what precedes it; the text on failure. Without
// `want_lzw` (the probe) the parse ends at the image descriptor.
bool parse_gif_first_image(ByteView b, bool want_lzw, GifFirstImage& out, std::string& error) {
    size_t pos = 0;
    GifStop stop = read_gif_screen(b, out.screen, pos);
    if (stop == GifStop::none) {
        stop = next_gif_image(b, pos, out.screen.global, out.control, out.image);
        // A graphic control too short to read fails the still, whatever follows.
        if (out.control.cut) return error = "gif: truncated graphic control extension", false;
    }
    if (stop == GifStop::none && want_lzw) {
        bool whole = false;
        stop = read_gif_image_data(b, pos, out.image, whole);
        if (stop == GifStop::none && !whole) TW_WARN("gif: LZW sub-blocks are truncated");
    }
    if (stop != GifStop::none) return error = gif_stop_text(stop), false;
    return true;
}

void gif_canvas_size(const GifFirstImage& g, uint32_t& w, uint32_t& h) {
    w = std::max(g.screen.width, g.image.left + g.image.width);
    h = std::max(g.screen.height, g.image.top + g.image.height);
}

struct RgbaRaster {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // bytes R, G, B, A
    std::string note;
};

// The first image, read and checked against its canvas before anything is
// drawn; `ref` points into `g`.
struct GifStill {
    GifFirstImage g;
    GifImageRef ref;
    uint32_t width = 0, height = 0;  // the canvas
};

Result<bool> prepare_gif_still(ByteView bytes, GifStill& s) {
    using R = Result<bool>;
    GifFirstImage& first = s.g;
    const GifImage& g = first.image;
    std::string error;
    if (!parse_gif_first_image(bytes, true, first, error)) return R::failure(error);
    gif_canvas_size(first, s.width, s.height);
    if (uint64_t(g.width) * g.height > picture_pixel_limit || uint64_t(s.width) * s.height > picture_pixel_limit)
        return R::failure("gif: image exceeds the decodable size");
    // The screen around a small image is no data either: the image's codes
    // must be able to fill a quarter of what is shown.
    const uint64_t fillable = gif_lzw_fill_bound(g.lzw.size(), g.root_size);
    if (!data_can_cover(fillable, g.width, g.height) || !data_can_cover(fillable, s.width, s.height))
        return R::failure(ends_before_pixels("gif"));
    s.ref = gif_image_ref(g, first.control);
    return true;
}

// After drawing: a stream that gave nothing, or too few rows, is refused; a
// cut one keeps its note.
Result<std::string> gif_still_outcome(const GifStill& s, uint64_t decoded, uint64_t complete) {
    using R = Result<std::string>;
    if (decoded == 0) return R::failure("gif: the LZW stream decoded no pixels");
    if (complete >= s.g.image.height) return std::string();
    if (complete == 0 || !data_can_cover(complete * s.g.image.width, s.g.image.width, s.g.image.height))
        return R::failure(ends_before_pixels("gif"));
    const uint32_t last = s.g.image.top + gif_row_order(s.g.image.height, s.g.image.interlaced)[size_t(complete - 1)];
    return rows_cut_short_note("gif", complete, s.g.image.height, uint64_t(last) + 1);
}

Result<RgbaRaster> decode_gif_rgba(ByteView bytes) {
    using R = Result<RgbaRaster>;
    GifStill s;
    Result<bool> ready = prepare_gif_still(bytes, s);
    if (!ready.ok()) return R::failure(std::string(ready.error()));
    RgbaRaster raster;
    raster.width = s.width;
    raster.height = s.height;
    raster.pixels.assign(size_t(raster.width) * raster.height, 0);
    uint64_t complete = 0;
    const uint64_t decoded =
        draw_gif_image(s.ref, raster.pixels.data(), raster.width, raster.height, GifTransparent::clear, &complete);
    Result<std::string> note = gif_still_outcome(s, decoded, complete);
    if (!note.ok()) return R::failure(std::string(note.error()));
    raster.note = std::move(note.value());
    return raster;
}

// Canvas rows straight into the box filter, top down: the rows the image
// does not reach go in blank. Only one canvas row is held.
class FilterRows final : public GifRowTarget {
public:
    FilterRows(RowBoxFilter& filter, uint32_t cw, uint32_t ch) : filter_(filter), line_(cw), height_(ch) {}
    uint32_t* row(uint64_t target) override {
        blank_until(target);
        std::fill(line_.begin(), line_.end(), 0u);
        return line_.data();
    }
    void done(uint64_t target) override {
        filter_.add_row_rgba8(uint32_t(target), line_.data(), gamma22_table());
        next_ = target + 1;
    }
    void blank_until(uint64_t y) {
        if (next_ >= y) return;
        std::fill(line_.begin(), line_.end(), 0u);
        for (; next_ < y && next_ < height_; ++next_) filter_.add_row_rgba8(uint32_t(next_), line_.data(), gamma22_table());
    }

private:
    RowBoxFilter& filter_;
    std::vector<uint32_t> line_;
    uint64_t height_, next_ = 0;
};

Image raster_to_image(const RgbaRaster& raster) {
    Image image = packed_rgba8_to_image(raster.width, raster.height, raster.pixels);
    image.note = raster.note;
    return image;
}

class GifDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "gif"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".gif"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override { return is_gif_signature(head); }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions&) const override {
        Result<RgbaRaster> raster = decode_gif_rgba(bytes);
        if (!raster.ok()) return make_image_error(std::string(raster.error()));
        TW_DEBUG("gif: decoded {}x{}", raster->width, raster->height);
        return make_image_value(raster_to_image(*raster));
    }

    // The 8-bit canvas goes row by row into the box filter, so the full
    // picture is never held in floats.
    Result<Image> decode_image_scaled(ByteView bytes, uint32_t w, uint32_t h,
                                      const DecodeOptions& options) const override {
        if (options.cancel && options.cancel(options.user)) return make_image_error("decode_scaled: cancelled");
        if (w == 0 || h == 0) return make_image_error("decode_scaled: target size must be non-zero");
        // A top-down image is drawn a canvas row at a time into the filter;
        // an interlaced one fills its rows out of order, so its canvas is
        // drawn whole first (8-bit, never in floats).
        GifStill s;
        Result<bool> ready = prepare_gif_still(bytes, s);
        if (!ready.ok()) return make_image_error(std::string(ready.error()));
        uint32_t out_w = 0, out_h = 0;
        if (!s.g.image.interlaced && box_fit_sides(s.width, s.height, w, h, out_w, out_h)) {
            RowBoxFilter filter(s.width, s.height, out_w, out_h);
            FilterRows rows(filter, s.width, s.height);
            uint64_t complete = 0;
            const uint64_t decoded = draw_gif_image(s.ref, rows, s.width, s.height, GifTransparent::clear, &complete);
            rows.blank_until(s.height);
            Result<std::string> note = gif_still_outcome(s, decoded, complete);
            if (!note.ok()) return make_image_error(std::string(note.error()));
            Image image = filter.finish();
            image.transfer = 1;
            image.note = std::move(note.value());
            return make_image_value(std::move(image));
        }
        Result<RgbaRaster> raster = decode_gif_rgba(bytes);
        if (!raster.ok()) return make_image_error(std::string(raster.error()));
        if (!box_fit_sides(raster->width, raster->height, w, h, out_w, out_h))
            return make_image_value(raster_to_image(*raster));
        RowBoxFilter filter(raster->width, raster->height, out_w, out_h);
        for (uint32_t y = 0; y < raster->height; ++y)
            filter.add_row_rgba8(y, raster->pixels.data() + size_t(y) * raster->width, gamma22_table());
        Image image = filter.finish();
        image.transfer = 1;
        image.note = raster->note;
        return make_image_value(std::move(image));
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        GifFirstImage g;
        std::string error;
        ImageInfo info;
        if (!parse_gif_first_image(bytes, false, g, error)) {
            // A screen size that was read still tells the viewer what to expect.
            if (g.screen.width == 0 || g.screen.height == 0) return make_probe_error(error);
            info.width = g.screen.width;
            info.height = g.screen.height;
            info.channels = 4;
            return info;
        }
        gif_canvas_size(g, info.width, info.height);
        if (info.width == 0 || info.height == 0) return make_probe_error("gif: implausible dimensions");
        info.channels = g.control.transparent || g.image.width < info.width || g.image.height < info.height ? 4 : 3;
        return info;
    }
};

}  // namespace

std::unique_ptr<ImageDecoder> make_gif_decoder() { return std::make_unique<GifDecoder>(); }

}  // namespace tarnwick
