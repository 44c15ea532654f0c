#include "viewer_window/motions/clip_file_choice.h"

#include <string>

#include "tarnwick/viewer/file_chooser.h"

namespace tarnwick::dopus {

std::optional<std::wstring> choose_clip_file(HWND window) {
    const ChooserFilter filter{L"Add a clip", L"Motion files",
                               extension_filter_spec({".bvh", ".fbx", ".glb", ".gltf"})};
    std::wstring path;
    if (choose_file_to_open(window, filter, path) != ChoiceResult::chosen) return std::nullopt;
    return path;
}

}  // namespace tarnwick::dopus
