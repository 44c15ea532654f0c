/*
 * Checks decode_draco_primitives, which turns the Draco-compressed primitives of a parsed document
 * into plain accessors, against Draco's own decoder. A test builds a mesh with grid(), encodes it
 * and wraps the stream with document(), so no JSON is parsed on the way. The pass edits that
 * document in place and lists the blocks it made in `decoded`; value_at() then reads numbers back
 * through accessor, view and buffer. The refusal cases damage one fresh document each and check
 * that it was otherwise left alone. The last test compares whole model files from disk and is
 * skipped when they are not at hand.
 */
#include <gtest/gtest.h>

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "samples.h"
#include "tarnwick/import/gltf/gltf_draco.h"
#include "tarnwick/import/gltf/gltf_passes.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;

namespace {

// A 3 x 2 grid of quads (12 triangles) with positions, an 8-bit colour and a
// four-component integer attribute used as joints; the builder merges the
// shared corners, so the stream maps points to values.
struct MeshSpec {
    // Decides how the byte 255 reads as a float: 1.0 when true, 255.0 when false. grid({}) takes
    // the default and grid({false}) turns it off.
    bool normalized_colour = true;
};

// The three reference parameters receive the ids the builder gives its attributes. The tests use
// the same numbers as unique ids in the stream, both in document() and in GetAttributeByUniqueId.
std::unique_ptr<draco::Mesh> grid(const MeshSpec& spec, int& position, int& colour, int& joints) {
    draco::TriangleSoupMeshBuilder b;
    b.Start(12);
    position = b.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    colour = b.AddAttribute(draco::GeometryAttribute::COLOR, 3, draco::DT_UINT8, spec.normalized_colour);
    joints = b.AddAttribute(draco::GeometryAttribute::GENERIC, 4, draco::DT_INT32);
    // Counts on across the quads: 2 rows * 3 columns * 2 triangles gives faces 0 to 11, which must
    // fill the 12 announced to Start().
    int face = 0;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Corners run round the quad from (x, y). Neighbours in a row meet at equal positions
            // but with other colours and joints: (1, 0, 0) is corner 1 of the first quad and
            // corner 0 of the second. The position value can be shared there while the points stay
            // apart, so point and value indices differ.
            const float p[4][3] = {{float(x), float(y), 0},
                                   {float(x + 1), float(y), 0},
                                   {float(x + 1), float(y + 1), 0.5f},
                                   {float(x), float(y + 1), 0.5f}};
            // Corner 3 is the one corner whose blue is 255, the others having 10, 20 and 30. The
            // search for white below relies on that.
            const uint8_t c[4][3] = {{255, 0, 10}, {128, 255, 20}, {0, 64, 30}, {255, 255, 255}};
            // Corner 1 holds values on both sides of the 16-bit range: 70000 is above it, -1 below
            // it, and 65535 is the largest that fits. The 65535 in the third place also marks this
            // corner when it is looked up after decoding.
            const int32_t j[4][4] = {{0, 1, 2, 3}, {70000, -1, 65535, 7}, {4, 5, 6, 7}, {1, 1, 1, 1}};
            for (int tri = 0; tri < 2; ++tri) {
                // Splits the quad along the diagonal from 0 to 2: corners 0, 1, 2 for the first
                // triangle and 0, 2, 3 for the second.
                const int k[3] = {0, tri ? 2 : 1, tri ? 3 : 2};
                const draco::FaceIndex f(face++);
                b.SetAttributeValuesForFace(position, f, p[k[0]], p[k[1]], p[k[2]]);
                b.SetAttributeValuesForFace(colour, f, c[k[0]], c[k[1]], c[k[2]]);
                b.SetAttributeValuesForFace(joints, f, j[k[0]], j[k[1]], j[k[2]]);
            }
        }
    }
    return b.Finalize();
}

