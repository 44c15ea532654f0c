/*
 * Decodes PNG data through libspng: the header alone, the whole picture, as much of a cut file as
 * arrived, or one row at a time into a callback. Each entry point creates its own Context,
 * attaches the input, and only then asks for the header or pixels. Failures become text through
 * reason, except in the streaming reader, which just returns false. libspng's memory and the
 * full-picture buffers come from the stb budget. The salvaging reader first mends a cut chunk,
 * while the streaming one first checks that enough data remains to be worth decoding.
 */
#include "image/codecs/png_reader.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/saturating.h"
#include "image/codecs/picture_coverage.h"
#include "tarnwick/base/png_writer.h"

namespace tarnwick {

namespace {

// Gives libspng zeroed memory from the budget. The division test refuses a product that would wrap
// and yield too small a block, and the test for size 0 keeps that division valid.
void* budget_calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* p = stb_budget_malloc(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

// The order is fixed by spng_alloc: malloc, realloc, calloc, free. All four must belong to the
// same allocator, since libspng frees through the last what it got from the others.
spng_alloc g_budget_alloc = {stb_budget_malloc, stb_budget_realloc, budget_calloc, stb_budget_free};

// Owns one libspng context and frees it on every return path. Copying is deleted because two
// owners would free it twice. ctx is null when allocation fails, so users test it first.
struct Context {
    spng_ctx* ctx = spng_ctx_new2(&g_budget_alloc, 0);
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { spng_ctx_free(ctx); }
};

// libspng's errors in plain words; its own texts name its internals.
std::string reason(int error) {
    std::string words;
    switch (error) {
        case SPNG_EMEM: words = "out of memory"; break;
        case SPNG_ESIGNATURE: words = "not a PNG file"; break;
        case SPNG_EWIDTH: case SPNG_EHEIGHT: case SPNG_EUSER_WIDTH: case SPNG_EUSER_HEIGHT: case SPNG_EOVERFLOW:
            words = "implausible dimensions"; break;
        case SPNG_EBIT_DEPTH: words = "unsupported bit depth"; break;
        case SPNG_ECOLOR_TYPE: words = "unsupported colour type"; break;
        case SPNG_ECOMPRESSION_METHOD: words = "unsupported compression"; break;
        case SPNG_EFILTER_METHOD: words = "unsupported filter method"; break;
        case SPNG_EINTERLACE_METHOD: words = "unsupported interlace method"; break;
        case SPNG_EIHDR_SIZE: case SPNG_ENOIHDR: words = "the header chunk is missing or malformed"; break;
        case SPNG_ECHUNK_CRC: words = "a chunk's checksum does not match its bytes"; break;
        case SPNG_ECHUNK_UNKNOWN_CRITICAL: words = "an unknown chunk is marked as needed"; break;
        case SPNG_EDUP_PLTE: case SPNG_EPLTE_IDX: words = "the palette is malformed"; break;
        case SPNG_ENOPLTE: case SPNG_ETRNS_NO_PLTE: words = "the palette is missing"; break;
        case SPNG_EDUP_TRNS: case SPNG_ETRNS_COLOR_TYPE: words = "the transparency chunk is malformed"; break;
        // These five codes are also the ones read_png_rows takes as a file that ends early; keep
        // the two lists in step.
        case SPNG_EIDAT_TOO_SHORT: case SPNG_EIO: case SPNG_EOF: case SPNG_IO_EOF: case SPNG_ECHUNKAVAIL:
            words = "the file ends before the picture does"; break;
        case SPNG_EIDAT_STREAM: case SPNG_EZLIB: words = "the compressed image data is damaged"; break;
        case SPNG_EFILTER: words = "a row has an invalid filter type"; break;
        case SPNG_ECHUNK_POS: words = "a chunk is out of place"; break;
        case SPNG_ECHUNK_SIZE: case SPNG_ECHUNK_STDLEN: case SPNG_ECHUNK_TYPE: words = "a chunk is malformed"; break;
        case SPNG_ECHUNK_LIMITS: words = "its chunks pass the size limit"; break;
        default: words = "the file is damaged"; break;
    }
    return "PNG: " + words;
}

// Lets each entry point turn an error code into a failure of its own result type.
template <class T>
Result<T> fail(int error) {
    return Result<T>::failure(reason(error));
}

// The header of a context set up on the file.
int header_of(spng_ctx* ctx, PngHeader& h) {
    spng_ihdr ihdr;
    if (int e = spng_get_ihdr(ctx, &ihdr)) return e;
    h.width = ihdr.width;
    h.height = ihdr.height;
    h.depth = ihdr.bit_depth;
    h.colour = ihdr.color_type;
    h.interlaced = ihdr.interlace_method != 0;
    // Indexed by PNG colour type; 1 and 5 do not exist and hold 0. A palette picture counts as 3
    // because its entries are colours, and becomes 4 below if it has a transparency chunk.
    static constexpr uint32_t kChannels[7] = {1, 0, 3, 3, 2, 0, 4};
    h.channels = h.colour < 7 ? kChannels[h.colour] : 4;
    if (h.colour == SPNG_COLOR_TYPE_INDEXED) {
        spng_trns trns;
        // Asking for this chunk makes libspng read on to the image data. SPNG_ECHUNKAVAIL only
        // means there is none, so it is not treated as a fault.
        const int e = spng_get_trns(ctx, &trns);
        if (e == SPNG_OK) h.channels = 4;
        else if (e != SPNG_ECHUNKAVAIL) return e;
    }
    return SPNG_OK;
}

// Applies a tRNS chunk to the alpha channel; shared by the decoding calls so that they give the
// same pixels.
constexpr int kFlags = SPNG_DECODE_TRNS;

// A file read front to back, its position reported as it goes.
struct Stream {
    ByteView bytes;
    const BytesDone* done;
    size_t at = 0;
    static int read(spng_ctx*, void* user, void* dest, size_t length) {
        auto* s = static_cast<Stream*>(user);
        // at never exceeds the size, so the subtraction cannot wrap. A request that does not fit
        // whole is refused without copying a part of it.
        if (length > s->bytes.size() - s->at) return SPNG_IO_EOF;
        std::memcpy(dest, s->bytes.data() + s->at, length);
        s->at += length;
        (*s->done)(s->at);
        return 0;
    }
};

// PNG stores numbers high byte first. Widening before the shift keeps a top byte of 0x80 or more
// out of the sign bit of an int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Appends length, type, data and checksum. `data` must not point into `out`, which may reallocate
// while growing.
void put_chunk(std::vector<uint8_t>& out, const char* type, ByteView data) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(data.size() >> s));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, hence the start taken after
    // the length was written.
    const uint32_t crc = ~crc32_update(std::span(out).subspan(start), 0xFFFFFFFF);
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(crc >> s));
}

