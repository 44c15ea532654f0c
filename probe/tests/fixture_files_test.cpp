// --dump-wire --fixtures: the requests it writes are the committed ones (so a
// change to a fixture, a preset or the wire layout that was not regenerated
// fails here by name); without the studio environment nothing is written;
// and the presets and the environment lookup give what the requests carry.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture_pieces.h"
#include "probe_process.h"
#include "tarnwick/wire/request.h"
#include "test_support.h"

using probe_test::run_probe;
using probe_test::utf8;

namespace tarnwick::probe {
namespace {

namespace fs = std::filesystem;

const char* const fixture_names[] = {
    "asym_tetra", "backfacing_plane", "textured_cube", "depth_pair", "corner", "floor_tower",
    "floor_tower_traced", "omni_floor", "envstar", "gisphere", "panel_floor", "rig_floor",
    "floor_grazing", "landscape_floor", "lit/lights256", "lit/atlas",
};

const char* const fixture_inputs[] = {
    "testdata/meshes/asym_tetra.obj", "testdata/meshes/mirror_sphere.gltf",
    "testdata/scenes/lights256/lights256.gltf", "testdata/scenes/atlas/atlas.gltf",
};

fs::path repository() { return tw_test::testdata("..").lexically_normal(); }

// A root holding copies of the inputs the fixtures read, the environment when
// asked, and the empty folder the requests go to.
void make_root(const fs::path& root, bool with_environment) {
    for (const char* input : fixture_inputs) {
        fs::create_directories((root / input).parent_path());
        fs::copy_file(repository() / input, root / input);
    }
    if (with_environment) {
        fs::create_directories(root / "assets/environments");
        fs::copy_file(repository() / "assets/environments/studio_small_09_4k.hdr",
                      root / "assets/environments/studio_small_09_4k.hdr");
    }
    fs::create_directories(root / "testdata/wire");
}

TEST(ProbeFixtures, WritesTheCommittedRequests) {
    tw_test::TempDir dir;
    make_root(dir.path(), true);
    const probe_test::ProbeRun run = run_probe({"--dump-wire", "--fixtures", utf8(dir.path())});
    ASSERT_EQ(run.exit_code, 0u) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    size_t lines = 0;
    for (char c : run.out) lines += c == '\n';
    EXPECT_EQ(lines, std::size(fixture_names)) << run.out;
    EXPECT_NE(run.out.find("\nlit/lights256: 156 triangles, 2 materials, 0 textures, 256x256 -> "), std::string::npos)
        << run.out;
    for (const char* name : fixture_names) {
        SCOPED_TRACE(name);
        // Regenerate with `tarnwick_probe --dump-wire --fixtures` from the
        // repository root when this fails after a deliberate change.
        for (const char* extension : {".twire", ".expected.json"}) {
            const std::string file = std::string("testdata/wire/") + name + extension;
            EXPECT_EQ(tw_test::read_all(dir / file), tw_test::read_all(repository() / file))
                << file << ": the committed file is stale";
        }
    }
    EXPECT_GT(fs::file_size(dir / "testdata/wire/landscape_floor.obj"), 1000000u);

    // The landscape's ground wears the green rough material appended for it,
    // not the tower's red one (material 0), as the written request says it.
    const std::vector<uint8_t> request = tw_test::read_all(dir / "testdata/wire/landscape_floor.twire");
    ASSERT_GE(request.size(), sizeof(wire::RequestHeader));
    wire::RequestHeader header;
    std::memcpy(static_cast<void*>(&header), request.data(), sizeof header);
    const wire::SectionSlot land = header.sections[size_t(wire::SectionId::landscape)];
    const wire::SectionSlot materials = header.sections[size_t(wire::SectionId::materials)];
    ASSERT_GE(request.size(), uint64_t(land.offset) + wire::LANDSCAPE_HEAD_BYTES);
    uint32_t ground = 0, material_count = 0;
    std::memcpy(&ground, request.data() + land.offset + 100, 4);
    std::memcpy(&material_count, request.data() + materials.offset, 4);
    ASSERT_EQ(material_count, 2u);
    ASSERT_EQ(ground, 1u);
    float colour[3] = {};
    std::memcpy(colour, request.data() + materials.offset + 16 + 640 * ground, sizeof colour);
    EXPECT_EQ(colour[0], 0.3f);
    EXPECT_EQ(colour[1], 0.42f);
    EXPECT_EQ(colour[2], 0.2f);
}

TEST(ProbeFixtures, WritesNothingWithoutTheStudioEnvironment) {
    tw_test::TempDir dir;
    make_root(dir.path(), false);
    const std::string root = utf8(dir.path());
    const probe_test::ProbeRun run = run_probe({"--dump-wire", "--fixtures", root});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.err, "--fixtures: " + root +
                           "/assets/environments has no studio_small_09_4k.hdr, so the floor fixture cannot name an "
                           "environment\n");
    EXPECT_TRUE(fs::is_empty(dir / "testdata/wire"));
}

TEST(ProbeFixtures, MissingModelsAreNamed) {
    tw_test::TempDir dir;
    make_root(dir.path(), true);
    const std::string root = utf8(dir.path());
    fs::remove(dir / "testdata/scenes/atlas/atlas.gltf");
    probe_test::ProbeRun run = run_probe({"--dump-wire", "--fixtures", root});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.err, "--fixtures: cannot read " + root + "/testdata/scenes/atlas/atlas.gltf\n");
    EXPECT_FALSE(fs::exists(dir / "testdata/wire/asym_tetra.twire"));

