// The 3DS importer on assimp's sample files and on small chunk trees that
// show its decisive cases: chunk lengths, mesh arrays, material groups and
// material conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putf(Bytes& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, v);
}
void puts0(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// A chunk of `id` around `body`; `length` overrides the length field.
Bytes chunk(uint16_t id, const Bytes& body, int64_t length = -1) {
    Bytes b;
    put16(b, id);
    put32(b, length < 0 ? uint32_t(body.size() + 6) : uint32_t(length));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes points(std::initializer_list<Vec3> ps, int count = -1) {
    Bytes b;
    put16(b, count < 0 ? uint32_t(ps.size()) : uint32_t(count));
    for (const Vec3& p : ps) putf(b, p.x), putf(b, p.y), putf(b, p.z);
    return chunk(0x4110, b);
}
Bytes faces(std::initializer_list<std::array<uint16_t, 3>> fs, const Bytes& groups = {}) {
    Bytes b;
    put16(b, uint32_t(fs.size()));
    for (const auto& f : fs) put16(b, f[0]), put16(b, f[1]), put16(b, f[2]), put16(b, 0);
    b.insert(b.end(), groups.begin(), groups.end());
    return chunk(0x4120, b);
}
Bytes group(const std::string& material, std::initializer_list<uint16_t> list) {
    Bytes b;
    puts0(b, material);
    put16(b, uint32_t(list.size()));
    for (uint16_t f : list) put16(b, f);
    return chunk(0x4130, b);
}
Bytes object(const Bytes& mesh_body, const std::string& name = "box") {
    Bytes b;
    puts0(b, name);
    const Bytes mesh = chunk(0x4100, mesh_body);
    b.insert(b.end(), mesh.begin(), mesh.end());
    return chunk(0x4000, b);
}
Bytes file(const Bytes& editor_body) { return chunk(0x4D4D, chunk(0x3D3D, editor_body)); }

const Bytes triangle_mesh = cat({points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), faces({{0, 1, 2}})});

Bytes material(const std::string& name, const Bytes& more = {}) {
    Bytes n;
    puts0(n, name);
    return chunk(0xAFFF, cat({chunk(0xA000, n), more}));
}
Bytes percent16(uint16_t id, int16_t value) {
    Bytes v;
    put16(v, uint16_t(value));
    return chunk(id, chunk(0x0030, v));
}
Bytes percent_float(uint16_t id, float value) {
    Bytes v;
    putf(v, value);
    return chunk(id, chunk(0x0031, v));
}
Bytes colour_bytes(uint16_t kind, uint8_t r, uint8_t g, uint8_t b) { return chunk(kind, Bytes{r, g, b}); }

Result<Scene> decode(const Bytes& bytes, std::string_view folder = {}) {
    static const auto decoder = make_ds3_decoder();
    MeshBudget budget(true, 0);
    return decoder->decode(bytes, folder, budget, nullptr, nullptr);
}

std::filesystem::path samples() {
    return tw_test::sample_folder("samples-assimp-3ds", "fetch-model-samples.sh");
}

}  // namespace

TEST(Ds3Import, SampleFilesMatchAssimpsCounts) {
    const std::filesystem::path dir = samples();
    if (dir.empty()) GTEST_SKIP() << "assimp's 3DS models not found (run tools/fetch-model-samples.sh)";
    struct Case {
        const char* name;
        size_t triangles;
    } cases[] = {{"fels.3ds", 768},
                 // Nine boxes of 12 faces in the editor block; assimp reports 60,
                 // following the keyframer's hierarchy, which is not read here.
                 {"test1.3ds", 108},
                 {"cubes_with_alpha.3DS", 60},
                 {"cube_with_diffuse_texture.3DS", 12},
                 {"cube_with_specular_texture.3DS", 12},
                 {"RotatingCube.3DS", 12},
                 {"CameraRollAnimWithChildObject.3ds", 24}};
    for (const Case& c : cases) {
        Bytes bytes = tw_test::read_sample(dir / c.name);
        const std::u8string folder = dir.u8string();
        Result<Scene> r = mesh_decoders().decode(bytes, std::string(folder.begin(), folder.end()), nullptr, nullptr,
                                                 MeshDecodeOptions{true, false, 0, ".3ds"});
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(r->indices.size() / 3, c.triangles) << c.name;
        EXPECT_EQ(r->z_up, 1) << c.name;
    }
}

