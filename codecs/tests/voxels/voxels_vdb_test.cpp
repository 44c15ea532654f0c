// The OpenVDB reader over files that Debian's python3-openvdb writes at test
// time (natively; skipped when the module is missing), and hand-made
// headers for the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tarnwick/codecs/voxels/abi.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    VoxelMesh mesh{};
    int32_t ok;
    explicit Decoded(const Bytes& b) {
        ok = tv_decode(Tv_Format_Vdb, b.data(), int64_t(b.size()), nullptr, nullptr, nullptr, nullptr, &mesh);
    }
    ~Decoded() { tv_mesh_free(&mesh); }
};

struct NanoDecoded {
    VoxelMesh mesh{};
    int32_t ok;
    explicit NanoDecoded(const Bytes& b) {
        ok = tv_decode(Tv_Format_Nvdb, b.data(), int64_t(b.size()), nullptr, nullptr, nullptr, nullptr, &mesh);
    }
    ~NanoDecoded() { tv_mesh_free(&mesh); }
};

#ifndef _WIN32
// Runs a python3-openvdb script that writes `name` into a fresh folder;
// empty bytes when the module or the interpreter is missing.
Bytes make_vdb(const std::string& body) {
    // The process number and the counter keep the names apart between test processes running at
    // once and between calls in one of them.
    static int counter = 0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string stem = "tw_vdb_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const std::filesystem::path script = dir / (stem + ".py"), out = dir / (stem + ".vdb");
    {
        std::ofstream s(script);
        // The body is pasted in at the top level of the script, so it must start without
        // indentation, and it finds vdb and out ready. A status other than 0 leaves the result
        // empty, which is how callers see that the module is absent.
        s << "import sys\ntry:\n    import pyopenvdb as vdb\nexcept ImportError:\n    sys.exit(3)\n"
          << "out = sys.argv[1]\n" << body << "\n";
    }
    const int status = tw_test::run_program({"/usr/bin/python3", script.string(), out.string()});
    Bytes bytes;
    if (status == 0) {
        std::ifstream f(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::filesystem::remove(script);
    std::filesystem::remove(out);
    return bytes;
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body itself.
#define TW_NEED_VDB(bytes)             \
    if ((bytes).empty())               \
    GTEST_SKIP() << "python3-openvdb is not installed (Debian package python3-openvdb)"

// Share of triangles whose winding agrees with the normal of their first corner. The cross product
// of two edges gives the side the winding faces, and a positive dot product counts as agreement; a
// triangle without area gives 0 and does not. An empty mesh returns 0, so a check for more than
// 0.99 fails on it.
double facing_share(const VoxelMesh& m) {
    int64_t agree = 0;
    for (int32_t t = 0; t + 2 < m.index_count; t += 3) {
        const float* a = m.positions + m.indices[t] * 3;
        const float* b = m.positions + m.indices[t + 1] * 3;
        const float* c = m.positions + m.indices[t + 2] * 3;
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float f[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float* n = m.normals + m.indices[t] * 3;
        agree += f[0] * n[0] + f[1] * n[1] + f[2] * n[2] > 0;
    }
    return m.index_count ? double(agree) / double(m.index_count / 3) : 0;
}
#endif

}  // namespace

#ifndef _WIN32
TEST(OpenVdb, LevelSetSphereBecomesAClosedOutwardSurface) {
    const Bytes file = make_vdb("g = vdb.createLevelSetSphere(radius=10.0, center=(1, 2, 3), voxelSize=1.0)\n"
                                "vdb.write(out, grids=[g])");
    TW_NEED_VDB(file);
    Decoded d(file);
    ASSERT_TRUE(d.ok) << d.mesh.error;
    ASSERT_GT(d.mesh.index_count, 1000);
    EXPECT_EQ(d.mesh.density, nullptr);
    for (int32_t v = 0; v < d.mesh.vertex_count; ++v) {
        const float* p = d.mesh.positions + v * 3;
        const float* n = d.mesh.normals + v * 3;
        const float q[3] = {p[0] - 1, p[1] - 2, p[2] - 3};
        EXPECT_NEAR(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), 10.0f, 1.0f);
        EXPECT_GT(q[0] * n[0] + q[1] * n[1] + q[2] * n[2], 0);
    }
    EXPECT_GT(facing_share(d.mesh), 0.99);
    // Every edge is shared by exactly two triangles: no seams between leaves.
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    // Each edge is stored with its smaller vertex index first, so the two triangles that walk it
    // in opposite directions give equal pairs. Vertices count as the same by index, not position,
    // so a duplicate along a leaf border would show up as an open edge.
    for (int32_t t = 0; t < d.mesh.index_count; t += 3)
        for (int k = 0; k < 3; ++k) {
            uint32_t a = d.mesh.indices[t + k], b = d.mesh.indices[t + (k + 1) % 3];
            edges.push_back({std::min(a, b), std::max(a, b)});
        }
    std::sort(edges.begin(), edges.end());
    // After sorting, equal edges are neighbours. Taken two at a time, both must match and the next
    // must differ, so an edge used once or three times fails.
    for (size_t i = 0; i < edges.size(); i += 2) {
        ASSERT_LT(i + 1, edges.size());
        ASSERT_EQ(edges[i], edges[i + 1]);
        if (i + 2 < edges.size()) {
            ASSERT_NE(edges[i + 1], edges[i + 2]);
        }
    }
}

TEST(OpenVdb, MirroredHalfFloatLevelSetKeepsItsOrientation) {
    // The matrix scales x by -0.5, a mirror, which turns the winding round unless the reader makes
    // up for it. saveFloatAsHalf stores the values in 16 bits.
    const Bytes file = make_vdb(
        "g = vdb.createLevelSetSphere(radius=6.0, voxelSize=0.5)\n"
        "g.transform = vdb.createLinearTransform([[-0.5,0,0,0],[0,0.5,0,0],[0,0,0.5,0],[0,0,0,1]])\n"
        "g.saveFloatAsHalf = True\n"
        "vdb.write(out, grids=[g])");
    TW_NEED_VDB(file);
    Decoded d(file);
    ASSERT_TRUE(d.ok) << d.mesh.error;
    EXPECT_GT(facing_share(d.mesh), 0.99);
    for (int32_t v = 0; v < d.mesh.vertex_count; ++v) {
        const float* p = d.mesh.positions + v * 3;
        const float* n = d.mesh.normals + v * 3;
        EXPECT_GT(p[0] * n[0] + p[1] * n[1] + p[2] * n[2], 0);
    }
}

TEST(OpenVdb, FogVolumesAndTheirChoice) {
    const Bytes one_leaf = make_vdb(
        "f = vdb.FloatGrid(); f.name = 'density'; a = f.getAccessor()\n"
        "for i in range(8):\n  for j in range(8):\n    for k in range(8): a.setValueOn((i, j, k), 1.0)\n"
        "vdb.write(out, grids=[f])");
    TW_NEED_VDB(one_leaf);
    Decoded d(one_leaf);
    ASSERT_TRUE(d.ok) << d.mesh.error;
    ASSERT_NE(d.mesh.density, nullptr);
    EXPECT_EQ(d.mesh.grid_size[0], 8);
    EXPECT_EQ(d.mesh.grid_size[2], 8);
    for (int i = 0; i < 512; ++i) ASSERT_FLOAT_EQ(d.mesh.density[i], 1.0f);
    EXPECT_EQ(d.mesh.heat, nullptr);

    // 1000 voxels wide: step 4, 250 cells. Two fog grids: "density" wins.
    const Bytes wide = make_vdb(
        "s = vdb.FloatGrid(); s.name = 'smoke'; s.getAccessor().setValueOn((0, 0, 0), 1.0)\n"
        "f = vdb.FloatGrid(); f.name = 'density'; a = f.getAccessor()\n"
        "a.setValueOn((0, 0, 0), 2.0); a.setValueOn((999, 0, 0), -1.0)\n"
        "t = vdb.FloatGrid(); t.name = 'temperature'; t.getAccessor().setValueOn((0, 0, 0), 5.0)\n"
        "vdb.write(out, grids=[s, f, t])");
    Decoded w(wide);
    ASSERT_TRUE(w.ok) << w.mesh.error;
    EXPECT_EQ(w.mesh.grid_size[0], 250);
    // y holds a single voxel, yet the grid is expected to be 2 cells deep.
    EXPECT_EQ(w.mesh.grid_size[1], 2);
    // A cell averages 4 * 4 * 4 = 64 voxels, so the lone 2.0 becomes 2 / 64; the smoke grid would
    // have given 1 / 64.
    EXPECT_FLOAT_EQ(w.mesh.density[0], 2.0f / 64);
    EXPECT_EQ(w.mesh.density[249], 0.0f);  // negative fog counts as 0
    ASSERT_NE(w.mesh.heat, nullptr);
    // Heat is stored relative to its peak: heat_scale keeps the 5 / 64 and the hottest cell reads
    // 1.
    EXPECT_FLOAT_EQ(w.mesh.heat_scale, 5.0f / 64);
    EXPECT_FLOAT_EQ(w.mesh.heat[0], 1.0f);
}

// A uniform box of fog filled in one call keeps no leaf: OpenVDB stores it
// as the tiles of its nodes (8 voxels a side here, 128 for the larger box).
TEST(OpenVdb, AFogBoxOfTilesAloneIsItsDensity) {
    // cells equals side, so none of the boxes is thinned out. fill takes inclusive corners, hence
    // side - 1 in the script: 15 for a box of 16.
    const struct {
        int side;
        const char* half;
        int cells;
    } cases[] = {{16, "False", 16}, {64, "True", 64}, {256, "False", 256}};
    for (const auto& c : cases) {
        const Bytes file = make_vdb("g = vdb.FloatGrid(); g.name = 'density'; g.gridClass = vdb.GridClass.FOG_VOLUME\n"
                                    "g.fill((0, 0, 0), (" + std::to_string(c.side - 1) + ",) * 3, 0.5)\n"
                                    "g.saveFloatAsHalf = " + c.half + "\n"
                                    "vdb.write(out, grids=[g])");
        TW_NEED_VDB(file);
        Decoded d(file);
        ASSERT_TRUE(d.ok) << c.side << ": " << d.mesh.error;
        ASSERT_NE(d.mesh.density, nullptr);
        for (int a = 0; a < 3; ++a) EXPECT_EQ(d.mesh.grid_size[a], c.cells) << c.side;
        const int64_t n = int64_t(c.cells) * c.cells * c.cells;
        EXPECT_EQ(std::count(d.mesh.density, d.mesh.density + n, 0.5f), n) << c.side;
    }
}

TEST(OpenVdb, GridsWithoutVoxelsOrFloats) {
    const Bytes tiles_only = make_vdb("g = vdb.FloatGrid(); g.name = 'density'\nvdb.write(out, grids=[g])");
    TW_NEED_VDB(tiles_only);
    Decoded empty(tiles_only);
    EXPECT_STREQ(empty.mesh.error, "vdb: the grid has no voxels");
    // Both grids hold a set voxel, so the refusal has to come from their types and not from being
    // empty.
    const Bytes vectors = make_vdb("g = vdb.Vec3SGrid(); g.getAccessor().setValueOn((0, 0, 0), (1, 2, 3))\n"
                                   "b = vdb.BoolGrid(); b.getAccessor().setValueOn((0, 0, 0), True)\n"
                                   "vdb.write(out, grids=[g, b])");
    Decoded none(vectors);
    EXPECT_STREQ(none.mesh.error, "vdb: the file holds no float grid");
    // Cut anywhere, a real file gives a text and never reads past its end.
    const Bytes sphere = make_vdb("vdb.write(out, grids=[vdb.createLevelSetSphere(radius=4.0)])");
    // Cuts fall at 0, 97, 194 and so on, all short of the full length, so not one may decode.
    for (size_t n = 0; n < sphere.size(); n += 97) {
        Decoded cut(Bytes(sphere.begin(), sphere.begin() + long(n)));
        EXPECT_FALSE(cut.ok) << n;
        EXPECT_NE(cut.mesh.error[0], 0) << n;
    }
}
#endif

TEST(OpenVdb, HeaderRefusals) {
    // Eight bytes of magic, then the version as a little-endian word at byte 8: 221 is one below
    // the oldest that is read.
    Bytes header = {0x20, 0x42, 0x44, 0x56, 0, 0, 0, 0, 221, 0, 0, 0};
    Decoded old(header);
    EXPECT_STREQ(old.mesh.error, "vdb: files older than version 222 are not read");
    header[8] = 224;
    header.resize(57, 0);
    for (uint8_t b : {0, 0, 0, 0}) header.push_back(b);  // no file metadata
    for (int32_t count : {0, 4097}) {
        Bytes file = header;
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(uint32_t(count) >> (8 * i)));
        Decoded d(file);
        EXPECT_STREQ(d.mesh.error, "vdb: the file holds no grid (its grid count is not 1 to 4096)");
    }
    // Twelve bytes, as long as the header refused for its version above, so it is the magic that
    // fails.
    Decoded magic(Bytes{'V', 'D', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_STREQ(magic.mesh.error, "vdb: not an OpenVDB file");
}

#ifndef _WIN32
namespace {

// An OpenVDB file made by the script, converted by nanovdb_convert with
// `options`; empty when either tool is missing.
Bytes make_nvdb(const std::string& body, const std::string& options) {
    const Bytes vdb = make_vdb(body);
    if (vdb.empty()) return {};
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // There is no counter in this name, so calls reuse the same paths; that works because both
    // files are removed before returning.
    const std::string stem = "tw_nvdb_" + std::to_string(::getpid());
    const std::filesystem::path in = dir / (stem + ".vdb"), out = dir / (stem + ".nvdb");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // converter opens it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(vdb.data()), std::streamsize(vdb.size()));
    std::vector<std::string> command = {"nanovdb_convert", "-f"};
    // run_program gets one argument per element, so the options are split at spaces: --fpN -a 0.01
    // becomes three, an empty string none.
    std::istringstream words(options);
    for (std::string word; words >> word;) command.push_back(word);
    command.insert(command.end(), {in.string(), out.string()});
    Bytes bytes;
    if (tw_test::run_program(command) == 0) {
        std::ifstream f(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return bytes;
}

const char* const sphere_script = "vdb.write(out, grids=[vdb.createLevelSetSphere(radius=8.0, center=(2, 0, 0))])";

}  // namespace

TEST(NanoVdb, LevelSetsPlainZippedAndQuantised) {
    for (const char* options : {"", "-z", "--fp8", "--fp16", "--fpN -a 0.01"}) {
        const Bytes file = make_nvdb(sphere_script, options);
        if (file.empty()) GTEST_SKIP() << "python3-openvdb or nanovdb_convert (libnanovdb-tools) is missing";
        NanoDecoded d(file);
        ASSERT_TRUE(d.ok) << options << ": " << d.mesh.error;
        ASSERT_GT(d.mesh.index_count, 500) << options;
        for (int32_t v = 0; v < d.mesh.vertex_count; ++v) {
            const float* p = d.mesh.positions + v * 3;
            const float r = std::sqrt((p[0] - 2) * (p[0] - 2) + p[1] * p[1] + p[2] * p[2]);
            ASSERT_NEAR(r, 8.0f, 1.0f) << options;
        }
        EXPECT_GT(facing_share(d.mesh), 0.99) << options;
    }
}

TEST(NanoVdb, RawGridBuffersFogAndDamage) {
    const Bytes file = make_nvdb(sphere_script, "");
    if (file.empty()) GTEST_SKIP() << "python3-openvdb or nanovdb_convert (libnanovdb-tools) is missing";
    // The grid buffer alone, as a raw file: 16-byte segment header, one
    // 176-byte record and its name, then the grid.
    const uint32_t name = uint32_t(file[16 + 136]) | uint32_t(file[16 + 137]) << 8;
    // The grid starts after 16 + 176 bytes and the name, whose length was read from byte 136 of
    // the record.
    Bytes raw(file.begin() + 16 + 176 + name, file.end());
    // A raw grid is told by NanoVDB1 at its start, while a file of segments carries NanoVDB2, as
    // in FileRefusals.
    std::memcpy(raw.data(), "NanoVDB1", 8);
    NanoDecoded r(raw);
    EXPECT_TRUE(r.ok) << r.mesh.error;
    // Trailing bytes after the last segment are ignored.
    Bytes trailing = file;
    trailing.insert(trailing.end(), 32, 'x');
    NanoDecoded t(trailing);
    EXPECT_TRUE(t.ok) << t.mesh.error;

    const Bytes fog = make_nvdb("f = vdb.FloatGrid(); f.name = 'density'; a = f.getAccessor()\n"
                                "for i in range(8):\n  for j in range(8):\n    for k in range(8): a.setValueOn((i, j, k), 1.0)\n"
                                "vdb.write(out, grids=[f])",
                                "");
    NanoDecoded v(fog);
    ASSERT_TRUE(v.ok) << v.mesh.error;
    ASSERT_NE(v.mesh.density, nullptr);
    EXPECT_EQ(v.mesh.grid_size[0], 8);
    EXPECT_FLOAT_EQ(v.mesh.density[0], 1.0f);

    Bytes blosc = file;
    // Byte 14 of the segment header names the codec. The data stays as it was, so the refusal has
    // to come from the header.
    blosc[14] = 2;
    NanoDecoded b(blosc);
    EXPECT_STREQ(b.mesh.error, "nvdb: Blosc-compressed files are not read");
    // The step gives at most 61 cuts whatever the size, and the + 1 keeps it above 0 for a file of
    // fewer than 61 bytes.
    for (size_t n = 0; n < file.size(); n += file.size() / 61 + 1) {
        NanoDecoded cut(Bytes(file.begin(), file.begin() + long(n)));
        EXPECT_FALSE(cut.ok) << n;
    }
}
#endif

TEST(NanoVdb, FileRefusals) {
    Bytes short_file(10, 0);
    NanoDecoded s(short_file);
    EXPECT_STREQ(s.mesh.error, "nvdb: shorter than its header");
    Bytes other(64, 0);
    std::memcpy(other.data(), "NanoVDB9", 8);
    NanoDecoded o(other);
    EXPECT_STREQ(o.mesh.error, "nvdb: not a NanoVDB file");
    Bytes segment(16, 0);
    std::memcpy(segment.data(), "NanoVDB2", 8);
    // Byte 12 is the low byte of the grid count; the file ends right after this 16-byte header.
    segment[12] = 1;  // one grid whose record is missing
    NanoDecoded l(segment);
    EXPECT_STREQ(l.mesh.error, "nvdb: the grid list runs past the file");
}
