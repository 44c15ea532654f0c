// Scene: the one in-memory form of a decoded model.
//
// A scene holds one merged triangle mesh (all geometry of the file in shared
// per-vertex arrays), materials and texture slots, the node list that cuts the
// mesh into named objects, lights, a skeleton with skin weights and animation
// clips, material variants, and optionally a Gaussian-splat cloud, a density
// volume and a landscape. Once published as std::shared_ptr<const Scene> it
// is not changed: an edit copies it (cheaply: the SharedVec arrays are shared
// until written), changes the copy, raises `revision` and publishes the copy.
//
// Invariants every producer keeps and validate_mesh checks:
// - `indices` holds a multiple of 3 entries, each below the vertex count;
//   `normals`, `uvs`, `tangents`, `colors` and `skin` are empty or hold one
//   element per vertex;
// - `triangle_materials` is empty or one entry per triangle, each below the
//   material count; every texture index of a material is -1 or below the
//   texture count;
// - bones are ordered parent before child; every skin bone index with a
//   positive weight is below the bone count;
// - node triangle and vertex ranges lie within the mesh;
// - `bounds` covers `positions` (the empty box without vertices).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/shared_vec.h"
#include "tarnwick/base/vec.h"
#include "tarnwick/scene/material.h"

namespace tarnwick {

// Defined by the texture decoding and coverage code of other subsystems; the
// scene only carries pointers to them.
struct KeptTexels;
struct TextureCoverage;
struct Ray;

// Four bone indices, then four weights; a slot with weight <= 0 counts for
// nothing.
struct SkinInfluence {
    uint16_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {0, 0, 0, 0};
};
static_assert(sizeof(SkinInfluence) == 24);

struct BonePose {
    Vec3 translation;
    Vec4 rotation{0, 0, 0, 1};  // quaternion x, y, z, w
    Vec3 scale{1, 1, 1};
};
static_assert(sizeof(BonePose) == 40);

struct Bone {
    Mat4 inverse_bind;
    BonePose rest;
    int32_t parent = -1;  // -1 for a root; parents come before their children
    std::string name;

    // True when the bone's standard name is "clavicle_l", "clavicle_r",
    // "thigh_l" or "thigh_r" (defined with the standard skeleton, rig/).
    bool is_limb_root() const;
};

// Whole 40-byte poses in 256 MiB: the poses one file's clips (or one
// retarget's) may hold.
constexpr uint64_t clip_pose_budget = 6710886;
constexpr uint64_t clip_pose_bytes_cap = 268435456;
// Skin influences carry 16-bit bone indices: a skeleton holds at most this
// many bones.
constexpr uint32_t max_skeleton_bones = 65535;

// One animation clip, sampled at 30 frames per second (time t seconds is
// frame t * 30).
struct AnimClip {
    std::string name;
    float duration = 0;         // seconds
    uint32_t frame_count = 0;
    uint32_t first_bone = 0;    // skeleton index of the clip's first animated bone
    uint32_t bone_count = 0;    // bones stored per frame; 0 = every bone of the skeleton
    // Frame-major: frame f, bone i (0-based within the clip) is element
    // f * bone count + i.
    SharedVec<BonePose> poses;
    SharedVec<Vec3> root_track;  // one entry per frame once root motion is extracted
    int32_t root_motion_bone = -1;
};

// One named object of the merged mesh.
struct SceneNode {
    std::string name;
    uint32_t first_vertex = 0, vertex_count = 0;
    uint32_t first_triangle = 0, triangle_count = 0;
    uint32_t first_bone = 0, bone_count = 0;
    Mat4 local_transform;    // as the file gave it
    Mat4 placed_transform;   // accumulated by baking edits into the geometry
    Mat4 pending_transform;  // an edit not yet baked into the vertices
    Bounds bounds;           // vertex bounds
    int32_t parent = -1;
    uint8_t flags = 0;
    Bounds local_bounds;     // vertex bounds in the node's placed space
};

struct SceneLight {
    std::string name;
    uint32_t type = 2;
    uint32_t source = 1;  // 2 for lights made from the model's glowing surfaces
    int32_t node = -1;    // owning node, -1 for none
    Vec3 position{0, 0, 0};
    Vec3 direction{0, 0, -1};
    Vec3 color{1, 1, 1};
    float intensity = 1;
    float range = 0, cone_inner = 0, cone_outer = 0;
    float radius = 0;  // radius of the light's equivalent sphere
    Vec3 half_edge_u, half_edge_v, half_edge_w;  // of an area light
    // Carried for the wire writer's light records; set by the viewer.
    uint8_t enabled = 1;
    uint32_t light_mask = 1;
    uint8_t user_flag = 0;
    uint32_t user_value = 0;
};

// One referenced image; materials refer to slots by index into `textures`.
// The mutex guards `kept`; copying a slot copies everything else and gives the
// copy a mutex of its own.
struct SceneTexture {
    SharedVec<uint8_t> source;  // the encoded file as read (may be empty)
    std::string name;           // the reference as the model wrote it
    uint8_t flags = 0;
    SharedVec<uint8_t> texels;  // decoded texels, empty until decoded
    uint32_t decoded_width = 0, decoded_height = 0, source_width = 0, source_height = 0,
             channels = 0;
    uint8_t two_channel = 0;
    uint32_t generation = 0;
    mutable std::mutex mutex;
    std::shared_ptr<KeptTexels> kept;
    std::string path;            // resolved file path, read when `source` is empty
    uint64_t declared_size = 0;  // byte size the model declares for the image
    int64_t source_time = 0;     // last-write time of the file at `path` when it was read, 0 unknown
    uint64_t reserved = 0;

