// The level-of-detail rules of a streamed splat capture's selection: a
// node's distance from the eye (nodes off to the side or behind count as
// farther), the on-screen spacing of a level's splats, and the level a node
// takes for a scale: the scale's distance draws the finest allowed level,
// each coarser level covers three times the distance beyond it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "passes/splat/stream_pool.h"

namespace tarnwick::render {

struct Stream_View {
    float view_projection[16] = {};
    float eye[3] = {};
    float forward[3] = {0, 0, -1};  // unit length
    float min_distance = 0.0f;      // the lower clamp of every distance
    float pixel_scale = 0.0f;       // screen pixels per unit of size at distance 1
};

struct Node_Distance {
    float distance = 0.0f;           // from the eye to the nearest point of the box
    float weighted_distance = 0.0f;  // up to 5 x for a node behind the eye, at least the minimum
};

Node_Distance stream_node_distance(const Stream_Box& box, const float eye[3], const float forward[3],
                                   float min_distance);

// The projected spacing, in pixels, between the splats of `count` splats
// spread over the box.
float stream_screen_spacing(const Stream_Box& box, uint32_t count, const Stream_View& view);

struct Level_Choice_Inputs {
    int64_t levels = 1;
    int64_t min_level = 0;
    float close_radius = 12.0f;
};

// The node's level for `scale`, or -1 when none of its levels has splats.
int64_t stream_choose_level(const Level_Choice_Inputs& in, const Stream_Node& node, Node_Distance distance,
                            float scale);

// A block of the draw order's fades: 1 the block belongs to the level
// fading in, 2 to the level fading out.
struct Fade_Entry {
    uint32_t block = 0, kind = 0;
};

// A block to draw and how many of its splats (1 to 1024).
struct Draw_Block {
    uint32_t block = 0, splats = 0;
};

// What one selection leaves for the next, and its outputs.
struct Stream_Selection {
    Stream_View view;
    double now_ms = 0.0;
    float lod_scale = 0.0f;  // a distance; 0 before the first search
    int64_t min_level = 0;
    std::array<float, 3> velocity{}, last_eye{};
    double last_ms = 0.0;
    std::array<float, 3> gate_eye{}, gate_forward{};
    int64_t gate_budget = 0;
    uint32_t gate_seq = 0;  // 0: no gate yet
    Stream_Box bounds;      // the capture's
    int64_t coarse_blocks = 0;
    std::vector<Fade_Entry> fades;
    std::vector<Draw_Block> draw_blocks;
    bool trace = false;  // lines to the standard error per selection
};

// One selection over every node for `view` at `now_ms` (stream clock):
// chooses levels within the pool's splat budget and blocks, wants what is
// missing (raising its files' priorities), starts and ends cross-fades and
// lists the blocks to draw. True when a node is fading.
bool stream_select(Stream_Pool& pool, Stream_Selection& selection, const Stream_View& view, double now_ms);

}  // namespace tarnwick::render
