// Writing OpenEXR files into memory with the library's own writer, for the
// decoder tests and the benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <half.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTileDescription.h>
#include <ImfTiledOutputFile.h>

namespace tw_exr {

// Builds OpenEXR files in memory by handing the library's writers a seekable stream over a byte
// vector. A Spec and a list of channels become a header, a callback supplies each sample, and the
// finished bytes are returned as a vector. The writers go back to fill in the chunk table once the
// chunks are placed, so the stream has to overwrite as well as append, and a file object must be
// destroyed before the stream's bytes are taken. A separate path writes the magic, version, header
// and offsets by hand, with no pixel data behind them.
class MemOStream final : public Imf::OStream {
public:
    MemOStream() : Imf::OStream("<memory>") {}
    void write(const char c[], int n) override {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(c);
        if (pos_ == bytes.size()) {
            bytes.insert(bytes.end(), p, p + n);
        } else {
            // After a seek back, bytes are replaced in place and the vector grows only for the
            // part that runs past its end; a position beyond the end leaves a gap of zeros.
            if (pos_ + size_t(n) > bytes.size()) bytes.resize(pos_ + size_t(n));
            std::copy(p, p + n, bytes.begin() + std::ptrdiff_t(pos_));
        }
        pos_ += size_t(n);
    }
    uint64_t tellp() override { return pos_; }
    void seekp(uint64_t p) override { pos_ = size_t(p); }
    std::vector<uint8_t> bytes;

private:
    size_t pos_ = 0;
};

// A level's size is divided by the sampling factors in whole numbers, so sizes should be multiples
// of them.
struct Channel {
    std::string name;
    Imf::PixelType type = Imf::HALF;
    int x_sampling = 1;
    int y_sampling = 1;
};

// The tile size and level mode are used only when `tiled` is set.
struct Spec {
    int width = 8;
    int height = 8;
    int min_x = 0;
    int min_y = 0;
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    bool tiled = false;
    int tile_w = 16;
    int tile_h = 16;
    Imf::LevelMode levels = Imf::ONE_LEVEL;
};

// value(channel index, x, y, level x, level y); x and y count from the data
// window's (or level's) top-left corner.
using ValueFn = std::function<float(int, int, int, int, int)>;

// Box corners are inclusive: min_x 5 and width 8 span 5 to 12. The display window is the same box
// as the data window.
inline Imf::Header make_header(const Spec& s, const std::vector<Channel>& channels) {
    Imf::Header h(Imath::Box2i(Imath::V2i(s.min_x, s.min_y),
                               Imath::V2i(s.min_x + s.width - 1, s.min_y + s.height - 1)),
                  Imath::Box2i(Imath::V2i(s.min_x, s.min_y),
                               Imath::V2i(s.min_x + s.width - 1, s.min_y + s.height - 1)));
    h.compression() = s.compression;
    for (const Channel& c : channels)
        h.channels().insert(c.name, Imf::Channel(c.type, c.x_sampling, c.y_sampling));
    if (s.tiled) h.setTileDescription(Imf::TileDescription(s.tile_w, s.tile_h, s.levels));
    return h;
}

inline std::vector<uint8_t> write(const Spec& s, const std::vector<Channel>& channels,
                                  const ValueFn& value) {
    MemOStream os;
    Imf::Header header = make_header(s, channels);
    // The writer wants buffers of the file's own sample types.
    auto fill = [&](int lw, int lh, int ox, int oy, int lx, int ly,
                    std::vector<std::vector<uint8_t>>& store, Imf::FrameBuffer& fb) {
        // The frame buffer keeps raw pointers into `store`, so the caller must hold it unchanged
        // until the pixels are written.
        store.assign(channels.size(), {});
        for (size_t c = 0; c < channels.size(); ++c) {
            const int xs = channels[c].x_sampling, ys = channels[c].y_sampling;
            // Samples stored, not pixels covered: a level 8 wide with x sampling 2 holds 4, and
            // `value` is asked for x = 0, 2, 4 and 6.
            const int cw = lw / xs, ch = lh / ys;
            const Imf::PixelType type = channels[c].type;
            const size_t size = type == Imf::HALF ? 2 : 4;
            store[c].resize(size_t(cw) * ch * size);
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    const float v = value(int(c), x * xs, y * ys, lx, ly);
                    uint8_t* dst = store[c].data() + (size_t(y) * cw + x) * size;
                    if (type == Imf::HALF) {
                        const uint16_t bits = half(v).bits();
                        std::memcpy(dst, &bits, 2);
                    } else if (type == Imf::UINT) {
                        // Fractions are dropped; negative values and NaN fail the comparison and
                        // become 0.
                        const uint32_t u = v > 0 ? uint32_t(v) : 0;
                        std::memcpy(dst, &u, 4);
                    } else {
                        std::memcpy(dst, &v, 4);
                    }
                }
            // Make shifts the base pointer so that pixel (ox, oy) lands on the first byte of the
            // store; a row's stride counts the subsampled samples.
            fb.insert(channels[c].name,
                      Imf::Slice::Make(type, store[c].data(), Imath::V2i(ox, oy), int64_t(lw),
                                       int64_t(lh), size, size * size_t(cw), xs, ys, 0.0, false,
                                       false));
        }
    };
    if (!s.tiled) {
        Imf::OutputFile file(os, header, 0);
        std::vector<std::vector<uint8_t>> store;
        Imf::FrameBuffer fb;
        fill(s.width, s.height, s.min_x, s.min_y, 0, 0, store, fb);
        file.setFrameBuffer(fb);
        file.writePixels(s.height);
    } else {
        Imf::TiledOutputFile file(os, header, 0);
        for (int ly = 0; ly < file.numYLevels(); ++ly) {
            for (int lx = 0; lx < file.numXLevels(); ++lx) {
                // Mipmaps have only the levels where lx equals ly, while ripmaps have every pair.
                if (!file.isValidLevel(lx, ly)) continue;
                const Imath::Box2i dw = file.dataWindowForLevel(lx, ly);
                std::vector<std::vector<uint8_t>> store;
                Imf::FrameBuffer fb;
                fill(file.levelWidth(lx), file.levelHeight(ly), dw.min.x, dw.min.y, lx, ly, store, fb);
                file.setFrameBuffer(fb);
                // Tile ranges include their last index, hence the - 1.
                file.writeTiles(0, file.numXTiles(lx) - 1, 0, file.numYTiles(ly) - 1, lx, ly);
            }
        }
    }
    return os.bytes;
}