std::shared_ptr<std::vector<uint8_t>> encode(const draco::Mesh& mesh) {
    draco::Encoder encoder;
    draco::EncoderBuffer out;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in
    // a function that returns one.
    EXPECT_TRUE(encoder.EncodeMeshToBuffer(mesh, &out).ok());
    // Shared ownership lets the document's buffer keep the bytes alive after the caller's own
    // pointer is gone.
    return std::make_shared<std::vector<uint8_t>>(out.data(), out.data() + out.size());
}

// Gives back an index, which stays valid while d.accessors grows; a reference would not. No view
// is set, as for an accessor whose data sits in a Draco stream, and the count of 4 is a filler
// that the pass has to replace by the real point count.
int32_t add_accessor(GltfDocument& d, GltfType type, GltfComponent component) {
    GltfAccessor a;
    a.type = type;
    a.component = component;
    a.count = 4;
    d.accessors.push_back(a);
    return int32_t(d.accessors.size() - 1);
}

GltfAttribute attribute(const char* name, GltfAttributeKind kind, int32_t accessor) {
    GltfAttribute a;
    a.name = name;
    a.kind = kind;
    a.accessor = accessor;
    return a;
}

// A document whose buffer 0 holds the stream, view 0 all of it, and one mesh
// with one Draco primitive: POSITION (id `position`), COLOR_0 as VEC4, JOINTS_0,
// a map entry the primitive does not declare and one the stream does not hold.
GltfDocument document(std::shared_ptr<std::vector<uint8_t>> stream, int position, int colour, int joints) {
    GltfDocument d;
    GltfBuffer buffer;
    buffer.byte_length = stream->size();
    // The span points into the vector that `storage` shares, so the vector must not be resized
    // while the document is in use.
    buffer.data = std::span<const uint8_t>(stream->data(), stream->size());
    buffer.loaded = true;
    buffer.storage = stream;
    d.buffers.push_back(buffer);
    GltfBufferView view;
    view.buffer = 0;
    view.byte_length = stream->size();
    d.buffer_views.push_back(view);

    GltfPrimitive p;
    p.has_draco = true;
    p.draco.buffer_view = 0;
    // A braced list is evaluated from left to right, so the accessors are numbered 0 to 3 in this
    // order and the indices get 4. Two declared types differ from what comes out: JOINTS_0 is
    // declared u8 and becomes u16, and COLOR_0 has four components over three in the stream.
    p.attributes = {attribute("POSITION", GltfAttributeKind::position, add_accessor(d, GltfType::vec3, GltfComponent::f32)),
                    attribute("COLOR_0", GltfAttributeKind::color, add_accessor(d, GltfType::vec4, GltfComponent::u8)),
                    attribute("JOINTS_0", GltfAttributeKind::joints, add_accessor(d, GltfType::vec4, GltfComponent::u8)),
                    attribute("_EXTRA", GltfAttributeKind::custom, add_accessor(d, GltfType::scalar, GltfComponent::f32))};
    p.indices = add_accessor(d, GltfType::scalar, GltfComponent::u16);
    // POSITION has to stay first, because the "no POSITION" refusal erases the first entry. Id 99
    // is not among the three ids the builder gave out.
    p.draco.attributes = {{"POSITION", position}, {"TEXCOORD_0", colour}, {"COLOR_0", colour},
                          {"JOINTS_0", joints}, {"_EXTRA", 99}};
    d.meshes.emplace_back().primitives.push_back(p);
    return d;
}

// Reads one component at view offset + accessor offset + element * stride + component * sizeof(T).
// With floats, stride 12 and zero offsets, component 1 of element 2 lies at 2 * 12 + 4 = 28.
// memcpy avoids any demand on alignment. There is no range check: T must match the stored
// component type, and the caller keeps element below the count.
template <class T>
T value_at(const GltfDocument& d, int32_t accessor, uint64_t element, uint32_t component) {
    const GltfAccessor& a = d.accessors[size_t(accessor)];
    const GltfBufferView& v = d.buffer_views[size_t(a.buffer_view)];
    const GltfBuffer& b = d.buffers[size_t(v.buffer)];
    T out;
    std::memcpy(&out, b.data.data() + v.byte_offset + a.byte_offset + element * a.stride + component * sizeof(T),
                sizeof(T));
    return out;
}

