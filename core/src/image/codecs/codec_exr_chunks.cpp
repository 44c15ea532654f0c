#include "image/codecs/codec_exr_chunks.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <fmt/format.h>

#include <Iex.h>
#include <ImfChannelList.h>

#include "image/codecs/codec_exr_internal.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::exr {
namespace {

using codecs::read_le32;
using codecs::read_le64;

// What the C++ reader does with a chunk: decompress it when it is
// compressed and smaller than its lines, else copy the lines straight out
// of it. Only the second can run past the chunk.
bool runs_short(uint64_t stored, uint64_t needed, bool compressed) { return stored < needed && !compressed; }

// The chunks of a file found through its table; where the table does not
// lead to a chunk (a writer stopped before it wrote the table), through the
// chunks laid one after another from the table's end, the way the C++
// reader rebuilds a damaged table. A chunk's leader is its coordinates (one
// for a scanline block, four for a tile) and its stored size.
class ChunkFinder {
public:
    ChunkFinder(ByteView bytes, uint64_t table, uint64_t count, size_t coordinates)
        : bytes_(bytes), table_(table), count_(count), coordinates_(coordinates) {}

    // The leader of chunk `index` whose coordinates are `want`, or null.
    const uint8_t* find(uint64_t index, const std::array<int32_t, 4>& want) {
        const uint64_t size = bytes_.size();
        if (table_ != 0 && table_ <= size && index < (size - table_) / 8)
            if (const uint8_t* leader = at(read_le64(bytes_.data() + table_ + 8 * index)); leader && key(leader) == want)
                return leader;
        if (!walked_) walk();
        const auto it = laid_.find(want);
        return it == laid_.end() ? nullptr : bytes_.data() + it->second;
    }

private:
    const uint8_t* at(uint64_t offset) const {
        const uint64_t size = bytes_.size();
        return offset <= size && size - offset >= leader_bytes() ? bytes_.data() + offset : nullptr;
    }
    uint64_t leader_bytes() const { return 4 * coordinates_ + 4; }
    std::array<int32_t, 4> key(const uint8_t* leader) const {
        std::array<int32_t, 4> k{};
        for (size_t i = 0; i < coordinates_; ++i) k[i] = int32_t(read_le32(leader + 4 * i));
        return k;
    }
    void walk() {
        walked_ = true;
        if (table_ == 0 || count_ > (bytes_.size() - std::min<uint64_t>(table_, bytes_.size())) / 8) return;
        uint64_t offset = table_ + 8 * count_;
        for (uint64_t n = 0; n < count_; ++n) {
            const uint8_t* leader = at(offset);
            if (!leader) return;
            laid_.emplace(key(leader), offset);
            offset += leader_bytes() + read_le32(leader + 4 * coordinates_);
        }
    }

    ByteView bytes_;
    uint64_t table_, count_;
    size_t coordinates_;
    bool walked_ = false;
    std::map<std::array<int32_t, 4>, uint64_t> laid_;
};

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

void check_scanline_chunks(ByteView bytes, uint64_t table, const Imf::Header& header, bool every_block) {
    const Imath::Box2i& dw = header.dataWindow();
    const int64_t lines = std::max(1, lines_in_buffer(int(header.compression())));
    const bool compressed = header.compression() != Imf::NO_COMPRESSION;
    // Bytes of each line, by channel: x and y sampling pick the samples
    // the line holds (coordinates that are multiples of the sampling).
    struct Samples {
        int64_t across_bytes, y_sampling;
    };
    std::vector<Samples> channels;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        const Imf::Channel& c = it.channel();
        const int64_t xs = std::max(1, c.xSampling), ys = std::max(1, c.ySampling);
        const int64_t across = floor_div(dw.max.x, xs) - floor_div(int64_t(dw.min.x) - 1, xs);
        channels.push_back({across * (c.type == Imf::HALF ? 2 : 4), ys});
    }
    ChunkFinder chunks(bytes, table, uint64_t((int64_t(dw.max.y) - dw.min.y) / lines + 1), 1);
    for (int64_t y0 = dw.min.y, index = 0; y0 <= dw.max.y; y0 += lines, ++index) {
        const uint8_t* leader = chunks.find(uint64_t(index), {int32_t(y0), 0, 0, 0});
        if (!leader && !every_block) continue;
        if (!leader)
            throw Iex::InputExc(fmt::format("the chunk table does not lead to the block at line {}", y0));
        const uint64_t stored = read_le32(leader + 4);
        uint64_t needed = 0;
        for (int64_t y = y0; y <= std::min<int64_t>(dw.max.y, y0 + lines - 1); ++y)
            for (const Samples& c : channels)
                if (y - floor_div(y, c.y_sampling) * c.y_sampling == 0) needed += uint64_t(c.across_bytes);
        if (runs_short(stored, needed, compressed))
            throw Iex::InputExc(
                fmt::format("the block at line {} holds {} bytes but its lines need {}", y0, stored, needed));
    }
}

