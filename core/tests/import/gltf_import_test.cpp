// The glTF reader, validator and importer on small documents built here:
// refusals with their texts, accessor reads of every component type, the
// node, mesh, light, variant, skin and clip rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "import/gltf/gltf_import.h"
#include "log_capture.h"
#include "tarnwick/base/base64.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/import/gltf/gltf_importer.h"
#include "tarnwick/import/gltf/gltf_passes.h"
#include "tarnwick/import/gltf/gltf_reader.h"
#include "tarnwick/scene/mesh_budget.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

// A document whose one buffer is a data URI holding the arrays added to it.
struct Builder {
    // The raw bytes of the arrays, in the order of the add() calls. They become buffer 0.
    std::vector<uint8_t> bin;
    // Finished JSON objects as text, joined by json(). add() appends one to each list, so view n
    // and accessor n belong together.
    std::vector<std::string> views, accessors;

    // Appends an array as one view with one accessor and returns the accessor's index. `count` is
    // in elements, not values: the nine floats of a triangle are 3 of type VEC3. `component` is
    // the glTF component type and has to agree with T, as the bytes are copied as they are. `more`
    // is extra accessor JSON and starts with its own comma.
    template <typename T>
    int add(const std::vector<T>& values, int component, const std::string& type, size_t count,
            const std::string& more = "") {
        while (bin.size() % 4) bin.push_back(0);
        // Read after the padding, so each array starts on a multiple of four. Padding goes before
        // an array and not after the last one: 36 bytes of positions and 6 of indices make a
        // buffer of exactly 42 bytes, a number the tests search for.
        const size_t offset = bin.size();
        const size_t bytes = values.size() * sizeof(T);
        bin.resize(offset + bytes);
        std::memcpy(bin.data() + offset, values.data(), bytes);
        // The strings have no spaces and a fixed order of members. Tests change documents by
        // searching for pieces of this text, so a change of spacing or order here would make those
        // searches miss.
        views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                        ",\"byteLength\":" + std::to_string(bytes) + "}");
        accessors.push_back("{\"bufferView\":" + std::to_string(views.size() - 1) +
                            ",\"componentType\":" + std::to_string(component) + ",\"count\":" +
                            std::to_string(count) + ",\"type\":\"" + type + "\"" + more + "}");
        return int(accessors.size()) - 1;
    }

    // `rest` is placed after the accessor list and must be empty or begin with a comma. Nothing in
    // the builder changes, so a test may edit `accessors` before the call and still use `bin`
    // afterwards.
    std::string json(const std::string& rest) const {
        auto join = [](const std::vector<std::string>& list) {
            std::string out;
            // The comma goes before every entry but the first, so an empty list gives "[]" and no
            // trailing comma arises.
            for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
            return out;
        };
        return "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
               ",\"uri\":\"data:application/octet-stream;base64," + base64_encode(bin) + "\"}],\"bufferViews\":[" +
               join(views) + "],\"accessors\":[" + join(accessors) + "]" + rest + "}";
    }
};

// Right triangle at (0, 0), (1, 0) and (0, 1) in the plane z = 0, wound so that it faces +z. Being
// flat, its smallest extent is 0.
const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// One triangle (accessors 0 positions, 1 indices) under one node.
std::string triangle_gltf(const std::string& rest_after_meshes = ",\"nodes\":[{\"mesh\":0}]",
                          std::vector<uint16_t> indices = {0, 1, 2}) {
    // Positions fill bytes 0 to 35 and the default indices bytes 36 to 41. Callers that pass other
    // indices change the buffer's length, which the JSON follows.
    Builder b;
    b.add(triangle, 5126, "VEC3", 3);
    b.add(indices, 5123, "SCALAR", indices.size());
    // The default argument supplies the node. A caller that passes its own text has to bring its
    // nodes along.
    return b.json(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}]" +
                  rest_after_meshes);
}

// Changes the first match and leaves the rest. When `from` does not occur the text comes back
// unchanged, so a mistyped pattern shows up as a case that decodes the untouched document. The
// base64 part has no quotes, so patterns with quotes cannot match inside it.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Calls the glTF decoder itself and not the registry, with a new budget each time so that no call
// is charged for an earlier one. With the default empty folder, buffers have to be embedded.
Result<Scene> decode(const std::vector<uint8_t>& bytes, std::string_view folder = {}, bool viewer = true) {
    MeshBudget budget(viewer, 0);
    return make_gltf_decoder()->decode(bytes, folder, budget, nullptr, nullptr);
}

Result<Scene> decode_text(const std::string& text) { return decode(bytes_of(text)); }

