// A change of placed lights only, carried into the composed scene in place,
// gives the scene a full composition of the new list gives; any other change
// is left to the merge, the scene untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/relight_composed.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

Mat4 translation(Vec3 at) { return mat4_from_trs(at, {0, 0, 0, 1}, {1, 1, 1}); }

// Two triangles as two nodes, with one light of the file's own.
std::shared_ptr<const Scene> two_node_model() {
    // Vertices 0 to 2 belong to the first node and 3 to 5 to the second, one triangle each. The
    // bounds are written by hand and have to be changed along with the positions.
    auto s = std::make_shared<Scene>();
    s->positions = SharedVec<Vec3>(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}});
    s->indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2, 3, 4, 5});
    s->bounds = {0, 0, 0, 3, 1, 0};
    for (uint32_t t = 0; t < 2; ++t) {
        SceneNode n;
        n.name = "part" + std::to_string(t);
        n.first_vertex = t * 3;
        n.vertex_count = 3;
        n.first_triangle = t;
        n.triangle_count = 1;
        s->nodes.push_back(n);
    }
    s->materials.resize(1);
    s->alpha_from_base_texture.resize(1);
    // The light sits on node 1, so a composition has to keep a light that comes from a file, and
    // its node, beside the placed ones.
    SceneLight own;
    own.name = "Lamp";
    own.node = 1;
    own.position = {2, 2, 0};
    s->lights.push_back(own);
    return s;
}

// Colour and direction are the same for every spec made here, so two specs differ only in kind and
// intensity.
PlacedLightSpec spec_of(uint8_t kind, float intensity) {
    PlacedLightSpec spec;
    spec.kind = kind;
    spec.intensity = intensity;
    spec.colour[1] = 0.5f;
    spec.direction[0] = 1;
    return spec;
}

// The spec is held twice, as the light values and as the scene built from them. Both have to come
// from the same spec, or the list describes two different lights.
SceneObjectSource light_object(int32_t id, const char* name, const PlacedLightSpec& spec, Vec3 at) {
    SceneObjectSource o;
    o.id = id;
    o.name = name;
    o.light = spec;
    o.scene = make_light_scene(spec);
    o.base = translation(at);
    return o;
}

// The cases below rely on this order: l[0] is the model, l[1] the point light and l[2] the spot
// light. Each call builds a new model, so two lists made by separate calls do not share one.
std::vector<SceneObjectSource> starting_list() {
    std::vector<SceneObjectSource> list(1);
    list[0].id = 1;
    list[0].name = "model";
    list[0].path = L"model.glb";
    list[0].model = two_node_model();
    list[0].t = {0, 0.5f, 0};
    list.push_back(light_object(2, "Point light", spec_of(placed_point, 4), {1, 2, 3}));
    list.push_back(light_object(3, "Spot light", spec_of(placed_spot, 9), {-1, 2, 0}));
    return list;
}

// Replaces both halves of a light object together and leaves its id, name and placement alone.
void set_light(SceneObjectSource& o, const PlacedLightSpec& spec) {
    o.light = spec;
    o.scene = make_light_scene(spec);
}

// Compares bytes, so minus zero differs from plus zero and a NaN matches the same NaN. T has to be
// plain values without padding or pointers; strings are therefore compared with == by the callers.
template <typename T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The size assertions guard the indexing in the loops. A failed one leaves only this helper, not
// the test that called it, and the trace label tells which case it was.
void expect_same_scene(const Scene& got, const Scene& want, const std::string& label) {
    SCOPED_TRACE(label);
    ASSERT_EQ(got.nodes.size(), want.nodes.size());
    for (size_t n = 0; n < want.nodes.size(); ++n) {
        const SceneNode& a = got.nodes[n];
        const SceneNode& b = want.nodes[n];
        EXPECT_EQ(a.name, b.name) << "node " << n;
        EXPECT_TRUE(a.first_vertex == b.first_vertex && a.vertex_count == b.vertex_count &&
                    a.first_triangle == b.first_triangle && a.triangle_count == b.triangle_count &&
                    a.first_bone == b.first_bone && a.bone_count == b.bone_count && a.parent == b.parent &&
                    a.flags == b.flags)
            << "node " << n;
        EXPECT_TRUE(same_bits(a.local_transform, b.local_transform)) << "node " << n;
        EXPECT_TRUE(same_bits(a.placed_transform, b.placed_transform)) << "node " << n;
        EXPECT_TRUE(same_bits(a.pending_transform, b.pending_transform)) << "node " << n;
        EXPECT_TRUE(same_bits(a.bounds, b.bounds) && same_bits(a.local_bounds, b.local_bounds)) << "node " << n;
    }
    ASSERT_EQ(got.lights.size(), want.lights.size());
    for (size_t k = 0; k < want.lights.size(); ++k) {
        const SceneLight& a = got.lights[k];
        const SceneLight& b = want.lights[k];
        EXPECT_EQ(a.name, b.name) << "light " << k;
        EXPECT_TRUE(a.type == b.type && a.source == b.source && a.node == b.node && a.enabled == b.enabled &&
                    a.light_mask == b.light_mask && a.user_flag == b.user_flag && a.user_value == b.user_value)
            << "light " << k;
        // The floats are gathered into arrays so that one byte comparison covers them without
        // touching the string or any padding inside SceneLight.
        const float fa[] = {a.intensity, a.range, a.cone_inner, a.cone_outer, a.radius};
        const float fb[] = {b.intensity, b.range, b.cone_inner, b.cone_outer, b.radius};
        EXPECT_TRUE(same_bits(fa, fb)) << "light " << k;
        const Vec3 va[] = {a.position, a.direction, a.color, a.half_edge_u, a.half_edge_v, a.half_edge_w};
        const Vec3 vb[] = {b.position, b.direction, b.color, b.half_edge_u, b.half_edge_v, b.half_edge_w};
        EXPECT_TRUE(same_bits(va, vb)) << "light " << k;
    }
    EXPECT_EQ(got.light_nodes, want.light_nodes);
    EXPECT_EQ(got.materials.size(), want.materials.size());
    EXPECT_EQ(got.alpha_from_base_texture, want.alpha_from_base_texture);
    EXPECT_EQ(got.triangle_materials.view(), want.triangle_materials.view());
    EXPECT_EQ(got.positions.size(), want.positions.size());
    EXPECT_TRUE(same_bits(got.bounds, want.bounds));
}

}  // namespace

