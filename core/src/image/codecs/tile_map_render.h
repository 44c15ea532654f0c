// The software renderer of tile maps: a parsed map record (the codec
// library's TileMapDecode) drawn layer by layer into an 8-bit RGBA canvas.
// Pictures come through the caller's loader, each asked for at most once per
// render (a failed one too).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/codecs/tiled/abi.h"

namespace tarnwick {

// A loaded picture: one word a pixel, red in the lowest byte, straight
// alpha. 0 x 0 when the picture could not be loaded. Its own namespace keeps
// it apart from the WebP decoder's byte raster of the same name.
namespace tile_map {
struct RgbaRaster {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
    bool empty() const { return width == 0 || height == 0; }
};
}  // namespace tile_map
using tile_map::RgbaRaster;

// The loader of the pictures a map names (paths as the record holds them).
using PictureLoader = std::function<RgbaRaster(const std::string& path)>;

// Who asked for a picture: a tileset (its atlas, or one tile of an image
// collection) or an image layer.
enum class PictureUse { Tileset, Image_Layer };

// A picture the map names that the loader gave back empty.
struct MissingPicture {
    std::string path;  // as the record holds it
    PictureUse use = PictureUse::Tileset;
};

// The drawn map: `scale` canvas pixels a map pixel, the canvas's top-left
// corner at (origin_x, origin_y) in map pixels; bytes R, G, B, A in memory
// order, straight alpha.
struct MapCanvas {
    uint32_t width = 0;
    uint32_t height = 0;
    double origin_x = 0;
    double origin_y = 0;
    double scale = 1;
    std::vector<uint32_t> pixels;
    // Drawing stopped early: the map's tiles or objects asked for more than
    // 2^30 pixel visits (heavily overlapping tiles, objects of very many
    // points); what was drawn by then is kept.
    bool cut_short = false;
    // The pictures that could not be loaded, in the order first asked for:
    // what they would have drawn is left out, the rest is drawn.
    std::vector<MissingPicture> missing;
};

// Renders the map to fit target_width x target_height (0 leaves that axis
// free), never above max_scale and never past 2^26 pixels. Fails with
// "tiled: the map draws nothing" when the drawn bounds are empty.
Result<MapCanvas> render_tile_map(const TileMapDecode& map, uint32_t target_width, uint32_t target_height,
                                  double max_scale, const PictureLoader& load);

}  // namespace tarnwick