    SceneTexture() = default;
    SceneTexture(const SceneTexture& other);
    SceneTexture(SceneTexture&& other) noexcept;
    SceneTexture& operator=(const SceneTexture& other);
    SceneTexture& operator=(SceneTexture&& other) noexcept;
};

// Which material each triangle range takes under each variant.
struct VariantMapping {
    uint32_t first_triangle = 0;
    uint32_t triangle_count = 0;
    uint32_t default_material = 0;
    std::vector<uint32_t> materials;  // one per variant index
};

struct SceneSplats {
    SharedVec<Vec3> positions;
    SharedVec<Vec4> rotations;  // quaternions x, y, z, w
    SharedVec<Vec3> scales;
    SharedVec<float> opacities;
    SharedVec<Vec3> colors;
    // Higher spherical-harmonic coefficients, 3 * ((d + 1)^2 - 1) floats a
    // splat for degree d.
    SharedVec<float> sh;
    SharedVec<float> palette;  // entries of that size when the cloud shares them
    SharedVec<uint32_t> palette_indices;  // one per splat, into `palette`
    uint32_t sh_degree = 0;               // 0 to 3
    uint8_t antialiased = 0;
};

// Parameters of a streamed splat source, carried for the splat streamer.
struct SplatSourceParams {
    uint8_t flag_a = 0, flag_b = 0;
    uint64_t value64 = 0;
    uint32_t value32 = 0;
    uintptr_t handle = 0;
    uint32_t format = 0;
};

struct SceneVolume {
    uint32_t width = 0, height = 0, depth = 0;
    uint32_t kind = 0;
    SharedVec<float> density;  // width * height * depth values
    SharedVec<float> heat;     // empty or one value per density
    uint32_t flags = 0;
    Mat4 placement;            // unit cube to scene
    float albedo[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    uint32_t extra = 0;        // index of the node that holds the volume
    float emission = 1.0f;     // scales the light its heat gives off
    float scale = 1.0f;        // what the decoder divided the heat by to bring it to 0..1
};

// A 64-byte little-endian noise layer of a landscape.
struct LandscapeLayer {
    uint32_t kind = 1;   // 1 plain, 2 ridged, 3 billowed; 10, 11, 20 do not shape the height
    int32_t blend = 0;   // 1 max, 2 min, 3 multiply, 4 replace, else add
    uint64_t seed = 0;
    float scale = 1;     // horizontal size of one noise cell
    float octaves = 1;   // integer 1 to 12
    float gain = 0.5f;   // clamped to [0, 1]
    float lacunarity = 2;  // clamped to [1, 4]
    float warp = 0;      // domain warp strength, 0 for none
    float amplitude = 1; // height = noise * amplitude + bias
    float bias = 0;
    float opacity = 1;   // clamped to [0, 1]
    uint8_t extra[16] = {};
};
static_assert(sizeof(LandscapeLayer) == 64);
static_assert(offsetof(LandscapeLayer, seed) == 8 && offsetof(LandscapeLayer, scale) == 16 &&
              offsetof(LandscapeLayer, opacity) == 44 && offsetof(LandscapeLayer, extra) == 48);

// A sampled height grid: n x n floats, row-major (row = z index).
struct LandscapeHeights {
    uint32_t n = 0;
    std::vector<float> values;
};

struct SceneLandscape {
    std::vector<LandscapeLayer> layers;
    float size_x = 0, size_z = 0;  // extent of the patch, centred on the local origin
    int32_t resolution = 0;        // sample count; 0 = the scene has no landscape
    float ground_color[3] = {0.42f, 0.48f, 0.32f};
    int32_t style = 0;
    uint32_t material = 0;         // index of the scene material the ground wears
    Mat4 placement;                // landscape space to world space
    uint32_t node = 0;             // index of the node that holds the landscape; its
                                   // placement moves the landscape as it moves the node
    std::shared_ptr<const LandscapeHeights> heights;
};

// Derived data that users cache on the scene; every in-place change clears
// the three validity bytes (clear_validity).
struct SceneCaches {
    uint64_t a[1] = {};
    uint8_t a_valid = 0;
    uint64_t b[2] = {};
    uint8_t b_valid = 0;
    uint64_t c[3] = {};
    uint8_t c_valid = 0;
    uint64_t skin_id = 0;  // from next_skin_id on first use
    uint8_t extra = 0;

