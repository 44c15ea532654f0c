/*
 * Compares the panel's sliders, the rig lights and a dragged object with their earlier values and
 * keys the differences at the playhead. The slider and rig passes replace their noted values at
 * the end even when they key nothing, so a change taken in while keying is held off is not
 * mistaken for a user edit on the next pass. The object pass compares node placements before and
 * after the drag, then either turns the move into keys or leaves the object where it was dragged.
 */
#include "viewer_window/anim/auto_keys.h"

#include <cmath>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_objects.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/panels/ids/key_channels_ids.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The "Between" slider keys breakdowns of the objects; it is not a setting.
constexpr int32_t kBetweenSlider = key_channels_ids::kBetween;

bool keying_held_off(const ViewerState& s) { return s.settings_apply_busy || s.anim.drivers_running; }

bool moved(float a, float b) { return std::fabs(a - b) > kDrivenChange; }

// Lights are spaced 16 channels apart, more than the nine values need, so they cannot overlap:
// light 2, value 3 is the base + 35.
int32_t rig_channel(uint32_t light, uint32_t value) { return kDrivenRigLightBase + 16 * int32_t(light) + int32_t(value); }

// Value 0 is the on/off state, which holds until the next key instead of blending through
// fractions. Tangents are worked out once the key is in the curve, so that they take it into
// account.
void key_rig_value(Curve& curve, float time, uint32_t value, float number) {
    curve.set_key(make_key(time, number, value == 0 ? kInterpStep : kInterpBezier));
    update_auto_tangents(curve);
}

bool same_matrix(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m[i] - b.m[i]) > 1e-5f) return false;
    return true;
}

bool node_has_keys(const ViewerState& s, size_t node) {
    for (const Track& track : s.animation.tracks)
        for (const Curve& c : track_curves(track))
            if (c.target_kind == kTargetObject && curve_index(c) == int32_t(node) && !c.keys.empty()) return true;
    return false;
}

std::vector<Mat4> placements(const ViewerState& s) {
    std::vector<Mat4> out;
    out.reserve(s.scene.nodes.size());
    for (const SceneNode& n : s.scene.nodes) out.push_back(n.pending_transform);
    return out;
}

}  // namespace

std::array<float, 9> rig_light_values(const DisplayPanel& panel, uint32_t light) {
    // The modulo keeps the index in range: with three lights, 3 reads light 0. key_rig_light
    // rejects such a number before it gets here.
    const RigLightOverride& l = panel.lighting.rig.lights[light % rig_light_count];
    return {l.on ? 1.0f : 0.0f, l.azimuth, l.elevation, l.distance, l.intensity, l.size,
            l.color[0], l.color[1], l.color[2]};
}

bool key_changed_settings(ViewerState& s) {
    std::vector<std::pair<int32_t, float>> now = s.display_panel.numeric_values();
    std::vector<std::pair<int32_t, float>>& was = s.anim.keyed_panel_values;
    bool keyed = false;
    // Old and new values are compared by position, so both lists must have the same length; the id
    // test below passes over a slot that now holds another slider.
    if (!keying_held_off(s) && !now.empty() && now.size() == was.size()) {
        for (size_t i = 0; i < now.size(); ++i) {
            const auto& [id, value] = now[i];
            if (id == kBetweenSlider || id != was[i].first || !moved(value, was[i].second)) continue;
            keyed |= key_pressed_control(s, uint32_t(id));
        }
    }
    was = std::move(now);
    return keyed;
}

bool key_rig_light(const DisplayPanel& panel, float time, AnimAsset& animation, uint32_t light) {
    if (light >= rig_light_count) return false;
    const std::array<float, 9> values = rig_light_values(panel, light);
    for (uint32_t v = 0; v < values.size(); ++v)
        if (Curve* curve = settings_track(animation, rig_channel(light, v), true))
            key_rig_value(*curve, time, v, values[v]);
    return true;
}

