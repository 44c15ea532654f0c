// write_glb and write_fbx on small scenes made here: refusals, what the
// document holds for each kind of scene (Z up, node transforms, no
// materials, animation without triangles), the skin influences glTF
// accepts, names from imported files, textures that cannot be had and the
// metallic-roughness split, each read back through the tree's importers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "export_helpers.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/unorm8.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

using namespace tarnwick;
using namespace tw_export;

namespace {

// A 2 x 2 opaque picture of one colour, small enough to compare byte for byte after a round trip.
std::vector<uint8_t> tiny_png(uint8_t r, uint8_t g, uint8_t b) {
    const std::vector<uint8_t> px = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
    return encode_png_channels(px, 2, 2, 4);
}

// Two quads, one material each, with normals, UVs, a texture on the first
// material and, when `rig`, two bones with a 31-frame clip moving the second.
Scene quads(bool rig) {
    // The tests below rely on its numbers: 8 vertices at 8 different positions, 4 triangles
    // already sorted by material, and 2 bones when `rig` is set. A change here changes the counts
    // and coordinates they expect.
    Scene s;
    auto& p = s.positions.write();
    auto& n = s.normals.write();
    auto& uv = s.uvs.write();
    for (int q = 0; q < 2; ++q)
        for (int c = 0; c < 4; ++c) {
            // Bit 0 of c is x and bit 1 is y; the second quad is moved by 2 in x and 0.25 in z.
            // For q = 1 and c = 3 this gives (3, 1, 0.25). All these values are exact in binary,
            // which allows positions to be compared with == later.
            p.push_back({float(c & 1) + q * 2.0f, float(c >> 1), 0.25f * q});
            n.push_back({0, 0, 1});
            // V stops at 0.5 while U reaches 1, so swapped axes or a V flipped only one way would
            // show.
            uv.push_back({float(c & 1), float(c >> 1) * 0.5f});
        }
    s.indices.write() = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6};
    s.triangle_materials.write() = {0, 0, 1, 1};
    Material a, b;
    a.base_color_r = 0.5f, a.metallic_factor = 0.25f, a.roughness_factor = 0.75f;
    a.base_color_texture = 0;
    b.base_color_g = 0.1f, b.emissive_r = 1, b.emissive_strength = 2;
    s.materials = {a, b};
    SceneTexture t;
    // The folder belongs to the test: messages about left-out textures are expected to name
    // "maps/wood.png", the FBX file only "wood.png".
    t.name = "maps/wood.png";
    t.source = SharedVec<uint8_t>(tiny_png(200, 100, 50));
    s.textures.push_back(std::move(t));
    if (rig) {
        Bone root, arm;
        root.name = "root";
        arm.name = "arm";
        arm.parent = 0;
        arm.rest.translation = {0, 1.5f, 0};
        // Undoes the arm's rest position of 1.5 in y under a root at the origin, so the bind pose
        // and the rest pose agree.
        arm.inverse_bind.m[13] = -1.5f;
        s.bones = {root, arm};
        auto& skin = s.skin.write();
        for (int v = 0; v < 8; ++v) {
            SkinInfluence i;
            // Vertices 0 to 3 follow the root, 4 to 7 the arm.
            i.bones[0] = uint16_t(v >= 4);
            i.weights[0] = 1;
            skin.push_back(i);
        }
        AnimClip clip;
        clip.name = "wave";
        // One second over 31 frames makes 30 steps of 1/30 s, as both the first and the last frame
        // count.
        clip.duration = 1;
        clip.frame_count = 31;
        // Poses lie frame after frame with the bones in skeleton order inside each, so bone b of
        // frame f is entry f * 2 + b and the clip holds 62.
        auto& poses = clip.poses.write();
        for (int f = 0; f < 31; ++f) {
            poses.push_back(root.rest);
            BonePose moved = arm.rest;
            // Reaches 0.30 in frame 30, the value the round trip looks for. Nothing else moves,
            // which lets a later test count the FBX curves.
            moved.translation.x = 0.01f * f;
            poses.push_back(moved);
        }
        s.clips.push_back(clip);
    }
    return s;
}

const fbx::Element* top(const fbx::Tree& tree, std::string_view name) { return tree.root.child(name); }

