#include "viewer_window/motions/clip_file_choice.h"

#include <string>

#include "tarnwick/viewer/file_chooser.h"
#include "viewer_window/motions/motion_making.h"

namespace tarnwick::dopus {

bool choose_clip_file(const ViewerState& s, MotionMaking& motions, HWND window) {
    const ChooserFilter filter{L"Add a clip", L"Motion files",
                               extension_filter_spec({".bvh", ".fbx", ".glb", ".gltf"})};
    std::wstring path;
    if (choose_file_to_open(window, filter, path) != ChoiceResult::chosen) return true;
    return make_file_motion(s, motions, window, path);
}

}  // namespace tarnwick::dopus
