// Damaged model, voxel and splat files through the registry, as the probe and
// the viewer open them (the file's extension handed in): every refusal names
// its format first and holds only printable text, and the texts that used to
// name nothing or echo the file's bytes read as they should.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../../codecs/tests/splats/splats_sog_writer.h"
#include "log_capture.h"
#include "tarnwick/import/mesh_registry.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A literal's bytes, NULs included.
template <size_t N>
Bytes raw(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

Result<Scene> open(const Bytes& bytes, std::string_view extension) {
    MeshDecodeOptions options;
    options.extension = extension;
    return mesh_decoders().decode(bytes, {}, nullptr, nullptr, options);
}

bool printable(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

// Small whole files of the formats the tree carries fixtures for.
std::vector<std::pair<std::string, Bytes>> intact_files() {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* name : {"meshes/asym_tetra.obj", "meshes/mirror_sphere.gltf", "fuzz/voxels_fuzz/one_voxel.vox",
                             "fuzz/voxels_fuzz/scene_graph.vox", "fuzz/ssog_fuzz/two_levels.bin"}) {
        const std::filesystem::path path = tw_test::testdata(name);
        const std::string ext = path.extension() == ".bin" ? ".ssog" : path.extension().string();
        files.push_back({ext, tw_test::read_all(path)});
    }
    files.push_back({".ply", bytes_of("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                                      "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                                      "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")});
    files.push_back({".stl", bytes_of("solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                      "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n")});
    files.push_back({".bvh", bytes_of("HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 3 Xposition Yposition "
                                      "Zposition\n}\nMOTION\nFrames: 2\nFrame Time: 0.033333\n0 0 0\n1 1 1\n")});
    files.push_back({".sog", splat_writer::zip(splat_writer::sog_files(""))});
    return files;
}

TEST(DamagedModels, EveryRefusalNamesItsFormatInPrintableText) {
    // Bytes that no format would take, under every model extension, and cut
    // and scribbled copies of whole files.
    std::vector<std::pair<std::string, Bytes>> inputs;
    const Bytes junk = raw("\0\xff\xfe not a model \x01\x80\xc3(");
    for (std::string_view ext : mesh_decoders().all_extensions()) inputs.push_back({std::string(ext), junk});
    for (const auto& [ext, bytes] : intact_files()) {
        for (size_t keep : {size_t(1), size_t(9), bytes.size() / 3, bytes.size() * 2 / 3})
            inputs.push_back({ext, Bytes(bytes.begin(), bytes.begin() + std::min(keep, bytes.size()))});
        Bytes scribbled = bytes;
        for (size_t i = 0; i < scribbled.size(); i += 7) scribbled[i] = uint8_t(scribbled[i] ^ 0xA5);
        inputs.push_back({ext, scribbled});
    }
    size_t refused = 0;
    for (const auto& [ext, bytes] : inputs) {
        Result<Scene> r = open(bytes, ext);
        if (r.ok()) continue;
        ++refused;
        EXPECT_TRUE(printable(r.error())) << ext << ": " << r.error();
        const MeshDecoder* decoder = mesh_decoders().find(make_mesh_probe(bytes));
        if (!decoder) {
            // The name does not choose: bytes nothing recognises are no model.
            EXPECT_EQ(r.error(), "unrecognised mesh format") << ext << " " << bytes.size();
            continue;
        }
        // The checks every scene passes give their own texts, which name
        // what they found wrong (the mesh, its splats, its volume).
        const std::string_view error = r.error();
        if (error.starts_with("mesh ") || error.starts_with("splats: ") || error.starts_with("volume: ") ||
            error.starts_with("index "))
            continue;
        const std::string prefix = std::string(decoder->name()) + ": ";
        EXPECT_EQ(r.error().substr(0, prefix.size()), prefix) << ext << " " << bytes.size() << ": " << r.error();
        EXPECT_LE(r.error().size(), 400u) << ext << ": " << r.error();
    }
    EXPECT_GT(refused, inputs.size() / 2);
}

TEST(DamagedModels, RefusalTexts) {
    Bytes bad_sog_image;
    {
        auto files = splat_writer::sog_files("");
        Bytes& image = files[1].second;  // means_l.webp: its pixel stream scribbled
        for (size_t i = 21; i < image.size(); ++i) image[i] = 0xFF;
        bad_sog_image = splat_writer::zip(files);
    }
    struct Case {
        const char* what;
        std::string extension;
        Bytes bytes;
        std::string text;  // the start of the refusal
    } cases[] = {
        {"a PLY property type of raw bytes", ".ply",
         raw("ply\nformat ascii 1.0\nelement v 1\nproperty \0\xff\x01\x80xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx x\nend_header\n"),
         "ply: unknown property type '...'"},
        {"a PLY header cut before its format", ".ply", bytes_of("ply\nfor"), "unrecognised mesh format"},
        {"an STL without facets", ".stl", bytes_of("solid t\nendsolid t\n"), "mesh has no geometry"},
        {"a SOG whose image does not decode", ".sog", bad_sog_image,
         "sog: an image does not decode (lossless: "},
        {"a vox of no model", ".vox", raw("VOX \x96\0\0\0MAIN\0\0\0\0\0\0\0\0"),
         "vox: the file holds no model (a SIZE chunk and its XYZI voxels)"},
        {"a glTF 1.0 document", ".gltf", bytes_of("{\"asset\":{\"version\":\"1.0\"},\"meshes\":{}}"),
         "gltf: glTF 1.0 is not supported"},
        {"a cut .glb", ".glb", bytes_of("glTF\x02"), "gltf: "},
        {"junk under .vdb", ".vdb", bytes_of("not an openvdb file at all"), "unrecognised mesh format"},
    };
    for (const Case& c : cases) {
        Result<Scene> r = open(c.bytes, c.extension);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().substr(0, c.text.size()), c.text) << c.what << ": " << r.error();
        EXPECT_TRUE(printable(r.error())) << c.what << ": " << r.error();
    }
}

// The bytes choose the decoder, never the file's name: bytes no decoder
// recognises are no model under any name, and a model opens under any name,
// the formats without a signature (ASCII STL, OBJ, binary STL) included.
TEST(DamagedModels, TheBytesAloneChooseTheDecoder) {
    Bytes junk(3000);
    uint32_t state = 12345;
    for (uint8_t& b : junk) {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 24);
    }
    const Bytes ascii_stl = bytes_of("solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                     "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n");
    Bytes binary_stl(84 + 50, 0);
    binary_stl[80] = 1;  // one facet: (0,0,0) (1,0,0) (0,1,0)
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(binary_stl.data() + 84 + 12, corners, sizeof corners);
    const Bytes obj = bytes_of("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    struct Case {
        const char* what;
        const Bytes* bytes;
        std::string extension;
        std::string error;  // empty: it opens
    } cases[] = {
        {"random bytes named .stl", &junk, ".stl", "unrecognised mesh format"},
        {"random bytes named .bin", &junk, ".bin", "unrecognised mesh format"},
        {"random bytes named .obj", &junk, ".obj", "unrecognised mesh format"},
        {"random bytes named .vox", &junk, ".vox", "unrecognised mesh format"},
        {"random bytes without a name", &junk, "", "unrecognised mesh format"},
        {"an ASCII STL named .stl", &ascii_stl, ".stl", ""},
        {"an ASCII STL named .bin", &ascii_stl, ".bin", ""},
        {"a binary STL named .STL", &binary_stl, ".STL", ""},
        {"a binary STL without a name", &binary_stl, "", ""},
        {"an OBJ named .obj", &obj, ".obj", ""},
        {"an OBJ named .txt", &obj, ".txt", ""},
    };
    for (const Case& c : cases) {
        Result<Scene> r = open(*c.bytes, c.extension);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
            EXPECT_EQ(r->indices.size(), 3u) << c.what;
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
    }
}

// The warning a refusal leaves names the format once: the decoders' texts
// begin with its name, the checks' texts do not.
TEST(DamagedModels, WarningsNameTheFormatOnce) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string warning;
    } cases[] = {
        {"an STL without facets", bytes_of("solid t\nendsolid t\n"), "stl: mesh has no geometry"},
        {"an ASCII STL facet of two vertices",
         bytes_of("solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\n"
                  "endsolid t\n"),
         "stl: an ASCII facet does not have exactly three vertices"},
    };
    for (const Case& c : cases) {
        tw_test::LogCapture log;
        ASSERT_FALSE(open(c.bytes, ".stl").ok()) << c.what;
        EXPECT_EQ(log.count(c.warning), 1u) << c.what;
        EXPECT_EQ(log.count("stl: stl:"), 0u) << c.what;
    }
}

}  // namespace