// A document without an Objects element counts as holding none.
size_t objects_named(const fbx::Tree& tree, std::string_view name) {
    const fbx::Element* o = top(tree, "Objects");
    return o ? fbx_children(*o, name).size() : 0;
}

}  // namespace

TEST(ModelWriters, RefusalsLeaveNoBytes) {
    const std::string nothing = "the scene has no triangles and no animation, so there is nothing to write";
    struct Case {
        const char* what;
        Scene scene;
        bool animations;
        std::string glb, fbx;
    };
    // The expected texts are kept apart for GLB and FBX. The rows are only begun here: the lines
    // below finish the scenes by index, so a new row must go at the end or those indices must move
    // with it.
    Case cases[] = {
        {"an empty scene", Scene{}, true, nothing, nothing},
        {"vertices but two indices", Scene{}, true, nothing, nothing},
        {"a clip with animation off", quads(true), false, "", ""},
        {"an index past the vertices", quads(false), true, "a triangle names a vertex the scene does not have",
         "a triangle names a vertex the scene does not have"},
    };
    cases[1].scene.positions.write() = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Two indices make no whole triangle (2 / 3 is 0), so the vertices alone must be refused like
    // an empty scene.
    cases[1].scene.indices.write() = {0, 1};
    // With the mesh emptied only the clip is left, and this row switches animations off, so
    // nothing remains to write.
    cases[2].scene.positions.write().clear();
    cases[2].scene.indices.write().clear();
    cases[2].glb = cases[2].fbx = nothing;
    // The vertices are 0 to 7, so 8 is the first index out of range. It sits in the second
    // triangle, so checking only the first would not find it.
    cases[3].scene.indices.write()[4] = 8;
    for (const Case& c : cases) {
        ModelWriteOptions o;
        o.animations = c.animations;
        const ModelWriteResult g = write_glb(c.scene, o), f = write_fbx(c.scene, o);
        EXPECT_EQ(g.error, c.glb) << c.what;
        EXPECT_EQ(f.error, c.fbx) << c.what;
        for (const ModelWriteResult* r : {&g, &f}) {
            EXPECT_TRUE(r->bytes.empty()) << c.what;
            // The counts are unsigned, so a sum of 0 shows in one check that a refusal reports
            // nothing as written.
            EXPECT_EQ(r->triangles + r->materials + r->textures + r->joints + r->animations, 0u) << c.what;
        }
    }
}

