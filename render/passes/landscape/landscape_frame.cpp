// The landscape in the frame: its values in the frame constants (world
// matrix, head values, surface layers) and its mesh in the main pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame_data/frame_constants.h"
#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "gpu/vk_dispatch.h"
#include "passes/landscape/landscape.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::render {
namespace {

using codecs::read_le_f32;

// Fills the landscape part of the frame constants from the record and the request.
// landscape_constants_into zeroes its fields, then stops unless landscape_current finds that the
// shaped heights belong to this request. From there the head copy and the request's placement give
// the world matrix, and the surface layers become blocks of 16 floats, with slot_code choosing
// between a resident picture and a plain colour. The shaping stage sets the applied key while
// recording, so constants filled before it see a new landscape as absent.
float srgb_to_linear(uint32_t c) {
    const float v = float(c) / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// The slot code of a surface layer: the resident slot of the surface it
// names, -2 for a named surface not resident (or an invalid name), -1 for a
// plain colour.
float slot_code(const Surface_Arrays& arrays, const uint8_t* layer, bool& plain) {
    const float selector = read_le_f32(layer + 16);
    uint64_t value = 0;
    std::memcpy(&value, layer + 8, 8);
    plain = false;
    if (selector < 0.0f) {
        plain = true;
        return -1.0f;
    }
    Surface_Key key;
    if (selector > 0.0f) {
        const float t = std::trunc(selector);
        // The selector is cut to a whole number before the range test: 12.9 gives library 12,
        // while 0.5 becomes 0 and ends as -2. A NaN selector fails the three outer comparisons and
        // also ends as -2.
        if (!(t >= 1.0f && t <= 12.0f)) return -2.0f;
        key.library = int32_t(t);
    } else if (selector == 0.0f && value != 0) {
        key.user = value;
    } else {
        return -2.0f;
    }
    const int32_t slot = surface_layer_slot(arrays, key);
    return slot >= 0 ? float(slot) : -2.0f;
}

}  // namespace

// Key 0 stands for no landscape, so two zero keys don't count as a match.
bool landscape_current(const Landscape_Record& l, const Request_View& request) {
    return request.landscape.layer_count > 0 && l.applied_key != 0 && l.applied_key == l.requested_key &&
           l.height.image != VK_NULL_HANDLE;
}

void landscape_constants_into(Frame_Constants& fc, const Landscape_Record& l, const Request_View& request) {
    std::memset(fc.landscape_world, 0, sizeof fc.landscape_world);
    std::memset(fc.landscape_head, 0, sizeof fc.landscape_head);
    std::memset(fc.landscape_inverse, 0, sizeof fc.landscape_inverse);
    std::memset(fc.landscape_layer_count, 0, sizeof fc.landscape_layer_count);
    std::memset(fc.landscape_layers, 0, sizeof fc.landscape_layers);
    if (!landscape_current(l, request)) return;
    const uint8_t* head = l.head.data();
    uint32_t n = 0, p = 0;
    std::memcpy(&n, head, 4);
    std::memcpy(&p, head + 12, 4);
    Mat4 local;
    std::memcpy(local.m, head + 16, 64);
    Mat4 placement;  // identity
    // The placement index comes from the request, so it is checked against the list; an index past
    // the end leaves the identity and the landscape's own matrix stands alone.
    if (p < request.placements.size()) {
        const float* m = request.placements[p].m;
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 3; ++row) placement.m[column * 4 + row] = m[column * 3 + row];
        // Placements hold four columns of three floats, so the bottom row has to be filled in as
        // 0, 0, 0, 1.
        placement.m[3] = placement.m[7] = placement.m[11] = 0.0f;
        placement.m[15] = 1.0f;
    }
    const Mat4 world = mat4_multiply(placement, local);
    const Mat4 inverse = matrix_inverse(world);
    std::memcpy(fc.landscape_world, world.m, sizeof fc.landscape_world);
    std::memcpy(fc.landscape_inverse, inverse.m, sizeof fc.landscape_inverse);
    std::memcpy(fc.landscape_head, head + 80, 8);
    fc.landscape_head[2] = float(n);
    fc.landscape_head[3] = float(std::min(n, landscape_grid_limit));

    const Surface_Layers surfaces = landscape_surface_layers(request);
    fc.landscape_layer_count[0] = float(surfaces.count);
    for (uint32_t k = 0; k < surfaces.count && k < surface_slot_count; ++k) {
        const uint8_t* layer = surfaces.records[k];
        float* out = fc.landscape_layers + k * 16;
        bool plain = false;
        out[0] = slot_code(l.surfaces, layer, plain);
        out[1] = read_le_f32(layer + 20);
        out[2] = read_le_f32(layer + 24);
        out[3] = std::fmax(read_le_f32(layer + 36), 0.0f);
        out[4] = read_le_f32(layer + 28);
        out[5] = read_le_f32(layer + 32);
        out[6] = std::fmax(read_le_f32(layer + 40), 0.0f);
        for (int i = 0; i < 4; ++i) out[7 + i] = std::clamp(read_le_f32(layer + 44 + 4 * i), 0.0f, 1.0f);
        // The lower bound keeps this value above zero; fmax also turns a NaN into 0.01.
        out[11] = std::fmax(read_le_f32(layer + 60), 0.01f);
        if (plain) {
            uint64_t value = 0;
            std::memcpy(&value, layer + 8, 8);
            // A plain colour is packed as 0xRRGGBB: 0xFF8000 gives about 1.0, 0.216 and 0.0 in
            // linear light.
            out[12] = srgb_to_linear(uint32_t(value >> 16) & 0xFFu);
            out[13] = srgb_to_linear(uint32_t(value >> 8) & 0xFFu);
            out[14] = srgb_to_linear(uint32_t(value) & 0xFFu);
        } else {
            out[12] = out[13] = out[14] = 0.5f;
        }
        out[15] = float(k);
    }
}

}  // namespace tarnwick::render