void check_tile_chunks(ByteView bytes, uint64_t table, const Imf::TiledInputFile& file, int level_x, int level_y) {
    uint64_t pixel_bytes = 0;
    const Imf::ChannelList& channels = file.header().channels();
    for (auto it = channels.begin(); it != channels.end(); ++it) pixel_bytes += it.channel().type == Imf::HALF ? 2 : 4;
    const bool compressed = file.header().compression() != Imf::NO_COMPRESSION;
    auto tiles = [&](int lx, int ly) { return uint64_t(file.numXTiles(lx)) * uint64_t(file.numYTiles(ly)); };
    // The table lists the levels in the order the file writes them: rip
    // levels row by row of y levels, mip levels from the largest.
    uint64_t first = 0;
    if (file.levelMode() == Imf::RIPMAP_LEVELS) {
        for (int ly = 0; ly < level_y; ++ly)
            for (int lx = 0; lx < file.numXLevels(); ++lx) first += tiles(lx, ly);
        for (int lx = 0; lx < level_x; ++lx) first += tiles(lx, level_y);
    } else {
        for (int l = 0; l < level_x; ++l) first += tiles(l, l);
    }
    uint64_t count = 0;
    if (file.levelMode() == Imf::RIPMAP_LEVELS) {
        for (int ly = 0; ly < file.numYLevels(); ++ly)
            for (int lx = 0; lx < file.numXLevels(); ++lx) count += tiles(lx, ly);
    } else {
        for (int l = 0; l < file.numXLevels(); ++l) count += tiles(l, l);
    }
    ChunkFinder chunks(bytes, table, count, 4);
    for (int ty = 0; ty < file.numYTiles(level_y); ++ty)
        for (int tx = 0; tx < file.numXTiles(level_x); ++tx) {
            const uint64_t index = first + uint64_t(ty) * uint64_t(file.numXTiles(level_x)) + uint64_t(tx);
            const uint8_t* leader = chunks.find(index, {tx, ty, level_x, level_y});
            if (!leader)
                throw Iex::InputExc(fmt::format("the chunk table does not lead to tile ({}, {}) of level ({}, {})", tx,
                                                ty, level_x, level_y));
            const uint64_t stored = read_le32(leader + 16);
            const Imath::Box2i box = file.dataWindowForTile(tx, ty, level_x, level_y);
            const uint64_t needed = (uint64_t(int64_t(box.max.x) - box.min.x + 1) *
                                     uint64_t(int64_t(box.max.y) - box.min.y + 1)) * pixel_bytes;
            if (runs_short(stored, needed, compressed))
                throw Iex::InputExc(fmt::format("tile ({}, {}) of level ({}, {}) holds {} bytes but its pixels need {}",
                                                tx, ty, level_x, level_y, stored, needed));
        }
}

}  // namespace tarnwick::exr