TEST(ModelWriters, RiggedQuadsRoundTripThroughBothImporters) {
    const Scene s = quads(true);
    for (bool glb : {true, false}) {
        const ModelWriteResult r = glb ? write_glb(s, {}) : write_fbx(s, {});
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.triangles, 4u);
        EXPECT_EQ(r.materials, 2u);
        EXPECT_EQ(r.textures, 1u);
        EXPECT_EQ(r.joints, 2u);
        EXPECT_EQ(r.animations, 1u);
        Result<Scene> back = import_bytes(r.bytes, glb);
        ASSERT_TRUE(back.ok()) << (glb ? "glb: " : "fbx: ") << back.error();
        ASSERT_EQ(back->indices.size(), s.indices.size()) << glb;
        // The triangles of quads() are already in material order, so the GLB's one primitive per
        // material leaves the corners where they were and both formats can be compared index by
        // index.
        for (size_t i = 0; i < s.indices.size(); ++i) {
            const Vec3 a = s.positions[s.indices[i]], b = back->positions[back->indices[i]];
            EXPECT_NEAR(a.x, b.x, 1e-5) << glb << " corner " << i;
            EXPECT_NEAR(a.y, b.y, 1e-5) << glb << " corner " << i;
            EXPECT_NEAR(a.z, b.z, 1e-5) << glb << " corner " << i;
            const Vec2 ua = s.uvs[s.indices[i]], ub = back->uvs[back->indices[i]];
            EXPECT_NEAR(ua.x, ub.x, 1e-6) << glb;
            EXPECT_NEAR(ua.y, ub.y, 1e-6) << glb;
        }
        // At least two and not exactly two, because an importer may add a default material after
        // the scene's.
        ASSERT_GE(back->materials.size(), 2u);
        EXPECT_NEAR(back->materials[0].base_color_r, 0.5f, 1e-6) << glb;
        EXPECT_NEAR(back->materials[1].emissive_r * back->materials[1].emissive_strength, 2.0f, 1e-5) << glb;
        ASSERT_GE(back->materials[0].base_color_texture, 0) << glb;
        const SceneTexture& t = back->textures[size_t(back->materials[0].base_color_texture)];
        std::vector<uint8_t> scratch;
        // The returned span may point into `scratch`, which therefore has to outlive it.
        const std::span<const uint8_t> bytes = writer_texture_bytes(t, scratch);
        // A PNG has to be embedded as it is: the bytes must match, not just the picture they
        // decode to.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), std::vector<uint8_t>(s.textures[0].source.begin(), s.textures[0].source.end())) << glb;
        ASSERT_EQ(back->bones.size(), 2u) << glb;
        EXPECT_EQ(back->bones[1].name, "arm");
        // The FBX importer may carry the file's unit in the root bone's scale:
        // compare joints in world space.
        EXPECT_NEAR(mat4_inverse(back->bones[1].inverse_bind).m[13], 1.5f, 1e-5) << glb;
        ASSERT_EQ(back->clips.size(), 1u) << glb;
        EXPECT_EQ(back->clips[0].name, "wave");
        EXPECT_EQ(back->clips[0].frame_count, 31u) << glb;
        std::vector<BonePose> pose;
        std::vector<Mat4> world;
        // Frame 30 is the last one, with the arm at 30 x 0.01 = 0.30 in x and still 1.5 in y above
        // the root.
        pose_at_frame(*back, back->clips[0], 30, pose);
        pose_world_matrices(back->bones, pose, world);
        ASSERT_EQ(world.size(), 2u);
        EXPECT_NEAR(world[1].m[12], 0.30f, 1e-4) << glb;
        EXPECT_NEAR(world[1].m[13], 1.5f, 1e-4) << glb;
    }
}

