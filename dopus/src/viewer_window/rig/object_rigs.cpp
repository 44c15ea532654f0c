#include "viewer_window/rig/object_rigs.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/rig/model_rig.h"

namespace tarnwick::dopus {

namespace {

// The rig a node rig carries: its object's model (shared, never changed in
// place) or, for an object with a model of its own, a copy of its bones and
// skin.
const Scene* rig_scene(const NodeRig& rig) { return static_cast<const Scene*>(rig.shared_part.get()); }

}  // namespace

bool same_node_rig(const NodeRig& a, const NodeRig& b) {
    if (a.kind != b.kind || a.flag != b.flag) return false;
    // Two models without bones wear the same (no) rig, whatever their
    // skins' versions.
    if (a.kind == kNoBonesRig) return true;
    if (a.value != b.value) return false;
    const Scene* x = rig_scene(a);
    const Scene* y = rig_scene(b);
    if (x == y) return true;
    if (!x || !y) return false;
    return same_bones(x->bones, y->bones);
}

bool is_model_object(const SceneObjectSource& o) { return !o.light && !o.terrain && !o.scatter; }

NodeRig node_rig_of(const SceneObjectSource& o) {
    NodeRig rig;
    if (!is_model_object(o)) return rig;
    const Scene& model = o.effective_model();
    rig.kind = model.bones.empty() ? kNoBonesRig : kBonesRig;
    rig.value = model.skin_revision;
    rig.flag = o.kept_rig ? 1 : 0;
    if (rig.kind == kNoBonesRig) return rig;
    if (o.model) {
        rig.shared_part = o.model;
    } else {
        auto own = std::make_shared<Scene>();
        own->bones = model.bones;
        own->skin = model.skin;
        own->skin_revision = model.skin_revision;
        rig.shared_part = std::move(own);
    }
    return rig;
}

bool apply_object_rigs(std::vector<SceneObjectSource>& objects, const std::vector<NodeRig>& rigs) {
    bool changed = false;
    // Objects that shared one model share one copy of it.
    std::unordered_map<const Scene*, std::shared_ptr<const Scene>> copies;
    for (size_t i = 0; i < std::min(objects.size(), rigs.size()); ++i) {
        SceneObjectSource& o = objects[i];
        const NodeRig& rig = rigs[i];
        const Scene* from = rig_scene(rig);
        if (!is_model_object(o)) continue;
        if (rig.kind != kNoBonesRig && (rig.kind != kBonesRig || !from)) continue;
        const bool kept = rig.flag != 0;
        if (o.kept_rig != kept) {
            o.kept_rig = kept;
            changed = true;
        }
        if (same_node_rig(node_rig_of(o), rig)) continue;
        // The rig onto a model: its bones, skin and skin version, or, for a
        // rig of no bones, none of them (the clips went with the bones they
        // move).
        const auto wear = [&](Scene& model) {
            if (rig.kind == kBonesRig) {
                model.bones = from->bones;
                model.skin = from->skin;
                model.skin_revision = from->skin_revision;
            } else {
                model.bones.clear();
                model.clips.clear();
                // A file's rig of no bones brings the file's skin back.
                model.skin = from ? from->skin : SharedVec<SkinInfluence>();
                model.skin_revision = from ? from->skin_revision : next_unique_id();
            }
            ++model.revision;
        };
        if (o.model) {
            std::shared_ptr<const Scene>& copy = copies[o.model.get()];
            if (!copy) {
                auto rigged = std::make_shared<Scene>(*o.model);
                wear(*rigged);
                copy = std::move(rigged);
            }
            o.model = copy;
        } else {
            wear(o.scene);
        }
        changed = true;
    }
    return changed;
}

}  // namespace tarnwick::dopus