    void clear_validity() { a_valid = b_valid = c_valid = 0; }
};

struct Scene {
    SharedVec<Vec3> positions;
    SharedVec<Vec3> normals;
    SharedVec<uint32_t> indices;  // three vertex indices per triangle
    Bounds bounds;                // of all positions
    uint8_t z_up = 0;             // the model's up axis is +Z rather than +Y
    uint8_t has_normals = 0;      // the file supplied a normal for every vertex
    SharedVec<Vec2> uvs;
    SharedVec<Vec4> tangents;     // direction in x, y, z; handedness in w
    SharedVec<Vec4> colors;
    std::vector<Material> materials;
    std::vector<uint8_t> alpha_from_base_texture;  // one per material, set by importers
    SharedVec<uint32_t> triangle_materials;        // material index of each triangle
    std::vector<std::string> variant_names;
    std::vector<VariantMapping> variant_mappings;
    int32_t active_variant = -1;
    std::vector<SceneTexture> textures;
    SceneTexture thumbnail;        // the picture the model file carries of itself
    uint8_t textures_out_of_memory = 0;
    SharedVec<SkinInfluence> skin;  // one per vertex when skinned
    uint64_t scene_id = 0;          // from next_unique_id, 0 until assigned
    uint32_t import_flags = 0;
    std::vector<Bone> bones;
    std::vector<AnimClip> clips;
    uint64_t revision = 0;          // raised by every in-place change
    SceneCaches caches;
    std::vector<uint32_t> marked_textures;
    int64_t texture_set_key = 0;
    std::shared_ptr<const TextureCoverage> texture_coverage;
    uint64_t texture_budget_bytes = 0;
    std::vector<uint8_t> extra_data;
    std::vector<SceneNode> nodes;
    std::vector<SceneLight> lights;
    std::vector<int32_t> light_nodes;  // one per light, resolved by position
    int32_t lights_unsupported = 0, lights_dropped = 0, glowing_parts_dropped = 0;
    // What the import could read only in part, one plain line each with the
    // format first ("stl: the file ends early, ..."), for the viewer's and
    // the probe's notes; the importer logs each as a warning too.
    std::vector<std::string> notes;
    SceneSplats splats;
    uint8_t splats_streamed = 0;  // the splats are a coarse level of a streamed archive
    uint8_t walk_scene = 0;       // a capture meant to be walked through
    uint8_t has_spawn = 0;        // spawn_position and spawn_target hold a standing view
    Vec3 spawn_position;          // eye of the standing view
    Vec3 spawn_target;            // the point it looks at
    // The file brings its own view (a capture's standing viewpoint): a
    // script run that starts from the default setup keeps the camera and
    // the floor it opened with.
    bool own_view = false;
    std::string splat_source;  // path of a streamed splat source, empty when inline
    SplatSourceParams splat_source_params;
    SceneVolume volume;
    SceneLandscape landscape;
    // Keys the render service's request cache reads beside the ids above.
    // An edit that changes the skin influences in place raises
    // skin_revision, one that changes the pose to draw raises pose_revision;
    // allow_view_keys lets still captures keep one request per view.
    uint64_t skin_revision = 0;
    uint32_t pose_revision = 0;
    uint8_t allow_view_keys = 0;