TEST(ModelWriters, WhatEachKindOfSceneWrites) {
    // Z up: a wrapper node turns the content Y up; FBX says so in its settings.
    {
        Scene s = quads(false);
        s.z_up = 1;
        const JsonValue doc = glb_json(write_glb(s, {}).bytes);
        // The node list is taken as the scene's first member and not looked up by name, so this
        // also fixes the order in which the writer puts the members.
        const JsonValue* roots = &json_find_member(doc, "scenes")->items[0].members[0].value;
        ASSERT_EQ(roots->items.size(), 1u);
        // The one root is an index into "nodes"; everything else has to hang below it, or the turn
        // would miss it.
        const JsonValue& wrapper = json_find_member(doc, "nodes")->items[size_t(roots->items[0].number)];
        EXPECT_EQ(json_string_member(wrapper, "name"), "Z up");
        const fbx::Tree tree = fbx_tree(write_fbx(s, {}).bytes);
        const fbx::Element* props = top(tree, "GlobalSettings")->child("Properties70");
        // UpAxis must be the first property. Its name is value 0 and its number value 4, where 2
        // means Z (0 is X and 1 is Y).
        EXPECT_EQ(props->children[0].text(0), "UpAxis");
        EXPECT_EQ(props->children[0].integer(4), 2);
    }
    // Node transforms are baked into a copy: the caller's scene keeps them.
    {
        Scene s = quads(false);
        SceneNode node;
        // The node covers the first quad only. Corner 0 must move from x = 0 to 10, while corner
        // 6, the first of the second quad, must stay at 2.
        node.vertex_count = 4;
        node.triangle_count = 2;
        node.pending_transform.m[12] = 10;
        s.nodes.push_back(node);
        for (bool glb : {true, false}) {
            const ModelWriteResult r = glb ? write_glb(s, {}) : write_fbx(s, {});
            Result<Scene> back = import_bytes(r.bytes, glb);
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_NEAR(back->positions[back->indices[0]].x, 10.0f, 1e-4) << glb;
            EXPECT_NEAR(back->positions[back->indices[6]].x, 2.0f, 1e-4) << glb;
        }
        // Both writers have run by now; a transform baked into the scene itself would show as a
        // moved vertex or a cleared matrix.
        EXPECT_EQ(s.nodes[0].pending_transform.m[12], 10.0f);
        EXPECT_EQ(s.positions[0].x, 0.0f);
    }
    // No materials: one primitive without "material", FBX "AllSame".
    {
        Scene s = quads(false);
        // triangle_materials still holds 0, 0, 1, 1, so the writers must also cope with indices
        // that no longer name a material.
        s.materials.clear();
        s.textures.clear();
        const ModelWriteResult g = write_glb(s, {});
        const JsonValue doc = glb_json(g.bytes);
        const JsonValue& prims = json_find_member(doc, "meshes")->items[0].members[0].value;
        ASSERT_EQ(prims.items.size(), 1u);
        EXPECT_EQ(json_find_member(prims.items[0], "material"), nullptr);
        EXPECT_EQ(json_find_member(doc, "materials"), nullptr);
        const fbx::Tree tree = fbx_tree(write_fbx(s, {}).bytes);
        const fbx::Element* mat = top(tree, "Objects")->child("Geometry")->child("LayerElementMaterial");
        EXPECT_EQ(mat->child("MappingInformationType")->text(), "AllSame");
        // "AllSame" takes a single entry for the whole mesh, here index 0.
        EXPECT_EQ(mat->array_of("Materials")->doubles(), std::vector<double>{0});
        for (bool glb : {true, false}) {
            Result<Scene> back = import_bytes(glb ? g.bytes : write_fbx(s, {}).bytes, glb);
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_EQ(back->indices.size(), 12u);
        }
    }
    // An animation and no triangles: joints and clips only.
    {
        Scene s = quads(true);
        // Each per-vertex and per-triangle array has to go, or its length would no longer fit the
        // empty positions. The bones and the clip stay.
        s.positions.write().clear(), s.normals.write().clear(), s.uvs.write().clear();
        s.indices.write().clear(), s.triangle_materials.write().clear(), s.skin.write().clear();
        const ModelWriteResult g = write_glb(s, {}), f = write_fbx(s, {});
        ASSERT_TRUE(g.error.empty() && f.error.empty()) << g.error << f.error;
        const JsonValue doc = glb_json(g.bytes);
        EXPECT_EQ(json_find_member(doc, "meshes"), nullptr);
        // Just the two joints: no node for a mesh and no wrapper.
        EXPECT_EQ(json_count(doc, "nodes"), 2u);
        EXPECT_EQ(json_count(doc, "animations"), 1u);
        const JsonValue& anim = json_find_member(doc, "animations")->items[0];
        // The GLB gets translation, rotation and scale for each joint, moving or not: 2 x 3 = 6.
        EXPECT_EQ(json_find_member(anim, "channels")->items.size(), 6u);
        const fbx::Tree tree = fbx_tree(f.bytes);
        EXPECT_EQ(objects_named(tree, "Geometry"), 0u);
        EXPECT_EQ(objects_named(tree, "Model"), 2u);
        EXPECT_EQ(objects_named(tree, "Deformer"), 0u);
        EXPECT_EQ(objects_named(tree, "AnimationStack"), 1u);
        // Only the arm's translation moves.
        EXPECT_EQ(objects_named(tree, "AnimationCurveNode"), 1u);
        // One curve each for x, y and z of that translation. FBX leaves out what stands still,
        // unlike the GLB with its six channels.
        EXPECT_EQ(objects_named(tree, "AnimationCurve"), 3u);
        for (bool glb : {true, false}) {
            Result<Scene> back = import_bytes(glb ? g.bytes : f.bytes, glb);
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_EQ(back->bones.size(), 2u) << glb;
            ASSERT_EQ(back->clips.size(), 1u) << glb;
            EXPECT_EQ(back->clips[0].frame_count, 31u) << glb;
        }
    }
}

