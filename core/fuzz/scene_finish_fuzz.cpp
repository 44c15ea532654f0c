// Builds a small scene from the input bytes (geometry, texture coordinates,
// nodes, a skeleton with skin and a clip) and runs the finishing path and the
// scene operations that follow it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"

using namespace tarnwick;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Mostly small coordinates; an escape byte reads a raw float.
    float value() {
        const uint8_t b = byte();
        if (b == 0x80) {
            float f = 0;
            uint8_t raw[4] = {byte(), byte(), byte(), byte()};
            std::memcpy(&f, raw, 4);
            return f;
        }
        return float(int8_t(b)) / 8.0f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint32_t verts = in.byte() % 65, tris = in.byte() % 65;
    const uint8_t flags = in.byte();
    const uint32_t nodes = in.byte() % 5, bones = in.byte() % 9, frames = in.byte() % 5;
    const unsigned workers = in.byte() % 4;
    Scene s;
    std::vector<Vec3> p(verts);
    for (Vec3& v : p) v = {in.value(), in.value(), in.value()};
    s.positions = p;
    std::vector<uint32_t> idx(tris * 3);
    for (uint32_t& i : idx) i = in.byte() % (verts + 1);
    s.indices = idx;
    if (flags & 1) {
        std::vector<Vec2> uv(verts);
        for (Vec2& t : uv) t = {in.value(), in.value()};
        s.uvs = uv;
    }
    if (flags & 2) {
        std::vector<Vec3> n(verts);
        for (Vec3& v : n) v = {in.value(), in.value(), in.value()};
        s.normals = n;
    }
    s.materials.resize(1);
    if (flags & 4) {
        s.materials[0].normal_texture = 0;
        s.textures.resize(1);
    }
    for (uint32_t k = 0; k < nodes; ++k) {
        Mat4 m;
        m.m[12] = in.value();
        add_node(s, "n", in.byte() % 70, in.byte() % 70, m);
        if (!s.nodes.empty()) s.nodes.back().pending_transform.m[13] = in.value();
    }
    s.bones.resize(bones);
    for (uint32_t b = 0; b < bones; ++b) {
        s.bones[b].parent = int32_t(in.byte() % (b + 1)) - 1;
        s.bones[b].rest.translation = {in.value(), in.value(), in.value()};
    }
    if (flags & 8) {
        std::vector<SkinInfluence> skin(verts);
        for (SkinInfluence& i : skin)
            for (int k = 0; k < 2; ++k) {
                i.bones[k] = in.byte() % 12;
                i.weights[k] = in.value();
            }
        s.skin = skin;
    }
    if (bones > 0) {
        AnimClip clip;
        clip.frame_count = frames;
        std::vector<BonePose> poses(size_t(frames) * bones);
        for (BonePose& q : poses) {
            q.translation = {in.value(), in.value(), in.value()};
            q.rotation = {in.value(), in.value(), in.value(), in.value()};
        }
        clip.poses = poses;
        s.clips.push_back(clip);
    }
    SceneLight light;
    light.position = {in.value(), in.value(), in.value()};
    light.node = int32_t(in.byte() % 8) - 1;
    s.lights.push_back(light);

    Result<Scene> r = validate_mesh(std::move(s), nullptr, nullptr, workers);
    if (!r.ok()) return 0;
    Scene f = std::move(r.value());
    ensure_default_node(f);
    compute_node_bounds(f);
    compute_node_local_bounds(f);
    resolve_light_nodes(f);
    (void)posed_bounds(f, 0, in.value());
    (void)clip_motion_bounds(f, 0);
    (void)clip_loops(f, 0);
    bake_node_transforms(f);
    bake_pose(f, 0, in.value());
    return 0;
}
