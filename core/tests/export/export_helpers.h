// Reading the writers' files back in the export tests: through the tree's
// own glTF and FBX importers, the GLB's JSON chunk as a document, and the
// FBX element tree.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/base/json.h"
#include "tarnwick/import/fbx/fbx_tree.h"
#include "tarnwick/import/gltf/gltf_importer.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/scene/mesh_budget.h"

namespace tw_export {

inline tarnwick::Result<tarnwick::Scene> import_bytes(const std::vector<uint8_t>& bytes, bool glb) {
    tarnwick::MeshBudget budget(true, 0);
    auto decoder = glb ? tarnwick::make_gltf_decoder() : tarnwick::make_fbx_decoder();
    return decoder->decode(bytes, "", budget, nullptr, nullptr);
}

// The JSON chunk's text of a GLB (empty when the container is malformed).
inline std::string glb_json_text(const std::vector<uint8_t>& glb) {
    if (glb.size() < 20) return {};
    uint32_t length;
    std::memcpy(&length, &glb[12], 4);
    if (20 + uint64_t(length) > glb.size()) return {};
    return std::string(reinterpret_cast<const char*>(&glb[20]), length);
}

inline tarnwick::JsonValue glb_json(const std::vector<uint8_t>& glb) {
    std::optional<tarnwick::JsonValue> v = tarnwick::parse_json(glb_json_text(glb));
    EXPECT_TRUE(v.has_value()) << "the JSON chunk does not parse";
    return v ? *v : tarnwick::JsonValue{};
}

inline size_t json_count(const tarnwick::JsonValue& doc, const char* member) {
    const tarnwick::JsonValue* v = tarnwick::json_find_member(doc, member);
    return v ? v->items.size() : 0;
}

inline tarnwick::fbx::Tree fbx_tree(const std::vector<uint8_t>& bytes) {
    tarnwick::fbx::Tree tree;
    std::string message;
    tarnwick::fbx::ReadOptions options;
    options.memory_limit = uint64_t(1) << 30;
    EXPECT_EQ(tarnwick::fbx::read_tree(bytes, options, tree, message), tarnwick::fbx::ReadStatus::ok) << message;
    return tree;
}

// Children of an element with this name.
inline std::vector<const tarnwick::fbx::Element*> fbx_children(const tarnwick::fbx::Element& e, std::string_view name) {
    std::vector<const tarnwick::fbx::Element*> out;
    for (const tarnwick::fbx::Element& c : e.children)
        if (c.name == name) out.push_back(&c);
    return out;
}

}  // namespace tw_export
