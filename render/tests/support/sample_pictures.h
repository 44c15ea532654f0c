// Real sample models for the picture tests of the frame's effects, and how
// two of their frames are compared.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tw_render_test {

// A model of draco's test data (fetched by tools/fetch-model-samples.sh),
// decoded once for the whole program; null when not at hand. `relative` is
// its path below the test data folder.
const tarnwick::Scene* draco_sample(const std::string& relative);

// The same for a model below another sample folder of that script.
const tarnwick::Scene* sample_model(const std::string& folder, const std::string& relative);

// A model file decoded with its companion files beside it; nothing when it
// cannot be read or decoded.
std::optional<tarnwick::Scene> decode_sample_file(const std::filesystem::path& file);

// A frame's RGBA32F pixels and its size.
struct Picture {
    std::vector<float> pixels;
    int w = 0, h = 0;
    const float* at(int x, int y) const { return &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

// How two frames differ: the largest change of a colour channel, how many
// pixels changed by more than `tolerance` in one, and the mean change.
struct Difference {
    float largest = 0.0f;
    size_t changed = 0;
    double mean = 0.0;
};
Difference difference(const Picture& a, const Picture& b, float tolerance);

// With TW_PICTURE_DIR set, writes the frame there as NAME.png (sRGB), to be
// looked at; nothing otherwise.
void keep_picture(const Picture& picture, const std::string& name);

}  // namespace tw_render_test