// A file cut inside a chunk, mended: the whole chunks before it, the bytes
// of the cut chunk as a whole image data chunk when it is one (its length
// and checksum made to fit what arrived), and an end chunk. libspng reads an
// image data chunk whole before it inflates any of it, so without this the
// rows in a cut chunk would never arrive. Empty when no chunk is cut.
std::vector<uint8_t> mend_cut_chunk(ByteView b) {
    // Chunks begin after the 8-byte signature. Each takes 12 bytes besides its data: length, type
    // and checksum.
    size_t at = 8;
    while (b.size() - at >= 12 && be32(b.data() + at) <= b.size() - at - 12) at += 12 + size_t(be32(b.data() + at));
    if (at >= b.size()) return {};
    std::vector<uint8_t> out(b.begin(), b.begin() + ptrdiff_t(at));
    if (b.size() - at > 8 && std::memcmp(b.data() + at + 4, "IDAT", 4) == 0) {
        // Takes the smaller of the declared and the arrived length. With 1000 declared and 300
        // present, 300 are kept; with 100 declared and 102 present, the cut fell in the checksum,
        // and its 2 bytes are left out.
        const size_t data = std::min<size_t>(be32(b.data() + at), b.size() - at - 8);
        put_chunk(out, "IDAT", b.subspan(at + 8, data));
    }
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace

Result<PngHeader> read_png_header(ByteView bytes) {
    Context c;
    if (!c.ctx) return fail<PngHeader>(SPNG_EMEM);
    // libspng keeps a pointer to these bytes rather than a copy, so they must stay valid while the
    // context is in use.
    if (int e = spng_set_png_buffer(c.ctx, bytes.data(), bytes.size())) return fail<PngHeader>(e);
    PngHeader h;
    if (int e = header_of(c.ctx, h)) return fail<PngHeader>(e);
    return h;
}

Result<PngRgba> read_png(ByteView bytes) {
    Context c;
    if (!c.ctx) return fail<PngRgba>(SPNG_EMEM);
    if (int e = spng_set_png_buffer(c.ctx, bytes.data(), bytes.size())) return fail<PngRgba>(e);
    size_t size = 0;
    // The size is asked of libspng rather than multiplied out here, so its own overflow check
    // applies before anything is allocated.
    if (int e = spng_decoded_image_size(c.ctx, SPNG_FMT_RGBA8, &size)) return fail<PngRgba>(e);
    PngRgba rgba(static_cast<uint8_t*>(stb_budget_malloc(size)));
    if (!rgba) return fail<PngRgba>(SPNG_EMEM);
    // Any error refuses the whole picture, and the smart pointer returns the buffer to the budget.
    if (int e = spng_decode_image(c.ctx, rgba.get(), size, SPNG_FMT_RGBA8, kFlags)) return fail<PngRgba>(e);
    return rgba;
}

Result<PngPicture> read_png_rows(ByteView bytes) {
    // Declared before the context so that it outlives it: when a chunk was mended, `bytes` becomes
    // a view into this vector.
    const std::vector<uint8_t> mended = mend_cut_chunk(bytes);
    if (!mended.empty()) bytes = ByteView(mended.data(), mended.size());
    Context c;
    if (!c.ctx) return fail<PngPicture>(SPNG_EMEM);
    if (int e = spng_set_png_buffer(c.ctx, bytes.data(), bytes.size())) return fail<PngPicture>(e);
    PngHeader h;
    if (int e = header_of(c.ctx, h)) return fail<PngPicture>(e);
    size_t size = 0;
    if (int e = spng_decoded_image_size(c.ctx, SPNG_FMT_RGBA8, &size)) return fail<PngPicture>(e);
    PngPicture picture;
    picture.interlaced = h.interlaced;
    picture.rgba.reset(static_cast<uint8_t*>(stb_budget_malloc(size)));
    if (!picture.rgba) return fail<PngPicture>(SPNG_EMEM);
    // With no output buffer and the progressive flag, this only prepares decoding; the rows are
    // fetched in the loop below.
    if (int e = spng_decode_image(c.ctx, nullptr, 0, SPNG_FMT_RGBA8, kFlags | SPNG_DECODE_PROGRESSIVE))
        return fail<PngPicture>(e);
    // Rows come top to bottom, or for an interlaced file in seven passes
    // over the whole picture, each row of a pass in place among the rows.
    const size_t row_bytes = size_t(h.width) * 4;
    int error = SPNG_OK;
    int pass = 0;  // of the row being read
    for (;;) {
        spng_row_info info;
        if ((error = spng_get_row_info(c.ctx, &info))) break;
        pass = info.pass;
        error = spng_decode_row(c.ctx, picture.rgba.get() + size_t(info.row_num) * row_bytes, row_bytes);
        // SPNG_EOI arrives together with the last row, so it counts as success and that row is
        // recorded before the loop ends.
        if (error != SPNG_OK && error != SPNG_EOI) break;
        // Row numbers of an interlaced file start again with each pass, so they cannot serve as a
        // count of finished rows.
        if (!h.interlaced) picture.complete_rows = info.row_num + 1;
        if (error == SPNG_EOI) break;
        error = SPNG_OK;
    }
    if (error == SPNG_EOI) {
        picture.complete_rows = h.height;
        picture.complete_passes = h.interlaced ? 7 : 0;
        return picture;
    }
    // A file that ends keeps the rows (or whole passes) that arrived; any
    // other fault refuses the file.
    const bool ends = error == SPNG_EIDAT_TOO_SHORT || error == SPNG_EIO || error == SPNG_EOF ||
                      error == SPNG_IO_EOF || error == SPNG_ECHUNKAVAIL;
    if (!ends) return fail<PngPicture>(error);
    if (h.interlaced) {
        // The passes before the one that broke off are whole: each pixel
        // shows the one of theirs at the top left of its cell.
        picture.complete_passes = uint32_t(std::clamp(pass, 0, 6));
        // Without a whole pass there is nothing to spread, and both counts stay 0.
        if (picture.complete_passes == 0) return picture;
        // Width and height of the cell that one known pixel stands for after 1 to 7 passes. After
        // three passes cells are 4 x 4, so the pixel at x = 6, y = 5 takes the one at x = 4, y =
        // 4.
        static constexpr uint32_t kCell[7][2] = {{8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}, {1, 1}};
        const uint32_t cw = kCell[picture.complete_passes - 1][0], ch = kCell[picture.complete_passes - 1][1];
        uint32_t* px = reinterpret_cast<uint32_t*>(picture.rgba.get());
        // Working in place is sound because a cell's top left pixel is only ever copied onto
        // itself. Pixels left by the broken pass are overwritten.
        for (uint32_t y = 0; y < h.height; ++y)
            for (uint32_t x = 0; x < h.width; ++x)
                px[size_t(y) * h.width + x] = px[size_t(y - y % ch) * h.width + (x - x % cw)];
        picture.complete_rows = h.height;
        return picture;
    }
    // Starts at the first incomplete row, so a row that broke off halfway is blanked too.
    uint32_t* rest = reinterpret_cast<uint32_t*>(picture.rgba.get() + size_t(picture.complete_rows) * row_bytes);
    // On a little-endian machine this is the bytes 0, 0, 0, 255: opaque black.
    std::fill(rest, rest + size_t(h.height - picture.complete_rows) * h.width, 0xFF000000u);
    return picture;
}

bool png_idat_can_cover(uint64_t idat, uint64_t width, uint64_t height, uint64_t bits) {
    // One filter byte plus the pixels rounded up to whole bytes, so the divisor below is never 0.
    // At 100 x 100 and 32 bits a row takes 401 bytes: 10 compressed bytes could give 10320, or 25
    // rows, just a quarter, while 9 give only 23 rows and fail.
    const uint64_t row_bytes = 1 + (saturating_mul(width, bits) + 7) / 8;
    const uint64_t rows = saturating_mul(idat, 1032) / row_bytes;
    return data_can_cover(saturating_mul(rows, width), width, height);
}

bool png_stream_rows(ByteView bytes, const std::function<bool(uint32_t y, const uint32_t* rgba)>& row,
                     const BytesDone& done) {
    Context c;
    Stream stream{bytes, &done};
    if (!c.ctx || spng_set_png_stream(c.ctx, &Stream::read, &stream)) return false;
    PngHeader h;
    // Interlaced files are declined because their rows would not come once each from top to
    // bottom.
    if (header_of(c.ctx, h) || h.interlaced) return false;
    // Samples stored per pixel, unlike the channels in the header: a palette pixel is one index,
    // so 3 maps to 1 here.
    static constexpr uint64_t kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    // No more data follows than the bytes after the header.
    const uint64_t bits = uint64_t(h.depth) * (h.colour < 7 ? kSamples[h.colour] : 4);
    if (!png_idat_can_cover(bytes.size() - stream.at, h.width, h.height, bits)) return false;
    if (spng_decode_image(c.ctx, nullptr, 0, SPNG_FMT_RGBA8, kFlags | SPNG_DECODE_PROGRESSIVE)) return false;
    // One row's buffer, reused throughout: the callback must use or copy the pixels before it
    // returns.
    std::vector<uint32_t> pixels(h.width);
    for (;;) {
        spng_row_info info;
        if (spng_get_row_info(c.ctx, &info)) return false;
        const int e = spng_decode_row(c.ctx, pixels.data(), pixels.size() * 4);
        if (e != SPNG_OK && e != SPNG_EOI) return false;
        // The callback runs before the end is tested, so true means that it accepted the last row
        // as well.
        if (!row(info.row_num, pixels.data())) return false;
        if (e == SPNG_EOI) return true;
    }
}

}  // namespace tarnwick
