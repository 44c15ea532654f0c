// The document write_fbx builds, read back as an element tree: the header
// and footer layout, the first ids, geometry encodings, phong factors,
// limb nodes, clusters and the animation's key times and angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "export_helpers.h"
#include "tarnwick/export/model_writers.h"

using namespace tarnwick;
using namespace tw_export;

namespace {

// Two triangles sharing the edge between vertices 1 and 2. Vertex 0 has three different
// coordinates and an off-centre UV so that scaling, axis order and flipping can be told apart.
// Both material indices lie outside the three materials, which is what the clamping test relies
// on.
Scene triangle_pair() {
    Scene s;
    s.positions.write() = {{1, 2, 3}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.normals.write() = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    s.uvs.write() = {{0.25f, 0.75f}, {0, 0}, {1, 0}, {0, 1}};
    s.indices.write() = {0, 1, 2, 2, 1, 3};
    s.triangle_materials.write() = {7, 0xFFFFFFFFu};
    s.materials.resize(3);
    s.materials[0].roughness_factor = 0.5f;
    return s;
}

// Picks the n-th record of one element type, such as "Model", in file order and counted from 0;
// null when there are too few. The pointer leads into the tree, so the tree has to outlive it.
const fbx::Element* object(const fbx::Tree& t, std::string_view name, size_t n = 0) {
    const std::vector<const fbx::Element*> all = fbx_children(*t.root.child("Objects"), name);
    return n < all.size() ? all[n] : nullptr;
}

// Finds a property record by its first value. The name, type, label and flags take values 0 to 3,
// so callers read the data from index 4: real(4) is X and real(5) is Y of a vector.
const fbx::Element* prop(const fbx::Element& o, std::string_view name) {
    const fbx::Element* p70 = o.child("Properties70");
    if (!p70) return nullptr;
    for (const fbx::Element& p : p70->children)
        if (p.text(0) == name) return &p;
    return nullptr;
}

}  // namespace

TEST(FbxDocument, HeaderFooterAndFirstIds) {
    const std::vector<uint8_t> f = write_fbx(triangle_pair(), {}).bytes;
    ASSERT_GT(f.size(), 200u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 20), "Kaydara FBX Binary  ");
    uint32_t version, first_end;
    // The fixed header is 20 bytes of text, 3 more bytes and a 4-byte version: 20 + 3 = 23 for the
    // version and 27 for the first node, which opens with its end offset.
    std::memcpy(&version, &f[23], 4);
    std::memcpy(&first_end, &f[27], 4);
    EXPECT_EQ(version, 7400u);
    // Three 32-bit fields (end offset, property count, property list length) come before the
    // name's length byte, hence 12 bytes into the node.
    EXPECT_EQ(f[27 + 12], std::strlen("FBXHeaderExtension"));  // the first node starts at 27
    EXPECT_LT(first_end, f.size());
    const uint8_t closing[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                 0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
    EXPECT_EQ(std::memcmp(&f[f.size() - 16], closing, 16), 0);
    // The footer is measured from the end of the file, because the padding in front of the second
    // version number varies to bring it onto a 16-byte boundary.
    const size_t version_at = f.size() - 16 - 120 - 4;
    EXPECT_EQ(version_at % 16, 0u);
    std::memcpy(&version, &f[version_at], 4);
    EXPECT_EQ(version, 7400u);
    const fbx::Tree t = fbx_tree(f);
    EXPECT_EQ(object(t, "Geometry")->integer(0), 1000000);
    EXPECT_EQ(object(t, "Model")->integer(0), 1000001);
    EXPECT_EQ(t.root.child("FBXHeaderExtension")->child("Creator")->text(), "Tarnwick 1.1.3");
}

TEST(FbxDocument, GeometryInCentimetresWithFlippedUvsAndClampedMaterials) {
    const fbx::Tree t = fbx_tree(write_fbx(triangle_pair(), {}).bytes);
    const fbx::Element* g = object(t, "Geometry");
    ASSERT_NE(g, nullptr);
    const std::vector<double> vertices = g->array_of("Vertices")->doubles();
    EXPECT_EQ(std::vector<double>(vertices.begin(), vertices.begin() + 3), (std::vector<double>{100, 200, 300}));
    // The last corner of each polygon is stored as its bitwise complement, which marks the end: 2
    // becomes -3 and 3 becomes -4.
    EXPECT_EQ(g->array_of("PolygonVertexIndex")->doubles(), (std::vector<double>{0, 1, -3, 2, 1, -4}));
    const fbx::Array& uv = *g->child("LayerElementUV")->array_of("UV");
    EXPECT_EQ(uv[0], 0.25);
    // V is flipped: 1 - 0.75 = 0.25. U keeps its 0.25.
    EXPECT_EQ(uv[1], 0.25);
    EXPECT_EQ(g->child("LayerElementMaterial")->array_of("Materials")->doubles(), (std::vector<double>{2, 2}));
    // Normals are written per corner and not per vertex: 6 corners x 3 components = 18, where 4
    // vertices would give 12.
    EXPECT_EQ(g->child("LayerElementNormal")->array_of("Normals")->size(), 18u);
    // Each element is the first (index 0) of its type.
    std::vector<std::string> types;
    for (const fbx::Element* e : fbx_children(*g->child("Layer"), "LayerElement")) {
        types.push_back(std::string(e->child("Type")->text()));
        EXPECT_EQ(e->child("TypedIndex")->integer(), 0);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"LayerElementNormal", "LayerElementUV", "LayerElementMaterial"}));
    const fbx::Element* m = object(t, "Material");
    // Roughness 0.5 gives 2 / 0.5^4 - 2 = 30.
    EXPECT_NEAR(prop(*m, "ShininessExponent")->real(4), 30.0, 1e-9);
    // All three materials are written although both triangles end up on the last one. A material
    // without a name is called after its index.
    EXPECT_EQ(object(t, "Material", 2)->text(1), "Material::Material 2");
    const fbx::Element* defs = t.root.child("Definitions");
    EXPECT_EQ(defs->child("Count")->integer(), 1 + 1 + 1 + 3);  // settings, geometry, model, materials
}