TEST(Ds3Import, TexturedCubeFindsItsMapBesideTheModel) {
    const std::filesystem::path dir = samples();
    if (dir.empty()) GTEST_SKIP() << "assimp's 3DS models not found (run tools/fetch-model-samples.sh)";
    // The model names its map TEST.PNG and the file is test.png: a copy under
    // the model's spelling, for file systems that tell the two apart.
    tw_test::TempDir tmp;
    tw_test::write_all(tmp / "TEST.PNG", tw_test::read_sample(dir / "test.png"));
    const std::u8string folder = tmp.path().u8string();
    Result<Scene> r = decode(tw_test::read_sample(dir / "cube_with_diffuse_texture.3DS"),
                             std::string(folder.begin(), folder.end()));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->textures.size(), 1u);
    EXPECT_EQ(r->materials[0].base_color_texture, 0);
    // cubes_with_alpha: its materials' transparency gives blended alpha.
    Result<Scene> alpha = decode(tw_test::read_sample(dir / "cubes_with_alpha.3DS"));
    ASSERT_TRUE(alpha.ok()) << alpha.error();
    EXPECT_TRUE(std::any_of(alpha->materials.begin(), alpha->materials.end(),
                            [](const Material& m) { return m.alpha_mode == 2 && m.base_color_a < 1; }));
}

TEST(Ds3Import, SniffReadsTheMainChunkHead) {
    const auto decoder = make_ds3_decoder();
    auto head = [](uint32_t length, uint16_t first) {
        Bytes b;
        put16(b, 0x4D4D), put32(b, length), put16(b, first);
        return b;
    };
    Bytes seven_bytes = head(100, 0x3D3D);
    seven_bytes.pop_back();
    struct Case {
        Bytes bytes;
        bool accepted;
    } cases[] = {{head(100, 0x0002), true},  {head(100, 0x0100), true},  {head(100, 0x3D3D), true},
                 {head(100, 0xB000), true},  {head(100, 0x0001), false}, {head(5, 0x3D3D), false},
                 {seven_bytes, false}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(decoder->sniff(make_mesh_probe(cases[i].bytes)), cases[i].accepted) << i;
}

TEST(Ds3Import, ChunkTreesAndTheirTexts) {
    Bytes short_points;
    put16(short_points, 3);
    putf(short_points, 0);
    Bytes truncated_group;
    puts0(truncated_group, "m");
    put16(truncated_group, 4);
    put16(truncated_group, 0);
    Bytes long_name(1030, 'a');
    long_name.push_back(0);
    long_name = cat({long_name, chunk(0x4100, triangle_mesh)});
    struct Case {
        std::string name;
        Bytes bytes;
        size_t triangles;
        std::string error;
    } cases[] = {
        {"one triangle", file(object(triangle_mesh)), 1, ""},
        {"not MAIN3DS", chunk(0x3D3D, object(triangle_mesh)), 0, "3ds: file does not begin with a MAIN3DS chunk"},
        {"no editor block", chunk(0x4D4D, chunk(0xB000, {})), 0, "3ds: file carries no 3D editor block"},
        {"materials only", file(material("m")), 0, "3ds: file has no triangle mesh"},
        // A length past the parent is cut at the parent's end: the mesh still reads.
        {"length past the parent", file(chunk(0x4000, cat({Bytes{'b', 0}, chunk(0x4100, triangle_mesh)}), 1000000)),
         1, ""},
        // A length below 6 ends the parent's walk: the second object is not read.
        {"length below six", file(cat({object(triangle_mesh), chunk(0x0001, {}, 3), object(triangle_mesh)})), 1, ""},
        {"points without faces", file(object(points({{0, 0, 0}}))), 0, "3ds: file has no triangle mesh"},
        {"faces without points", file(object(faces({{0, 1, 2}}))), 0, "3ds: file has no triangle mesh"},
        {"vertex past the points", file(object(cat({points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}),
                                                    faces({{0, 1, 4}})}))),
         0, "3ds: a face references vertex 4 of 4"},
        {"short point array", file(object(chunk(0x4110, short_points))), 0,
         "3ds: point array is shorter than its own count"},
        {"short material group",
         file(object(cat({points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), faces({{0, 1, 2}}, chunk(0x4130, truncated_group))}))),
         0, "3ds: a material group is shorter than its own face count"},
        {"object name without end", file(chunk(0x4000, long_name)), 0, "3ds: file has no triangle mesh"},
    };
    for (const Case& c : cases) {
        Result<Scene> r = decode(c.bytes);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(r->indices.size() / 3, c.triangles) << c.name;
    }
}