TEST(ModelWriters, SkinInfluencesAreWrittenAsGltfAcceptsThem) {
    // `joints` and `weights` are what the file must give back; a slot with weight 0 expects
    // nothing of its joint.
    struct Case {
        const char* what;
        SkinInfluence in;
        uint16_t joints[4];
        float weights[4];
    };
    // Unusable influences are dropped, equal joints merged, and the rest scaled to a sum of 1.
    // Joint 7 of a two-bone skeleton goes, and the 0.5 left becomes 1; 1.5 and 0.5 are divided by
    // 2 into 0.75 and 0.25; 0.25 twice on joint 1 becomes 0.5 and then 1. A vertex with no weight
    // left is given wholly to joint 0.
    const Case cases[] = {
        {"already normalised", {{0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}}, {0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}},
        {"a joint past the skeleton", {{0, 7, 0, 0}, {0.5f, 0.5f, 0, 0}}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"weights summing to two", {{1, 0, 0, 0}, {1.5f, 0.5f, 0, 0}}, {1, 0, 0, 0}, {0.75f, 0.25f, 0, 0}},
        {"no weight at all", {{1, 1, 1, 1}, {0, 0, 0, 0}}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"negative and NaN weights", {{1, 0, 1, 0}, {-1, std::nanf(""), 0.5f, 0}}, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"one joint twice", {{1, 1, 0, 0}, {0.25f, 0.25f, 0, 0}}, {1, 0, 0, 0}, {1, 0, 0, 0}},
    };
    Scene s = quads(true);
    auto& skin = s.skin.write();
    // Case i goes to vertex i. The six cases fit into the eight vertices of quads(); the last two
    // vertices keep the rig's own influences.
    for (size_t i = 0; i < std::size(cases); ++i) skin[i] = cases[i].in;
    const ModelWriteResult r = write_glb(s, {});
    ASSERT_TRUE(r.error.empty());
    Result<Scene> back = import_bytes(r.bytes, true);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_EQ(back->skin.size(), back->positions.size());
    // The importer may reorder vertices: find each written vertex by position.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Vec3 p = s.positions[i];
        size_t at = SIZE_MAX;
        // Comparing with == works because the positions are exact in binary and no two vertices
        // share one.
        for (size_t v = 0; v < back->positions.size(); ++v)
            if (back->positions[v].x == p.x && back->positions[v].y == p.y && back->positions[v].z == p.z) at = v;
        ASSERT_NE(at, SIZE_MAX) << cases[i].what;
        const SkinInfluence& got = back->skin[at];
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            sum += got.weights[k];
            if (got.weights[k] > 0) {
                // The skeleton has two bones, so a joint that carries weight must be 0 or 1.
                EXPECT_LT(got.bones[k], 2) << cases[i].what;
            }
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6) << cases[i].what;
        // The slots may come back in another order, so each slot read is held against each
        // expected one and compared where the joints agree.
        for (int k = 0; k < 4; ++k)
            for (int q = 0; q < 4; ++q)
                if (cases[i].weights[q] > 0 && got.bones[k] == cases[i].joints[q] && got.weights[k] > 0) {
                    EXPECT_NEAR(got.weights[k], cases[i].weights[q], 1e-6) << cases[i].what;
                }
    }
}

TEST(ModelWriters, NamesFromImportedFilesAreValidAndCutByWholeCharacters) {
    // The letter takes two bytes: after limit - 1 bytes it would end one past the limit, so it is
    // dropped whole instead of leaving half a character.
    const std::string long_name = std::string(kWriterNameLimit - 1, 'a') + "\xc3\xa9" + "tail";
    // Bytes that are not UTF-8 turn into U+FFFD (EF BF BD). The lone E9 gives one, and the cut-off
    // sequence E2 82 also gives one, not one per byte.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"Latin-1 caf\xe9", "Latin-1 caf\xef\xbf\xbd"},
        {"cut \xe2\x82", "cut \xef\xbf\xbd"},
        {long_name, std::string(kWriterNameLimit - 1, 'a')},  // the two-byte letter would pass the limit
    };
    for (const auto& c : cases) EXPECT_EQ(writer_name(c.in), c.out);
    Scene s = quads(true);
    s.bones[0].name = "Latin-1 caf\xe9";
    s.bones[1].name = long_name;
    // A tab and quotation marks are valid in a name but must be escaped in JSON, so this checks
    // that they are written and read back unchanged.
    s.clips[0].name = "tab\there \"quoted\"";
    s.textures[0].name = "\xff\xfe.png";
    const ModelWriteResult g = write_glb(s, {});
    const JsonValue doc = glb_json(g.bytes);
    // The joints are expected as the first nodes, in skeleton order.
    const JsonValue& nodes = *json_find_member(doc, "nodes");
    EXPECT_EQ(json_string_member(nodes.items[0], "name"), "Latin-1 caf\xef\xbf\xbd");
    EXPECT_EQ(json_string_member(nodes.items[1], "name"), std::string(kWriterNameLimit - 1, 'a'));
    EXPECT_EQ(json_string_member(json_find_member(doc, "animations")->items[0], "name"), "tab\there \"quoted\"");
    const fbx::Tree tree = fbx_tree(write_fbx(s, {}).bytes);
    // A name in a binary FBX may carry a class suffix, two separator bytes and "Model", which the
    // slack beyond the limit leaves room for.
    for (const fbx::Element* m : fbx_children(*top(tree, "Objects"), "Model"))
        EXPECT_LE(m->text(1).size(), kWriterNameLimit + 8);
    Result<Scene> back = import_bytes(write_fbx(s, {}).bytes, false);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->bones[0].name, "Latin-1 caf\xef\xbf\xbd");
}

