/*
 * Mends a scene's retargeted clips in place and reads the toggle that asks for it. The mending
 * does not consult the toggle itself, so a caller that honours it has to ask first.
 */
#include "viewer_window/anim/clip_mending.h"

#include "tarnwick/base/log.h"
#include "tarnwick/rig/motion_mending.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void mend_retargeted_clips(Scene& scene, std::string_view who) {
    const MotionMendCounts mended = mend_motion(scene);
    if (mended.spikes || mended.knee_frames || mended.foot_frames)
        TW_INFO("motion: {} mended: {} spikes, {} knee frames, {} foot frames", who, mended.spikes,
                mended.knee_frames, mended.foot_frames);
}

bool repair_motion_on(const ViewerState& s) {
    const auto* toggle = s.display_panel.rc.repair;
    return !toggle || toggle->on;
}

}  // namespace tarnwick::dopus