// A .glb around a JSON text and an optional binary chunk.
std::vector<uint8_t> glb(std::string json, const std::vector<uint8_t>& bin) {
    while (json.size() % 4) json.push_back(' ');
    // The JSON was padded with spaces first, so the chunk length written below already includes
    // them. The container keeps its chunks on multiples of four bytes.
    std::vector<uint8_t> out;
    // Writes the lowest byte first, as the container requires on any host: 2 becomes 02 00 00 00.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    // Rounds up to a multiple of four: 42 becomes 44, and 36 stays 36.
    const size_t bin_padded = (bin.size() + 3) & ~size_t(3);
    u32(0x46546C67);
    u32(2);
    // Total length: 12 bytes of header, 8 before each chunk, and the padded chunks. A JSON text of
    // 28 bytes without binary data gives 12 + 8 + 28 = 48.
    u32(uint32_t(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin_padded)));
    u32(uint32_t(json.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    // Without data the second chunk is left out altogether, not written with length 0.
    if (!bin.empty()) {
        u32(uint32_t(bin_padded));
        u32(0x004E4942);
        out.insert(out.end(), bin.begin(), bin.end());
        // The zeros are counted in the chunk length, so a chunk can hold up to three bytes more
        // than the buffer declares.
        out.resize(out.size() + bin_padded - bin.size(), 0);
    }
    return out;
}

// Node i has node i + 1 as its child and the last one draws the mesh. For n = 3: children [1],
// children [2], mesh 0. The text starts with a comma so that it can follow the meshes directly.
std::string chain_of_nodes(size_t n) {
    std::string nodes = ",\"nodes\":[";
    for (size_t i = 0; i < n; ++i) {
        if (i) nodes += ",";
        nodes += i + 1 < n ? "{\"children\":[" + std::to_string(i + 1) + "]}" : "{\"mesh\":0}";
    }
    return nodes + "]";
}

TEST(GltfImport, RefusalsNameTheirReason) {
    // The valid document from which most cases are made by one replacement, so that the damage
    // named in `what` is the reason for the refusal.
    const std::string ok = triangle_gltf();
    // Begins with a comma because it is inserted right after the asset member, at the head of the
    // document.
    const std::string unlit = ",\"extensionsRequired\":[\"KHR_materials_unlit\"]";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // A prefix lets a case leave open the part of a message that comes from a library or a
        // path. One case asks for no more than "gltf: ".
        std::string text;  // the start of the error text
    };
    // The numbers sit just past a limit. Count 4 of VEC3 floats needs 48 bytes of a 36-byte view;
    // index 3 is the first beyond three vertices; 48 declared bytes exceed the 42 present. The
    // offset 2^53 - 2 plus 36 passes 2^53, from where a double no longer holds each whole number,
    // and 5.5e54 and -1e300 do not fit an int, so they must be checked before conversion.
    const Case cases[] = {
        {"not JSON", bytes_of("{\"asset\": nope"), "gltf: the JSON text is malformed"},
        {"no asset", bytes_of("{\"nodes\":[]}"), "gltf: the document has no asset"},
        {"version 1", bytes_of("{\"asset\":{\"version\":\"1.0\"}}"), "gltf: glTF 1.0 is not supported"},
        {"version 1 records keyed by id", bytes_of("{\"meshes\":{\"box\":{}}}"), "gltf: glTF 1.0 is not supported"},
        {"a version 1 container", std::vector<uint8_t>{'g', 'l', 'T', 'F', 1, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "gltf: glTF 1.0 is not supported"},
        {"only points", bytes_of(replace(ok, "\"indices\":1", "\"indices\":1,\"mode\":0")),
         "gltf: the file's meshes are points or lines, which are not drawn"},
        {"only lines", bytes_of(replace(ok, "\"indices\":1", "\"indices\":1,\"mode\":1")),
         "gltf: the file's meshes are points or lines, which are not drawn"},
        {"only a line strip", bytes_of(replace(ok, "\"indices\":1", "\"indices\":1,\"mode\":3")),
         "gltf: the file's meshes are points or lines, which are not drawn"},
        {"index outside its array", bytes_of(replace(ok, "\"indices\":1", "\"indices\":7")),
         "gltf: mesh 0 primitive 0 names accessor 7, which the file does not have"},
        {"an index that is no whole number", bytes_of(replace(ok, "\"buffer\":0", "\"buffer\":0.5")),
         "gltf: buffer view 0: buffer is not an index (a whole number from 0)"},
        {"a buffer index past the buffers", bytes_of(replace(ok, "\"buffer\":0", "\"buffer\":3")),
         "gltf: buffer view 0 names buffer 3, which the file does not have"},
        {"a node with two parents",
         bytes_of(triangle_gltf(",\"nodes\":[{\"children\":[2]},{\"children\":[2]},{\"mesh\":0}]")),
         "gltf: node 2 has two parents"},
        {"a node cycle", bytes_of(triangle_gltf(",\"nodes\":[{\"children\":[1],\"mesh\":0},{\"children\":[0]}]")),
         "gltf: node 0 is its own ancestor"},
        {"an index past the vertices", bytes_of(triangle_gltf(",\"nodes\":[{\"mesh\":0}]", {0, 1, 3})),
         "gltf: mesh 0 primitive 0 has index 3 of 3 vertices"},
        {"an accessor past its view", bytes_of(replace(ok, "\"count\":3,\"type\":\"VEC3\"", "\"count\":4,\"type\":\"VEC3\"")),
         "gltf: accessor 0 reads past the end of buffer view 0"},
        {"a view past its buffer", bytes_of(replace(ok, "\"byteLength\":36}", "\"byteLength\":360}")),
         "gltf: buffer view 0 reaches past the end of its buffer"},
        {"an offset near 2^53",
         bytes_of(replace(ok, "\"byteOffset\":0,", "\"byteOffset\":9007199254740990,")),
         "gltf: buffer view 0 reaches past the end of its buffer"},
        {"a component type past int's range", bytes_of(replace(ok, "5123", "5.5e54")),
         "gltf: accessor 1 has no valid component type"},
        {"a sparse index type past int's range",
         bytes_of(replace(ok, "\"type\":\"VEC3\"",
                          "\"type\":\"VEC3\",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":1,\"componentType\":"
                          "-1e300},\"values\":{\"bufferView\":0}}")),
         "gltf: "},
        {"a signed index accessor", bytes_of(replace(ok, "5123", "5122")),
         "gltf: mesh 0 primitive 0 has indices that are not unsigned"},
        {"a buffer declaring more than it holds", bytes_of(replace(ok, "\"byteLength\":42,", "\"byteLength\":48,")),
         "gltf: buffer 0 holds fewer bytes than it declares"},
        {"a data URI that is not base64", bytes_of(replace(ok, ";base64,", ",")),
         "gltf: buffer 0 has a data URI that is not base64"},
        {"a buffer file without a folder", bytes_of(replace(ok, "data:application/octet-stream;base64,", "tri.bin?")),
         "gltf: a referenced buffer was not loaded - refused: "},
        {"one unsupported required extension", bytes_of(replace(ok, "{\"asset\":{\"version\":\"2.0\"}",
                                                                "{\"asset\":{\"version\":\"2.0\"}" + unlit)),
         "gltf: this model requires the glTF extension KHR_materials_unlit, which this viewer does not support - "
         "glTF requires such a file to be refused rather than drawn incorrectly"},
        {"three unsupported required extensions",
         bytes_of(replace(ok, "{\"asset\":{\"version\":\"2.0\"}",
                          "{\"asset\":{\"version\":\"2.0\"},\"extensionsRequired\":[\"A_x\",\"KHR_texture_transform\","
                          "\"B_y\",\"C_z\"]")),
         "gltf: this model requires the glTF extensions A_x, B_y and C_z, which"},
        {"nodes 257 deep", bytes_of(triangle_gltf(chain_of_nodes(258))),
         "gltf: the node hierarchy is nested deeper than 256 levels"},
        {"a Draco primitive whose stream is not Draco",
         bytes_of(replace(ok, "\"indices\":1}",
                          "\"indices\":1,\"extensions\":{\"KHR_draco_mesh_compression\":{\"bufferView\":0,"
                          "\"attributes\":{\"POSITION\":0}}}}")),
         "gltf: the Draco stream in this model could not be decoded ("},
        {"a cut .glb", std::vector<uint8_t>{'g', 'l', 'T', 'F', 2, 0, 0, 0, 100, 0, 0, 0},
         "gltf: the container is shorter than its header says"},
        {"a .glb whose JSON chunk runs past the file",
         [] {
             std::vector<uint8_t> g = glb("{\"asset\":{\"version\":\"2.0\"}}", {});
             // Byte 12 is the lowest byte of the JSON chunk's length. The text takes 28 bytes and
             // the other three length bytes are 0, so the length now reads 200 in a file of 48.
             // The total in the header stays right, so the fault is in the chunk alone.
             g[12] = 200;
             return g;
         }(),
         "gltf: the JSON chunk runs past the container"},
    };
    // ASSERT guards the error() call: a case that opens ends the test with its name. The full
    // message is printed when the prefix differs, since the comparison cuts it.
    for (const Case& c : cases) {
        Result<Scene> r = decode(c.bytes);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().substr(0, c.text.size()), c.text) << c.what << ": " << r.error();
    }
    // A scene that lists a child node: the parser refuses it, and the
    // scene-root repair opens the repaired copy.
    Result<Scene> child =
        decode(bytes_of(triangle_gltf(",\"nodes\":[{\"children\":[1]},{\"mesh\":0}],\"scenes\":[{\"nodes\":[0,1]}]")));
    ASSERT_TRUE(child.ok()) << child.error();
    // The scene lists both the parent and its child. Three indices show that the triangle is drawn
    // once, and not once per listed node.
    EXPECT_EQ(child->indices.size(), 3u);
    // The unsupported extensions named but only used, and 256 levels, open.
    EXPECT_TRUE(decode_text(replace(ok, "{\"asset\":{\"version\":\"2.0\"}",
                                    "{\"asset\":{\"version\":\"2.0\"},\"extensionsUsed\":[\"KHR_materials_unlit\"]"))
                    .ok());
    // 257 nodes put the last one 256 levels below the root, the deepest that opens. The refused
    // case above has one node more.
    Result<Scene> deep = decode_text(triangle_gltf(chain_of_nodes(257)));
    ASSERT_TRUE(deep.ok()) << deep.error();
    EXPECT_EQ(deep->indices.size(), 3u);
}