TEST(Ds3Import, MaterialsAndGroups) {
    struct Case {
        std::string name;
        Bytes material_chunks;
        float r, g, a, roughness;
        uint32_t alpha_mode;
    } cases[] = {
        {"no colour: white", {}, 1, 1, 1, 1, 0},
        {"transparency 50%", percent16(0xA050, 50), 1, 1, 0.5f, 1, 2},
        {"transparency 0.25", percent_float(0xA050, 0.25f), 1, 1, 0.75f, 1, 2},
        {"negative transparency", percent16(0xA050, -20), 1, 1, 1, 1, 0},
        {"shininess 100%", percent16(0xA040, 100), 1, 1, 1, 0, 0},
        {"byte colour then gamma colour", chunk(0xA020, cat({colour_bytes(0x0011, 255, 0, 0), colour_bytes(0x0012, 0, 255, 0)})),
         0, 1, 1, 1, 0},
        {"gamma colour first is kept", chunk(0xA020, cat({colour_bytes(0x0012, 255, 0, 0), colour_bytes(0x0011, 0, 255, 0)})),
         1, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        const Bytes mesh = cat({points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                faces({{0, 1, 2}, {0, 2, 1}, {1, 2, 0}}, cat({group("m", {0, 7}), group("none", {1})}))});
        Result<Scene> r = decode(file(cat({material("m", c.material_chunks), material("m"), object(mesh)})));
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        ASSERT_EQ(r->materials.size(), 3u) << c.name;  // both named "m", then the default
        const Material& m = r->materials[0];
        EXPECT_NEAR(m.base_color_r, c.r, 1e-5) << c.name;
        EXPECT_NEAR(m.base_color_g, c.g, 1e-5) << c.name;
        EXPECT_NEAR(m.base_color_a, c.a, 1e-5) << c.name;
        EXPECT_NEAR(m.roughness_factor, c.roughness, 1e-5) << c.name;
        EXPECT_EQ(m.alpha_mode, c.alpha_mode) << c.name;
        // Face 0 names the first "m"; face 1 an unknown material; face 2 none.
        ASSERT_EQ(r->triangle_materials.size(), 3u);
        EXPECT_EQ(r->triangle_materials[0], 0u);
        EXPECT_EQ(r->triangle_materials[1], 2u);
        EXPECT_EQ(r->triangle_materials[2], 2u);
    }
}

TEST(Ds3Import, TextureVerticesFollowTheirMesh) {
    Bytes uv;
    put16(uv, 2);
    putf(uv, 0.5f), putf(uv, 0.25f), putf(uv, 1), putf(uv, 1);
    Result<Scene> r = decode(file(cat({object(cat({triangle_mesh, chunk(0x4140, uv)})), object(triangle_mesh)})));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->uvs.size(), 6u);
    EXPECT_FLOAT_EQ(r->uvs[0].x, 0.5f);
    EXPECT_FLOAT_EQ(r->uvs[0].y, 0.75f);  // v counts from the picture's bottom
    EXPECT_FLOAT_EQ(r->uvs[2].x, 0.0f);  // fewer texture vertices than points
    EXPECT_FLOAT_EQ(r->uvs[4].y, 0.0f);  // the second mesh has none
}
