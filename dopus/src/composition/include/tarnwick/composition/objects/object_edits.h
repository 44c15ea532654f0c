// Edits of an object list's links that keep objects where they stand:
// pieces of a model, following a whole object or a joint, detaching,
// grouping, extracting, and carrying followers after posing. The operations
// that keep a world placement take the composed scene and its node
// placements (one 4x4 per node; a list of another length is refused). Every
// refusal leaves the list as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

// Models of 2 to 256 nodes without bones get one piece object per node,
// appended in node order: named by the node (its 1-based number when
// unnamed), following and belonging to the object, holding only the node's
// own bounds so it turns about its centre. Anything else: nothing.
void split_into_pieces(std::vector<SceneObjectSource>& list, int64_t index);

// The child follows the whole parent and stays where it is. Refused for the
// first object, a group or piece child, a group parent, a parent that is the
// child or below it, or an object without a node.
bool follow_object(std::vector<SceneObjectSource>& list, const Scene& composed, std::span<const Mat4> placements,
                   int64_t child, int64_t parent);

// The child rides `joint` (a bone of the composed scene, `joint_world` its
// world matrix) of the carrier's first node and stays where it is. Refused
// as follow_object, and when the joint's node is not the carrier's first.
bool attach_to_joint(std::vector<SceneObjectSource>& list, const Scene& composed, std::span<const Mat4> placements,
                     int64_t child, int64_t carrier, int64_t joint, const Mat4& joint_world);

// The child stops following and stays where it is. Refused for the first
// object, one that follows nothing, a piece or an object without a node.
bool detach_object(std::vector<SceneObjectSource>& list, const Scene& composed, std::span<const Mat4> placements,
                   int64_t child);

// A new group of the members under the first member's parent; its index, or
// -1 when refused (no members, an index outside the list, nothing changed,
// or the links would no longer form a tree; the members keep their parents).
int32_t group_objects(std::vector<SceneObjectSource>& list, std::span<const int64_t> members, const std::string& name);

// A list of the object (index 0) and what depends on it, links remapped; the
// models they use become shared by both lists. Empty for a piece or an
// index outside the list.
std::vector<SceneObjectSource> extract_object(std::vector<SceneObjectSource>& list, int64_t index);

// After posing: the nodes of each follower move by the motion its parent's
// first node made since `before` (shallow followers first). Nothing when
// `before` does not match the node count. A follower whose entry in
// `moved_already` is set was moved with its parent by the posing itself (it
// carries keys of its own, or rides a bone the posing moved) and is left
// where the posing put it.
void carry_attached_objects(std::span<const SceneObjectSource> list, Scene& composed, std::span<const Mat4> before,
                            std::span<const uint8_t> moved_already = {});

// carrier x rigid(joint) x object.base; rigid keeps translation and
// rotation with unit scale.
Mat4 carried_object_matrix(const SceneObjectSource& object, const Mat4& carrier, const Mat4& joint);

}  // namespace tarnwick::dopus