// Positions of a triangle whose accessor 0 is sparse: `base` is its
// bufferView member (empty for zeros), elements `replaced` take the values
// after the three base positions.
Result<Scene> sparse_triangle(const std::string& base, const std::vector<uint16_t>& replaced) {
    // The four add() calls fix the numbers used in the sparse text: view 0 base positions, 1
    // triangle indices, 2 the elements to replace, 3 the new values. Two values are stored, (5, 6,
    // 7) and (8, 9, 10); with one replaced element the second stays unread.
    Builder b;
    b.add(triangle, 5126, "VEC3", 3);
    b.add(std::vector<uint16_t>{0, 1, 2}, 5123, "SCALAR", 3);
    b.add(replaced, 5123, "SCALAR", replaced.size());
    b.add(std::vector<float>{5, 6, 7, 8, 9, 10}, 5126, "VEC3", 2);
    // Overwrites the first accessor after add() made it, while its view stays in the list. An
    // empty `base` leaves bufferView out, and glTF then takes zeros as the base. Otherwise `base`
    // has to end in a comma.
    b.accessors[0] = "{" + base + "\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"sparse\":{\"count\":" +
                     std::to_string(replaced.size()) +
                     ",\"indices\":{\"bufferView\":2,\"componentType\":5123},\"values\":{\"bufferView\":3}}}";
    return decode_text(b.json(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
                              "\"nodes\":[{\"mesh\":0}]"));
}

// An image file beside the model that gives no picture is said in the log,
// and its material keeps its factors; the good one loads.
TEST(GltfImport, AnImageFileThatGivesNoBytesIsSaid) {
    // The folder and its files are needed until the last decode, so it is declared outside the
    // loop.
    tw_test::TempDir dir;
    tw_test::write_all(dir / "empty.png", {});
    // 4 * 4 pixels of three channels, each 128: 48 bytes, encoded as a real PNG so that the good
    // case has something to load.
    const std::vector<uint8_t> grey(4 * 4 * 3, 128);
    tw_test::write_all(dir / "good.png", encode_png_channels(grey, 4, 4, 3));
    // The path is converted through UTF-8, as the decoder takes its folder as plain chars.
    const std::u8string folder8 = dir.path().u8string();
    const std::string folder(folder8.begin(), folder8.end());
    struct Case {
        const char* uri;
        bool loads;
        const char* said;  // null: nothing said
    };
    const Case cases[] = {
        {"good.png", true, nullptr},
        {"empty.png", false, "gltf: image 'empty.png' could not be sized and is not loaded; the material will "
                             "render with its factors only"},
    };
    for (const Case& c : cases) {
        // The inner text adds the material, texture and image; the outer replacement makes the
        // primitive use material 0. Without it the primitive would not refer to the material at
        // all.
        const std::string doc = replace(
            triangle_gltf(",\"nodes\":[{\"mesh\":0}],\"materials\":[{\"pbrMetallicRoughness\":{"
                          "\"baseColorTexture\":{\"index\":0}}}],\"textures\":[{\"source\":0}],"
                          "\"images\":[{\"uri\":\"" +
                          std::string(c.uri) + "\"}]"),
            "\"indices\":1}", "\"indices\":1,\"material\":0}");
        // Set up before the decode and new in each round, so that what it holds belongs to this
        // one file.
        tw_test::LogCapture log;
        const Result<Scene> r = decode(bytes_of(doc), folder);
        // A missing picture is no reason to refuse: the model has to open in both cases.
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_FALSE(r->materials.empty()) << c.uri;
        // A negative texture index means that the material has no base colour texture.
        EXPECT_EQ(r->materials[0].base_color_texture >= 0, c.loads) << c.uri;
        // Counts messages about any image, so the good file must cause none and the empty one
        // exactly one.
        EXPECT_EQ(log.count("gltf: image '"), c.said ? 1u : 0u) << c.uri;
        if (c.said) {
            EXPECT_TRUE(log.has(c.said)) << c.uri;
        }
    }
}

