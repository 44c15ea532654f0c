// The backdrop picture: the chosen picture (found and decoded before the
// frame, env/backdrops.h), capped at 2048 a side and kept on the GPU with its
// mip chain until another picture is asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "env/picture.h"
#include "gpu/context.h"
#include "gpu/resources.h"

namespace tarnwick::render {

struct Backdrop_State {
    Gpu_Image image;  // R8G8B8A8_SRGB with every mip level; empty when none
    const Device* device = nullptr;
    std::string path;
    std::string failed_path;
};

inline constexpr uint32_t backdrop_max_side = 2048;

// Whether the pass needs the pixels of the picture at `wanted` (empty: no
// picture): not when it holds that picture for this context's device, nor
// when that picture failed before.
bool backdrop_needs_picture(const Backdrop_State& state, const Render_Context& context, const std::string& wanted);
// Keeps, shows or releases the backdrop picture: an empty `wanted` releases
// it; without `decoded` what is held stays; a picture that could not be
// decoded is reported once by path and leaves the earlier picture in place.
// Errors are those of the image, the staging or the submission.
Vk_Error backdrop_show(Backdrop_State& state, Render_Context& context, const std::string& wanted,
                       Result<Rgba8_Picture>* decoded, Gpu_Allocator& allocator);
void backdrop_release(Backdrop_State& state, Gpu_Allocator& allocator);

}  // namespace tarnwick::render
