#include "model_source.h"

#include <windows.h>

#include <utility>

#include "file_io.h"
#include "probe_shared.h"
#include "tarnwick/image_registry.h"
#include "tarnwick/mesh_registry.h"

namespace tarnwick::probe {

Result<Scene> decode_model(std::span<const uint8_t> bytes, std::string_view folder, bool viewer_budget,
                           uint32_t texture_size) {
    MeshDecodeOptions options;
    options.viewer = viewer_budget;
    options.texture_size = texture_size;
    return mesh_decoders().decode(bytes, folder, nullptr, nullptr, options);
}

std::string model_folder(std::string_view path) {
    const std::wstring wide = widen(path);
    if (wide.empty()) return {};
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    const DWORD m = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (m == 0 || m >= n) return {};
    full.resize(m);
    return dopus::folder_of_utf8(full.c_str());
}

Result<wire::ImageHeader> ImageTextureSource::probe_header(std::span<const uint8_t> bytes) const {
    Result<ImageInfo> info = image_decoders().probe_header(bytes);
    if (!info.ok()) return Result<wire::ImageHeader>::failure(std::string(info.error()));
    wire::ImageHeader header;
    header.width = info.value().width;
    header.height = info.value().height;
    header.channels = info.value().channels;
    return header;
}

Result<wire::DecodedImage> ImageTextureSource::decode_scaled(std::span<const uint8_t> bytes, uint32_t width,
                                                             uint32_t height, CancelCheck cancel,
                                                             void* user) const {
    Result<Image> image = image_decoders().decode_scaled(bytes, width, height, cancel, user, 0);
    if (!image.ok()) return Result<wire::DecodedImage>::failure(std::string(image.error()));
    Image& decoded = image.value();
    wire::DecodedImage out;
    out.width = decoded.width;
    out.height = decoded.height;
    out.pixels = std::move(decoded.pixels);
    out.transfer = decoded.transfer;
    out.two_channel = decoded.two_channel != 0;
    return out;
}

}  // namespace tarnwick::probe