TEST(GltfImport, SparseAccessorsReplaceElementsOfTheirBaseOrOfZeros) {
    // Ends in a comma because it is placed before the componentType member.
    const std::string view = "\"bufferView\":0,";
    struct Case {
        const char* what;
        std::string base;
        std::vector<uint16_t> replaced;
        // An empty list stands for a refusal. Replaced elements must ascend strictly and stay
        // below the count of 3, so {2, 1}, {1, 1} and {3} are refused. For {0, 2}, element 0 takes
        // (5, 6, 7), element 2 takes (8, 9, 10) and element 1 keeps its base value (1, 0, 0).
        std::vector<Vec3> want;  // empty: refused as a malformed position accessor
    } cases[] = {
        {"over the base view", view, {1}, {{0, 0, 0}, {5, 6, 7}, {0, 1, 0}}},
        {"two over the base view", view, {0, 2}, {{5, 6, 7}, {1, 0, 0}, {8, 9, 10}}},
        {"over zeros", "", {2}, {{0, 0, 0}, {0, 0, 0}, {5, 6, 7}}},
        {"indices out of order", view, {2, 1}, {}},
        {"an index repeated", view, {1, 1}, {}},
        {"an index past the count", view, {3}, {}},
    };
    for (const Case& c : cases) {
        Result<Scene> r = sparse_triangle(c.base, c.replaced);
        if (c.want.empty()) {
            ASSERT_FALSE(r.ok()) << c.what;
            // The whole message is compared here, not just its start.
            EXPECT_EQ(r.error(), "gltf: malformed position accessor") << c.what;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        // The size is settled first, as the loop below reads three elements.
        ASSERT_EQ(r->positions.size(), 3u) << c.what;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r->positions[i].x, c.want[i].x) << c.what << " " << i;
            EXPECT_EQ(r->positions[i].y, c.want[i].y) << c.what << " " << i;
            EXPECT_EQ(r->positions[i].z, c.want[i].z) << c.what << " " << i;
        }
    }
}

TEST(GltfImport, StripsAndFansBecomeListsInTheirWinding) {
    // Listed in strip order, left to right and then up, so that corners 0, 1, 2 and 2, 1, 3 cover
    // the square. This is not the order round its edge.
    const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    struct Case {
        const char* what;
        int mode;
        std::vector<uint16_t> indices;  // empty: none
        // A strip or fan of n corners gives n - 2 triangles. In a strip every second triangle
        // swaps its last two corners to keep the winding: corners 1, 2, 3 come out as 1, 3, 2. A
        // fan puts its shared first corner last, so its first triangle is 1, 2, 0. Two corners
        // give no triangle, and the model still opens.
        std::vector<uint32_t> want;
    } cases[] = {
        {"a strip", 5, {}, {0, 1, 2, 1, 3, 2}},
        {"a strip of five", 5, {0, 1, 2, 3, 0}, {0, 1, 2, 1, 3, 2, 2, 3, 0}},
        {"an indexed strip", 5, {0, 3, 1, 2}, {0, 3, 1, 3, 2, 1}},
        {"a fan", 6, {}, {1, 2, 0, 2, 3, 0}},
        {"an indexed fan", 6, {0, 3, 2, 1}, {3, 2, 0, 2, 1, 0}},
        {"a strip of two corners", 5, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        Builder b;
        b.add(quad, 5126, "VEC3", 4);
        std::string primitive = "{\"attributes\":{\"POSITION\":0},\"mode\":" + std::to_string(c.mode);
        // Without an indices member the corners are taken in the order of the positions, 0 to 3.
        // Index lists are added as accessor 1, which is the number the text names.
        if (!c.indices.empty()) {
            b.add(c.indices, 5123, "SCALAR", c.indices.size());
            primitive += ",\"indices\":1";
        }
        Result<Scene> r =
            decode_text(b.json(",\"meshes\":[{\"primitives\":[" + primitive + "}]}],\"nodes\":[{\"mesh\":0}]"));
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_EQ(std::vector<uint32_t>(r->indices.begin(), r->indices.end()), c.want) << c.what;
        // One material entry per triangle, so the list has to follow the expanded triangles and
        // not the corners of the strip.
        EXPECT_EQ(r->triangle_materials.size(), c.want.size() / 3) << c.what;
    }
}

// A buffer kept in a file of its own may sit two folders above the model's,
// and no higher.
TEST(GltfImport, ExternalBuffersReachTwoFoldersUp) {
    tw_test::TempDir temp;
    // The model's folder is top/mid/car. Two steps up from it is top, three steps up is the
    // temporary folder itself.
    const std::filesystem::path model = temp.path() / "top" / "mid" / "car";
    std::filesystem::create_directories(model);
    std::filesystem::create_directories(temp.path() / "top" / "shared");
    Builder b;
    b.add(triangle, 5126, "VEC3", 3);
    b.add(std::vector<uint16_t>{0, 1, 2}, 5123, "SCALAR", 3);
    tw_test::write_all(temp.path() / "top" / "shared" / "tri.bin", b.bin);
    // The file three folders up really exists, so the refusal further down comes from the path
    // rule and not from a file that is absent.
    tw_test::write_all(temp.path() / "tri.bin", b.bin);
    // Has to equal character for character what json() writes, or the replacements below would
    // leave the data embedded and both decodes would succeed.
    const std::string inline_uri = "data:application/octet-stream;base64," + base64_encode(b.bin);
    const std::string doc =
        b.json(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],\"nodes\":[{\"mesh\":0}]");
    const std::u8string folder = model.u8string();
    const std::string dir(folder.begin(), folder.end());
    const Result<Scene> two = decode(bytes_of(replace(doc, inline_uri, "../../shared/tri.bin")), dir);
    ASSERT_TRUE(two.ok()) << two.error();
    EXPECT_EQ(two->indices.size(), 3u);
    const Result<Scene> three = decode(bytes_of(replace(doc, inline_uri, "../../../tri.bin")), dir);
    ASSERT_FALSE(three.ok());
    // Searched for inside the message, because other text comes before it.
    EXPECT_NE(three.error().find("refused: the URI escapes the model directory"), std::string_view::npos)
        << three.error();
}

