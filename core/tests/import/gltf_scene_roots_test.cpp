#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/import/gltf/gltf_passes.h"
#include "tarnwick/import/gltf/gltf_scene_roots.h"

using namespace tarnwick;

namespace {

std::span<const uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string repaired_text(const std::string& json) {
    auto out = repair_scene_roots(as_bytes(json));
    return out ? std::string(out->begin(), out->end()) : std::string("<none>");
}

void put_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

uint32_t get_u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string glb(const std::string& json, const std::string& bin) {
    std::string s = "glTF";
    put_u32(s, 2);
    put_u32(s, uint32_t(20 + json.size() + 8 + bin.size()));
    put_u32(s, uint32_t(json.size()));
    s += "JSON";
    s += json;
    put_u32(s, uint32_t(bin.size()));
    s += std::string("BIN\0", 4);
    s += bin;
    return s;
}

const char* chain = R"("nodes": [{"children": [1]}, {"children": [2]}, {}])";

}  // namespace

TEST(GltfSceneRoots, ScenesListRootAncestors) {
    struct Case {
        std::string nodes, scenes;
        std::string expected;  // the new "scenes" text, or "<none>"
    } cases[] = {
        {chain, R"([{"nodes": [2]}])", R"([{"nodes":[0]}])"},
        {chain, R"([{"nodes": [0, 2]}])", R"([{"nodes":[0]}])"},
        {chain, R"([{"nodes": [2, 0]}])", R"([{"nodes":[0]}])"},
        // Only true roots listed: nothing to repair.
        {chain, R"([{"nodes": [0]}])", "<none>"},
        // Two parents: the first in node order wins.
        {R"("nodes": [{}, {"children": [3]}, {"children": [3]}, {}])", R"([{"nodes": [3]}])", R"([{"nodes":[1]}])"},
        // A children entry of 1.7 counts as node 1; scene entries that are not
        // node numbers stay as they are.
        {R"("nodes": [{"children": [1.7]}, {}])", R"([{"nodes": [1, "3", 99, -1, 0.5]}])",
         R"([{"nodes":[0,"3",99,-1]}])"},
        // A cycle 1 -> 2 -> 1 ends after n = 3 steps: from 2 at 1, from 1 at 2.
        {R"("nodes": [{}, {"children": [2]}, {"children": [1]}])", R"([{"nodes": [2, 1]}])",
         R"([{"nodes":[1,2]}])"},
        // Children numbers outside the node list or not finite-looking are ignored.
        {R"("nodes": [{"children": [5, -1, 1e300]}, {}])", R"([{"nodes": [1]}])", "<none>"},
        // Other scene members and non-object scenes survive the rewrite.
        {chain, R"([7, {"name": "s", "nodes": [2], "extras": {"a": [1]}}])",
         R"([7,{"name":"s","nodes":[0],"extras":{"a":[1]}}])"},
    };
    for (const Case& c : cases) {
        const std::string text = "{" + c.nodes + ", \"scenes\": " + c.scenes + "}";
        const auto got = rewrite_scene_roots(text);
        EXPECT_EQ(got ? *got : std::string("<none>"), c.expected) << text;
    }
    EXPECT_FALSE(rewrite_scene_roots("{\"scenes\": []}"));
    EXPECT_FALSE(rewrite_scene_roots("{\"nodes\": {}, \"scenes\": [{\"nodes\": [1]}]}"));
    EXPECT_FALSE(rewrite_scene_roots("{\"nodes\": [, \"scenes\": []}"));
}

TEST(GltfSceneRoots, OnlyTheScenesValueIsRewritten) {
    const std::string json = "{\n  \"asset\": {\"version\": \"2.0\"},\n  \"scenes\" : [ {\"nodes\": [2]} ] ,\n"
                             "  " + std::string(chain) + ",\n  \"x\": 1.50e0\n}\n";
    EXPECT_EQ(repaired_text(json), "{\n  \"asset\": {\"version\": \"2.0\"},\n  \"scenes\" : [{\"nodes\":[0]}] ,\n"
                                   "  " + std::string(chain) + ",\n  \"x\": 1.50e0\n}\n");
    // Nothing to change, or not glTF at all: no copy.
    EXPECT_EQ(repaired_text("{\"scenes\": [{\"nodes\": [0]}], " + std::string(chain) + "}"), "<none>");
    EXPECT_EQ(repaired_text("not json"), "<none>");
    EXPECT_EQ(repaired_text(""), "<none>");
}