// 4 GiB and 16 GiB. The cast to uint64_t comes before the shift, since neither figure fits in 32
// bits.
MeshBudget viewer_budget() { return MeshBudget(true, 0, MeshBudgetMemory{uint64_t(4) << 30, uint64_t(16) << 30}); }

}  // namespace

TEST(GltfDraco, PrimitiveDecodesLikeTheLibrary) {
    int position, colour, joints;
    const auto mesh = grid({}, position, colour, joints);
    ASSERT_TRUE(mesh);
    const auto stream = encode(*mesh);
    GltfDocument d = document(stream, position, colour, joints);
    // Taken before the pass runs, because the pass appends its buffers to the same list.
    const size_t buffers_before = d.buffers.size();
    std::vector<DecodedBufferView> decoded;
    MeshBudget budget = viewer_budget();
    // The pass reports by text: an empty string is success. ASSERT stops the test here, as the
    // reads below need the rewritten accessors.
    ASSERT_EQ(decode_draco_primitives(d, decoded, budget, nullptr, nullptr), "");

    // The library's own decode of the same stream is the reference.
    draco::DecoderBuffer in;
    in.Init(reinterpret_cast<const char*>(stream->data()), stream->size());
    draco::Decoder decoder;
    auto reference = decoder.DecodeMeshFromBuffer(&in).value();
    const uint64_t points = reference->num_points();

    const GltfPrimitive& p = d.meshes[0].primitives[0];
    EXPECT_FALSE(p.has_draco);
    ASSERT_EQ(decoded.size(), 4u);  // POSITION, COLOR_0, JOINTS_0, indices
    // One new buffer per decoded block; the compressed buffer 0 stays in the list.
    EXPECT_EQ(d.buffers.size(), buffers_before + 4);
    for (const DecodedBufferView& block : decoded) {
        // Compares the pointers, not the contents: the document and the list share one vector, so
        // no second copy of the block exists.
        EXPECT_EQ(d.buffers[size_t(block.buffer)].storage, block.bytes);
        EXPECT_EQ(d.buffer_views[size_t(block.buffer_view)].byte_length, block.bytes->size());
        EXPECT_EQ(d.buffer_views[size_t(block.buffer_view)].target, 34962u);
    }

    const GltfAccessor& pos = d.accessors[size_t(p.attributes[0].accessor)];
    EXPECT_EQ(pos.count, points);
    EXPECT_EQ(pos.stride, 12u);
    EXPECT_EQ(pos.component, GltfComponent::f32);
    const draco::PointAttribute* ref_pos = reference->GetAttributeByUniqueId(uint32_t(position));
    const draco::PointAttribute* ref_col = reference->GetAttributeByUniqueId(uint32_t(colour));
    // Both sides decode the same stream with the same library, so point i is the same point in
    // both and the floats can be compared exactly. The order need not be that of grid().
    for (uint64_t i = 0; i < points; ++i) {
        float want[3];
        // mapped_index() turns the point index into a value index, since several points may share
        // one stored value.
        ref_pos->ConvertValue<float>(ref_pos->mapped_index(draco::PointIndex(uint32_t(i))), 3, want);
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(value_at<float>(d, p.attributes[0].accessor, i, c), want[c]);
        float rgb[3];
        // ConvertValue applies the attribute's normalisation, so the byte 255 arrives here as 1.0.
        ref_col->ConvertValue<float>(ref_col->mapped_index(draco::PointIndex(uint32_t(i))), 3, rgb);
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(value_at<float>(d, p.attributes[1].accessor, i, c), rgb[c]);
        // The declared VEC4 colour over a three-component stream: alpha 0.
        EXPECT_EQ(value_at<float>(d, p.attributes[1].accessor, i, 3), 0.0f);
        // Joints: 70000 and -1 land as 0; 65535 stays.
        for (uint32_t c = 0; c < 4; ++c) EXPECT_LT(value_at<uint16_t>(d, p.attributes[2].accessor, i, c), 65536);
    }
    // Some point carries the joints (70000, -1, 65535, 7) and colour 255.
    bool saw_clamped = false, saw_white = false;
    // The decoder may reorder points, so the corner is found by its third joint, 65535, and its
    // other joints are then checked: 70000 and -1 became 0, and 7 stayed.
    for (uint64_t i = 0; i < points; ++i) {
        if (value_at<uint16_t>(d, p.attributes[2].accessor, i, 2) == 65535) {
            saw_clamped = true;
            EXPECT_EQ(value_at<uint16_t>(d, p.attributes[2].accessor, i, 0), 0);
            EXPECT_EQ(value_at<uint16_t>(d, p.attributes[2].accessor, i, 1), 0);
            EXPECT_EQ(value_at<uint16_t>(d, p.attributes[2].accessor, i, 3), 7);
        }
        // Blue reaches 1.0 at corner 3 alone; the next highest is 30 / 255.
        saw_white |= value_at<float>(d, p.attributes[1].accessor, i, 2) == 1.0f;
    }
    // Without the two flags the loop would also pass if no such point had been found.
    EXPECT_TRUE(saw_clamped);
    EXPECT_TRUE(saw_white);
    const GltfAccessor& joint = d.accessors[size_t(p.attributes[2].accessor)];
    EXPECT_EQ(joint.component, GltfComponent::u16);
    // Four joints of two bytes each.
    EXPECT_EQ(joint.stride, 8u);

    // The attribute whose id the stream lacks keeps the parser's accessor.
    EXPECT_EQ(d.accessors[size_t(p.attributes[3].accessor)].buffer_view, -1);

    const GltfAccessor& idx = d.accessors[size_t(p.indices)];
    // An ASSERT, because the loop reads by the reference's face count and would run past a shorter
    // index block.
    ASSERT_EQ(idx.count, uint64_t(reference->num_faces()) * 3);
    EXPECT_EQ(idx.component, GltfComponent::u32);
    // Corner c of face f sits at f * 3 + c in the flat list, so face 2, corner 1 is element 7. The
    // order within a face is compared too, which keeps the winding.
    for (uint32_t f = 0; f < reference->num_faces(); ++f)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(value_at<uint32_t>(d, p.indices, f * 3 + c, 0), reference->face(draco::FaceIndex(f))[c].value());
}