TEST(GltfImport, GlbBinaryChunkIsTheFirstBuffer) {
    Builder b;
    b.add(triangle, 5126, "VEC3", 3);
    std::string json = b.json(",\"meshes\":[{\"name\":\"tri\",\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],"
                              "\"nodes\":[{\"mesh\":0}]");
    // Takes the uri member out. A first buffer without one stands for the container's binary
    // chunk, whose bytes are then passed to glb().
    json = replace(json, ",\"uri\":\"data:application/octet-stream;base64," + base64_encode(b.bin) + "\"", "");
    const std::vector<uint8_t> file = glb(json, b.bin);
    MeshProbe probe = make_mesh_probe(file);
    // The decoder has to recognise the container from its bytes before it is asked to decode it.
    EXPECT_TRUE(make_gltf_decoder()->sniff(probe));
    Result<Scene> r = decode(file);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->positions.size(), 3u);
    EXPECT_EQ(r->positions[1].x, 1.0f);
    ASSERT_EQ(r->nodes.size(), 1u);
    // The node has no name of its own, so it takes that of its mesh.
    EXPECT_EQ(r->nodes[0].name, "tri");
    // The binary chunk shorter than the buffer it stands for.
    json = replace(json, "\"byteLength\":36}]", "\"byteLength\":40}]");
    // After the uri is gone, the buffer and the single view both end in the searched text;
    // replace() changes the first, which is the buffer. It now declares 40 bytes. The chunk holds
    // 36, already a multiple of four, so no padding hides the gap.
    Result<Scene> cut = decode(glb(json, b.bin));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error(), "gltf: the binary chunk is shorter than buffer 0 declares");
}

TEST(GltfReader, AccessorsReadEveryComponentType) {
    struct Case {
        int component;
        bool normalized;
        // Raw little-endian bytes instead of typed values, so the table states exactly what lies
        // in the file.
        std::vector<uint8_t> bytes;  // two components
        float want[2];
    };
    // Normalised signed values are divided by the largest positive one and held at -1. The byte
    // 0x80 is -128, and -128 / 127 would be below -1, so it reads as -1; 0x8001 is -32767 and
    // gives -1 exactly. Without normalisation the numbers stay whole: 00 01 00 00 is 256.
    const Case cases[] = {
        {5120, false, {0x81, 0x7F}, {-127, 127}},
        {5120, true, {0x80, 0x7F}, {-1, 1}},
        {5121, false, {0, 255}, {0, 255}},
        {5121, true, {0, 255}, {0, 1}},
        {5122, false, {0x00, 0x80, 0xFF, 0x7F}, {-32768, 32767}},
        {5122, true, {0x01, 0x80, 0xFF, 0x7F}, {-1, 1}},
        {5123, false, {0xFF, 0xFF, 0x02, 0x00}, {65535, 2}},
        {5123, true, {0xFF, 0xFF, 0x00, 0x00}, {1, 0}},
        {5125, false, {0x01, 0, 0, 0, 0x00, 0x01, 0, 0}, {1, 256}},
        {5126, false, {0, 0, 0x80, 0x3F, 0, 0, 0x00, 0xC0}, {1, -2}},
    };
    for (const Case& c : cases) {
        Builder b;
        // One VEC2 element, so element 0 is the last valid one and two floats are the most it can
        // give.
        b.add(c.bytes, c.component, "VEC2", 1, c.normalized ? ",\"normalized\":true" : "");
        const std::string text = b.json("");
        const std::vector<uint8_t> bytes = bytes_of(text);
        GltfDocument doc;
        // The steps build on one another: parsing fills the document, loading unpacks the data
        // URI, and the accessor can be resolved once the bytes are there and the ranges have been
        // checked.
        ASSERT_TRUE(parse_gltf(bytes, doc).ok()) << c.component;
        ASSERT_TRUE(load_gltf_buffers(doc, nullptr).ok());
        ASSERT_TRUE(validate_gltf(doc).ok()) << c.component;
        GltfAccessorData a;
        ASSERT_TRUE(gltf_accessor_data(doc, 0, a));
        float v[2] = {};
        ASSERT_TRUE(gltf_read_float(a, 0, v, 2));
        EXPECT_FLOAT_EQ(v[0], c.want[0]) << c.component << " " << c.normalized;
        EXPECT_FLOAT_EQ(v[1], c.want[1]) << c.component << " " << c.normalized;
        // Both calls must report failure and not return a value from beyond the element or the
        // array.
        EXPECT_FALSE(gltf_read_float(a, 1, v, 2));  // past the count
        EXPECT_FALSE(gltf_read_float(a, 0, v, 3));  // more than a VEC2 holds
    }
    // A MAT2 of bytes pads each column to four bytes.
    EXPECT_EQ(gltf_element_size(GltfType::mat2, GltfComponent::u8), 8u);
    // A column of three 16-bit values takes 6 bytes and is padded to 8, so three columns take 24.
    EXPECT_EQ(gltf_element_size(GltfType::mat3, GltfComponent::i16), 24u);
    // Columns of four floats are multiples of four bytes already: 16 * 4 = 64, with no padding.
    EXPECT_EQ(gltf_element_size(GltfType::mat4, GltfComponent::f32), 64u);
}

TEST(GltfReader, UnknownExtensionsKeepTheirText) {
    const std::string text = replace(
        triangle_gltf(), "\"nodes\":[{\"mesh\":0}]",
        "\"nodes\":[{\"mesh\":0}],\"materials\":[{\"extras\":{\"normalGreenDown\":true},\"extensions\":{"
        "\"KHR_materials_ior\":{\"ior\":1.7},\"WEBGI_materials_diamond\":{\"refractiveIndex\": 2.42 ,\"note\":\"a,}\"}}}]");
    const std::vector<uint8_t> bytes = bytes_of(text);
    GltfDocument doc;
    ASSERT_TRUE(parse_gltf(bytes, doc).ok());
    ASSERT_EQ(doc.materials.size(), 1u);
    const GltfMaterial& m = doc.materials[0];
    EXPECT_TRUE(m.has_ior);
    EXPECT_FLOAT_EQ(m.ior, 1.7f);
    // The ior extension went into its own fields and is not repeated here; the list keeps the one
    // the reader has no field for.
    ASSERT_EQ(m.extensions.size(), 1u);
    EXPECT_EQ(m.extensions[0].name, "WEBGI_materials_diamond");
    // The text is kept byte for byte, spaces included. The note contains a comma and a closing
    // brace inside a string, so finding the end of the object by braces alone would cut it short.
    EXPECT_EQ(m.extensions[0].raw, "{\"refractiveIndex\": 2.42 ,\"note\":\"a,}\"}");
    EXPECT_EQ(m.extras, "{\"normalGreenDown\":true}");

    struct Scan {
        const char* text;
        const char* key;
        const char* want;
    };
    // Keys are matched at the top level: "b" inside the nested object is passed over and the outer
    // 3 is found. Strings lose their quotes, numbers the spaces around them, and braces inside
    // strings do not count. An absent key, a text that is no object and an unfinished string all
    // give an empty result.
    const Scan scans[] = {
        {"{\"a\": 1 , \"b\": \"x,y\"}", "a", "1"},
        {"{\"a\": 1 , \"b\": \"x,y\"}", "b", "x,y"},
        {"{\"a\": {\"b\": 2}, \"b\": 3}", "b", "3"},
        {"{\"a\": [\"}\", 1], \"c\": true}", "c", "true"},
        {"{\"a\": 1}", "z", ""},
        {"no object", "a", ""},
        {"{\"a\": \"unterminated", "a", ""},
    };
    for (const Scan& s : scans) EXPECT_EQ(find_json_scalar(s.text, s.key), s.want) << s.text;
    EXPECT_FLOAT_EQ(json_float("{\"x\": 2.5}", "x", 0), 2.5f);
    // The third argument is the fallback, returned here because "no" is not a number.
    EXPECT_FLOAT_EQ(json_float("{\"x\": \"no\"}", "x", 7), 7.0f);
}