TEST(ModelWriters, TexturesThatCannotBeHadAreLeftOutAndFactorsKept) {
    // A signature with no picture behind it, so the texture has bytes but cannot be decoded.
    const uint8_t ktx2[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
    struct Case {
        const char* what;
        std::vector<uint8_t> source;
        std::string path;
        // Only this much is compared, because the decoder's own reason may follow, as after the
        // open bracket in the first row.
        std::string left_out;  // the start of the result's text
    };
    const Case cases[] = {
        {"KTX2 bytes", std::vector<uint8_t>(ktx2, ktx2 + 12), "",
         "texture 'maps/wood.png': its picture does not decode ("},
        {"no bytes and no file", {}, "", "texture 'maps/wood.png': the model holds no bytes for it"},
        {"a recorded file that is gone", {}, "/nonexistent/tarnwick/wood.png",
         "texture 'maps/wood.png': its file cannot be read again"},
    };
    for (const Case& c : cases) {
        Scene s = quads(false);
        s.textures[0].source = SharedVec<uint8_t>(c.source);
        s.textures[0].path = c.path;
        for (bool glb : {true, false}) {
            const ModelWriteResult r = glb ? write_glb(s, {}) : write_fbx(s, {});
            // A texture that cannot be had must not fail the write: the model is written without
            // it and the result says so.
            ASSERT_TRUE(r.error.empty()) << c.what;
            EXPECT_EQ(r.textures, 0u) << c.what;
            ASSERT_EQ(r.textures_left_out.size(), 1u) << c.what;
            EXPECT_EQ(r.textures_left_out[0].substr(0, c.left_out.size()), c.left_out) << r.textures_left_out[0];
            Result<Scene> back = import_bytes(r.bytes, glb);
            ASSERT_TRUE(back.ok()) << back.error();
            // The material must not point at a texture that is not in the file, and its colour
            // factor must survive the loss.
            EXPECT_EQ(back->materials[0].base_color_texture, -1) << c.what << glb;
            EXPECT_NEAR(back->materials[0].base_color_r, 0.5f, 1e-6) << c.what << glb;
        }
    }
    // With textures off nothing is embedded either.
    ModelWriteOptions off;
    off.textures = false;
    EXPECT_EQ(write_glb(quads(false), off).textures, 0u);
    EXPECT_EQ(json_find_member(glb_json(write_glb(quads(false), off).bytes), "images"), nullptr);
    EXPECT_EQ(objects_named(fbx_tree(write_fbx(quads(false), off).bytes), "Video"), 0u);
}

// Neither file embeds TGA: such a texture goes in as PNG, its bytes
// unchanged.
TEST(ModelWriters, TgaTexturesAreEmbeddedAsPng) {
    // 2 x 2, 32 bits, rows from the top; pixels stored B, G, R, A.
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
    // Four different pixels, so swapped channels or rows show. The last has alpha 0 but a colour,
    // which must come back as 10, 20, 30 and not as black.
    const uint8_t rgba[4][4] = {{255, 0, 0, 255}, {0, 200, 0, 128}, {0, 0, 100, 255}, {10, 20, 30, 0}};
    for (const auto& p : rgba) tga.insert(tga.end(), {p[2], p[1], p[0], p[3]});
    Scene s = quads(false);
    s.textures[0].source = SharedVec<uint8_t>(tga);
    s.textures[0].name = "duckCM.tga";
    for (bool glb : {true, false}) {
        const ModelWriteResult r = glb ? write_glb(s, {}) : write_fbx(s, {});
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.textures, 1u) << glb;
        EXPECT_TRUE(r.textures_left_out.empty()) << glb;
        Result<Scene> back = import_bytes(r.bytes, glb);
        ASSERT_TRUE(back.ok()) << back.error();
        ASSERT_EQ(back->textures.size(), 1u) << glb;
        const SharedVec<uint8_t>& png = back->textures[0].source;
        ASSERT_EQ(image_mime_type({png.data(), png.size()}), "image/png") << glb;
        // The PNG is decoded again because its bytes cannot match the TGA's; only the pixels can.
        const DecodeOutcome picture = image_decoders().decode(ByteView(png.data(), png.size()));
        ASSERT_TRUE(picture.ok()) << picture.error();
        ASSERT_EQ(picture->width, 2u);
        std::vector<uint8_t> bytes(16);
        rgba_to_unorm8(picture->pixels, bytes.data(), false, picture->transfer);
        // i / 4 is the pixel and i % 4 the channel: byte 5 is the green of pixel 1, which is 200.
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], rgba[i / 4][i % 4]) << glb << " byte " << i;
    }
}

