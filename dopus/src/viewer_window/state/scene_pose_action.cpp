/*
 * Keeps one process-wide function pointer, null at first; a call loads it once, so the null test
 * and the call see the same value.
 */
#include "viewer_window/state/scene_pose_action.h"

#include <atomic>

namespace tarnwick::dopus {
namespace {

std::atomic<ScenePoseAction> g_pose_action{nullptr};

}  // namespace

void set_scene_pose_action(ScenePoseAction action) { g_pose_action.store(action); }

bool pose_scene_by_action(ViewerState& s, HWND window) {
    const ScenePoseAction action = g_pose_action.load();
    return action && action(s, window);
}

}  // namespace tarnwick::dopus
