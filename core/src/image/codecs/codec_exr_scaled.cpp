// Scaled decode of OpenEXR files for thumbnails: scanline files are streamed
// block by block, tiled files tile row by tile row from the smallest mip or
// rip level that still covers the target, and every row is folded into an
// area-averaging reducer (the row box filter every picture thumbnail uses).
// Only one block is held besides the filter's sums for the small output.
#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include <ImfInputFile.h>
#include <ImfTiledInputFile.h>

#include "base/saturating.h"
#include "image/codecs/codec_exr_chunks.h"
#include "image/codecs/codec_exr_internal.h"
#include "image/codecs/codec_exr_zip.h"
#include "image/codecs/picture_coverage.h"
#include "tarnwick/base/log.h"
#include "tarnwick/image/row_box_filter.h"

namespace tarnwick::exr {

namespace {

constexpr uint64_t kStreamSide = 65'536;
constexpr uint64_t kMaxOutputPixels = picture_pixel_limit;

uint64_t scaled_side(uint64_t side, double s) { return std::max<uint64_t>(1, uint64_t(double(side) * s)); }

Result<Image> stream_scanlines_scaled(ByteView bytes, const ExrFacts& f, uint32_t tw, uint32_t th,
                                      CancelCheck cancel, void* user) {
    const uint64_t W = f.width, H = f.height;
    std::string limit = check_stream_limits(W * H, tw, th);
    if (!limit.empty()) return make_image_error(std::move(limit));
    const double s = std::min(double(th) / double(H), double(tw) / double(W));
    const uint64_t w = scaled_side(W, s), h = scaled_side(H, s);
    if (w * h > kMaxOutputPixels) return make_image_error("requested output too large");
    const int compression = int(f.header.compression());
    const uint32_t r = rows_per_block(compression, W);
    const uint32_t rows = uint32_t(std::min<uint64_t>(r, H));
    std::vector<float> block(W * rows * 4, 0.0f);
    RowBoxFilter reducer{uint32_t(W), uint32_t(H), uint32_t(w), uint32_t(h)};
    const Imath::Box2i& dw = f.header.dataWindow();
    SpanIStream stream(bytes, 0);

    auto run = [&](auto&& read_block) -> Result<Image> {
        for (uint64_t t = 0; t < H; t += r) {
            if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
            const uint32_t n = uint32_t(std::min<uint64_t>(r, H - t));
            read_block(dw.min.y + int(t), n);
            for (uint32_t k = 0; k < n; ++k) reducer.add_row(uint32_t(t + k), block.data() + uint64_t(k) * W * 4);
        }
        TW_DEBUG("exr: streamed {}x{} -> {}x{} ({} rows/block, {})", W, H, w, h, r,
                 compression_label(compression));
        return make_image_value(reducer.finish());
    };

    if (f.luminance_chroma) {
        check_scanline_chunks(bytes, f.header_end, f.header);
        Imf::RgbaInputFile file(stream, 0);
        LumaChromaReader reader(file, f.width, rows);
        return run([&](int y, uint32_t n) { reader.read(block.data(), dw.min.x, y, n); });
    }
    ChannelMixer mixer(f.choice, f.width, rows);
    if (exr_zip_core_applies(compression, r, f.tiled, false) &&
        exr_zip_core_covers(f.header.channels(), mixer.frame_buffer(block.data(), dw.min.x, dw.min.y, 1))) {
        ZipScanlineReader reader(bytes, dw.min.x);
        return run([&](int y, uint32_t n) {
            reader.read(mixer.frame_buffer(block.data(), dw.min.x, y, n), y, n);
            mixer.mix(block.data(), n);
        });
    }
    check_scanline_chunks(bytes, f.header_end, f.header);
    Imf::InputFile file(stream, 0);
    return run([&](int y, uint32_t n) {
        file.setFrameBuffer(mixer.frame_buffer(block.data(), dw.min.x, y, n));
        file.readPixels(y, y + int(n) - 1);
        mixer.mix(block.data(), n);
    });
}

Result<Image> stream_tiles_scaled(ByteView bytes, const ExrFacts& f, uint32_t tw, uint32_t th,
                                  CancelCheck cancel, void* user) {
    SpanIStream stream(bytes, 0);
    Imf::TiledInputFile file(stream, 0);
    int lx = 0, ly = 0;
    for (int l = 0; l < file.numXLevels(); ++l) {
        if (uint64_t(file.levelWidth(l)) < tw) break;
        lx = l;
    }
    for (int l = 0; l < file.numYLevels(); ++l) {
        if (uint64_t(file.levelHeight(l)) < th) break;
        ly = l;
    }
    if (file.levelMode() == Imf::MIPMAP_LEVELS) lx = ly = std::min(lx, ly);
    if (!file.isValidLevel(lx, ly)) lx = ly = 0;
    const uint64_t lw = uint64_t(std::max(0, file.levelWidth(lx)));
    const uint64_t lh = uint64_t(std::max(0, file.levelHeight(ly)));
    if (lw == 0 || lh == 0) return make_image_error("EXR tile level has no pixels");
    if (lw > kStreamSide || lh > kStreamSide) return make_image_error(too_large_to_stream(lw, lh, kStreamSide));
    std::string limit = check_stream_limits(lw * lh, tw, th);
    if (!limit.empty()) return make_image_error(std::move(limit));
    const double s = std::min({double(tw) / double(lw), double(th) / double(lh), 1.0});
    const uint64_t w = scaled_side(lw, s), h = scaled_side(lh, s);
    if (w * h > kMaxOutputPixels) return make_image_error("requested output too large");
    const Imath::Box2i level = file.dataWindowForLevel(lx, ly);
    const uint64_t tr = file.tileYSize();
    if (tr == 0) return make_image_error("invalid EXR tile size");
    if (saturating_mul(saturating_mul(lw, tr), 16) > kRowBudget)
        return make_image_error("EXR tile rows are too large to stream");
    const uint32_t rows = uint32_t(std::min(tr, lh));
    std::vector<float> block(lw * rows * 4, 0.0f);
    RowBoxFilter reducer{uint32_t(lw), uint32_t(lh), uint32_t(w), uint32_t(h)};
    ChannelMixer mixer(f.choice, uint32_t(lw), rows);
    check_tile_chunks(bytes, f.header_end, file, lx, ly);
    for (int i = 0; i < file.numYTiles(ly); ++i) {
        if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
        const Imath::Box2i tile = file.dataWindowForTile(0, i, lx, ly);
        const int y0 = tile.min.y;
        const uint32_t n = uint32_t(tile.max.y - y0 + 1);
        const uint32_t row = uint32_t(y0 - level.min.y);
        file.setFrameBuffer(mixer.frame_buffer(block.data(), level.min.x, y0, n));
        file.readTiles(0, file.numXTiles(lx) - 1, i, i, lx, ly);
        mixer.mix(block.data(), n);
        for (uint32_t k = 0; k < n; ++k) reducer.add_row(row + k, block.data() + uint64_t(k) * lw * 4);
    }
    TW_DEBUG("exr: tiled level {}x{} ({}x{} base) -> {}x{}", lw, lh, f.width, f.height, w, h);
    return make_image_value(reducer.finish());
}

}  // namespace

std::string check_stream_limits(uint64_t pixels, uint32_t tw, uint32_t th) {
    if (pixels >= 1'073'741'825) return "image requires decoding too many source pixels";
    if (std::max(tw, th) <= 1024 && pixels > picture_pixel_limit)
        return fmt::format(
            "EXR is too large to thumbnail ({} megapixels, limit 67); open it in the viewer "
            "pane to see it",
            pixels / 1'000'000);
    return {};
}

Result<Image> decode_scaled(ByteView bytes, uint32_t tw, uint32_t th, DecodeMode mode,
                            CancelCheck cancel, void* user) {
    if (cancel && cancel(user)) return make_image_error("decode_scaled: cancelled");
    if (tw == 0 || th == 0)
        return make_image_error("decode_scaled: target size must be non-zero");
    if (bytes.size() < 4 || !has_magic(bytes)) return make_image_error("not an EXR file");
    Result<ExrFacts> facts = inspect_exr_header(bytes, mode);
    if (!facts.ok()) return make_image_error(std::string(facts.error()));
    const ExrFacts& f = facts.value();
    if (tw < f.width || th < f.height) {
        if (f.width > kStreamSide || f.height > kStreamSide) {
            // A damaged header can widen the picture far past its blocks:
            // that fault is named first, as the full decode names it.
            if (!f.tiled) check_scanline_chunks(bytes, f.header_end, f.header, false);
            return make_image_error(too_large_to_stream(f.width, f.height, kStreamSide));
        }
        if (f.tiled) return stream_tiles_scaled(bytes, f, tw, th, cancel, user);
        return stream_scanlines_scaled(bytes, f, tw, th, cancel, user);
    }
    Result<Image> full = decode_full(bytes, f);
    if (!full.ok()) return full;
    return make_image_value(downscale_to_fit(full.value(), tw, th));
}

}  // namespace tarnwick::exr
