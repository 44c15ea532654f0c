// The backdrop picture: the user's picture gallery (APPDATA/Tarnwick/
// backdrops) and the chosen picture decoded, capped at 2048 a side and kept
// on the GPU with its mip chain until another picture is asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Backdrop_Entry {
    std::string stem;
    std::string path;
};

struct Backdrop_State {
    Gpu_Image image;  // R8G8B8A8_SRGB with every mip level; empty when none
    const Device* device = nullptr;
    std::string path;
    std::string failed_path;
};

inline constexpr uint32_t backdrop_max_side = 2048;

// The pictures of `folder` (.jpg, .jpeg, .png, .bmp, .tga in any case;
// directories skipped) sorted by full path byte by byte; empty for an empty
// or unreadable folder.
std::vector<Backdrop_Entry> backdrop_gallery(const std::string& folder);
// APPDATA followed by "/Tarnwick/backdrops", or empty when APPDATA is unset.
std::string backdrop_dir();

// Loads, keeps or releases the request's backdrop picture (source 3 with a
// picture id). A picture that cannot be decoded is reported once by path
// and leaves the earlier picture in place; errors are those of the image,
// the staging or the submission.
Vk_Error ensure_backdrop_image(Backdrop_State& state, Render_Context& context, const Request_View& request,
                               Gpu_Allocator& allocator);
void backdrop_release(Backdrop_State& state, Gpu_Allocator& allocator);

}  // namespace tarnwick::render
