// The LDtk reader over arbitrary bytes, in both modes, with one external
// level at hand (the input itself): a read map keeps its cells' and
// objects' layer indices in bounds, its cell size positive, and the layout
// alone places no cells.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tiled/ldtk.h"

using namespace tarnwick::codecs::tiled;

namespace {

struct Input {
    std::string_view bytes;
};

bool read_side(void* user, std::string_view name, std::vector<uint8_t>& out) {
    if (name != "level.ldtkl") return false;
    const std::string_view b = static_cast<Input*>(user)->bytes;
    out.assign(b.begin(), b.end());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
    for (bool layout_only : {false, true}) {
        TileMap map;
        if (!read_ldtk(input.bytes, SideFiles{&read_side, &input}, layout_only, uint64_t(1) << 22, map).empty())
            continue;
        if (map.tile_width <= 0 || map.tile_height <= 0) __builtin_trap();
        if (layout_only && (!map.cells.empty() || !map.objects.empty())) __builtin_trap();
        for (const MapCell& c : map.cells)
            if (c.layer >= map.layers.size() || c.gid == 0) __builtin_trap();
        for (const MapObject& o : map.objects)
            if (o.layer >= map.layers.size()) __builtin_trap();
    }
    return 0;
}
