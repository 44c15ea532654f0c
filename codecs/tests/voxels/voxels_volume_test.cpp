// Surface nets and the raw volume reader over fields and files made here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "tarnwick/codecs/voxels/abi.h"
#include "tarnwick/codecs/voxels/nets.h"
#include "voxels/volume.h"

using namespace tarnwick::codecs;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the signed distance to a sphere at whole grid points: negative inside, zero on the
// surface, positive outside. x runs fastest, then y, then z. With n 16, radius 5 and centre 7.5,
// the corner (0, 0, 0) holds 12.99 - 5 = 7.99 and (7, 7, 7) holds 0.87 - 5 = -4.13.
std::vector<float> sphere_field(int n, float radius, float centre) {
    // The first factor is widened to size_t, so the product is not computed in int.
    std::vector<float> f(size_t(n) * n * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                f[size_t(x + n * (y + n * z))] =
                    std::sqrt((x - centre) * (x - centre) + (y - centre) * (y - centre) + (z - centre) * (z - centre)) -
                    radius;
    return f;
}

// A failing ASSERT returns from the test at once, so the mesh buffers are released by the
// destructor rather than at the end of each test.
struct Output {
    MeshOutput m;
    ~Output() { m.free_all(); }
};

// Share of triangles whose winding agrees with their vertices' normals.
double facing_share(const float* positions, const float* normals, const uint32_t* indices, int64_t index_count) {
    int64_t agree = 0;
    // Stops before an incomplete triple, so the three index reads stay inside index_count.
    for (int64_t t = 0; t + 2 < index_count; t += 3) {
        const float* a = positions + indices[t] * 3;
        const float* b = positions + indices[t + 1] * 3;
        const float* c = positions + indices[t + 2] * 3;
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of two edges points to the side from which the corners run
        // counter-clockwise. Swapping two corners flips its sign, which is how a wrongly wound
        // triangle shows up.
        const float face[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        // The face direction is compared with the sum of the three corner normals, so one odd
        // normal does not decide the result alone.
        float dot = 0;
        for (int k = 0; k < 3; ++k)
            dot += face[k] * (normals[indices[t] * 3 + k] + normals[indices[t + 1] * 3 + k] + normals[indices[t + 2] * 3 + k]);
        // A triangle without area has a dot product of 0 and counts as not agreeing.
        agree += dot > 0;
    }
    // A mesh without triangles scores 0, so it fails the lower bounds the tests set instead of
    // passing with nothing checked.
    return index_count ? double(agree) / double(index_count / 3) : 0;
}

}  // namespace

// The sphere spans 2.5 to 12.5 on a grid of 0 to 15, so the field's border does not cut it and the
// surface can be closed.
TEST(SurfaceNets, SphereIsClosedAndFacesOutwards) {
    const std::vector<float> f = sphere_field(16, 5, 7.5f);
    DenseField field{16, 16, 16, f.data(), int64_t(f.size())};
    Output out;
    const int64_t quads = mesh_distance(field, out.m);
    ASSERT_GT(quads, 100);
    // A quad becomes two triangles, hence six indices and two material entries.
    EXPECT_EQ(out.m.indices.length, quads * 6);
    EXPECT_EQ(out.m.triangle_materials.length, quads * 2);
    for (int64_t v = 0; v < out.m.vertex_count(); ++v) {
        const float* p = out.m.positions.data + v * 3;
        const float* n = out.m.normals.data + v * 3;
        // The field gives neither origin nor scale here, so positions are in grid units and the
        // centre can be subtracted directly.
        const float d[3] = {p[0] - 7.5f, p[1] - 7.5f, p[2] - 7.5f};
        const float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Vertices lie near the true sphere, not exactly on it; a quarter of a cell is allowed.
        EXPECT_NEAR(r, 5.0f, 0.25f) << v;
        EXPECT_GT(d[0] * n[0] + d[1] * n[1] + d[2] * n[2], 0) << v;
    }
    EXPECT_GT(facing_share(out.m.positions.data, out.m.normals.data, out.m.indices.data, out.m.indices.length), 0.99);
    // Closed: every edge is shared by exactly two triangles.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (int64_t t = 0; t < out.m.indices.length; t += 3)
        for (int k = 0; k < 3; ++k) {
            // Two neighbouring triangles walk their common edge in opposite directions. Ordering
            // the pair by size gives both the same key, and the modulo joins the third corner back
            // to the first.
            uint32_t a = out.m.indices.data[t + k], b = out.m.indices.data[t + (k + 1) % 3];
            edges[{std::min(a, b), std::max(a, b)}]++;
        }
    // A count of 1 would mean a hole along that edge, and more than 2 would mean sheets meeting
    // there.
    for (const auto& [edge, count] : edges) EXPECT_EQ(count, 2);
}

TEST(SurfaceNets, OriginScaleAndEarlierVertices) {
    const std::vector<float> f = sphere_field(12, 3, 5.5f);
    DenseField plain{12, 12, 12, f.data(), int64_t(f.size())};
    // The two extra values are the origin and the cell size, so a vertex at grid position p should
    // land at origin + 0.5 * p.
    DenseField moved{12, 12, 12, f.data(), int64_t(f.size()), {1, 2, 3}, 0.5f};
    Output a, b;
    ASSERT_GT(mesh_distance(plain, a.m), 0);
    ASSERT_GT(mesh_distance(moved, b.m), 0);
    // The loop below pairs vertices by index, which only makes sense when both meshes have equally
    // many. There i % 3 is the axis, and i % 3 + 1 gives the origin's 1, 2 or 3.
    ASSERT_EQ(a.m.vertex_count(), b.m.vertex_count());
    for (int64_t i = 0; i < a.m.positions.length; ++i)
        EXPECT_FLOAT_EQ(b.m.positions.data[i], (i % 3 + 1) + 0.5f * a.m.positions.data[i]);
    // A second mesh appended to the first numbers its vertices after them.
    const int64_t before = a.m.vertex_count();
    // Remembers where the second mesh's indices begin. The next call appends to the same output,
    // and an index below the old vertex count would tie its triangles to the first mesh.
    const int64_t first_index = a.m.indices.length;
    ASSERT_GT(mesh_distance(plain, a.m), 0);
    for (int64_t i = first_index; i < a.m.indices.length; ++i) EXPECT_GE(a.m.indices.data[i], uint32_t(before));
}

TEST(SurfaceNets, FieldsWithoutQuads) {
    // x runs fastest, so the sign changes between x = 0 and x = 1 in each row of this single cell.
    const std::vector<float> two = {-1, 1, -1, 1, -1, 1, -1, 1};
    Output a;
    EXPECT_EQ(mesh_distance(DenseField{2, 2, 2, two.data(), 8}, a.m), 0);
    EXPECT_GT(a.m.vertex_count(), 0);  // the one cell has a vertex, but no edge has four cells
    const std::vector<float> flat(27, 1.0f);
    Output b;
    EXPECT_EQ(mesh_distance(DenseField{3, 3, 3, flat.data(), 27}, b.m), 0);
    EXPECT_EQ(mesh_distance(DenseField{3, 3, 3, flat.data(), 26}, b.m), 0);  // count mismatch
    // Neither a field without a sign change nor one whose sample count differs from its sides (26
    // against 27) leaves a vertex behind.
    EXPECT_EQ(b.m.vertex_count(), 0);
}

TEST(VolumeReader, OtsuSplitsTwoPopulations) {
    std::vector<float> v(100, 10.0f);
    for (int i = 0; i < 30; ++i) v[size_t(i)] = 200.0f;
    // The samples are 70 tens, 30 two-hundreds and this NaN, which must be left out. If it spread
    // into the result, both comparisons below would fail, since a NaN compares false.
    v.push_back(NAN);
    const float level = otsu_threshold(v.data(), int64_t(v.size()));
    EXPECT_GT(level, 10.0f);
    EXPECT_LT(level, 200.0f);
    // Equal samples offer no split, so their common value comes back.
    const float same[3] = {4, 4, 4};
    EXPECT_EQ(otsu_threshold(same, 3), 4.0f);
    // With no finite sample at all the level is 0.
    const float none[1] = {INFINITY};
    EXPECT_EQ(otsu_threshold(none, 1), 0.0f);
}

namespace {

// A 6^3 volume of unsigned bytes: 200 inside the central 2^3 cube, else 10.
Bytes cube_samples(int bytes_per_sample = 1, bool big = false) {
    Bytes s;
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                // Inside means indices 2 and 3 on each axis, leaving two samples of background on
                // each side so that the surface closes within the volume.
                const bool in = x >= 2 && x < 4 && y >= 2 && y < 4 && z >= 2 && z < 4;
                const uint32_t v = in ? 200 : 10;
                for (int k = 0; k < bytes_per_sample; ++k) {
                    // Picks which byte of the value goes out next. With two bytes, 200 is written
                    // as C8 00 in little-endian order and as 00 C8 when big is set.
                    const int shift = big ? 8 * (bytes_per_sample - 1 - k) : 8 * k;
                    s.push_back(uint8_t(v >> shift));
                }
            }
    return s;
}

// Joins the two without a separator, so the header text must bring its own closing blank line
// where the format needs one.
Bytes with_samples(const std::string& header, const Bytes& samples) {
    Bytes b(header.begin(), header.end());
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// An in-memory set of files behind the decoder's read callback. The callback is static so that it
// fits a plain function pointer; the object itself comes back through the user argument.
struct Files {
    std::map<std::string, Bytes> files;
    static const uint8_t* read(void* user, const char* name, int64_t* size) {
        auto* self = static_cast<Files*>(user);
        auto it = self->files.find(name);
        // An unknown name gives null and leaves the size untouched.
        if (it == self->files.end()) return nullptr;
        *size = int64_t(it->second.size());
        // The pointer leads into the stored vector, so the object must outlive the decode and the
        // entry must not change during it.
        return it->second.data();
    }
};

// Decodes on construction and owns the mesh until it goes out of scope, including after a refusal,
// so the error text can be read as long as the object lives.
struct Decoded {
    VoxelMesh mesh{};
    int32_t ok;
    Decoded(const Bytes& bytes, Files* files = nullptr) {
        // The two nulls after the size are the cancel callback and its argument. Without a Files
        // object the reader is null as well.
        ok = tv_decode(Tv_Format_Volume, bytes.data(), int64_t(bytes.size()), nullptr, nullptr,
                       files ? Files::read : nullptr, files, &mesh);
    }
    ~Decoded() { tv_mesh_free(&mesh); }
    float extent(int axis) const {
        // The start values lie beyond any test coordinate, so the first vertex replaces both. A
        // mesh without vertices yields a hugely negative extent, which no check here accepts.
        float lo = 1e30f, hi = -1e30f;
        for (int32_t v = 0; v < mesh.vertex_count; ++v) {
            lo = std::min(lo, mesh.positions[v * 3 + axis]);
            hi = std::max(hi, mesh.positions[v * 3 + axis]);
        }
        return hi - lo;
    }
};

Bytes gzip(const Bytes& raw) {
    // Zeroed fields make zlib use its default allocators.
    z_stream z{};
    // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip wrapper
    // instead of a zlib one.
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The single deflate call below must finish in this buffer. The extra bytes cover the gzip
    // header and trailer and input that hardly shrinks.
    Bytes out(raw.size() + 128);
    z.next_in = const_cast<uint8_t*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Ends without a blank line, so a test can append more fields and then close the header itself. A
// repeated field replaces the earlier one, which the refusal cases use to change the sizes.
const char* nrrd_head = "NRRD0004\n# a comment\ntype: uchar\ndimension: 3\nsizes: 6 6 6\n";

}  // namespace

TEST(VolumeReader, AttachedNrrdMakesTheIsoSurfaceScaledBySpacing) {
    Decoded plain(with_samples(std::string(nrrd_head) + "encoding: raw\n\n", cube_samples()));
    ASSERT_TRUE(plain.ok) << plain.mesh.error;
    ASSERT_EQ(plain.mesh.material_count, 1);
    EXPECT_FLOAT_EQ(plain.mesh.materials[0].base_colour[2], 0.46f);
    // This header mixes line endings: the fields added here end in CR LF, and so does the blank
    // line that closes it.
    Decoded spaced(with_samples(std::string(nrrd_head) + "spacings: 1 1 2\r\nencoding: raw\r\n\r\n", cube_samples()));
    ASSERT_TRUE(spaced.ok) << spaced.mesh.error;
    EXPECT_NEAR(spaced.extent(2), 2 * plain.extent(2), 1e-4f);
    EXPECT_NEAR(spaced.extent(0), plain.extent(0), 1e-4f);
    // Mirrored along x: the triangles turn so that they still face outwards.
    Decoded mirrored(with_samples(std::string(nrrd_head) + "spacings: -1 1 1\n\n", cube_samples()));
    ASSERT_TRUE(mirrored.ok) << mirrored.mesh.error;
    // Mirroring one axis reverses the winding. Had the triangles not been turned as well, they
    // would disagree with their normals and the share would fall towards 0.
    EXPECT_GT(facing_share(mirrored.mesh.positions, mirrored.mesh.normals, mirrored.mesh.indices,
                           mirrored.mesh.index_count),
              0.95);
    EXPECT_GT(facing_share(plain.mesh.positions, plain.mesh.normals, plain.mesh.indices, plain.mesh.index_count),
              0.95);
}

// A line of samples and a slice are volumes one sample thick: the surface
// wraps the samples that pass the threshold, scaled by the spacings given.
TEST(VolumeReader, OneAndTwoDimensionalNrrdAreOneSampleThick) {
    Bytes line(16, 0);
    // Samples 5 to 10 pass the threshold, six in a row, so at a spacing of 0.5 the surface should
    // be about 3 long.
    for (size_t x = 5; x < 11; ++x) line[x] = 200;
    Decoded one(with_samples("NRRD0004\ntype: uchar\ndimension: 1\nsizes: 16\nspacings: 0.5\n\n", line));
    ASSERT_TRUE(one.ok) << one.mesh.error;
    EXPECT_NEAR(one.extent(0), 0.5f * 6, 0.5f);
    EXPECT_NEAR(one.extent(1), 1.0f, 0.5f);
    EXPECT_NEAR(one.extent(2), 1.0f, 0.5f);
    EXPECT_GT(facing_share(one.mesh.positions, one.mesh.normals, one.mesh.indices, one.mesh.index_count), 0.95);

    Bytes slice(8 * 6, 0);
    // Marks a 4 by 4 block in rows of 8 samples; both extents should then be near 4 and the absent
    // third axis near 1.
    for (size_t y = 1; y < 5; ++y)
        for (size_t x = 2; x < 6; ++x) slice[y * 8 + x] = 200;
    Decoded two(with_samples("NRRD0004\ntype: uchar\ndimension: 2\nsizes: 8 6\n\n", slice));
    ASSERT_TRUE(two.ok) << two.mesh.error;
    EXPECT_NEAR(two.extent(0), 4.0f, 0.5f);
    EXPECT_NEAR(two.extent(1), 4.0f, 0.5f);
    EXPECT_NEAR(two.extent(2), 1.0f, 0.5f);

    // A side of 1 among three given sizes is still out of range, and a .dat
    // descriptor gives three sizes or none.
    Decoded flat(with_samples("NRRD0004\ntype: uchar\nsizes: 16 1 1\n\n", line));
    EXPECT_STREQ(flat.mesh.error, "volume: sizes out of range");
    Decoded dat(with_samples("ObjectFileName: line.raw\nResolution: 16\nFormat: UCHAR\n", {}));
    EXPECT_STREQ(dat.mesh.error, "volume: the header does not give sizes and a type");
}

TEST(VolumeReader, DetachedHeadersGzipAndDatDescriptors) {
    Files files;
    // The key includes the folder, so the lookup succeeds only if the decoder asks for the name
    // just as the header writes it.
    files.files["parts/volume.raw"] = cube_samples();
    Decoded detached(with_samples(std::string(nrrd_head) + "data file: parts/volume.raw\n\n", {}), &files);
    EXPECT_TRUE(detached.ok) << detached.mesh.error;
    Decoded no_reader(with_samples(std::string(nrrd_head) + "data file: parts/volume.raw\n\n", {}));
    EXPECT_STREQ(no_reader.mesh.error, "volume: the data file named by the header could not be read");

    // The 16 filler bytes are compressed together with the samples, so the skip has to be counted
    // after inflating. Counted before, it would cut off the start of the gzip stream.
    Bytes skipped(16, 0xAB);
    const Bytes samples = cube_samples();
    skipped.insert(skipped.end(), samples.begin(), samples.end());
    Decoded gz(with_samples(std::string(nrrd_head) + "encoding: gzip\nbyte skip: 16\n\n", gzip(skipped)));
    EXPECT_TRUE(gz.ok) << gz.mesh.error;

    // The descriptor names no byte order, and these samples are little-endian.
    files.files["cube.raw"] = cube_samples(2);
    Decoded dat(with_samples("ObjectFileName: cube.raw\nResolution: 6 6 6\r\nSliceThickness: 1 1 1\nFormat: USHORT\n",
                             {}),
                &files);
    EXPECT_TRUE(dat.ok) << dat.mesh.error;
    files.files["big.raw"] = cube_samples(2, true);
    Decoded big(with_samples(std::string(nrrd_head).replace(21, 11, "type: short") + "endian: big\ndata file: big.raw\n\n",
                             {}),
                &files);
    EXPECT_TRUE(big.ok) << big.mesh.error;
}

// A full set is 216 samples, so 100 are too few and a skip of 1000 passes the end. The skip of
// 9223372036854775807 is the largest int64_t, where adding anything to it would overflow. The
// sizes 2 2 33554433 multiply to 134,217,732 samples. A volume of 216 equal bytes has no surface
// to extract.
TEST(VolumeReader, Refusals) {
    const Bytes samples = cube_samples();
    const std::string head(nrrd_head);
    struct Case {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {with_samples("NRRD00", {}), "volume: the header does not give sizes and a type"},
        {with_samples(head + "encoding: ascii\n\n", samples), "volume: the header does not give sizes and a type"},
        {with_samples(head + "encoding: bzip2\n\n", samples), "volume: the header does not give sizes and a type"},
        {with_samples(head + "byte skip: -1\n\n", samples), "volume: the header does not give sizes and a type"},
        {with_samples("NRRD0004\ntype: float\n\n", samples), "volume: the header does not give sizes and a type"},
        {with_samples("NRRD0004\nsizes: 6 6 6\ntype: quad\n\n", samples), "volume: the header does not give sizes and a type"},
        {with_samples("Resolution: 6 6 6\nFormat: UCHAR\n", {}), "volume: the header does not give sizes and a type"},
        {with_samples(head + "sizes: 1 256 256\n\n", samples), "volume: sizes out of range"},
        {with_samples(head + "sizes: 2 2 33554433\n\n", samples), "volume: sizes out of range"},
        {with_samples(head + "spacings: 1 0 1\n\n", samples), "volume: a spacing is zero or not a finite number"},
        {with_samples(head + "spacings: 1 inf 1\n\n", samples), "volume: a spacing is zero or not a finite number"},
        {with_samples(head + "\n", {}), "volume: no samples after the header"},
        {with_samples(head + "\n", Bytes(samples.begin(), samples.begin() + 100)), "volume: fewer samples than the sizes say"},
        {with_samples(head + "byte skip: 9223372036854775807\n\n", samples), "volume: the byte skip passes the end of the samples"},
        {with_samples(head + "byte skip: 1000\n\n", samples), "volume: the byte skip passes the end of the samples"},
        {with_samples(head + "encoding: gz\n\n", samples), "volume: the gzip samples do not inflate"},
        {with_samples(head + "\n", Bytes(216, 7)), "volume: nothing crosses the threshold"},
    };
    // No case supplies a reader, and the exact text is compared because several checks could
    // refuse the same header for different reasons.
    for (const Case& c : cases) {
        Decoded d(c.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_STREQ(d.mesh.error, c.error);
    }
}
