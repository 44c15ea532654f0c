// Bytes of the scene's material, object, object-of-vertex and skin buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "frame_data/scene_buffers.h"

namespace tarnwick::render {
namespace {

// Reads the float at a byte offset. Copying avoids alignment and aliasing trouble in a byte
// vector; the caller must keep offset + 4 within the vector, as the index is unchecked.
float word(const std::vector<uint8_t>& bytes, size_t offset) {
    float f;
    std::memcpy(&f, &bytes[offset], 4);
    return f;
}

TEST(SceneBuffers, MaterialsConvertAndClamp) {
    wire::MaterialRecord m{};
    m.alpha_mode = 2;
    m.ior = 0.5f;
    m.clearcoat_factor = std::numeric_limits<float>::quiet_NaN();
    m.sheen_roughness_factor = 3.0f;
    m.thickness_factor = -1.0f;
    m.anisotropy_rotation = 0.5f;
    m.anisotropy_uv_rotation = 0.25f;
    m.anisotropy_uv_scale_x = 2.0f;
    m.anisotropy_uv_scale_y = 3.0f;
    m.anisotropy_uv_offset_x = 0.1f;
    m.anisotropy_uv_offset_y = 0.2f;
    const std::vector<wire::MaterialRecord> materials = {m};
    Request_View request;
    request.materials = materials;
    // One material is written into room for two, 768 bytes apiece.
    const std::vector<uint8_t> bytes = scene_buffer_bytes(request, 2);
    ASSERT_EQ(bytes.size(), 2u * 768);
    // The integer alpha mode is stored as a float, so reading the word as a float gives 2.0 rather
    // than a tiny bit pattern.
    EXPECT_EQ(word(bytes, 48), 2.0f);
    EXPECT_EQ(word(bytes, 68), 1.0f);
    // NaN must become 0. It fails every ordered comparison, so a clamp has to be written such that
    // NaN does not fall through it.
    EXPECT_EQ(word(bytes, 72), 0.0f);
    EXPECT_EQ(word(bytes, 144), 0.0f);
    EXPECT_EQ(word(bytes, 124), 1.0f);
    // The rotation is stored as its cosine and sine, so a reader of the buffer needs no
    // trigonometry.
    EXPECT_EQ(word(bytes, 164), std::cos(0.5f));
    EXPECT_EQ(word(bytes, 168), std::sin(0.5f));
    // Texture transforms start at byte 192, 32 bytes each, so slot 15 is at 672. Its first four
    // words are a 2x2 matrix and the next two the offset. Read as rows, the matrix scales by (2,
    // 3) first and then turns, so the x scale appears in words 0 and 2 and the y scale in words 1
    // and 3.
    const size_t slot15 = 192 + 32 * 15;
    const float c = std::cos(0.25f), s = std::sin(0.25f);
    EXPECT_EQ(word(bytes, slot15), c * 2);
    EXPECT_EQ(word(bytes, slot15 + 4), s * 3);
    EXPECT_EQ(word(bytes, slot15 + 8), -s * 2);
    EXPECT_EQ(word(bytes, slot15 + 12), c * 3);
    EXPECT_EQ(word(bytes, slot15 + 16), 0.1f);
    EXPECT_EQ(word(bytes, slot15 + 20), 0.2f);
    // The spare slot is zero.
    EXPECT_EQ(std::count(bytes.begin() + 768, bytes.end(), 0), 768);
}

TEST(SceneBuffers, NoMaterialsGetTheDefault) {
    // A request without materials still fills its slot, so index 0 can be read.
    const std::vector<uint8_t> bytes = scene_buffer_bytes(Request_View{}, 1);
    ASSERT_EQ(bytes.size(), 768u);
    EXPECT_EQ(word(bytes, 0), 1.0f);
    EXPECT_EQ(word(bytes, 20), 1.0f);
    EXPECT_EQ(word(bytes, 52), 0.5f);
    EXPECT_EQ(word(bytes, 68), 1.5f);
    EXPECT_EQ(word(bytes, 140), 1.0f);
    // The cosine of a zero rotation; a zeroed record would hold 0 here, which is no direction.
    EXPECT_EQ(word(bytes, 164), 1.0f);
    EXPECT_EQ(word(bytes, 180), 1.3f);
    EXPECT_EQ(word(bytes, 188), 400.0f);
    // All 18 transforms default to the identity, and they fill the record exactly: 192 + 18 * 32 =
    // 768.
    for (uint32_t k = 0; k < 18; ++k) {
        EXPECT_EQ(word(bytes, 192 + 32 * k), 1.0f);
        EXPECT_EQ(word(bytes, 192 + 32 * k + 12), 1.0f);
        EXPECT_EQ(word(bytes, 192 + 32 * k + 4), 0.0f);
    }
}

TEST(SceneBuffers, ObjectsOfVerticesAndObjectRecords) {
    const std::vector<float> positions(5 * 3, 0.0f);
    std::vector<wire::ObjectRecord> objects(3);
    objects[0].first_vertex = 0, objects[0].vertex_count = 3;
    objects[1].first_vertex = 2, objects[1].vertex_count = 100;  // overlaps and runs past the end
    objects[2].first_vertex = 9, objects[2].vertex_count = 1;    // wholly outside
    // Column by column: the three axes, then the translation.
    const std::vector<wire::PlacementRecord> placements = {{{2, 0, 0, 0, 4, 0, 0, 0, 8, 1, 2, 3}},
                                                           {{1, 0, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0}}};
    Request_View request;
    request.positions = positions;
    request.objects = objects;
    request.placements = placements;

    const std::vector<uint8_t> owner = object_of_vertex_bytes(request);
    ASSERT_EQ(owner.size(), 20u);
    std::vector<uint32_t> got(5);
    std::memcpy(got.data(), owner.data(), 20);
    // Vertex 2 lies in both ranges and goes to the later object. Object 1 is cut to vertices 2 to
    // 4, and object 2, starting at 9, writes nothing.
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 1, 1, 1}));
    // An empty request still gives one 4-byte entry, so the buffer has a size.
    EXPECT_EQ(object_of_vertex_bytes(Request_View{}).size(), 4u);

    // The list gives the first batch of objects 0 and 1; object 2 has neither a batch nor a
    // placement.
    const std::vector<Gpu_Object> records = object_records(request, {7, 9});
    ASSERT_EQ(records.size(), 3u);
    // The columns are turned into rows, which puts the translation (1, 2, 3) in words 3, 7 and 11.
    const float scaled_model[12] = {2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 8, 3};
    // The inverse transpose of the scales 2, 4 and 8. Powers of two invert exactly, so the bytes
    // can be compared; memcmp also tells -0 from 0, so the zeros must be positive.
    const float scaled_normal[12] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0};
    EXPECT_EQ(std::memcmp(records[0].model, scaled_model, 48), 0);
    EXPECT_EQ(std::memcmp(records[0].normal, scaled_normal, 48), 0);
    EXPECT_EQ(records[0].first_batch, 7u);
    // A flat placement keeps its model matrix; its normal matrix is the identity.
    EXPECT_EQ(records[1].model[3], 5.0f);
    // The squashed y axis makes the determinant zero, so there is no inverse to build a normal
    // matrix from.
    EXPECT_EQ(records[1].model[5], 0.0f);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(records[1].normal, identity, 48), 0);
    EXPECT_EQ(records[1].first_batch, 9u);
    // No placement: identity throughout, no batch.
    EXPECT_EQ(std::memcmp(records[2].model, identity, 48), 0);
    EXPECT_EQ(std::memcmp(records[2].normal, identity, 48), 0);
    EXPECT_EQ(records[2].first_batch, 0u);
    // No objects still yields one record.
    EXPECT_EQ(object_records(Request_View{}, {}).size(), 1u);
}

