#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;

namespace {

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A binary file of `count` declared facets, `facets` written, `extra` trailing bytes.
std::vector<uint8_t> binary_stl(uint32_t count, uint32_t facets, size_t extra = 0, std::string_view header = {}) {
    std::vector<uint8_t> b(84 + 50 * size_t(facets) + extra, 0);
    if (!header.empty()) std::memcpy(b.data(), header.data(), header.size());
    std::memcpy(b.data() + 80, &count, 4);
    for (uint32_t i = 0; i < facets; ++i)
        for (int k = 0; k < 9; ++k) {
            float f = float(i * 9 + k);
            std::memcpy(b.data() + 84 + 50 * i + 12 + 4 * k, &f, 4);
        }
    return b;
}

Result<Scene> decode(const std::vector<uint8_t>& bytes, CancelCheck cancel = nullptr) {
    MeshBudget budget(true, 0);
    return make_stl_decoder()->decode(bytes, "", budget, cancel, nullptr);
}

bool sniff(const std::vector<uint8_t>& bytes) { return make_stl_decoder()->sniff(make_mesh_probe(bytes)); }

const char* const kNotRecognised =
    "stl: not recognised as binary or ASCII (the declared facet count is inconsistent with the file size, and "
    "the file does not start with 'solid ')";

TEST(StlImport, BinarySizeMustAgreeWithCount) {
    struct Case {
        uint32_t count, facets;
        size_t extra;
        bool binary;
        const char* error;  // when not binary
    };
    const Case cases[] = {
        {0, 0, 0, false, kNotRecognised},
        {1, 1, 0, true, nullptr},
        {2, 2, 49, true, nullptr},
        {2, 2, 50, false, kNotRecognised},
        // Fewer facets than the header counts: a binary STL cut short.
        {3, 2, 0, false,
         "stl: a binary STL cut short: its header counts 3 facets, which take 234 bytes, and the file ends after "
         "184 (2 whole facets)"},
        {3, 2, 30, false,
         "stl: a binary STL cut short: its header counts 3 facets, which take 234 bytes, and the file ends after "
         "214 (2 whole facets)"},
        {0xffffffffu, 1, 0, false, kNotRecognised},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = binary_stl(c.count, c.facets, c.extra);
        EXPECT_EQ(looks_like_binary_stl(b, b.size()), c.binary) << c.count << " " << c.extra;
        EXPECT_EQ(sniff(b), c.binary) << c.count << " " << c.extra;
        // A cut file is taken for one when nothing else reads it, so that
        // its decode says what it is.
        const MeshDecoder* found = mesh_decoders().find(make_mesh_probe(b));
        EXPECT_EQ(found != nullptr && found->name() == "stl", c.binary || c.error != kNotRecognised)
            << c.count << " " << c.extra;
        Result<Scene> r = decode(b);
        if (c.binary) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->positions.size(), 3u * c.facets);
            EXPECT_EQ(r->indices.size(), 3u * c.facets);
            EXPECT_TRUE(r->z_up);
            EXPECT_EQ(r->positions[1].x, 3.f);
            EXPECT_EQ(r->indices[r->indices.size() - 1], 3u * c.facets - 1);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error) << c.count << " " << c.extra;
        }
    }
}

// assimp's binary spider cut anywhere after its first facet, as the viewer
// opens it: taken for a binary STL, and refused with what is missing.
TEST(StlImport, ABinaryFileCutShortSaysSo) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    if (dir.empty()) GTEST_SKIP() << "assimp's STL models not found (run tools/fetch-model-samples.sh)";
    const std::vector<uint8_t> whole = tw_test::read_sample(dir / "Spider_binary.stl");
    ASSERT_GT(whole.size(), 134u);
    uint32_t count = 0;
    std::memcpy(&count, whole.data() + 80, 4);
    for (size_t n : {size_t(134), size_t(135), size_t(4096), whole.size() / 2, whole.size() - 50, whole.size() - 1}) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
        EXPECT_EQ(mesh_decoders().decode(cut, "", nullptr, nullptr).error(),
                  "stl: a binary STL cut short: its header counts " + std::to_string(count) + " facets, which take " +
                      std::to_string(whole.size()) + " bytes, and the file ends after " + std::to_string(n) + " (" +
                      std::to_string((n - 84) / 50) + " whole facets)")
            << n;
    }
    // Cut inside its first facet, nothing shows what it was.
    const std::vector<uint8_t> stub(whole.begin(), whole.begin() + 120);
    EXPECT_EQ(mesh_decoders().decode(stub, "", nullptr, nullptr).error(), "unrecognised mesh format");
}