TEST(FbxDocument, SkeletonClustersAndAnimation) {
    Scene s = triangle_pair();
    s.bones.resize(4);
    s.bones[1].parent = 0;
    s.bones[2].parent = 9;                       // out of range: a root
    s.bones[3].parent = 1;
    s.bones[3].rest.translation = {0, 0.02f, 0};
    s.bones[0].name = "hip";
    s.bones[2].inverse_bind.m[0] = 0;            // singular
    s.skin.write().resize(4);
    // Each vertex hangs fully on bone 0, which leaves bones 1 to 3 without influences.
    for (SkinInfluence& i : s.skin.write()) i.bones[0] = 0, i.weights[0] = 1;
    s.skin.write()[1].bones[1] = 0, s.skin.write()[1].weights[1] = 0.5f;  // the same bone twice
    AnimClip clip;
    clip.duration = 1;
    clip.frame_count = 31;
    // The clip holds poses for bone 3 alone, so the poses array has one entry per frame. 31 frames
    // over one second make 30 steps of 1/30 s.
    clip.bone_count = 1;
    clip.first_bone = 3;
    for (int f = 0; f < 31; ++f) {
        BonePose p = s.bones[3].rest;
        if (f >= 15) {
            // 170 degrees about X, then -170: written unwrapped as 190.
            const double a = (f == 15 ? 170.0 : -170.0) * std::numbers::pi / 180.0;
            p.rotation = {float(std::sin(a / 2)), 0, 0, float(std::cos(a / 2))};
        }
        clip.poses.write().push_back(p);
    }
    s.clips.push_back(clip);
    const ModelWriteResult r = write_fbx(s, {});
    ASSERT_TRUE(r.error.empty());
    const fbx::Tree t = fbx_tree(r.bytes);
    // Model 0 is the mesh, so bone k is Model k + 1. Bone 1 was given no name and gets one from
    // its index.
    EXPECT_EQ(object(t, "Model", 1)->text(1), "Model::hip");
    EXPECT_EQ(object(t, "Model", 2)->text(1), "Model::Bone 1");
    // 0.02 m is written as 2 cm.
    EXPECT_NEAR(prop(*object(t, "Model", 4), "Lcl Translation")->real(5), 2.0, 1e-5);
    // Connections: the out-of-range parent goes to the scene root.
    const int64_t bone2 = object(t, "Model", 3)->integer(0);
    bool to_root = false;
    // An object-to-object connection lists "OO", the child's id and the parent's id; parent id 0
    // is the scene root.
    for (const fbx::Element& c : t.root.child("Connections")->children)
        if (c.integer(1) == bone2 && c.text(0) == "OO" && c.integer(2) == 0) to_root = true;
    EXPECT_TRUE(to_root);
    // Clusters: bone 0 lists vertex 1 twice; bones without influences have
    // no Indexes; a singular inverse bind gives an identity TransformLink.
    const fbx::Element* c0 = object(t, "Deformer", 1);
    // Deformer 0 is the skin that holds the clusters, so bone k's cluster is Deformer k + 1.
    // Vertex 1 appears once for each of its two influence slots, without merging.
    EXPECT_EQ(c0->array_of("Indexes")->doubles(), (std::vector<double>{0, 1, 1, 2, 3}));
    EXPECT_EQ(object(t, "Deformer", 2)->child("Indexes"), nullptr);
    const fbx::Array& link = *object(t, "Deformer", 3)->array_of("TransformLink");
    // In a flat 4 x 4 matrix the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(link[k], k % 5 == 0 ? 1.0 : 0.0) << k;
    // One curve node for bone 3's rotation, keys on the 1/30 s grid.
    EXPECT_EQ(fbx_children(*t.root.child("Objects"), "AnimationCurveNode").size(), 1u);
    const fbx::Element* x = object(t, "AnimationCurve");
    const fbx::Array& times = *x->array_of("KeyTime");
    ASSERT_EQ(times.size(), 31u);
    // FBX time counts 46186158000 ticks per second, and a thirtieth of that is exactly 1539538600.
    // Key 30 therefore lands on one full second with no rounding drift.
    EXPECT_EQ(times[1], 1539538600.0);
    EXPECT_EQ(times[2], 3079077200.0);
    EXPECT_EQ(times[30], 46186158000.0);
    const fbx::Array& angles = *x->array_of("KeyValueFloat");
    EXPECT_NEAR(angles[15], 170, 1e-3);
    // 190 and -170 degrees are the same orientation, but interpolating from 170 to -170 would
    // swing back through 340 degrees instead of moving on by 20.
    EXPECT_NEAR(angles[16], 190, 1e-3);
    EXPECT_EQ(object(t, "AnimationStack")->text(1), "AnimStack::Take 001");
}
