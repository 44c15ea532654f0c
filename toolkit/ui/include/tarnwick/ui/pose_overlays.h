// What the pose editor paints over the pane: a dot per joint, a stroke per
// bone, squares around pinned joints, the ring of a joint being turned, the
// line of a joint being dragged, the comfort fans and the six direction
// arrows of the selected joint, the hovered joint's name in a pill, and the
// motion paths of animated objects with their key markers; plus the fading
// and sizing of joints by depth and bone length, and picking a joint under
// the cursor. The window projects the joints and keeps the editing state;
// these are stateless painting routines on the canvas.
//
// The window paints, in order: the faint links (when shown), the bones whose
// joints are visible (not a bone whose parent is a root with one child), the
// joints but the selected one with their pin squares, the selected joint and
// its square, the drag line, the turn ring, the fans, the gizmo, the arrows
// and last the hovered joint's label. Bones take the child's fade and weight.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tarnwick/ui/canvas.h"
#include "tarnwick/ui/theme.h"

namespace tarnwick::ui {

// One joint of the skeleton in pane pixels; a joint that is not visible
// (behind the camera, off the projection) is never drawn, picked or used.
struct JointPoint {
    float x = 0, y = 0;
    float depth = 0;  // from the eye, larger is farther
    uint8_t visible = 0;
};

// 1 for the nearest visible joint down to 0 for the farthest; 1 for every
// joint when none is visible or the depths spread by at most 0.001.
std::vector<float> joint_depth_fade(std::span<const JointPoint> points);
// sqrt of each joint's screen bone length over the longest (0 for a joint
// without a measured bone); 1 for every joint when the parent list does not
// match the joints or no bone is longer than 0.001 px.
std::vector<float> bone_length_weights(std::span<const JointPoint> points, std::span<const int32_t> parents);
// 0.3 + 0.7 f, f held within 0 .. 1.
float fade_alpha(float fade);
// a + (b - a) t, t held within 0 .. 1.
float overlay_lerp(float a, float b, float t);

void paint_bone_link(Canvas& canvas, float x0, float y0, float x1, float y1);
void paint_bone(Canvas& canvas, const JointPoint& parent, const JointPoint& child, float fade, float weight,
                bool in_chain);
void paint_joint(Canvas& canvas, float x, float y, float fade, float weight, bool hovered, bool selected);
// The 20 x 20 px square around a pinned joint.
void paint_pin_mark(Canvas& canvas, float x, float y, float fade);
void paint_drag_line(Canvas& canvas, float x0, float y0, float x1, float y1, bool hot);
// The 62 px ring with twelve ticks around a joint being turned.
void paint_turn_ring(Canvas& canvas, float x, float y, bool bright);

// The pill of a hovered joint's name; empty for an empty name or without a
// text measure.
Rect joint_label_rect(float x, float y, std::u16string_view name);
void paint_joint_label(Canvas& canvas, PaintOutput& output, float x, float y, std::u16string_view name);

// A comfort range of the selected joint: dots along centre, rim points,
// centre, then a stem to the tip (the joint's current angle).
struct DottedFan {
    float centre_x = 0, centre_y = 0;
    const float* rim_x = nullptr;
    size_t rim_x_count = 0;
    const float* rim_y = nullptr;
    size_t rim_y_count = 0;
    float tip_x = 0, tip_y = 0;
    uint8_t flagged = 0;  // the angle is within 3 degrees of an end
};
// Nothing with fewer than two rim points (the shorter sequence decides).
void paint_dotted_fan(Canvas& canvas, const DottedFan& fan);

// Motion paths: a piece ahead of the playhead, one behind it, the key at the
// playhead, and any other key as an ellipse along the path's direction.
void paint_path_segment(Canvas& canvas, float x0, float y0, float x1, float y1);
void paint_path_segment_done(Canvas& canvas, float x0, float y0, float x1, float y1);
void paint_current_key(Canvas& canvas, float x, float y);
void paint_key_marker(Canvas& canvas, float x, float y, float dir_x, float dir_y, float flatness);

// Six arrows on the selected joint for moving it along the world axes: arrow
// k points along axis k / 2, forward for even k. A flagged arrow (the joint
// can hardly move that way) is orange.
struct JointArrows {
    float origin_x = 0, origin_y = 0;
    float axis_dx[3] = {0, 0, 0}, axis_dy[3] = {0, 0, 0};
    uint8_t valid = 0;
    uint8_t flagged[6] = {0, 0, 0, 0, 0, 0};
};
// The gizmo's layout lengthened so that the longest arrow is 56 px.
JointArrows joint_arrows_layout(float origin_x, float origin_y, const float dx[3], const float dy[3]);
void paint_joint_arrows(Canvas& canvas, const JointArrows& arrows, int32_t active);
struct ArrowHit {
    int32_t arrow = -1;
    bool on_tip = false;
};
// A tip within 11 px wins at once; else the nearest arrow within 9 px of the
// cursor over the outer 65% of its length (the joint itself stays
// clickable); arrows shorter than 8 px are skipped.
ArrowHit joint_arrow_hit(const JointArrows& arrows, float x, float y);

// Up to eight visible joints within `radius`, nearest first (distances within
// 0.001 by depth, nearer first; equal ones in skeleton order).
std::vector<int32_t> joints_near(std::span<const JointPoint> points, float x, float y, float radius);
// The nearest joint, or the one after `current` when it is among them, so
// that repeated clicks step through a cluster; -1 when none is near.
int32_t pick_joint(std::span<const JointPoint> points, float x, float y, float radius, int32_t current);

}  // namespace tarnwick::ui