TEST(GltfDraco, UnnormalisedColourKeepsItsValues) {
    int position, colour, joints;
    const auto mesh = grid({false}, position, colour, joints);
    // The encoded vector is a temporary here; after this line the document's `storage` pointer is
    // what keeps it alive.
    GltfDocument d = document(encode(*mesh), position, colour, joints);
    std::vector<DecodedBufferView> decoded;
    MeshBudget budget = viewer_budget();
    ASSERT_EQ(decode_draco_primitives(d, decoded, budget, nullptr, nullptr), "");
    const GltfPrimitive& p = d.meshes[0].primitives[0];
    // Red is 255 at corners 0 and 3. Read without normalisation it stays 255.0, where the default
    // grid would give 1.0.
    float largest = 0;
    for (uint64_t i = 0; i < d.accessors[size_t(p.attributes[1].accessor)].count; ++i)
        largest = std::max(largest, value_at<float>(d, p.attributes[1].accessor, i, 0));
    EXPECT_EQ(largest, 255.0f);
}

TEST(GltfDraco, PrimitivesSharingAViewAndAnAccessorDecodeApart) {
    int position, colour, joints;
    const auto mesh = grid({}, position, colour, joints);
    GltfDocument d = document(encode(*mesh), position, colour, joints);
    // The copy carries has_draco, the view and the same accessor indices, so both primitives ask
    // for the same accessors to be rewritten. If the pass wrote into those in place, the second
    // decode would replace what the first had stored.
    GltfPrimitive second = d.meshes[0].primitives[0];
    d.meshes[0].primitives.push_back(second);  // same view, same accessors
    std::vector<DecodedBufferView> decoded;
    MeshBudget budget = viewer_budget();
    ASSERT_EQ(decode_draco_primitives(d, decoded, budget, nullptr, nullptr), "");
    // Four blocks for each of the two primitives: the stream is unpacked once per primitive, not
    // shared.
    EXPECT_EQ(decoded.size(), 8u);
    const GltfPrimitive& a = d.meshes[0].primitives[0];
    const GltfPrimitive& b = d.meshes[0].primitives[1];
    EXPECT_NE(a.attributes[0].accessor, b.attributes[0].accessor);
    EXPECT_NE(a.indices, b.indices);
    EXPECT_NE(d.accessors[size_t(a.attributes[0].accessor)].buffer_view,
              d.accessors[size_t(b.attributes[0].accessor)].buffer_view);
    // Separate storage, equal content: x of point 3 agrees in both copies.
    EXPECT_EQ(value_at<float>(d, a.attributes[0].accessor, 3, 0), value_at<float>(d, b.attributes[0].accessor, 3, 0));
    EXPECT_FALSE(b.has_draco);
}

