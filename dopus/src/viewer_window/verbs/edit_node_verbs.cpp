// The verbs of an edit batch that act on existing nodes: the check of each
// line (its form, the nodes it names, what the scene allows) into a plan,
// and the plan carried out once the whole batch has passed.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/script_text.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/cameras/frame_bounds.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/scene_edits/attach_objects.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/scene_edits/floor_placing.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/scene_edits/remove_objects.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/track_rows_window.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/edit_add_verbs.h"
#include "viewer_window/verbs/edit_camera_verbs.h"
#include "viewer_window/verbs/edit_file_verbs.h"
#include "viewer_window/verbs/edit_ground_verbs.h"
#include "viewer_window/verbs/edit_key_verbs.h"
#include "viewer_window/verbs/edit_light_verbs.h"
#include "viewer_window/verbs/edit_node_verbs.h"
#include "viewer_window/verbs/edit_rig_verbs.h"
#include "viewer_window/verbs/edit_timeline_verbs.h"
#include "viewer_window/verbs/verb_handlers.h"

namespace tarnwick::dopus {

using Node = script::ControlNode;
using script::EditLine;

namespace {

// Turns each verb line into a change of the scene in two steps. A plan function checks the words,
// resolves node names through word_as_node and returns either a refusal or an empty string, with
// what the line needs stored in the VerbPlan. The matching apply function gets that plan with the
// list indices of its nodes, changes the ViewerState and writes notes on failures to the answer's
// body. Changes of placement end in repose, while detach composes the scene again. Several
// appliers first set the pick or follow_pick, because the helper they call works on that.
constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Null when no node has the id, which callers must test before reading the kind or the parent.
const Node* node_with(std::span<const Node> nodes, uint32_t id) {
    for (const Node& n : nodes)
        if (n.id == id) return &n;
    return nullptr;
}

bool is_piece(std::span<const Node> nodes, uint32_t id) {
    const Node* n = node_with(nodes, id);
    return n && std::string_view(n->kind) == "piece";
}

// The opened file is told by its place as the first node of the list, not by its kind.
bool is_opened_file(std::span<const Node> nodes, uint32_t id) { return !nodes.empty() && nodes[0].id == id; }

// True when `target` is `node` or hangs under it.
bool hangs_under(std::span<const Node> nodes, uint32_t target, uint32_t node) {
    uint32_t at = target;
    // The walk goes up through the parents until id 0 or an unknown id. The step limit ends it
    // even if the parents form a ring.
    for (size_t steps = 0; at != 0 && steps <= nodes.size(); ++steps) {
        if (at == node) return true;
        const Node* n = node_with(nodes, at);
        at = n ? n->parent : 0;
    }
    return false;
}

// The bone called `name` among the bones of the object that node `id`
// draws (a piece looks among its file's); -1 with the refusal otherwise.
int32_t joint_index_named(const ViewerState& s, uint32_t id, const std::string& name, std::string& refusal) {
    int32_t index = -1;
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (uint32_t(s.objects[i].id) == id) index = int32_t(i);
    if (index >= 0) {
        const int32_t file = s.objects[size_t(index)].piece;
        if (file >= 0 && size_t(file) < s.objects.size()) index = file;
    }
    // Bones belong to the scene's node rows, so the object is first translated to its row. Without
    // a row, or with no bones on it, the refusal is that there is no skeleton.
    const int32_t row = index >= 0 ? node_of_object(s, s.objects[size_t(index)].id) : -1;
    if (row >= 0 && size_t(row) < s.scene.nodes.size() && s.scene.nodes[size_t(row)].bone_count > 0) {
        const SceneNode& n = s.scene.nodes[size_t(row)];
        // The sum is taken in 64 bits so it cannot wrap, then cut to the bones there are. The
        // index returned counts from the start of the scene's bones, not from the node's first:
        // with first_bone 40 the third joint is 42.
        const uint64_t end = std::min<uint64_t>(uint64_t(n.first_bone) + n.bone_count, s.scene.bones.size());
        for (uint64_t b = n.first_bone; b < end; ++b)
            if (s.scene.bones[b].name == name) return int32_t(b);
        refusal = script::node_id_text(id) + " has no joint called " + script::answer_name(name) +
                  "; list bones names them";
        return -1;
    }
    refusal = script::node_id_text(id) + " has no skeleton";
    return -1;
}

using Words = std::vector<std::string>;

}  // namespace

std::string plan_remove(const ViewerState&, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    if (w.size() != 2) return "remove names one node, as #id or a quoted name";
    if (!word_as_node(nodes, w[1], id, why)) return why;
    if (is_opened_file(nodes, id)) return "the opened file is closed, not removed";
    if (is_piece(nodes, id)) return "a piece belongs to its file and is hidden, not removed";
    plan.nodes = {id};
    return {};
}

std::string plan_duplicate(const ViewerState& s, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    // The verb itself is word 0, so "duplicate #5" has two words and "duplicate #5 as Lamp" has
    // four.
    if (!(w.size() == 2 || (w.size() == 4 && w[2] == "as"))) return "duplicate <node> [as <name>]";
    if (!word_as_node(nodes, w[1], id, why)) return why;
    if (!scene_editing_available(s)) return "this viewer cannot add objects to its scene";
    // An empty plan.name tells apply_duplicate that no name was given, so an empty one typed by
    // the user has to be refused here.
    if (w.size() == 4 && w[3].empty()) return "a name cannot be empty";
    plan.nodes = {id};
    if (w.size() == 4) plan.name = w[3];
    return {};
}

namespace {

// "place <node> at x y z" and "turn <node> x y z": a node and three numbers.
std::string plan_place_or_turn(bool place, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    const char* form = place ? "place <node> at {point}" : "turn <node> x y z, in degrees";
    if (place ? (w.size() != 6 || w[2] != "at") : w.size() != 5) return form;
    if (!word_as_node(nodes, w[1], id, why)) return why;
    if (is_piece(nodes, id)) return "a piece belongs to its file and moves with it";
    // The numbers are the last three words in both forms, starting at word 3 for place and word 2
    // for turn.
    if (!take_numbers(w, w.size() - 3, 3, plan.point.data())) return form;
    // A turn keeps its degrees in plan.point as well; has_point stays false to show that they are
    // not a position.
    plan.has_point = place;
    plan.nodes = {id};
    return {};
}

}  // namespace

std::string plan_place(const ViewerState&, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    return plan_place_or_turn(true, w, nodes, plan);
}

std::string plan_turn(const ViewerState&, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    return plan_place_or_turn(false, w, nodes, plan);
}

std::string plan_group(const ViewerState&, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    size_t i = 1;
    // The word "as" ends the members, so a node with that name has to be given by its #id. Nodes
    // are appended to the plan, which must therefore arrive with none.
    for (; i < w.size() && w[i] != "as"; ++i) {
        if (!word_as_node(nodes, w[i], id, why)) return why;
        if (is_piece(nodes, id)) return "a piece belongs to its file and is grouped with it";
        // Compared by id, so naming a node once as #3 and once by its name is still caught.
        if (std::find(plan.nodes.begin(), plan.nodes.end(), id) != plan.nodes.end())
            return script::node_id_text(id) + " is named twice";
        plan.nodes.push_back(id);
    }
    if (plan.nodes.size() < 2) return "group names two nodes or more";
    plan.name = "Group";
    if (i < w.size()) {
        // The name must be the last word: in "group #3 #4 as Lamps" the "as" is word 3 of five.
        if (i + 2 != w.size()) return "group ... as <name>, the name last";
        if (w[i + 1].empty()) return "a group's name cannot be empty";
        plan.name = w[i + 1];
    }
    return {};
}

std::string plan_ungroup(const ViewerState&, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    if (w.size() != 2) return "ungroup names one group";
    if (!word_as_node(nodes, w[1], id, why)) return why;
    const Node* n = node_with(nodes, id);
    if (!n || std::string_view(n->kind) != "group") return script::node_id_text(id) + " is not a group";
    plan.nodes = {id};
    return {};
}

std::string plan_attach(const ViewerState& s, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    if (!((w.size() == 4 || (w.size() == 6 && w[4] == "joint")) && w[2] == "to"))
        return "attach <node> to <node> [joint <name>]";
    if (!word_as_node(nodes, w[1], id, why)) return why;
    // Kept aside because the next call overwrites `id` with the target.
    const uint32_t follower = id;
    if (!word_as_node(nodes, w[3], id, why)) return why;
    if (is_opened_file(nodes, follower)) return "the opened file stands where it is; attach the others to it";
    if (is_piece(nodes, follower)) return "a piece belongs to its file and follows it";
    // Refuses a ring of parents. As hangs_under counts a node as under itself, this also refuses
    // attaching a node to itself.
    if (hangs_under(nodes, id, follower))
        return script::node_id_text(id) + " hangs under " + script::node_id_text(follower);
    // The joint is looked up on the target, and plan.joint is written only when the line names
    // one.
    if (w.size() == 6 && (plan.joint = joint_index_named(s, id, w[5], why)) < 0) return why;
    // The follower comes first and the target second; apply_attach relies on this order.
    plan.nodes = {follower, id};
    return {};
}

std::string plan_detach(const ViewerState&, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    if (w.size() != 2) return "detach names one node";
    if (!word_as_node(nodes, w[1], id, why)) return why;
    const Node* n = node_with(nodes, id);
    const Node* parent = n ? node_with(nodes, n->parent) : nullptr;
    // Being a member of a group does not count as following, so such a node is refused just like
    // one without a parent.
    if (!parent || std::string_view(parent->kind) == "group") return script::node_id_text(id) + " follows nothing";
    plan.nodes = {id};
    return {};
}

std::string plan_on_floor(const ViewerState&, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    if (w.size() != 3 || w[1] != "floor") return "on floor <node>";
    if (!word_as_node(nodes, w[2], id, why)) return why;
    plan.nodes = {id};
    return {};
}

std::string plan_lay_flat(const ViewerState& s, const Words& w, std::span<const Node>, VerbPlan&) {
    if (w.size() != 2 || w[1] != "flat") return "lay flat";
    // The flat face is measured elsewhere, and until that is done there is nothing to turn the
    // model onto.
    if (!s.placement.flat_face.measured) return "the largest flat face is not measured yet";
    return {};
}

std::string plan_select(const ViewerState&, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    if (w.size() != 2) return "select <node> or select none";
    // Accepted with no node in the plan; first_found then gives -1 and the selection is cleared.
    if (w[1] == "none") return {};
    if (!word_as_node(nodes, w[1], id, why)) return why;
    plan.nodes = {id};
    return {};
}

std::string plan_frame(const ViewerState&, const Words& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    uint32_t id = 0;
    if (w.size() != 2) return "frame <node>";
    if (!word_as_node(nodes, w[1], id, why)) return why;
    plan.nodes = {id};
    return {};
}

namespace {

// The object's own placement times those of every object it hangs under.
Mat4 local_chain(const std::vector<SceneObjectSource>& objects, size_t index) {
    Mat4 m = objects[index].local_matrix();
    int32_t at = objects[index].parent;
    for (int32_t links = 0; at >= 0 && size_t(at) < objects.size() && links < object_walk_limit; ++links) {
        // The parent goes on the left, so a point passes through the object's own placement first
        // and the outermost parent's last. The limit on links ends the loop if the parents form a
        // ring.
        m = mat4_mul(objects[size_t(at)].local_matrix(), m);
        at = objects[size_t(at)].parent;
    }
    return m;
}

// The Hamilton product: used as a rotation, the result turns by b first and then by a. Swapping
// the arguments gives a different rotation.
Vec4 quat_mul(const Vec4& a, const Vec4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vec4 axis_quat(int axis, float degrees) {
    // A quaternion holds half the angle: 90 degrees about x gives h of 45 degrees, so x and w are
    // both about 0.7071.
    const float h = 0.5f * degrees * kDegrees;
    Vec4 q{0, 0, 0, std::cos(h)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(h);
    return q;
}

// The window's scene takes the objects' places, its pane asks for a new
// frame and its panel shows the picked object's transform.
void repose(ViewerState& s) {
    // This serves changes of placement alone. It poses the nodes the scene already has, so a
    // change to which objects exist or how they hang together needs a compose instead.
    pose_scene_nodes(s.objects, s.scene);
    s.pane_frame.requested_key = 0;
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
}

// Moves the object so that the bottom centre of its world box (or, for
// `floor_only`, only its lowest level) comes to `point`; false without a box.
// The window's objects change, and the scene, frame and panel as repose
// leaves them.
bool move_bottom_to(ViewerState& s, int32_t index, const std::array<float, 3>& point, bool floor_only) {
    const Bounds box = object_world_bounds(s, index);
    if (!box.valid()) return false;
    const bool z_up = s.scene.z_up != 0;
    // Starts as the centre of the box on all three axes; the next line lowers the up axis to the
    // box's minimum. With y up, a box from 0 to 4 on x and z and from 2 to 6 on y gives 2, 2, 2.
    Vec3 bottom{0.5f * (box.min_x + box.max_x), 0.5f * (box.min_y + box.max_y), 0.5f * (box.min_z + box.max_z)};
    (z_up ? bottom.z : bottom.y) = z_up ? box.min_z : box.min_y;
    // The fourth component is 0 so that the matrix below turns and scales this step but does not
    // add its own translation.
    Vec4 d{point[0] - bottom.x, point[1] - bottom.y, point[2] - bottom.z, 0};
    if (floor_only) {
        // Sideways movement is dropped and only the difference in height is kept.
        d = {0, 0, 0, 0};
        (z_up ? d.z : d.y) = (z_up ? point[2] : point[1]) - (z_up ? bottom.z : bottom.y);
    }
    // The step is measured in the world but o.t is read in the space of the object's anchor, so it
    // goes through the inverse first. Added directly, it would go astray under a turned or scaled
    // parent.
    const Vec4 local = mat4_mul_vec4(mat4_inverse(object_anchor_matrix(s, index)), d);
    SceneObjectSource& o = s.objects[size_t(index)];
    o.t = {o.t.x + local.x, o.t.y + local.y, o.t.z + local.z};
    repose(s);
    return true;
}

bool detach(ViewerState& s, HWND window, int32_t index) {
    SceneObjectSource& o = s.objects[size_t(index)];
    // An object carried by a bone is refused before anything changes.
    if (o.carried_bone >= 0) return false;
    const SceneObjectSource kept = o;
    // The whole chain becomes the object's own placement, so it stays where it stood once the
    // parent is cut. Without turns or scales, a parent at 10 on x and an object at 2 give 12. This
    // must be worked out while the parent is still set.
    const Mat4 world = local_chain(s.objects, size_t(index));
    if (!o.set_local_matrix(world)) return false;
    o.parent = -1;
    if (!compose_and_adopt(s, window, nullptr)) {
        // A failed compose puts back both the parent and the old placement, so the object list
        // matches the scene still shown.
        s.objects[size_t(index)] = kept;
        return false;
    }
    return true;
}

using Found = std::span<const int32_t>;

// "line <n>: <text>" in the answer's body.
void note_on(std::string& body, const EditLine& line, std::string_view text) {
    body += "line " + std::to_string(line.line) + ": " + std::string(text) + "\n";
}

}  // namespace

// Gives -1 when nothing was found. Select uses that to mean no pick, but an applier that indexes
// the objects with it needs a node to be there.
int32_t first_found(Found at) { return at.empty() ? -1 : at[0]; }

void apply_remove(ViewerState& s, HWND window, const EditLine&, const VerbPlan&, Found at, std::string&) {
    // remove_picked_object takes no index and works on the pick, so the pick is set first.
    s.pointer.picked_object = first_found(at);
    remove_picked_object(s, window);
}

void apply_duplicate(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, Found at,
                     std::string& body) {
    s.pointer.picked_object = first_found(at);
    // The copy is added at the end of the list, so the old size is its index: with 5 objects
    // before, the copy is number 5.
    const size_t before = s.objects.size();
    if (!duplicate_picked(s, window) || s.objects.size() <= before) return note_on(body, line, "the copy could not be made");
    SceneObjectSource& copy = s.objects[before];
    if (!plan.name.empty()) copy.given_name = plan.name;
    // Ids are given before the made line is written, since that line prints the new one.
    assign_object_ids(s.objects, s.composition.next_object_id);
    write_made_line(s, int32_t(before), body);
}

void apply_place(ViewerState& s, HWND, const EditLine& line, const VerbPlan& plan, Found at, std::string& body) {
    const int32_t node = first_found(at);
    if (!move_bottom_to(s, node, plan.point, false))
        note_on(body, line, script::node_id_text(uint32_t(s.objects[size_t(node)].id)) + " has no box to place by");
}

void apply_turn(ViewerState& s, HWND, const EditLine&, const VerbPlan& plan, Found at, std::string&) {
    SceneObjectSource& o = s.objects[size_t(first_found(at))];
    // Each turn is multiplied on the right, so it goes about the object's own axes, x first, then
    // the turned y, then the turned z. It adds to the present rotation: 0 90 0 given twice makes
    // 180 degrees.
    Vec4 r = quat_mul(quat_mul(quat_mul(o.r, axis_quat(0, plan.point[0])), axis_quat(1, plan.point[1])),
                      axis_quat(2, plan.point[2]));
    // Brought back to length one so that rounding does not build up over repeated turns.
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    if (length > 0) r = {r.x / length, r.y / length, r.z / length, r.w / length};
    o.r = r;
    repose(s);
}

void apply_group(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, Found at, std::string& body) {
    std::vector<int64_t> members(at.begin(), at.end());
    const int32_t made = group_objects(s, window, members, plan.name);
    if (made < 0) return note_on(body, line, "the nodes could not be grouped");
    // As after a duplicate, the new group needs its id before its line is written.
    assign_object_ids(s.objects, s.composition.next_object_id);
    write_made_line(s, made, body);
}

void apply_ungroup(ViewerState& s, HWND window, const EditLine& line, const VerbPlan&, Found at, std::string& body) {
    if (!ungroup_object(s, window, first_found(at))) note_on(body, line, "the group could not be dissolved");
}

void apply_attach(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, Found at, std::string& body) {
    // attach_follow is given only the target, at[1]; it takes the follower from follow_pick, which
    // must be set before the call.
    s.follow_pick = first_found(at);
    if (!attach_follow(s, window, at[1], nullptr, plan.joint)) note_on(body, line, "the attach did not take");
}

void apply_detach(ViewerState& s, HWND window, const EditLine& line, const VerbPlan&, Found at, std::string& body) {
    if (!detach(s, window, first_found(at))) note_on(body, line, "the node could not let go");
}

void apply_on_floor(ViewerState& s, HWND, const EditLine&, const VerbPlan&, Found at, std::string&) {
    // The height is given for both y and z because move_bottom_to reads just the one that is up in
    // this scene; the x is not used. With the floor at 0.5 and the lowest level at 2, the node
    // moves by -1.5.
    move_bottom_to(s, first_found(at),
                   {0, s.scene_state.floor_height, s.scene_state.floor_height}, true);
}

void apply_lay_flat(ViewerState& s, HWND window, const EditLine& line, const VerbPlan&, Found, std::string& body) {
    if (!turn_onto_flat_face(s, window))
        note_on(body, line, "the model could not be laid flat");
}

void apply_select(ViewerState& s, HWND window, const EditLine&, const VerbPlan&, Found at, std::string&) {
    // As a click on the node's row: the scene list and the cards that act
    // on its selection follow the pick.
    set_picked_index(s.pointer, s.scene_tree_state, first_found(at));
    select_tree_row(s.display_panel, s.pointer.picked_object);
    sync_outliner(s, window);
    sync_track_rows(s);
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
}

void apply_frame(ViewerState& s, HWND window, const EditLine&, const VerbPlan&, Found at, std::string&) {
    // When no aim comes back, the view stays as it is.
    if (const std::optional<GlideAim> aim = bounds_framing_glide(s, window, object_world_bounds(s, first_found(at))))
        start_view_glide(s, window, *aim);
}

void write_made_line(const ViewerState& s, int32_t index, std::string& body) {
    // An index outside the list writes nothing, so a caller may pass -1.
    if (index < 0 || size_t(index) >= s.objects.size()) return;
    const SceneObjectSource& o = s.objects[size_t(index)];
    // A name from a file stays on its line of the answer.
    body += "+ " + script::node_id_text(uint32_t(o.id)) + " " + script::answer_name(o.effective_name()) + "\n";
}

bool take_numbers(const std::vector<std::string>& words, size_t from, size_t count, float* out) {
    if (from + count > words.size()) return false;
    std::string joined;
    for (size_t i = from; i < from + count; ++i) {
        if (!joined.empty()) joined += ' ';
        // Each word is quoted again so that one holding a space still counts as one. Joined bare,
        // the single word "1 2" would pass for two numbers.
        joined += script::quote_word(words[i]);
    }
    return parse_numbers(joined, count, out);
}

// `index` stands on the "at" word and the numbers follow it, so success moves it on by four. On
// failure neither `index` nor `point` has changed, because the numbers are read into a local array
// first.
bool read_point_words(const std::vector<std::string>& words, size_t& index, std::array<float, 3>& point) {
    std::array<float, 3> read{};
    if (!take_numbers(words, index + 1, 3, read.data())) return false;
    point = read;
    index += 4;
    return true;
}

void note_line_error(std::string& errors, uint32_t& count, int32_t line, std::string_view message) {
    errors += "line " + std::to_string(line) + ": ";
    errors += message;
    errors += '\n';
    ++count;
}

// "as" and "at" may come in either order, and a later one replaces an earlier one. From word 2,
// "as Lamp at 0 1 0" moves i to 4 and then to 8. Another word, or an "as" with nothing after it,
// fails, and the plan may then already hold part of the line.
bool read_name_and_point(const std::vector<std::string>& w, size_t from, VerbPlan& plan) {
    size_t i = from;
    while (i < w.size()) {
        if (w[i] == "as" && i + 1 < w.size()) {
            plan.name = w[i + 1];
            i += 2;
        } else if (w[i] == "at" && read_point_words(w, i, plan.point)) {
            plan.has_point = true;
        } else {
            return false;
        }
    }
    return true;
}

bool word_as_node(std::span<const Node> nodes, std::string_view word, uint32_t& id, std::string& refusal) {
    script::NodeRef ref;
    // A word starting with # must have digits and nothing else after it, so "#12x" is refused and
    // not looked up as a name. #0 is refused below as well, since a parent of 0 means no parent.
    const bool digits = word.size() > 1 && word[0] == '#' &&
                        std::all_of(word.begin() + 1, word.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (word.empty() || (word[0] == '#' && !digits) || !script::parse_node_ref(word, ref) ||
        (word[0] == '#' && ref.id == 0)) {
        refusal = std::string(word) + " is not a node; a node is #id or a quoted name";
        return false;
    }
    // A well-formed reference can still fail here, and the refusal then comes from the lookup.
    // `id` is written only on success.
    const int32_t row = script::resolve_node_ref(nodes, ref, refusal);
    if (row < 0) return false;
    id = nodes[size_t(row)].id;
    return true;
}

}  // namespace tarnwick::dopus