TEST(RelightComposed, ALightOnlyChangeGivesTheFullCompositionsScene) {
    struct Case {
        const char* label;
        std::function<void(std::vector<SceneObjectSource>&)> change;
    };
    // Lights are only appended, changed in place or taken from the end, so each object that stays
    // keeps its index in the list.
    const Case cases[] = {
        {"add a light",
         [](auto& l) { l.push_back(light_object(4, "Sun", spec_of(placed_sun, 1), {0, 5, 0})); }},
        {"add two, one scaled and unnamed",
         [](auto& l) {
             l.push_back(light_object(4, "Area light", spec_of(placed_area, 2), {0, 1, 4}));
             SceneObjectSource far = light_object(5, "", spec_of(placed_point, 3), {4, 0, 0});
             far.base = mat4_mul(far.base, mat4_from_trs({0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}));
             l.push_back(std::move(far));
         }},
        {"change a light's kind and values", [](auto& l) { set_light(l[1], spec_of(placed_sun, 2)); }},
        {"move a light by its transform", [](auto& l) { l[2].t = {0.25f, -1, 2}; }},
        {"move a light by its placement", [](auto& l) { l[1].base = translation({5, 5, 5}); }},
        {"remove the last light", [](auto& l) { l.pop_back(); }},
        {"change one, remove the other", [](auto& l) {
             // Two kinds of change in one call: the point light becomes a spot light at its index,
             // and the old spot light behind it goes.
             set_light(l[1], spec_of(placed_spot, 1));
             l.pop_back();
         }},
    };
    for (const Case& c : cases) {
        const std::vector<SceneObjectSource> before = starting_list();
        // Composed anew for each case, because the relight works on the scene in place and would
        // carry one case into the next.
        Scene scene = compose_scene(before).value();
        // A copy of the list shares the model pointer with it, so the model itself counts as
        // unchanged.
        std::vector<SceneObjectSource> after = before;
        c.change(after);
        ASSERT_TRUE(relight_composed_scene(before, after, scene)) << c.label;
        // A full composition of the new list is the measure: the shortcut must give the same
        // names, indices and float bits.
        expect_same_scene(scene, compose_scene(after).value(), c.label);
    }
}

TEST(RelightComposed, AnyOtherChangeIsLeftToTheMerge) {
    struct Case {
        const char* label;
        std::function<void(std::vector<SceneObjectSource>&)> change;
    };
    // Each row holds something the shortcut must refuse, even when a light change comes with it.
    // The first row would pass without the moved model.
    const Case cases[] = {
        {"a light change with a model moved", [](auto& l) {
             set_light(l[1], spec_of(placed_sun, 2));
             l[0].t = {1, 0, 0};
         }},
        {"a model added", [](auto& l) {
             SceneObjectSource copy = l[0];
             // The copy needs an id of its own to count as a second object; it still shares the
             // model data.
             copy.id = 9;
             l.push_back(std::move(copy));
         }},
        {"a light removed from the middle", [](auto& l) { l.erase(l.begin() + 1); }},
        {"a light hidden", [](auto& l) { l[2].hidden = true; }},
        {"a light renamed", [](auto& l) { l[2].given_name = "Key"; }},
        {"a light added under the model", [](auto& l) {
             SceneObjectSource lamp = light_object(4, "Lamp", spec_of(placed_point, 1), {0, 0, 1});
             // The parent is an index into the list: 0 is the model, whose id is 1.
             lamp.parent = 0;
             l.push_back(std::move(lamp));
         }},
        {"down to the model alone", [](auto& l) { l.resize(1); }},
        {"nothing left to draw", [](auto& l) { l.clear(); }},
    };
    for (const Case& c : cases) {
        const std::vector<SceneObjectSource> before = starting_list();
        const Scene composed = compose_scene(before).value();
        // The relight gets a copy, so the composed scene stays as the reference for the check
        // after the refusal.
        Scene scene = composed;
        std::vector<SceneObjectSource> after = before;
        c.change(after);
        EXPECT_FALSE(relight_composed_scene(before, after, scene)) << c.label;
        // A refusal must come before the first edit. A scene changed halfway would be a wrong
        // start for whatever handles the change next.
        expect_same_scene(scene, composed, std::string(c.label) + ": untouched");
    }
    // From the model alone a light makes a merge of two: not the model's
    // scene with a light more.
    std::vector<SceneObjectSource> alone = starting_list();
    // Only the model is left, so the starting scene comes from a list of one object.
    alone.resize(1);
    Scene scene = compose_scene(alone).value();
    std::vector<SceneObjectSource> lit = alone;
    lit.push_back(light_object(4, "Sun", spec_of(placed_sun, 1), {0, 5, 0}));
    // The opposite step of "down to the model alone" above: crossing between one object and
    // several is refused both ways.
    EXPECT_FALSE(relight_composed_scene(alone, lit, scene));
}