TEST(GltfDraco, Refusals) {
    int position, colour, joints;
    const auto mesh = grid({}, position, colour, joints);
    const auto stream = encode(*mesh);
    // The first 20 bytes of the real stream, so the data begins as Draco does and then breaks off.
    auto garbage = std::make_shared<std::vector<uint8_t>>(stream->begin(), stream->begin() + 20);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture anything. The truncated stream
        // is therefore handed in as the second argument, which the other cases leave unnamed.
        void (*spoil)(GltfDocument&, const std::shared_ptr<std::vector<uint8_t>>&);
        // A prefix: the truncated stream's message goes on after the bracket with a reason that is
        // not fixed here.
        const char* error_start;
    } cases[] = {
        {"no view", [](GltfDocument& d, const auto&) { d.meshes[0].primitives[0].draco.buffer_view = -1; },
         "gltf: a Draco-compressed primitive names a buffer view that was not loaded"},
        {"view past the list", [](GltfDocument& d, const auto&) { d.meshes[0].primitives[0].draco.buffer_view = 7; },
         "gltf: a Draco-compressed primitive names a buffer view that was not loaded"},
        {"buffer not loaded", [](GltfDocument& d, const auto&) {
             d.buffers[0].loaded = false;
             d.buffers[0].data = {};
         }, "gltf: a Draco-compressed primitive names a buffer view that was not loaded"},
        {"view past the buffer", [](GltfDocument& d, const auto&) { d.buffer_views[0].byte_offset = 1; },
         "gltf: a Draco-compressed primitive's stream reaches past the end of its buffer"},
        {"length wraps 64 bits", [](GltfDocument& d, const auto&) {
             // Offset 8 plus length 2^64 - 5 is 2^64 + 3, which wraps to 3 in 64 bits. A check
             // that merely adds the two would find an end well inside the buffer and let the view
             // through.
             d.buffer_views[0].byte_offset = 8;
             d.buffer_views[0].byte_length = UINT64_MAX - 4;
         }, "gltf: a Draco-compressed primitive's stream reaches past the end of its buffer"},
        {"truncated stream", [](GltfDocument& d, const auto& g) {
             // `storage` still holds the full stream, so this span depends on the test's own
             // pointer, which outlives the document made in the loop.
             d.buffers[0].data = std::span<const uint8_t>(g->data(), g->size());
             d.buffer_views[0].byte_length = g->size();
         }, "gltf: the Draco stream in this model could not be decoded ("},
        {"no POSITION", [](GltfDocument& d, const auto&) { d.meshes[0].primitives[0].draco.attributes.erase(
             d.meshes[0].primitives[0].draco.attributes.begin()); },
         "gltf: a Draco-compressed primitive has no POSITION attribute in its stream"},
        {"no indices", [](GltfDocument& d, const auto&) { d.meshes[0].primitives[0].indices = -1; },
         "gltf: a Draco-compressed primitive has no indices accessor"},
    };
    for (const Case& c : cases) {
        // A fresh document per case keeps one case's damage out of the next. They share the
        // stream, which no case writes to.
        GltfDocument d = document(stream, position, colour, joints);
        c.spoil(d, garbage);
        // Counted after the damage and before the pass, so a difference later is the pass's doing.
        const size_t accessors = d.accessors.size(), views = d.buffer_views.size();
        std::vector<DecodedBufferView> decoded;
        MeshBudget budget = viewer_budget();
        const std::string error = decode_draco_primitives(d, decoded, budget, nullptr, nullptr);
        // rfind with position 0 can match at the start alone, so the result 0 means "begins with".
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.what << ": " << error;
        // Nothing was rewritten.
        EXPECT_TRUE(decoded.empty()) << c.what;
        EXPECT_EQ(d.accessors.size(), accessors) << c.what;
        EXPECT_EQ(d.buffer_views.size(), views) << c.what;
        EXPECT_EQ(d.accessors[0].buffer_view, -1) << c.what;
        EXPECT_TRUE(d.meshes[0].primitives[0].has_draco) << c.what;
    }

    GltfDocument d = document(stream, position, colour, joints);
    std::vector<DecodedBufferView> decoded;
    MeshBudget budget = viewer_budget();
    // The document is intact, so the callback that answers true is what ends the decode. A cancel
    // is reported as a text like the other failures.
    EXPECT_EQ(decode_draco_primitives(d, decoded, budget, [](void*) { return true; }, nullptr), "gltf: cancelled");
}