TEST(GltfSceneRoots, ScenesKeyMustBeOneAndTheParsedOne) {
    const std::string rest = std::string(chain) + "}";
    // A second "scenes" member, or one spelt with an escape that the raw scan
    // cannot see, leaves the file alone rather than rewrite a value the
    // parser does not read.
    EXPECT_EQ(repaired_text("{\"scenes\": [{\"nodes\": [0]}], \"scenes\": [{\"nodes\": [2]}], " + rest), "<none>");
    EXPECT_EQ(repaired_text("{\"sc\\u0065nes\": [{\"nodes\": [2]}], \"scenes\": [{\"nodes\": [2]}], " + rest),
              "<none>");
    EXPECT_EQ(repaired_text("{\"sc\\u0065nes\": [{\"nodes\": [2]}], " + rest), "<none>");
    // A "scenes" key inside another member does not count.
    EXPECT_NE(repaired_text("{\"extras\": {\"scenes\": 1}, \"scenes\": [{\"nodes\": [2]}], " + rest), "<none>");
}

TEST(GltfSceneRoots, GlbIsRebuiltAroundTheNewJson) {
    // Pad the JSON so that its repaired form is 1,001 bytes long.
    const std::string head = "{\"scenes\":[{\"nodes\":[2]}]," + std::string(chain) + ",\"pad\":\"";
    const std::string tail = "\"}";
    const size_t repaired_size = head.size() + tail.size();  // the scenes text keeps its length: [2] -> [0]
    const std::string json = head + std::string(1001 - repaired_size, 'x') + tail;
    ASSERT_EQ(json.size(), 1001u);
    const std::string bin("\x01\x02\x03\x00\xff\xfe\xfd\xfc", 8);
    const std::string file = glb(json, bin);

    const auto out = repair_scene_roots(as_bytes(file));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 20 + 1004 + 8 + bin.size());
    EXPECT_EQ(std::memcmp(out->data(), "glTF", 4), 0);
    EXPECT_EQ(get_u32(*out, 4), 2u);
    EXPECT_EQ(get_u32(*out, 8), out->size());
    EXPECT_EQ(get_u32(*out, 12), 1004u);
    EXPECT_EQ(std::memcmp(out->data() + 16, "JSON", 4), 0);
    const std::string new_json(out->begin() + 20, out->begin() + 20 + 1004);
    EXPECT_EQ(new_json.substr(0, 26), "{\"scenes\":[{\"nodes\":[0]}],");
    EXPECT_EQ(new_json.substr(1001), "   ");
    EXPECT_EQ(std::string(out->begin() + 1024, out->end()), file.substr(20 + 1001));

    // Broken containers give nothing.
    std::string wrong_type = file;
    wrong_type.replace(16, 4, "BIN\0");
    EXPECT_FALSE(repair_scene_roots(as_bytes(wrong_type)));
    std::string short_chunk = file.substr(0, 20 + 1000);
    EXPECT_FALSE(repair_scene_roots(as_bytes(short_chunk)));
    std::string huge_length = file;
    huge_length[15] = '\xff';
    EXPECT_FALSE(repair_scene_roots(as_bytes(huge_length)));
}

TEST(GltfSceneRoots, FindTopLevelMember) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;  // nullptr for none
    } cases[] = {
        {R"({"a": 1, "b": [1, {"b": 2}], "c": "x"})", "b", R"([1, {"b": 2}])"},
        {R"({"a": 1, "b": [1, {"b": 2}], "c": "x"})", "c", R"("x")"},
        {R"(  {"a":12 ,"b":true})", "a", "12"},
        {R"({"a": "]}\"[", "b": {"s": "}"}})", "b", R"({"s": "}"})"},
        {R"({"a\"b": 1, "k": 2})", "a\\\"b", "1"},
        {R"({"a": 1})", "b", nullptr},
        {R"([1, 2])", "a", nullptr},
        {R"({"a": [1, 2)", "a", nullptr},
        {R"({"a)", "a", nullptr},
        {R"({1: 2})", "a", nullptr},
    };
    for (const Case& c : cases) {
        const std::string_view text = c.text;
        const auto range = find_top_level_member(text, c.key);
        if (!c.value) {
            EXPECT_FALSE(range) << c.text;
            continue;
        }
        ASSERT_TRUE(range) << c.text;
        EXPECT_EQ(text.substr(range->begin, range->end - range->begin), c.value) << c.text;
    }
}