    // Joints (scene/joints.cpp). The index of the first bone named exactly
    // `name` (case-sensitive), or -1.
    int32_t bone_index(std::string_view name) const;
    // Moves bone `index` so that its rest-pose world position becomes
    // `world`; with move_children the subtree travels along, without it the
    // direct children are re-placed so that they keep their world
    // positions. Rebuilds every inverse bind matrix and raises the revision.
    // False, nothing changed, for an index that is not a bone.
    bool place_node_world(int32_t index, const Vec3& world, bool move_children);
    bool place_bone_world(int32_t index, const Vec3& world, bool move_children) {
        return place_node_world(index, world, move_children);
    }
    // Appends a bone named `name` under `parent` at world point `world`,
    // bound with the parent's orientation and scale; returns its index. -1,
    // nothing changed, when `parent` is not a bone or the skeleton already
    // holds 65,535 bones (skin influences carry 16-bit bone indices). The
    // revision is the caller's to raise.
    int32_t append_joint(int32_t parent, std::string_view name, const Vec3& world);

    // Fingers and toes (rig/fit/digit_joints.cpp): three joints per digit
    // found in the mesh near each hand and ball of the foot of a fitted
    // standard skeleton; `height` is the figure's. Returns the joints added
    // (a multiple of 3) and raises the revision once when any were.
    uint32_t add_digits(float height);

    // Poses (rig/pose_frames.cpp). One entry per bone: the rest pose, with
    // the clip's pose at frame min(frame, frames - 1) laid over it when
    // `clip` is a clip with frames.
    void sample_pose(int64_t clip, uint32_t frame, std::vector<BonePose>& out) const;
    // Writes a one-frame clip named "Pose" holding `pose` at `index`, or
    // appended when `index` is no clip; raises the revision. Returns the clip
    // index, or SIZE_MAX when the scene has no bones or the pose is not one
    // entry per bone.
    size_t set_pose_clip(size_t index, std::span<const BonePose> pose);
    // Writes `pose` into the one-frame clip "Pose" at `index` in place (its
    // own copy of the pose array first when that is shared) and raises the
    // revision (past the largest value to 1). False, nothing changed, unless
    // that clip is named exactly "Pose", has one frame from bone 0 holding one
    // pose per bone and `pose` has one entry per bone too
    // (anim/clip_tracks.cpp).
    bool store_pose_in_clip(size_t index, std::span<const BonePose> pose);

    // Joint lookup (rig/joint_matching.cpp): the bone that plays the joint
    // `name` names in any form the retarget joint table knows ("hips",
    // "mixamorig:LeftUpLeg", "thigh_l"), a bone that moves in some clip
    // preferred; -1 when none.
    int32_t find_bone(std::string_view name) const;

    // A point in the middle of the body part under a ray (defined with the
    // rigging fit, rig/fit/): the midpoint of the longest stretch the ray
    // spends inside the mesh near the first surface it meets. False (out
    // untouched) for a zero or non-finite direction, no triangle or no hit.
    bool inside_point_along_ray(const Ray& ray, Vec3& out) const;
};

}  // namespace tarnwick
