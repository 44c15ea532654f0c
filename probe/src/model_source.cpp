/*
 * Turns a model path into a decoded scene, refusing what can't be a readable model before its
 * contents are touched. load_model does the checks in order: valid text, library lookup,
 * existence, kind, size, then mapping. It hands the mapped bytes to decode_model together with the
 * file's folder from model_folder and its extension. Failures are printed to standard error and
 * returned as false.
 */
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
#include "tarnwick/viewer/library.h"

namespace tarnwick::probe {

Result<Scene> decode_model(std::span<const uint8_t> bytes, std::string_view folder, bool viewer_budget,
                           uint32_t texture_size, std::string_view extension, uint32_t view_width,
                           uint32_t view_height) {
    MeshDecodeOptions options;
    options.viewer = viewer_budget;
    options.texture_size = texture_size;
    options.extension = extension;
    options.view_width = view_width;
    options.view_height = view_height;
    return mesh_decoders().decode(bytes, folder, nullptr, nullptr, options);
}

// Makes the path absolute first, so a bare file name still yields a folder. An empty result means
// the folder could not be worked out; load_model decodes all the same.
std::string model_folder(std::string_view path) {
    const std::wstring wide = widen(path);
    if (wide.empty()) return {};
    // The first call returns the size needed with the terminator, the second the length without
    // it: C:\m\a.obj gives 11, then 10. A second result not below the first means the path no
    // longer fits the buffer, and it is refused.
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    const DWORD m = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (m == 0 || m >= n) return {};
    // Cuts off the terminator, which would otherwise stay in the string as a character.
    full.resize(m);
    try {
        // The path came from valid UTF-8, so it converts back whole.
        const std::u8string text = std::filesystem::path(full).u8string();
        return folder_of(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    } catch (...) {
        return {};
    }
}

// scene is assigned only on success, so after false the caller still has its old one.
bool load_model(std::string_view path, Scene& scene, bool viewer_budget, uint32_t texture_target,
                uint32_t view_width, uint32_t view_height) {
    // Kept apart because path may be pointed at the resolved file below, while messages should
    // name what the caller passed.
    const std::string shown(path);
    auto refuse = [&shown](std::string_view why) {
        std::fprintf(stderr, "cannot read %s: %.*s\n", shown.c_str(), int(why.size()), why.data());
        return false;
    };
    std::wstring wide = widen(path);
    if (wide.empty()) return refuse("the path is not valid UTF-8");
    // A piece of the online library is read from the local file it resolves to.
    std::string resolved;
    if (dopus::is_library_reference(wide)) {
        std::string message;
        wide = dopus::resolve_library_piece(wide, message);
        if (wide.empty()) return refuse(message);
        resolved = narrow(wide);
        // path now views resolved, which is declared outside this block so that it lives until the
        // decode. The folder and extension are then those of the local file.
        path = resolved;
    }
    // Only a file: a folder, a device or a file past the limit is refused
    // before anything is mapped.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return refuse("no such file");
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refuse("it is a folder");
    // The high half is widened before the shift, since it has only 32 bits: high 1 and low 5 make
    // 4294967301.
    const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > model_file_limit)
        return refuse(std::to_string(size) + " bytes is past the model reader's limit of " +
                      std::to_string(model_file_limit) + " bytes");
    Result<platform::MappedFile> file = platform::MappedFile::open(wide.c_str());
    if (!file.ok()) return refuse(file.error());
    // The bytes belong to the mapping, so file must stay alive through this call.
    Result<Scene> decoded = decode_model(file.value().bytes(), model_folder(path), viewer_budget, texture_target,
                                         path_extension(path), view_width, view_height);
    if (!decoded.ok()) {
        std::fprintf(stderr, "mesh decode failed for %s: %.*s\n", shown.c_str(), int(decoded.error().size()),
                     decoded.error().data());
        return false;
    }
    scene = std::move(decoded.value());
    return true;
}

}  // namespace tarnwick::probe