TEST(SceneBuffers, AffineInverseUndoesTheMap) {
    // The map swaps x and y with different scales and signs, so an inverse with mixed-up rows and
    // columns would not bring the point back. Word 4 * i + 3 is the translation: p goes to (4,
    // 2.9, -0.5), and x returns as (2.9 - 2) / 3 = 0.3.
    const Affine_Rows m = {0, -2, 0, 1, 3, 0, 0, 2, 0, 0, 0.5f, -4};
    const Affine_Rows inv = affine_inverse(m);
    const float p[3] = {0.3f, -1.5f, 7.0f};
    float q[3], r[3];
    for (int i = 0; i < 3; ++i) q[i] = m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3];
    for (int i = 0; i < 3; ++i)
        r[i] = inv[4 * i] * q[0] + inv[4 * i + 1] * q[1] + inv[4 * i + 2] * q[2] + inv[4 * i + 3];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], p[i], 1e-5f);
    const Affine_Rows nan = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // A NaN determinant does not compare equal to zero, so the test for a singular matrix must
    // catch it separately.
    EXPECT_EQ(affine_inverse(nan), (Affine_Rows{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
}

TEST(SceneBuffers, SkinEntriesPastTheSkeletonAreDropped) {
    std::vector<wire::SkinVertex> skin(2);
    // With two bones, indices 0 and 1 are valid. The weights of each vertex add up to 255 before
    // anything is dropped.
    skin[0] = {{0, 1, 2, 3}, {100, 50, 50, 55}};
    skin[1] = {{1, 7, 0, 65535}, {128, 64, 32, 31}};
    const std::vector<wire::BoneRecord> bones(2);
    Request_View request;
    request.skin = skin;
    request.bones = bones;
    const std::vector<uint8_t> bytes = skin_buffer_bytes(request);
    // A 16-byte head, then 12 bytes a vertex: four 16-bit bones and four 8-bit weights.
    ASSERT_EQ(bytes.size(), 16u + 24u);
    uint32_t head[4];
    std::memcpy(head, bytes.data(), 16);
    EXPECT_EQ(head[0], 2u);
    EXPECT_EQ(head[1] | head[2] | head[3], 0u);
    wire::SkinVertex got[2];
    std::memcpy(got, bytes.data() + 16, 24);
    const uint16_t b0[4] = {0, 1, 0, 0}, b1[4] = {1, 0, 0, 0};
    // Dropped entries lose both index and weight, while the others keep their place and are not
    // scaled up: the first vertex is left with 150 of 255. A zeroed index stays within the
    // skeleton.
    const uint8_t w0[4] = {100, 50, 0, 0}, w1[4] = {128, 0, 32, 0};
    EXPECT_EQ(std::memcmp(got[0].bones, b0, 8), 0);
    EXPECT_EQ(std::memcmp(got[0].weights, w0, 4), 0);
    EXPECT_EQ(std::memcmp(got[1].bones, b1, 8), 0);
    EXPECT_EQ(std::memcmp(got[1].weights, w1, 4), 0);
    // Without a skin the head remains by itself.
    EXPECT_EQ(skin_buffer_bytes(Request_View{}).size(), 16u);
}

TEST(SceneBuffers, TrianglesPastTheVerticesAreDropped) {
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 3, 4, 1, 2, 3, 0xffffffffu, 0, 1, 5, 6};
    // With 4 vertices the highest valid index is 3, so one index of 4 removes its whole triangle,
    // as does 0xffffffff. The last two indices form no triangle and go too.
    EXPECT_EQ(drop_bad_triangles(indices, 4), (std::vector<uint32_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_TRUE(drop_bad_triangles(indices, 0).empty());
}

}  // namespace
}  // namespace tarnwick::render
