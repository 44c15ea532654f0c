// --gpu --tiles N: the picture as N x N renders of windows of one full
// frame. Each window is rendered larger than the block it keeps by an apron
// on every side (as far as the frame allows), so screen-space effects near a
// tile's edge see the neighbourhood a whole render would give them; the
// kept blocks are stitched into the picture.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tarnwick/platform/render_service.h"
#include "view_options.h"

namespace tarnwick::probe {

bool plan_tiles(uint32_t width, uint32_t height, uint32_t tiles, uint32_t apron, TilePlan& plan) {
    plan = TilePlan{};
    if (tiles == 0 || width == 0 || height == 0) return false;
    const uint64_t tw = (uint64_t(width) + tiles - 1) / tiles;
    const uint64_t th = (uint64_t(height) + tiles - 1) / tiles;
    const uint64_t rw = std::min<uint64_t>(tw + 2ull * apron, width);
    const uint64_t rh = std::min<uint64_t>(th + 2ull * apron, height);
    // Every window and the stitched picture are addressed in 32-bit bytes.
    if (uint64_t(width) * height * 4 > 0xFFFFFFFFull || rw * rh * 4 > 0xFFFFFFFFull) return false;
    plan.tile_w = uint32_t(tw);
    plan.tile_h = uint32_t(th);
    plan.window_w = uint32_t(rw);
    plan.window_h = uint32_t(rh);
    for (uint32_t r = 0; r < tiles; ++r) {
        for (uint32_t c = 0; c < tiles; ++c) {
            TileWindow t;
            const uint64_t x0 = uint64_t(c) * tw, y0 = uint64_t(r) * th;
            // A tile past the frame's edge keeps nothing; its window is
            // still rendered, held inside the frame.
            t.x0 = uint32_t(std::min<uint64_t>(x0, width));
            t.y0 = uint32_t(std::min<uint64_t>(y0, height));
            t.kept_w = x0 < width ? uint32_t(std::min<uint64_t>(width - x0, tw)) : 0;
            t.kept_h = y0 < height ? uint32_t(std::min<uint64_t>(height - y0, th)) : 0;
            const uint64_t ox = x0 > apron ? x0 - apron : 0;
            const uint64_t oy = y0 > apron ? y0 - apron : 0;
            t.ox = uint32_t(std::min<uint64_t>(ox, width - rw));
            t.oy = uint32_t(std::min<uint64_t>(oy, height - rh));
            plan.tiles.push_back(t);
        }
    }
    return true;
}

std::vector<uint8_t> render_tiled(platform::RenderService& service, const Scene& scene, const Camera& camera,
                                  const wire::RenderSettings& settings, const std::array<wire::LightRecord, 3>& lights,
                                  const ViewOptions& options, uint32_t height, int32_t kind) {
    const uint32_t width = options.width();
    TilePlan plan;
    if (!plan_tiles(width, height, options.tiles, options.tile_apron, plan)) return {};
    const uint32_t rw = plan.window_w, rh = plan.window_h;
    wire::RenderSettings window_settings = settings;
    window_settings.output_width = rw;
    window_settings.output_height = rh;
    std::vector<uint8_t> picture(size_t(width) * height * 4, 0);
    for (const TileWindow& t : plan.tiles) {
        Camera tile = camera;
        tile.tile_x = t.ox;
        tile.tile_y = t.oy;
        tile.frame_width = width;
        tile.frame_height = height;
        const std::vector<uint8_t> px = service.render_with_lights(
            scene, tile, window_settings, lights, 0, rw, rh, nullptr, nullptr, kind, int32_t(options.samples));
        if (px.size() != size_t(rw) * rh * 4) return {};
        for (uint32_t j = 0; j < t.kept_h; ++j) {
            const uint8_t* from = px.data() + (size_t(t.y0 - t.oy + j) * rw + (t.x0 - t.ox)) * 4;
            uint8_t* to = picture.data() + (size_t(t.y0 + j) * width + t.x0) * 4;
            std::memcpy(to, from, size_t(t.kept_w) * 4);
        }
    }
    std::printf("tiled: %u x %u renders of %ux%u, keeping %ux%u (apron %u)\n", options.tiles, options.tiles, rw, rh,
                plan.tile_w, plan.tile_h, options.tile_apron);
    return picture;
}

}  // namespace tarnwick::probe