namespace {

// Draco's testdata (fetched with the other model samples); empty when it is
// not at hand.
std::filesystem::path draco_samples() {
    return tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
}

// The model's own folder goes along, since a .gltf may name its buffers as files beside it.
// u8string() yields char8_t, hence the copy into a std::string with the same UTF-8 bytes.
Result<Scene> open_model(const std::filesystem::path& file) {
    const std::u8string folder = file.parent_path().u8string();
    return mesh_decoders().decode(tw_test::read_sample(file), std::string(folder.begin(), folder.end()), nullptr, nullptr);
}

}  // namespace

TEST(GltfDraco, KhronosBoxesMatchTheirPlainForms) {
    const std::filesystem::path dir = draco_samples();
    if (dir.empty()) GTEST_SKIP() << "draco's testdata not found under ~/.cache/tarnwick/src";
    const std::pair<const char*, const char*> pairs[] = {
        {"Box/glTF_Binary/Box_Draco.glb", "Box/glTF_Binary/Box.glb"},
        {"BoxMetaDraco/glTF/BoxMetaDraco.gltf", "BoxMeta/glTF/BoxMeta.gltf"},
    };
    for (const auto& [compressed, plain] : pairs) {
        Result<Scene> a = open_model(dir / compressed);
        Result<Scene> b = open_model(dir / plain);
        ASSERT_TRUE(a.ok()) << compressed << ": " << a.error();
        ASSERT_TRUE(b.ok()) << plain << ": " << b.error();
        EXPECT_EQ(a->indices.size(), b->indices.size()) << compressed;
        EXPECT_EQ(a->materials.size(), b->materials.size()) << compressed;
        // Draco quantises positions: the boxes agree to well under a percent.
        const float tolerance = 1e-3f * std::max(1.0f, b->bounds.max_x - b->bounds.min_x);
        // The tolerance grows with the width of the plain box but does not go below 0.001: a box 1
        // wide allows 0.001, one 100 wide allows 0.1.
        EXPECT_NEAR(a->bounds.min_x, b->bounds.min_x, tolerance) << compressed;
        EXPECT_NEAR(a->bounds.max_y, b->bounds.max_y, tolerance) << compressed;
        EXPECT_NEAR(a->bounds.max_z, b->bounds.max_z, tolerance) << compressed;
        // Compares whether both scenes have one uv per vertex, not how many vertices they have, so
        // the two forms may differ in vertex count.
        EXPECT_EQ(a->uvs.size() == a->positions.size(), b->uvs.size() == b->positions.size()) << compressed;
    }
}