    // A night scene that is not lit as night is refused by name.
    fs::copy_file(dir / "testdata/meshes/mirror_sphere.gltf", dir / "testdata/scenes/atlas/atlas.gltf");
    run = run_probe({"--dump-wire", "--fixtures", root});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.err, "--fixtures: " + root + "/testdata/scenes/atlas/atlas.gltf did not decode to 8 lights lit as night\n");

    fs::remove(dir / "testdata/meshes/asym_tetra.obj");
    run = run_probe({"--dump-wire", "--fixtures", root});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.err, "--fixtures: cannot read " + root + "/testdata/meshes/asym_tetra.obj\n");
}

TEST(FixturePresets, EnvironmentIndexCountsRegularHdrFilesInByteOrder) {
    tw_test::TempDir dir;
    const fs::path envs = dir / "assets/environments";
    fs::create_directories(envs / "d.hdr");  // a folder is not an environment
    for (const char* name : {"b.hdr", "A.hdr", "c.HDR", "e.hdr.txt", "f.exr"}) std::ofstream(envs / name) << "x";
    const std::string root = utf8(dir.path());
    struct Case {
        const char* name;
        int want;
    } cases[] = {{"A", 1}, {"b", 2}, {"c", 0}, {"d", 0}, {"e", 0}, {"f", 0}, {"", 0}, {"b.hdr", 0}};
    for (const Case& c : cases) EXPECT_EQ(environment_index(root, c.name), c.want) << c.name;
    EXPECT_EQ(environment_index(utf8(dir / "nowhere"), "A"), 0);
}

TEST(FixturePresets, SettingsAndLights) {
    const wire::RenderSettings plain = fixture_settings(64);
    EXPECT_EQ(plain.output_width, 64u);
    EXPECT_EQ(plain.output_height, 64u);
    EXPECT_EQ(plain.flags & 0xF8u, 0u);
    EXPECT_NE(plain.flags & 0x10000u, 0u);
    EXPECT_EQ(plain.env_id, 0u);

    const wire::RenderSettings floor = floor_settings(256, 0);
    EXPECT_EQ(floor.env_id, 0u);
    EXPECT_EQ(floor.floor_id, 5u);
    EXPECT_EQ(floor.flags & 0x10000u, 0u);
    EXPECT_EQ(floor.flags & 0x68u, 0x68u);
    const wire::RenderSettings omni = omni_floor_settings(256, 3);
    EXPECT_EQ(omni.env_id, 3u);
    EXPECT_EQ(omni.flags & 0x1A0000u, 0x1A0000u);
    EXPECT_FLOAT_EQ(omni.env_intensity, 0.15f);

    // Every preset keeps bit 20, so the key light of the point set is on.
    for (const wire::RenderSettings& s : {plain, floor, omni}) EXPECT_NE(s.flags & 0x100000u, 0u);
    EXPECT_EQ(fixture_point_lights(omni.flags)[0].flags, 3u);
    EXPECT_EQ(fixture_point_lights(0)[0].flags, 2u);
    EXPECT_EQ(fixture_point_lights(0)[2].flags, 0u);

    const std::vector<wire::LightRecord> panel = panel_floor_lights();
    ASSERT_EQ(panel.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(panel[i].flags & 1u, 0u) << i;
    EXPECT_EQ(std::bit_cast<uint32_t>(panel[3].radius), 0x3F02046Cu);
    EXPECT_EQ(std::bit_cast<uint32_t>(panel[3].intensity), 0x3F4F5C28u);
    EXPECT_EQ(panel[3].stable_key, 0x80002194u);
}

}  // namespace
}  // namespace tarnwick::probe