TEST(ModelWriters, MetallicRoughnessSplitsIntoGreyMapsInFbx) {
    Scene s = quads(false);
    SceneTexture mr;
    mr.name = "orm.png";
    // glTF keeps roughness in green and metallic in blue. The two differ here, so a mix-up of the
    // channels would change the maps.
    mr.source = SharedVec<uint8_t>(tiny_png(0, 100, 200));
    s.textures.push_back(std::move(mr));
    s.materials[0].metallic_roughness_texture = 1;
    // Both materials use the same picture, yet each gets its own pair of maps, since a material's
    // factors are multiplied into them. The second pair takes the suffix _2.
    s.materials[1].metallic_roughness_texture = 1;
    s.materials[1].metallic_factor = 0.25f;
    // A picture that declares 20000 x 1 is refused from its header.
    std::vector<uint8_t> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr = {0, 0, 0x4E, 0x20, 0, 0, 0, 1, 8, 6, 0, 0, 0};
    append_png_chunk(huge, "IHDR", ihdr);
    SceneTexture big;
    big.name = "huge.png";
    big.source = SharedVec<uint8_t>(huge);
    s.textures.push_back(std::move(big));
    Material third;
    // The refused picture belongs to this material alone, so it must add no file to the list
    // below.
    third.metallic_roughness_texture = 2;
    s.materials.push_back(third);
    const ModelWriteResult r = write_fbx(s, {});
    ASSERT_TRUE(r.error.empty()) << r.error;
    const fbx::Tree tree = fbx_tree(r.bytes);
    std::vector<std::string> files;
    for (const fbx::Element* v : fbx_children(*top(tree, "Objects"), "Video"))
        files.push_back(std::string(v->child("Filename")->text()));
    EXPECT_EQ(files, (std::vector<std::string>{"wood.png", "orm_roughness.png", "orm_metallic.png",
                                               "orm_roughness_2.png", "orm_metallic_2.png"}));
    // The wood texture and two pairs of grey maps: 1 + 2 + 2.
    EXPECT_EQ(r.textures, 5u);
    Result<Scene> back = import_bytes(r.bytes, false);
    ASSERT_TRUE(back.ok()) << back.error();
    // The metallic grey of the second material: blue 200 x 0.25 = 50.
    for (const SceneTexture& t : back->textures) {
        if (t.name.find("orm_metallic_2") == std::string::npos) continue;
        std::vector<uint8_t> scratch;
        const std::span<const uint8_t> bytes = writer_texture_bytes(t, scratch);
        // Encoded the way the writer is expected to do it, as three equal channels: 4 pixels x 3 =
        // 12 bytes of 50. The comparison is between PNG files, so another channel count would fail
        // even with the same grey.
        const std::vector<uint8_t> expect = encode_png_channels(std::vector<uint8_t>(12, 50), 2, 2, 3);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expect);
    }
}

