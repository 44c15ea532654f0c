// The TMX reader over arbitrary bytes, with one external tileset at hand
// (the input itself, so tileset paths are fuzzed too): a read map keeps its
// cells' layer indices, its objects' point ranges and its tile size in
// bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tiled/tmx.h"

using namespace tarnwick::codecs::tiled;

namespace {

struct Input {
    std::string_view bytes;
};

bool read_side(void* user, std::string_view name, std::vector<uint8_t>& out) {
    if (name != "set.tsx") return false;
    const std::string_view b = static_cast<Input*>(user)->bytes;
    out.assign(b.begin(), b.end());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
    TileMap map;
    if (!decode_tmx(input.bytes, SideFiles{&read_side, &input}, uint64_t(1) << 22, map).empty()) return 0;
    if (map.tile_width <= 0 || map.tile_height <= 0) __builtin_trap();
    for (const MapCell& c : map.cells)
        if (c.layer >= map.layers.size() || c.gid == 0 || (c.gid & ~kGidMask)) __builtin_trap();
    for (const MapObject& o : map.objects)
        if (o.layer >= map.layers.size() || uint64_t(o.first_point) + o.point_count > map.points.size())
            __builtin_trap();
    return 0;
}
