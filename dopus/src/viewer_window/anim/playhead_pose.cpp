/*
 * Keeps one computed pose for the pane and replaces it through background jobs.
 * request_pose_at_playhead starts a job with a fresh request number, playhead_pose_landed accepts
 * only the answer to the latest number, and held_playhead_pose hands the result out while source
 * and frame still match.
 */
#include "viewer_window/anim/playhead_pose.h"

#include "tarnwick/scene/pose.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_queries.h"

namespace tarnwick::dopus {

namespace {

// The cast must name the very type the job posts, or the delete would run on the wrong type.
void free_frame(WPARAM, LPARAM lparam) { delete reinterpret_cast<PlayheadPoseFrame*>(lparam); }

// Registered during static initialization, so no start-up code has to call it.
const bool g_freer_installed = [] {
    set_payload_freer(VWM_PLAYHEAD_POSE, &free_frame);
    return true;
}();

// Only called with an animated clip shown.
PlayheadPoseSource source_of(const ViewerState& s) {
    const AnimClip& clip = s.scene.clips[size_t(s.current_clip)];
    // A difference in any of these fields makes a held pose stale, including a new revision of the
    // same scene.
    return {s.scene.scene_id,  s.scene.revision, s.scene.pose_revision, s.current_clip,    clip.poses.identity(),
            clip.frame_count, clip.first_bone,  clip.bone_count,       s.scene.bones.size()};
}

// The skeleton and the one clip a job poses: the bones are copied once per
// source, the clip's poses are shared.
std::shared_ptr<const Scene> skeleton_of(const Scene& scene, int32_t clip) {
    // The job reads this copy on its own thread while the window's thread stays free to change the
    // scene.
    auto skeleton = std::make_shared<Scene>();
    skeleton->bones = scene.bones;
    skeleton->clips.push_back(scene.clips[size_t(clip)]);
    return skeleton;
}

}  // namespace

std::optional<PlayheadAt> playhead_at(const ViewerState& s) {
    if (!animated_clip_shown(s)) return std::nullopt;
    return PlayheadAt{source_of(s), current_clip_frame(s)};
}

void request_pose_at_playhead(const Scene& scene, HWND window, const std::optional<PlayheadAt>& at,
                              PlayheadPose& p) {
    if (!window || scene.bones.empty() || !at) return;
    const PlayheadPoseSource& source = at->source;
    if (source != p.source || !p.skeleton) {
        // Another model or clip: what is held or asked for was of the one before.
        p.source = source;
        p.skeleton = skeleton_of(scene, source.clip);
        p.pose.clear();
        p.world.clear();
        p.shown_frame = -1;
        p.requested_frame = -1;
        // A job still running for the former source now carries an old number, so its answer is
        // dropped.
        ++p.request;
    }
    const int32_t frame = at->frame;
    if (frame == p.shown_frame || frame == p.requested_frame) return;
    const uint64_t request = ++p.request;
    std::shared_ptr<const Scene> skeleton = p.skeleton;
    // The lambda captures by value only; a reference to `p` or `scene` would be read from another
    // thread.
    const bool started = start_record_job<PlayheadPoseFrame>(window, VWM_PLAYHEAD_POSE, [skeleton, request, frame] {
        auto answer = std::make_unique<PlayheadPoseFrame>();
        answer->request = request;
        answer->frame = frame;
        // Clip 0, whatever the clip's index in the scene: the skeleton holds just that one.
        skeleton->sample_pose(0, uint32_t(frame), answer->pose);
        pose_world_matrices(skeleton->bones, answer->pose, answer->world);
        return answer;
    });
    // After a failed start, -1 lets the next call ask for the same frame again.
    p.requested_frame = started ? frame : -1;
}

void playhead_pose_landed(const std::optional<PlayheadAt>& at, PlayheadPose& p, HWND window,
                          std::unique_ptr<PlayheadPoseFrame> frame) {
    // If requests 4 and 5 are both running, answer 4 is dropped and frame 5's request stays
    // pending.
    if (!frame || frame->request != p.request || !at || p.source != at->source) return;
    p.requested_frame = -1;
    p.shown_frame = frame->frame;
    p.pose = std::move(frame->pose);
    p.world = std::move(frame->world);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

const PlayheadPose* held_playhead_pose(const ViewerState& s) {
    const PlayheadPose& p = s.anim.playhead_pose;
    if (p.shown_frame < 0 || !animated_clip_shown(s) || p.source != source_of(s)) return nullptr;
    // Both lists are indexed by bone, so a size that differs from the skeleton's is refused.
    if (p.pose.size() != s.scene.bones.size() || p.world.size() != s.scene.bones.size()) return nullptr;
    return p.shown_frame == current_clip_frame(s) ? &p : nullptr;
}

}  // namespace tarnwick::dopus