bool auto_key_rig_lights(ViewerState& s) {
    AnimWindowState& a = s.anim;
    bool keyed = false;
    if (a.rig_values_taken && !keying_held_off(s)) {
        const bool make = s.display_panel.auto_key_on();
        for (uint32_t light = 0; light < rig_light_count; ++light) {
            const std::array<float, 9> now = rig_light_values(s.display_panel, light);
            for (uint32_t v = 0; v < now.size(); ++v) {
                if (!moved(now[v], a.keyed_rig_values[light][v])) continue;
                // With Auto key off no channel is made, so a moved value without one gives null
                // and is passed over.
                Curve* curve = settings_track(s.animation, rig_channel(light, v), make);
                if (!curve) continue;
                key_rig_value(*curve, float(s.anim_time), v, now[v]);
                keyed = true;
            }
        }
    }
    for (uint32_t light = 0; light < rig_light_count; ++light)
        a.keyed_rig_values[light] = rig_light_values(s.display_panel, light);
    a.rig_values_taken = true;
    if (keyed) {
        save_animation(s);
        follow_track_rows(s);
    }
    return keyed;
}

bool auto_key_moved_objects(ViewerState& s) {
    const bool auto_key = s.display_panel.auto_key_on();
    if (keying_held_off(s) || s.content_kind != ContentKind::model || (s.animation.tracks.empty() && !auto_key)) return false;
    const GizmoDragStart& g = s.pointer.gizmo;
    if (g.camera >= 0 || g.object < 0 || size_t(g.object) >= s.objects.size()) return false;
    SceneObjectSource& o = s.objects[size_t(g.object)];
    if (o.is_light()) return false;

    // Where the drag left the nodes, and where they were placed before it
    // (the placements alone, without the keys' offsets the pane shows).
    pose_scene_nodes(s.objects, s.scene);
    const std::vector<Mat4> dragged = placements(s);
    const Vec3 t = o.t, scale = o.s;
    const Vec4 r = o.r;
    // Puts back the start of the drag so that the same posing gives the placements before it. When
    // the move is keyed, the object is left like this.
    o.t = g.t, o.r = g.r, o.s = g.s;
    pose_scene_nodes(s.objects, s.scene);
    const std::vector<Mat4> placed = placements(s);
    std::vector<size_t> keyed_nodes;
    bool all_keyed = true;
    for (size_t n = 0; n < placed.size() && n < dragged.size(); ++n) {
        if (same_matrix(dragged[n], placed[n])) continue;
        keyed_nodes.push_back(n);
        all_keyed = all_keyed && node_has_keys(s, n);
    }
    // all_keyed starts out true, so a drag that moved no node has to be caught by the empty test.
    if (keyed_nodes.empty() || (!auto_key && !all_keyed)) {
        o.t = t, o.r = r, o.s = scale;
        // Posing gives the bare placements, so the keyed nodes have to be set to their pose at the
        // playhead again before returning.
        pose_scene_nodes(s.objects, s.scene);
        place_keyed_nodes_at_playhead(s.animation, posing_objects(s), s.anim_time, s.scene, s.anim);
        return false;
    }

    // The timeline lays each node's offset from rest over its placement:
    // the node's world pose W (through its carriers) moves to
    // inverse(placed) x dragged x W, which shows the dragged placement with
    // the animated offset at the playhead over the placement kept.
    std::vector<SceneNode>& nodes = s.scene.nodes;
    const std::vector<Mat4> posed = node_worlds(nodes);
    // Starts from the posed worlds so that carriers the drag did not move keep theirs. Along one
    // axis, placed 2, dragged 5 and posed 3 give -2 + 5 + 3 = 6: the dragged place plus the
    // animated offset of 1.
    std::vector<Mat4> wanted = posed;
    for (const size_t n : keyed_nodes)
        wanted[n] = mat4_mul(mat4_mul(mat4_inverse(placed[n]), dragged[n]), posed[n]);
    const float time = float(s.anim_time);
    for (const size_t n : keyed_nodes) {
        // The key is relative to the carrier's wanted pose, not its old one, so a child that moved
        // along with its carrier is not moved twice. With the carrier wanted at 6 and the child at
        // 8 along one axis, the local offset is 2. A node without a carrier is keyed with its
        // world pose.
        const int32_t carrier = carrier_node(nodes, n);
        const Mat4 local = carrier >= 0 && size_t(carrier) != n
                               ? mat4_mul(mat4_inverse(wanted[size_t(carrier)]), wanted[n])
                               : wanted[n];
        key_object(s.animation.tracks, nodes, int32_t(n), time, local,
                   kPartTranslation | kPartRotation | kPartScale);
    }
    follow_playhead_pose(s, s.hwnd);
    s.display_panel.set_keyed_tracks(true);
    save_animation(s);
    follow_track_rows(s);
    return true;
}

}  // namespace tarnwick::dopus