TEST(GltfImport, NodesPlaceNameAndMirrorTheirMeshes) {
    Builder b;
    b.add(triangle, 5126, "VEC3", 3);
    // One normal of (0, 0, 1) per vertex. They allow the mirrored copy to be checked for normals
    // as well as for winding.
    b.add(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}, 5126, "VEC3", 3);
    // Node 0 only groups. Nodes 1 and 2 draw the same mesh, one mirrored in x and one moved by 5
    // in z.
    const std::string text =
        b.json(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1}}]}],"
               "\"nodes\":[{\"children\":[1,2]},{\"mesh\":0,\"scale\":[-1,1,1]},{\"mesh\":0,\"name\":\"second\","
               "\"translation\":[0,0,5]}]");
    Result<Scene> r = decode_text(text);
    ASSERT_TRUE(r.ok()) << r.error();
    // The grouping node has no mesh and gets no entry of its own, so the list holds two.
    ASSERT_EQ(r->nodes.size(), 2u);
    // Neither node 1 nor its mesh has a name, so the name is made from the node's number counted
    // from one.
    EXPECT_EQ(r->nodes[0].name, "Part 2");
    EXPECT_EQ(r->nodes[1].name, "second");
    // The mesh is copied once for each node that draws it: vertices 0 to 2 belong to node 1, 3 to
    // 5 to node 2.
    ASSERT_EQ(r->positions.size(), 6u);
    EXPECT_EQ(r->positions[1].x, -1.0f);  // mirrored
    EXPECT_EQ(r->positions[4].z, 5.0f);   // translated
    // The mirrored copy swaps its winding; its normals stay pointing +z.
    EXPECT_EQ(r->indices[1], 2u);
    // A mirror reverses the direction in which the corners run, so the copy must be written 0, 2,
    // 1 to face the same way as before.
    EXPECT_EQ(r->indices[2], 1u);
    // The second copy is not mirrored and keeps its order, 3, 4, 5, counted on from the first
    // copy's vertices.
    EXPECT_EQ(r->indices[4], 4u);
    EXPECT_FLOAT_EQ(r->normals[0].z, 1.0f);
    EXPECT_EQ(r->has_normals, 1);

    // A NORMAL accessor of another count drops every normal.
    Builder c;
    c.add(triangle, 5126, "VEC3", 3);
    // Two normals for three positions. They cannot be paired up, so the whole array is dropped and
    // the mesh still opens.
    c.add(std::vector<float>{0, 0, 1, 0, 0, 1}, 5126, "VEC3", 2);
    Result<Scene> mismatch =
        decode_text(c.json(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1}}]}]"));
    ASSERT_TRUE(mismatch.ok()) << mismatch.error();
    EXPECT_TRUE(mismatch->normals.empty());
    EXPECT_EQ(mismatch->has_normals, 0);
    // Without nodes the mesh is read once, untransformed, with no SceneNode.
    EXPECT_TRUE(mismatch->nodes.empty());
    EXPECT_EQ(mismatch->positions.size(), 3u);

    // Points and lines give no triangles: a model of nothing else says so.
    Result<Scene> lines = decode_text(replace(triangle_gltf(), "\"indices\":1}", "\"indices\":1,\"mode\":1}"));
    // Mode 1 is lines. An otherwise valid document is refused when no triangle comes out of it.
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error(), "gltf: the file's meshes are points or lines, which are not drawn");
}

TEST(GltfImport, LightsAndVariants) {
    // The scene-wide extension lists are put at the head of the document, where lights and
    // variants are declared. The nodes and mappings refer to them by index. Several values are
    // outside their range on purpose of the checks below: a negative green and an inner cone wider
    // than the outer.
    const std::string text = replace(
        triangle_gltf(",\"nodes\":[{\"mesh\":0,\"children\":[1]},{\"translation\":[0,2,0],\"extensions\":{"
                      "\"KHR_lights_punctual\":{\"light\":0}}}],\"materials\":[{},{}]"),
        "{\"asset\":{\"version\":\"2.0\"}",
        "{\"asset\":{\"version\":\"2.0\"},\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"spot\","
        "\"intensity\":683,\"color\":[1,-1,0.5],\"spot\":{\"innerConeAngle\":1.2,\"outerConeAngle\":0.5}}]},"
        "\"KHR_materials_variants\":{\"variants\":[{\"name\":\"red\"},{}]}}");
    // Gives the primitive material 0 by default and material 1 under variant 1. Variant 0 is left
    // without a mapping.
    const std::string with_mapping = replace(
        text, "\"indices\":1}",
        "\"indices\":1,\"material\":0,\"extensions\":{\"KHR_materials_variants\":{\"mappings\":[{\"material\":1,"
        "\"variants\":[1]}]}}}");
    Result<Scene> r = decode_text(with_mapping);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->lights.size(), 1u);
    const SceneLight& l = r->lights[0];
    // The light itself has no name, and neither has node 1, which holds it; the made-up name
    // counts nodes from one.
    EXPECT_EQ(l.name, "Part 2");
    EXPECT_EQ(l.type, 3u);
    // This indexes the scene's own node list, where the light's node has no entry because it has
    // no mesh. The search goes up to its parent, which is entry 0.
    EXPECT_EQ(l.node, 0);  // the mesh node above it
    EXPECT_FLOAT_EQ(l.position.y, 2.0f);
    // glTF lights shine along their node's -z axis, and this node is not rotated.
    EXPECT_FLOAT_EQ(l.direction.z, -1.0f);
    // The file says -1; negative colour parts are raised to 0.
    EXPECT_FLOAT_EQ(l.color.y, 0.0f);
    // The file's 683 comes out as 1, so the stored intensity is the file's divided by 683.
    EXPECT_NEAR(l.intensity, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(l.cone_outer, 0.5f);
    // The inner angle of 1.2 is cut to the outer 0.5, so the inner cone cannot be the wider one.
    EXPECT_FLOAT_EQ(l.cone_inner, 0.5f);
    ASSERT_EQ(r->variant_names.size(), 2u);
    EXPECT_EQ(r->variant_names[0], "red");
    // A variant without a name keeps its place with an empty one. Leaving it out would shift the
    // numbers the mappings use.
    EXPECT_EQ(r->variant_names[1], "");
    ASSERT_EQ(r->variant_mappings.size(), 1u);
    EXPECT_EQ(r->variant_mappings[0].default_material, 0u);
    // One material per variant, in variant order: variant 0 has no mapping and falls back to the
    // default material 0, variant 1 gets material 1.
    EXPECT_EQ(r->variant_mappings[0].materials, (std::vector<uint32_t>{0, 1}));
    // Two glTF materials and the default one after them.
    EXPECT_EQ(r->materials.size(), 3u);
}

