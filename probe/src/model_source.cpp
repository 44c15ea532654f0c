#include "model_source.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "probe_shared.h"
#include "tarnwick/base/files.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/platform/mapped_file.h"

namespace tarnwick::probe {

Result<Scene> decode_model(std::span<const uint8_t> bytes, std::string_view folder, bool viewer_budget,
                           uint32_t texture_size, std::string_view extension) {
    MeshDecodeOptions options;
    options.viewer = viewer_budget;
    options.texture_size = texture_size;
    options.extension = extension;
    return mesh_decoders().decode(bytes, folder, nullptr, nullptr, options);
}

bool load_model(const std::string& path, Scene& scene, bool viewer_budget, uint32_t texture_size) {
    const std::wstring wide = widen(path);
    Result<platform::MappedFile> file = wide.empty()
                                            ? Result<platform::MappedFile>::failure("the path is not valid UTF-8")
                                            : platform::MappedFile::open(wide.c_str());
    if (!file.ok()) {
        std::fprintf(stderr, "cannot read %s: %.*s\n", path.c_str(), int(file.error().size()), file.error().data());
        return false;
    }
    Result<Scene> decoded =
        decode_model(file.value().bytes(), model_folder(path), viewer_budget, texture_size, path_extension(path));
    if (!decoded.ok()) {
        std::fprintf(stderr, "mesh decode failed: %.*s\n", int(decoded.error().size()), decoded.error().data());
        return false;
    }
    scene = std::move(decoded.value());
    for (const std::string& note : scene.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
    return true;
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
    try {
        // The path came from valid UTF-8, so it converts back whole.
        const std::u8string text = std::filesystem::path(full).u8string();
        return folder_of(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    } catch (...) {
        return {};
    }
}

}  // namespace tarnwick::probe
