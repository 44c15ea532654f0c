// Whole decodes through the registry of glTF files made here: meshopt and
// Draco compression, a scene that lists a child node, and the glowing-part
// light that every decoded scene gets.
#include <gtest/gtest.h>

#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <meshoptimizer.h>

#include <string>
#include <vector>

#include "tarnwick/base/base64.h"
#include "tarnwick/import/mesh_registry.h"

using namespace tarnwick;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The documents below are decoded with an empty folder, so the bytes travel inside the JSON and no
// file has to exist on disk.
std::string data_uri(const std::vector<uint8_t>& bytes) {
    return "data:application/octet-stream;base64," + base64_encode(bytes);
}

template <class T>
void append(std::vector<uint8_t>& out, const std::vector<T>& values) {
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    out.insert(out.end(), p, p + values.size() * sizeof(T));
}

// Goes through the registry instead of naming a decoder, so recognising the bytes as glTF is part
// of what these tests check.
Result<Scene> decode(const std::string& json) { return mesh_decoders().decode(bytes_of(json), "", nullptr, nullptr); }

// Corners of the unit square at z = 0, three floats each: vertex i starts at quad[3 * i], so
// vertex 2 is quad[6..8] = (1, 1, 0).
const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// Both triangles use the diagonal from 0 to 2, which gives six indices over four vertices.
const std::vector<uint32_t> quad_indices = {0, 1, 2, 0, 2, 3};

}  // namespace

TEST(GltfCompressedImport, MeshoptViewsDecode) {
    // The bound is the worst case for 4 vertices of 12 bytes. The encoder returns the length it
    // really wrote, and the vector is cut to that, because the JSON states the size as the view's
    // compressed byteLength.
    std::vector<uint8_t> vertices(meshopt_encodeVertexBufferBound(4, 12));
    vertices.resize(meshopt_encodeVertexBuffer(vertices.data(), vertices.size(), quad.data(), 4, 12));
    std::vector<uint8_t> indices(meshopt_encodeIndexBufferBound(6, 4));
    indices.resize(meshopt_encodeIndexBuffer(indices.data(), indices.size(), quad_indices.data(), 6));
    // The vertex block comes first and the index block directly after it, so vertices.size()
    // serves as the length of the first and the offset of the second.
    std::vector<uint8_t> stream = vertices;
    stream.insert(stream.end(), indices.begin(), indices.end());
    // Buffer 1 has no bytes, being marked as a fallback; its 72 bytes are the decoded sizes, 4 *
    // 12 = 48 for positions and 6 * 4 = 24 for indices. The outer views describe that decoded
    // layout, the extension objects the compressed ranges in buffer 0.
    const std::string json =
        R"({"asset": {"version": "2.0"},
            "extensionsUsed": ["EXT_meshopt_compression"], "extensionsRequired": ["EXT_meshopt_compression"],
            "buffers": [{"byteLength": )" + std::to_string(stream.size()) + R"(, "uri": ")" + data_uri(stream) + R"("},
                        {"byteLength": 72, "extensions": {"EXT_meshopt_compression": {"fallback": true}}}],
            "bufferViews": [
              {"buffer": 1, "byteOffset": 0, "byteLength": 48, "byteStride": 12,
               "extensions": {"EXT_meshopt_compression": {"buffer": 0, "byteOffset": 0, "byteLength": )" +
        std::to_string(vertices.size()) + R"(, "byteStride": 12, "count": 4, "mode": "ATTRIBUTES"}}},
              {"buffer": 1, "byteOffset": 48, "byteLength": 24,
               "extensions": {"EXT_meshopt_compression": {"buffer": 0, "byteOffset": )" +
        std::to_string(vertices.size()) + R"(, "byteLength": )" + std::to_string(indices.size()) +
        R"(, "byteStride": 4, "count": 6, "mode": "TRIANGLES"}}}],
            "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                           "min": [0, 0, 0], "max": [1, 1, 0]},
                          {"bufferView": 1, "componentType": 5125, "count": 6, "type": "SCALAR"}],
            "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
            "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})";
    Result<Scene> scene = decode(json);
    ASSERT_TRUE(scene.ok()) << scene.error();
    ASSERT_EQ(scene->indices.size(), 6u);
    ASSERT_EQ(scene->positions.size(), 4u);
    // Corner coordinates are 0 or 1, so a largest x or y of exactly 1 shows that the floats came
    // through the codec unchanged in scale.
    float largest = 0;
    for (const Vec3& p : scene->positions) largest = std::max({largest, p.x, p.y});
    EXPECT_EQ(largest, 1.0f);
}

TEST(GltfCompressedImport, DracoPrimitiveDecodesAndChildRootIsRepaired) {
    draco::TriangleSoupMeshBuilder b;
    b.Start(2);
    const int pos = b.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    // The builder takes one pointer per corner. For face 1, corner 2 the index is quad_indices[5]
    // = 3, so the pointer is &quad[9], the corner (0, 1, 0).
    for (int f = 0; f < 2; ++f)
        b.SetAttributeValuesForFace(pos, draco::FaceIndex(f), &quad[3 * quad_indices[3 * f]],
                                    &quad[3 * quad_indices[3 * f + 1]], &quad[3 * quad_indices[3 * f + 2]]);
    auto mesh = b.Finalize();
    ASSERT_TRUE(mesh);
    draco::Encoder encoder;
    draco::EncoderBuffer out;
    ASSERT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &out).ok());
    // In the JSON the accessors name no buffer view, since their data lies in this stream. The
    // number beside POSITION is the attribute's unique id in the stream, which is how the two are
    // matched.
    const std::vector<uint8_t> stream(out.data(), out.data() + out.size());
    // The scene lists node 1, a child of node 0: the parser refuses it, the
    // repaired copy lists node 0.
    const std::string json =
        R"({"asset": {"version": "2.0"},
            "extensionsUsed": ["KHR_draco_mesh_compression"], "extensionsRequired": ["KHR_draco_mesh_compression"],
            "buffers": [{"byteLength": )" + std::to_string(stream.size()) + R"(, "uri": ")" + data_uri(stream) + R"("}],
            "bufferViews": [{"buffer": 0, "byteLength": )" + std::to_string(stream.size()) + R"(}],
            "accessors": [{"componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                          {"componentType": 5125, "count": 6, "type": "SCALAR"}],
            "materials": [{"emissiveFactor": [1, 0.5, 0.25]}],
            "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0,
              "extensions": {"KHR_draco_mesh_compression": {"bufferView": 0, "attributes": {"POSITION": )" +
        std::to_string(mesh->attribute(pos)->unique_id()) + R"(}}}}]}],
            "nodes": [{"children": [1]}, {"mesh": 0}], "scenes": [{"nodes": [1]}], "scene": 0})";
    Result<Scene> scene = decode(json);
    ASSERT_TRUE(scene.ok()) << scene.error();
    EXPECT_EQ(scene->indices.size(), 6u);
    // Compared with the builder's own point count, which depends on how Finalize() merged the
    // corners.
    EXPECT_EQ(scene->positions.size(), mesh->num_points());

    // The emissive quad of area 1 gives one glowing-part light at its centre.
    std::vector<const SceneLight*> derived;
    // Lights are picked by source 2, so a light from another source would not upset the count.
    for (const SceneLight& l : scene->lights)
        if (l.source == 2) derived.push_back(&l);
    ASSERT_EQ(derived.size(), 1u);
    EXPECT_NEAR(derived[0]->intensity, 0.25f, 1e-6f);
    EXPECT_NEAR(derived[0]->color.x, 1.0f, 1e-6f);
}