TEST(GltfImport, MaterialsReadTheirExtensions) {
    // The first material tests the standard extensions, the second the diamond one, whose text the
    // reader keeps raw for the importer to interpret.
    const std::string text = replace(
        triangle_gltf(), "\"nodes\":[{\"mesh\":0}]",
        "\"nodes\":[{\"mesh\":0}],\"materials\":[{\"alphaMode\":\"MASK\",\"doubleSided\":true,\"emissiveFactor\":"
        "[1,0.5,0],\"extensions\":{\"KHR_materials_emissive_strength\":{\"emissiveStrength\":4},"
        "\"KHR_materials_sheen\":{\"sheenColorFactor\":[0.1,0.2,0.3]}}},{\"pbrMetallicRoughness\":{"
        "\"baseColorFactor\":[0.5,0.5,0.5,1]},\"extensions\":{\"WEBGI_materials_diamond\":{\"refractiveIndex\":2.42,"
        "\"dispersion\":0.044,\"color\":16777215}}}]");
    // The primitive uses the second material, because the thickness check needs a mesh that is
    // drawn with it.
    Result<Scene> r = decode_text(replace(text, "\"indices\":1}", "\"indices\":1,\"material\":1}"));
    ASSERT_TRUE(r.ok()) << r.error();
    // The default material is added after the file's own two, so their indices stay as the file
    // has them.
    ASSERT_EQ(r->materials.size(), 3u);
    const Material& a = r->materials[0];
    // MASK is stored as 1.
    EXPECT_EQ(a.alpha_mode, 1u);
    EXPECT_EQ(a.double_sided, 1u);
    EXPECT_FLOAT_EQ(a.emissive_g, 0.5f);
    EXPECT_FLOAT_EQ(a.emissive_strength, 4.0f);
    EXPECT_FLOAT_EQ(a.sheen_color_b, 0.3f);
    EXPECT_FLOAT_EQ(a.base_color_r, 0.8f);  // no pbrMetallicRoughness: the record's default
    const Material& d = r->materials[1];
    EXPECT_FLOAT_EQ(d.ior, 2.42f);
    // 0.088 is twice the file's 0.044 and 1.42 is the refractive index less 1, so the expected
    // value is about 2.9994.
    EXPECT_NEAR(d.dispersion, 2.42f * 0.088f * 20 / 1.42f, 1e-4f);
    // The file's base colour of 0.5 is replaced by the diamond's own colour: 16777215 is 0xFFFFFF,
    // white.
    EXPECT_FLOAT_EQ(d.base_color_r, 1.0f);
    EXPECT_FLOAT_EQ(d.transmission_factor, 1.0f);
    EXPECT_FLOAT_EQ(d.thickness_factor, 0.0f);  // the triangle is flat: its smallest side is 0
}

// Positions are baked in world space, so the thickness (mesh units) takes
// the scale of the node that draws it; the attenuation distance is a world
// length and stays. A material drawn by two nodes takes the first's scale.
TEST(GltfImport, ThicknessTakesTheScaleOfItsNode) {
    // Has no leading comma; it is added where the text is put together. Thickness 2 and distance 3
    // differ, so mixing the two up would show.
    const std::string volume =
        "\"materials\":[{\"extensions\":{\"KHR_materials_volume\":{\"thicknessFactor\":2,"
        "\"attenuationDistance\":3}}}]";
    struct Case {
        const char* nodes;
        float thickness;
    };
    // The scale is that of the whole chain: 2 * 0.25 = 0.5 turns 2 into 1. For [1, 2, 4] the
    // volume grows 8 times, its cube root is 2, and 2 becomes 4. In the last case the first node's
    // 0.5 gives 1, where the second node's 4 would give 8.
    const Case cases[] = {
        {"[{\"mesh\":0}]", 2.0f},
        {"[{\"mesh\":0,\"scale\":[0.25,0.25,0.25]}]", 0.5f},
        {"[{\"scale\":[2,2,2],\"children\":[1]},{\"mesh\":0,\"scale\":[0.25,0.25,0.25]}]", 1.0f},
        {"[{\"mesh\":0,\"scale\":[1,2,4]}]", 4.0f},  // the cube root of the volume's scale
        {"[{\"mesh\":0,\"scale\":[0.5,0.5,0.5]},{\"mesh\":0,\"scale\":[4,4,4]}]", 1.0f},
    };
    for (const Case& c : cases) {
        const std::string text = replace(triangle_gltf(std::string(",\"nodes\":") + c.nodes + "," + volume),
                                         "\"indices\":1}", "\"indices\":1,\"material\":0}");
        Result<Scene> r = decode_text(text);
        ASSERT_TRUE(r.ok()) << c.nodes << ": " << r.error();
        // A small tolerance, since a cube root in floats need not come out exact.
        EXPECT_NEAR(r->materials[0].thickness_factor, c.thickness, 1e-5f) << c.nodes;
        EXPECT_FLOAT_EQ(r->materials[0].attenuation_distance, 3.0f) << c.nodes;
    }
}