TEST(ModelWriters, RandomScenesOfValidPiecesReadBack) {
    // A fixed seed repeats the same scenes from run to run. The standard fixes the generator's
    // numbers but not what the distributions make of them, so another standard library may build
    // other scenes.
    std::mt19937 rng(20261227);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest value; the
    // callers below test M, B and b first.
    auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    for (int round = 0; round < 40; ++round) {
        Scene s;
        // 3 to 62 vertices, 0 to 79 triangles, 0 to 3 materials, 0 to 4 bones and 0 to 2 clips. C
        // is drawn after B, because a clip without bones would have no poses.
        const uint32_t V = 3 + pick(60), T = pick(80), M = pick(4), B = pick(5), C = B ? pick(3) : 0;
        for (uint32_t v = 0; v < V; ++v) {
            s.positions.write().push_back({uni(-5, 5), uni(-5, 5), uni(-5, 5)});
            // The round number switches the optional arrays with different periods: UVs in odd
            // rounds, normals in two of three, a skin in three of four. Their combinations thus
            // all come up.
            if (round % 2) s.uvs.write().push_back({uni(0, 1), uni(0, 1)});
        }
        if (round % 3) {
            for (uint32_t v = 0; v < V; ++v) s.normals.write().push_back({0, 1, 0});
        }
        // A triangle may name one vertex twice. Such triangles must survive too, as the count read
        // back has to be T.
        for (uint32_t t = 0; t < T * 3; ++t) s.indices.write().push_back(pick(V));
        for (uint32_t m = 0; m < M; ++m) {
            Material mat;
            mat.base_color_r = uni(0, 1);
            mat.roughness_factor = uni(0.05f, 1);
            s.materials.push_back(mat);
        }
        if (M)
            for (uint32_t t = 0; t < T; ++t) s.triangle_materials.write().push_back(pick(M));
        for (uint32_t b = 0; b < B; ++b) {
            Bone bone;
            // A parent is picked from the bones before it, so parents come first and no cycle can
            // form; bone 0 is the root.
            bone.parent = b ? int32_t(pick(b)) : -1;
            bone.rest.translation = {uni(-1, 1), uni(-1, 1), uni(-1, 1)};
            s.bones.push_back(bone);
        }
        if (B && round % 4 != 3)
            for (uint32_t v = 0; v < V; ++v) {
                SkinInfluence i;
                i.bones[0] = uint16_t(pick(B));
                // A single weight below 1 is left for the writer to normalise.
                i.weights[0] = uni(0.1f, 1);
                s.skin.write().push_back(i);
            }
        for (uint32_t c = 0; c < C; ++c) {
            AnimClip clip;
            clip.frame_count = 1 + pick(12);
            // Thirty frames a second counted in steps, so a clip of one frame has a duration of 0.
            clip.duration = float(clip.frame_count - 1) / 30.0f;
            for (uint32_t f = 0; f < clip.frame_count; ++f)
                for (uint32_t b = 0; b < B; ++b) {
                    BonePose p = s.bones[b].rest;
                    p.translation.y += 0.1f * f;
                    clip.poses.write().push_back(p);
                }
            s.clips.push_back(clip);
        }
        // One triangle is enough; without any, it takes bones with a clip. The check below works
        // both ways: a scene with nothing to write must be refused, and each other one accepted.
        const bool writable = T > 0 || (B > 0 && C > 0);
        for (bool glb : {true, false}) {
            const ModelWriteResult r = glb ? write_glb(s, {}) : write_fbx(s, {});
            ASSERT_EQ(r.error.empty(), writable) << round << " " << r.error;
            if (!writable) continue;
            EXPECT_EQ(r.triangles, T) << round;
            Result<Scene> back = import_bytes(r.bytes, glb);
            ASSERT_TRUE(back.ok()) << "round " << round << (glb ? " glb: " : " fbx: ") << back.error();
            EXPECT_EQ(back->indices.size() / 3, T) << round << glb;
            // Whether bones without a skin or a clip are written at all is left open here; once
            // joints are reported, all B must come back.
            if (r.joints) {
                EXPECT_EQ(back->bones.size(), B) << round << glb;
            }
        }
    }
}
