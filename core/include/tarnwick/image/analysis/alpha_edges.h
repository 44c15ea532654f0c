// How a picture's transparency is stored, judged from its partly
// transparent pixels against their opaque neighbours: straight colour,
// premultiplied once, or premultiplied twice (the dark fringes of a
// mislabelled cut-out), with the pixels that still look wrong marked.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

enum class AlphaStorage : uint8_t {
    none = 0,               // no partly transparent and no clear pixel
    hard_edges = 1,         // clear pixels, but none partly transparent
    straight = 2,           // edge colour keeps the neighbours' colour
    premultiplied = 3,      // edge colour scaled by alpha
    premultiplied_twice = 4,  // scaled by alpha squared
    unclear = 5,            // 15 or fewer usable samples
};

// "No transparency", "Hard edges", "Straight", "Premultiplied",
// "Premultiplied twice", "Unclear".
std::u16string_view alpha_storage_name(AlphaStorage storage);

struct AlphaEdgeReport {
    AlphaStorage verdict = AlphaStorage::none;
    uint64_t edge_pixels = 0;    // 0.02 < alpha < 0.98
    uint64_t samples = 0;        // edge pixels with opaque neighbours and alpha >= 0.1
    uint64_t fringe_pixels = 0;  // samples that look wrong read as the verdict says
    std::vector<uint8_t> fringe_mask;  // empty, or width x height bytes, 1 at fringes
};

// The report of a picture of linear RGBA floats. Colours are compared in
// display terms (the 2.2 curve undone) when `transfer` is 1. A zero side or
// a pixel count other than width x height x 4 gives the default report.
AlphaEdgeReport analyse_alpha_edges(const Image& image);

}  // namespace tarnwick
