// The pick view of weight painting: the posed model rasterised in software
// at the pane's size into a front-triangle and a depth buffer, so the brush
// finds the vertex and the model point under the pointer without the GPU.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// The largest pane a view is drawn for: a window is never wider or taller
// than this, and its two buffers stay within 512 MiB.
inline constexpr uint32_t kWeightViewMaxSide = 16384;
inline constexpr uint64_t kWeightViewMaxPixels = uint64_t(8192) * 8192;

struct WeightView {
    uint32_t width = 0, height = 0;
    std::vector<float> depth;        // z/w per pixel, rows top to bottom; 1 where nothing
    std::vector<uint32_t> triangle;  // front triangle + 1 per pixel; 0 where nothing
    std::vector<Vec3> posed;         // every vertex after skinning
    Camera camera;

    // The scene vertex nearest the pointer among the front triangle's
    // corners at (x, y), and the model point there in stored (unposed)
    // coordinates. False off the model, off the view, or when the scene's
    // vertex count is no longer the view's.
    bool pick(const Scene& scene, float x, float y, uint32_t& vertex, Vec3& point) const;
};

// Skins the scene with `skin` (one matrix per bone; empty draws the stored
// pose), projects it with the camera and fills `view`. False when there is
// nothing to draw (an empty or oversized pane, no vertex, no triangle) or
// `cancel` was seen set; the view's content is then meaningless.
bool render_weight_view(const Scene& scene, std::span<const Mat4> skin, const Camera& camera, uint32_t width,
                        uint32_t height, WeightView& view, const std::atomic<bool>* cancel = nullptr);

}  // namespace tarnwick