// Bytes of other kinds whose count and first numbers would pass for a cut
// binary STL are left to their own formats: a UTF-16 text model (every
// other byte zero) and a TIFF whose signature is damaged, whose pixels read
// as numbers too small for any coordinate.
TEST(StlImport, TextAndPicturesAreNotTakenForACutBinaryStl) {
    const std::string ply =
        "ply\nformat ascii 1.0\ncomment made in a UTF-16 editor\nelement vertex 3\nproperty float x\nproperty float "
        "y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 "
        "1 0\n3 0 1 2\n";
    std::vector<uint8_t> utf16 = {0xFF, 0xFE};
    for (const char c : ply) utf16.insert(utf16.end(), {uint8_t(c), 0});
    std::vector<uint8_t> tiff;
    const std::filesystem::path dir = tw_test::sample_folder("samples-libtiff", "fetch-image-samples.sh");
    if (!dir.empty()) tiff = tw_test::read_sample(dir / "logluv-3c-16b.tiff");
    if (tiff.size() > 4) std::memcpy(tiff.data(), "XXXX", 4);
    for (const std::vector<uint8_t>* bytes : {&utf16, &tiff}) {
        if (bytes->empty()) continue;  // the TIFF sample is not at hand
        const MeshDecoder* found = mesh_decoders().find(make_mesh_probe(*bytes));
        EXPECT_TRUE(found == nullptr || found->name() != "stl") << bytes->size();
        EXPECT_EQ(mesh_decoders().decode(*bytes, "", nullptr, nullptr).error(), "unrecognised mesh format")
            << bytes->size();
    }
}

TEST(StlImport, SolidHeaderIsBinaryWhenTheCountMatches) {
    Result<Scene> r = decode(binary_stl(2, 2, 0, "solid exported"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->positions.size(), 6u);
    // The count disagrees: the bytes are read as text and are no ASCII STL.
    r = decode(binary_stl(5, 2, 0, "solid vertex x"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "stl: malformed ASCII vertex");
}

TEST(StlImport, AsciiFiles) {
    struct Case {
        const char* text;
        const char* error;  // null: succeeds
        size_t vertices;
        bool cut = false;   // opens with a note that the file ends early
    };
    const Case cases[] = {
        {"solid t\r\n facet normal 0 0 1\r\n  outer loop\r\n   vertex +1.5 -2e3 .25\r\n   vertex 0 0 0\r\n"
         "   vertex 1 1 1\r\n  endloop\r\n endfacet\r\nendsolid t\r\n",
         nullptr, 3},
        {"solid\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nendsolid\n", nullptr, 3},
        {"solid\tname\r\nvertex 1 2 3 vertex 4 5 6 vertex 7 8 9", nullptr, 3, true},
        {"solid only a name\n", nullptr, 0, true},
        {"SOLID CAPITALS\r\n FACET NORMAL 0 0 1\r\n  OUTER LOOP\r\n   VERTEX 1 2 3\r\n   VERTEX 0 0 0\r\n"
         "   VERTEX 1 1 1\r\n  ENDLOOP\r\n ENDFACET\r\nENDSOLID CAPITALS\r\n",
         nullptr, 3},
        {"solid vertex box\n", "stl: malformed ASCII vertex", 0},
        {"solid a\nvertex 1 2 3\nvertex 1 2 3\nvertex 1 2 3 vertex 4\n", nullptr, 3, true},
        {"solid a\nvertex 1 2 3\nvertex 1 2 3\nvertex 1 2 3 endfacet endloop facet normal 0 0 1 outer loop "
         "vertex 1",
         nullptr, 3, true},
        {"solid a\nvertex 1 2 x\n", "stl: malformed ASCII vertex", 0},
        {"solid a\nvertices 1 2 3\nmyvertex 1\nendsolid vertex", nullptr, 0},
        {"solid a\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nendsolid a\n",
         "stl: an ASCII facet does not have exactly three vertices", 0},
        {"solidx\nvertex 0 0 0\n", kNotRecognised, 0},
        {"solid", kNotRecognised, 0},
    };
    for (const Case& c : cases) {
        Result<Scene> r = decode(bytes_of(c.text));
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
            EXPECT_EQ(r->positions.size(), c.vertices) << c.text;
            EXPECT_EQ(r->indices.size(), c.vertices);
            ASSERT_EQ(r->notes.size(), c.cut ? 1u : 0u) << c.text;
            if (c.cut) {
                EXPECT_EQ(r->notes[0], "stl: the file ends early, before its 'endsolid'; the model shows the " +
                                           std::to_string(c.vertices / 3) + " whole facet(s) read before the cut");
            }
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
    Result<Scene> r = decode(bytes_of(cases[0].text));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->positions[0].x, 1.5f);
    EXPECT_EQ(r->positions[0].y, -2000.f);
    EXPECT_EQ(r->positions[0].z, 0.25f);
    EXPECT_TRUE(sniff(bytes_of("solid\r\n")));
    EXPECT_TRUE(sniff(bytes_of("SOLID\r\n")));
    EXPECT_FALSE(sniff(bytes_of("solidx")));
}

TEST(StlImport, CancelIsHonoured) {
    auto yes = [](void*) { return true; };
    Result<Scene> r = decode(binary_stl(1, 1), yes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "stl: cancelled");
    // A file past the first poll mark is cancelled at the poll.
    static int calls;
    calls = 0;
    auto second = [](void*) { return ++calls > 1; };
    r = decode(binary_stl(3000, 3000), second);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "stl: cancelled");
}

}  // namespace