// A luminance-chroma file (Y, RY, BY, optionally A) from RGBA halves.
inline std::vector<uint8_t> write_luma_chroma(int w, int h, bool alpha,
                                              const std::function<Imf::Rgba(int, int)>& value) {
    MemOStream os;
    Spec s;
    s.width = w;
    s.height = h;
    // No channels are listed here because RgbaOutputFile adds the ones its write mode calls for.
    Imf::Header header = make_header(s, {});
    std::vector<Imf::Rgba> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = value(x, y);
    {
        // The chunk table is written when the file closes.
        Imf::RgbaOutputFile file(os, header, alpha ? Imf::WRITE_YCA : Imf::WRITE_YC, 0);
        // Strides are in pixels, not bytes, and the base is pixel (0, 0), which matches the Spec's
        // default origin.
        file.setFrameBuffer(px.data(), 1, size_t(w));
        file.writePixels(h);
    }
    return os.bytes;
}

// Magic, version field and header, then `offsets` chunk offsets that all
// point at the end of the file: enough for probes, limits and opening.
inline std::vector<uint8_t> header_only(const Imf::Header& header, bool tiled, size_t offsets = 0) {
    MemOStream os;
    const uint8_t magic[4] = {0x76, 0x2f, 0x31, 0x01};
    os.write(reinterpret_cast<const char*>(magic), 4);
    // The low byte is the format version and 0x200 the single-part tiled flag, so a tiled file's
    // field is 0x202, stored as 2, 2, 0, 0.
    const uint32_t version = 2 | (tiled ? 0x200u : 0u);
    const uint8_t v[4] = {uint8_t(version), uint8_t(version >> 8), 0, 0};
    os.write(reinterpret_cast<const char*>(v), 4);
    header.writeTo(os, tiled);
    // Worked out before the table is written: a header ending at byte 300 with 4 offsets gives
    // 332, the finished length.
    const uint64_t end = os.bytes.size() + offsets * 8;
    for (size_t i = 0; i < offsets; ++i) os.write(reinterpret_cast<const char*>(&end), 8);
    return os.bytes;
}

}  // namespace tw_exr
