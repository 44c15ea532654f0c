/*
 * Turns one of two embedded pictures into a premultiplied bitmap of the requested size, in one
 * pass from resource bytes to float pixels to 8-bit BGRA. Each step that finds nothing usable ends
 * the pass with a null bitmap, and the public entry point turns exceptions into the same null. No
 * state is kept between calls, so each call decodes afresh.
 */
#include "placeholder/placeholder.h"

#include <span>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/image/image.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/viewer/host_services.h"
#include "tarnwick/viewer/registry.h"

namespace tarnwick::explorer {
namespace {

// The picture's bytes inside the module that holds this code.
std::span<const uint8_t> placeholder_resource(const wchar_t* name) {
    HMODULE module = nullptr;
    // The address of this very function identifies the module, whichever process has loaded it.
    // The reference count is left alone, so there is nothing to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&placeholder_resource), &module))
        return {};
    HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (!found) return {};
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return {};
    // The span points straight into the loaded module, so it must not be freed or outlive that
    // module.
    return {static_cast<const uint8_t*>(bytes), size};
}

HBITMAP make_tile(uint32_t size) {
    const std::span<const uint8_t> bytes =
        placeholder_resource(size <= 32 ? L"TARNWICK_PLACEHOLDER_SMALL" : L"TARNWICK_PLACEHOLDER_LARGE");
    if (bytes.empty()) {
        TW_WARN("shell: the placeholder resource is missing from this module");
        return nullptr;
    }
    Result<Image> decoded = dopus::image_decoders().decode(bytes);
    if (!decoded.ok()) {
        TW_WARN("shell: the placeholder would not decode: {}", decoded.error());
        return nullptr;
    }
    Image image = std::move(decoded.value());
    if (!image.valid()) {
        TW_WARN("shell: the placeholder would not decode: {}", "invalid image");
        return nullptr;
    }
    // Shrunk premultiplied, so that transparent pixels lend no colour to
    // the edge, then straight again for the tone mapping.
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) image.pixels[i + c] *= image.pixels[i + 3];
    image = downscale_to_fit(image, size, size);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const float a = image.pixels[i + 3];
        // Fully transparent pixels are skipped, since dividing by their zero alpha would leave no
        // usable colour.
        if (a > 0)
            for (size_t c = 0; c < 3; ++c) image.pixels[i + c] /= a;
    }
    ExposureState state;
    state.ev = 0;
    state.tonemap_op = 0;
    state.gamma = 2.2f;
    state.channel_view = 0;
    std::vector<uint8_t> pixels = render_full_view(image, state);
    // Widened to size_t before multiplying, so the byte count is not cut to 32 bits.
    if (pixels.size() < size_t(image.width) * image.height * 4) return nullptr;
    premultiply_bgra(pixels);
    return dopus::bgra_to_hbitmap(pixels, image.width, image.height);
}

}  // namespace

void premultiply_bgra(std::span<uint8_t> pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const uint32_t a = pixels[i + 3];
        // Adding 127 rounds to nearest: colour 100 at alpha 129 gives 13027 / 255 = 51, where
        // plain division gives 50. Alpha 255 leaves a colour unchanged.
        for (size_t c = 0; c < 3; ++c) pixels[i + c] = uint8_t((pixels[i + c] * a + 127) / 255);
    }
}

HBITMAP placeholder_tile(uint32_t size) {
    try {
        return make_tile(size);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace tarnwick::explorer
