/*
 * Turns a picture id in the request into a decoded image on the GPU. The gallery is listed and
 * sorted on each request that names a picture, and the id is a 1-based place in that list.
 * ensure_backdrop_image then compares the path found with the loaded one and the last one that
 * failed, and decodes only when it is neither. The state's path is set last, after the upload, so
 * a non-empty path stands for a complete image.
 */
#include "passes/backdrop.h"

#include <algorithm>
#include <filesystem>

#include "env/picture.h"
#include "gpu/log_stream.h"
#include "gpu/staging.h"
#include "tarnwick/base/sys.h"

namespace tarnwick::render {
namespace {

bool is_picture_name(std::string name) {
    // Only A to Z are lowered, so the bytes of a UTF-8 name outside ASCII stay as they are.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    for (const char* ext : {".jpg", ".jpeg", ".png", ".bmp", ".tga"}) {
        const std::string_view e(ext);
        if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

}  // namespace

std::string backdrop_dir() {
    const auto appdata = sys_getenv("APPDATA");
    if (!appdata) return {};
    return *appdata + "/Tarnwick/backdrops";
}

std::vector<Backdrop_Entry> backdrop_gallery(const std::string& folder) {
    std::vector<Backdrop_Entry> out;
    if (folder.empty()) return out;
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::u8path(folder), ec);
    if (ec) return out;
    std::vector<std::string> paths;
    for (const auto& entry : it) {
        std::error_code kind_ec;
        // The error code form does not throw; an entry whose kind can't be read counts as no
        // directory and is judged by its name.
        if (entry.is_directory(kind_ec)) continue;
        const std::u8string u8name = entry.path().filename().u8string();
        const std::string name(u8name.begin(), u8name.end());
        if (is_picture_name(name)) paths.push_back(folder + "/" + name);
    }
    // Directory order is unspecified, and ids are places in this list, so the sort is what ties an
    // id to a picture. Adding or removing a file can shift the ids after it.
    std::sort(paths.begin(), paths.end());
    // Braces evaluate from left to right, so the stem is taken before the path is moved away.
    for (std::string& p : paths) out.push_back({file_stem(p), std::move(p)});
    return out;
}

void backdrop_release(Backdrop_State& state, Gpu_Allocator& allocator) {
    gpu_image_destroy(allocator, state.image);
    // The failed path is kept, so releasing the picture does not make a bad file be decoded again.
    state.path.clear();
    state.device = nullptr;
}

Vk_Error ensure_backdrop_image(Backdrop_State& state, Render_Context& context, const Request_View& request,
                               Gpu_Allocator& allocator) {
    const wire::RenderSettings& s = request.header.settings;
    std::string wanted;
    if (s.backdrop_source == 3 && s.backdrop_image_id != 0) {
        const std::vector<Backdrop_Entry> entries = backdrop_gallery(backdrop_dir());
        // An id past the end leaves the path empty, which releases the picture below just as no
        // choice does.
        if (s.backdrop_image_id <= entries.size()) wanted = entries[s.backdrop_image_id - 1].path;
    }
    if (wanted.empty()) {
        backdrop_release(state, allocator);
        return Vk_Error::None;
    }
    if (state.image.image && wanted == state.path && state.device == context.device) return Vk_Error::None;
    if (wanted == state.failed_path) return Vk_Error::None;

    // The decoder reads the header first and refuses a picture beyond its
    // limits before decoding any pixel.
    Result<Rgba8_Picture> decoded = decode_picture_file(wanted);
    if (!decoded || decoded->width < 1 || decoded->height < 1) {
        state.failed_path = wanted;
        log_stream_fmt(log_warn, "backdrop {} could not be decoded\n", wanted);
        return Vk_Error::None;
    }
    uint32_t w = decoded->width, h = decoded->height;
    std::vector<uint8_t> pixels = std::move(decoded->pixels);
    // Both sides are halved until they fit: 5000 x 3000 becomes 2500 x 1500, then 1250 x 750. The
    // floor of 1 keeps a very thin picture from losing a side.
    while (w > backdrop_max_side || h > backdrop_max_side) {
        const uint32_t w2 = std::max(1u, w / 2), h2 = std::max(1u, h / 2);
        pixels = downsample_rgba8(pixels, w, h, w2, h2);
        w = w2;
        h = h2;
    }
    gpu_image_destroy(allocator, state.image);
    // With the path empty, a failure from here on can't pass for a loaded picture, and the next
    // call tries again.
    state.path.clear();
    state.device = context.device;
    const uint32_t usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    Vk_Error e = alloc_image_ms(allocator, state.image, w, h, mip_levels_for(w, h), VK_FORMAT_R8G8B8A8_SRGB, usage, 1);
    if (e != Vk_Error::None) return e;
    Staging_List list;
    e = stage_image(*context.device, list, state.image, pixels, allocator);
    if (e == Vk_Error::None) e = submit_staging_copies(context, list, true, allocator);
    staging_release(allocator, list);
    if (e != Vk_Error::None) {
        gpu_image_destroy(allocator, state.image);
        return e;
    }
    state.path = wanted;
    // Only one failed path is remembered, and a successful load forgets it, so that file may be
    // tried again later.
    state.failed_path.clear();
    return Vk_Error::None;
}

}  // namespace tarnwick::render