TEST(GltfImport, SkinsAndClips) {
    Builder b;
    b.add(triangle, 5126, "VEC3", 3);
    // Four joint slots per vertex, as JOINTS_0 requires. The numbers index the skin's joint list,
    // not the nodes: with joints [1, 2], slot value 0 means node 1 and slot value 1 means node 2.
    b.add(std::vector<uint16_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, 5123, "VEC4", 3);
    b.add(std::vector<float>{0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 0.25f, 0.75f, 0, 0}, 5126, "VEC4", 3);
    // The returned accessor numbers go into the animation text, so the order of these calls can
    // change without editing it.
    const int times_a = b.add(std::vector<float>{0, 2}, 5126, "SCALAR", 2);
    const int values_a = b.add(std::vector<float>{0, 0, 0, 2, 0, 0}, 5126, "VEC3", 2);
    const int times_b = b.add(std::vector<float>{1, 3}, 5126, "SCALAR", 2);
    const int values_b = b.add(std::vector<float>{0, 0, 0, 1, 0, 0, 1, 0}, 5126, "VEC4", 2);
    // Node 2 is a child of node 1 and lies 1 above it. The second skin names node 2 again, to see
    // that a joint in two skins does not become two bones. The walk moves node 2 by linear keys
    // and turns node 1 by step keys.
    const std::string text = b.json(
        ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"JOINTS_0\":1,\"WEIGHTS_0\":2}}]}],"
        "\"nodes\":[{\"mesh\":0,\"skin\":0},{\"children\":[2]},{\"translation\":[0,1,0]}],"
        "\"skins\":[{\"joints\":[1,2]},{\"joints\":[2]}],"
        "\"animations\":[{\"name\":\"walk\",\"samplers\":[{\"input\":" + std::to_string(times_a) + ",\"output\":" +
        std::to_string(values_a) + "},{\"input\":" + std::to_string(times_b) + ",\"output\":" +
        std::to_string(values_b) + ",\"interpolation\":\"STEP\"}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,"
        "\"path\":\"translation\"}},{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"rotation\"}}]}]");
    Result<Scene> r = decode_text(text);
    ASSERT_TRUE(r.ok()) << r.error();
    // Two nodes serve as joints, although the skins name three joints between them.
    ASSERT_EQ(r->bones.size(), 2u);
    // Bone 0 is node 1, the parent, and comes before its child.
    EXPECT_EQ(r->bones[1].parent, 0);
    EXPECT_FLOAT_EQ(r->bones[1].rest.translation.y, 1.0f);
    // The inverse bind of a bone without a matrix accessor inverts its rest.
    EXPECT_FLOAT_EQ(r->bones[1].inverse_bind.m[13], -1.0f);
    ASSERT_EQ(r->skin.size(), 3u);
    EXPECT_EQ(r->skin[0].bones[0], 0);
    // Vertex 0 is shared half and half between bones 0 and 1.
    EXPECT_EQ(r->skin[0].bones[1], 1);
    EXPECT_FLOAT_EQ(r->skin[0].weights[0], 0.5f);
    EXPECT_FLOAT_EQ(r->skin[1].weights[0], 1.0f);
    // Vertex 2 names its joints the other way round. Bone 1 has to stay paired with 0.25, so
    // joints and weights must be moved together or not at all.
    EXPECT_EQ(r->skin[2].bones[0], 1);
    EXPECT_FLOAT_EQ(r->skin[2].weights[0], 0.25f);
    // Rigged scenes keep no SceneNodes.
    EXPECT_TRUE(r->nodes.empty());
    ASSERT_EQ(r->clips.size(), 1u);
    const AnimClip& clip = r->clips[0];
    EXPECT_EQ(clip.name, "walk");
    // The clip spans the latest key of any channel, 3 s, at 30 frames a second: 3 * 30 = 90 steps,
    // and one more frame for the end.
    EXPECT_EQ(clip.frame_count, 91u);  // 0 s to 3 s
    // Poses are stored frame by frame with the bones side by side, so bone b of frame f is at f *
    // bones + b. Frame 30 is 1 s.
    const size_t bones = r->bones.size();
    // Translation of bone 1 at 1 s halfway, held at its last key from 2 s on.
    EXPECT_FLOAT_EQ(clip.poses[30 * bones + 1].translation.x, 1.0f);
    // Frame 90 is 3 s, a second past this channel's last key; the value stays at 2 and is not
    // carried on along the line.
    EXPECT_FLOAT_EQ(clip.poses[90 * bones + 1].translation.x, 2.0f);
    // The step rotation of bone 0 holds its first key until 3 s.
    EXPECT_FLOAT_EQ(clip.poses[60 * bones].rotation.w, 1.0f);
    // Rotations are stored x, y, z, w. The first key is (0, 0, 0, 1), no turn, and the second (0,
    // 0, 1, 0), half a turn about z. At frame 60, midway between the keys, a linear blend would
    // already show a w below 1.
    EXPECT_FLOAT_EQ(clip.poses[90 * bones].rotation.z, 1.0f);
}

TEST(GltfImport, NeverCrashesOnTruncatedFiles) {
    // Every prefix of a small .glb and of a .gltf fails with a text or opens.
    Builder b;
    b.add(triangle, 5126, "VEC3", 3);
    const std::string text = triangle_gltf();
    std::string json = b.json(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}]");
    // Removes the embedded data, so that the container's binary chunk is the buffer and cuts can
    // fall inside it.
    json = replace(json, ",\"uri\":\"data:application/octet-stream;base64," + base64_encode(b.bin) + "\"", "");
    const std::vector<uint8_t> file = glb(json, b.bin);
    for (const std::vector<uint8_t>& whole : {file, bytes_of(text)}) {
        // Lengths 0, 7, 14 and so on, starting from an empty input. The cuts fall in the header,
        // in the chunk headers, in the JSON and in the data, depending on the length.
        for (size_t n = 0; n < whole.size(); n += 7) {
            // Copied into a vector of exactly n bytes, so the decoder is given no hint of the full
            // length beyond what the bytes say.
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            Result<Scene> r = decode(cut);
            if (!r.ok()) {
                // A cut file may still open; if it does not, the message has to carry the
                // importer's prefix.
                EXPECT_EQ(r.error().substr(0, 6), "gltf: ") << n;
            }
        }
    }
    // With "x.bin?" in front the URI no longer starts with "data:", so it counts as a file name.
    // The untouched text embeds its one buffer and refers to no file.
    EXPECT_TRUE(gltf_references_external_buffers(bytes_of(replace(text, "data:application", "x.bin?data:"))));
    EXPECT_FALSE(gltf_references_external_buffers(bytes_of(text)));
}

}  // namespace
