// Scene nodes in the control grammar: a reference by id ("#12") or by name,
// the rows the viewer lists for the grammar, the keys get prints for a node,
// the wildcard match of get patterns and the FNV-1a digest of "digests".
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

struct NodeRef {
    uint32_t id = 0;   // 0: by name
    std::string name;  // when id is 0
};

// One scene node as the viewer window lists it for the grammar.
struct ControlNode {
    uint32_t id = 0;
    uint32_t parent = 0;        // 0 for none
    std::string display_name;   // what lists show and a reference by name matches
    std::string name;           // the given name, may be empty
    const char* kind = "model";
    float t[3] = {0, 0, 0};
    float r[4] = {0, 0, 0, 1};
    float s[3] = {1, 1, 1};
    float base[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool hidden = false;
    std::string light;  // empty for a node without one
};

// "#<digits>" (1..4294967295) is an id, any other non-empty word a name.
bool parse_node_ref(std::string_view word, NodeRef& ref);
// The row index, or -1 with "no-node-id", "no-node-name" or "nodes-named".
int32_t resolve_node_ref(std::span<const ControlNode> nodes, const NodeRef& ref, std::string& error);
std::string node_id_text(uint32_t id);
std::string node_ref_text(const NodeRef& ref);
std::vector<KeyValue> node_keys(const ControlNode& node);
// Each of node_keys(node) in its order, handed to take(key, value) from
// buffers that are reused between keys (a full read of a large scene keeps
// none of them). A template, so a full read's many keys make no calls
// through a type-erased function.
template <class Take>
void visit_node_keys(const ControlNode& node, Take&& take);
// The key and value buffers, kept by a caller that visits many nodes.
struct NodeKeyBuffers {
    std::string key, value;
};
template <class Take>
void visit_node_keys(const ControlNode& node, Take&& take, NodeKeyBuffers& buffers);
std::string object_line(const ControlNode& node);
// object_line appended to `out`.
void append_object_line(std::string& out, const ControlNode& node);
// Only "*" is special; case matters.
bool wildcard_match(std::string_view pattern, std::string_view text);
bool patterns_reach_nodes(std::span<const std::string> patterns);
// The 16 lower-case hex digits of the text's FNV-1a hash.
std::string digest_text(std::string_view text);

template <class Take>
void visit_node_keys(const ControlNode& n, Take&& take) {
    NodeKeyBuffers buffers;
    visit_node_keys(n, take, buffers);
}

template <class Take>
void visit_node_keys(const ControlNode& n, Take&& take, NodeKeyBuffers& buffers) {
    static constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string& key = buffers.key;
    key.assign("obj.#");
    char id[16];
    key.append(id, std::to_chars(id, id + sizeof id, n.id).ptr);
    key += '.';
    const size_t stem = key.size();
    std::string& value = buffers.value;
    value.clear();
    const auto put = [&](std::string_view field) {
        key.resize(stem);
        key += field;
        take(std::string_view(key), std::string_view(value));
        value.clear();
    };
    if (n.parent != 0) value = node_id_text(n.parent), put("parent");
    if (!n.name.empty()) value = n.name, put("name");
    append_floats(value, n.t, 3), put("t");
    append_floats(value, n.r, 4), put("r");
    append_floats(value, n.s, 3), put("s");
    bool identity = true;
    for (int i = 0; i < 16; ++i)
        if (!(n.base[i] == IDENTITY[i])) identity = false;  // a NaN counts as different
    if (!identity) append_floats(value, n.base, 16), put("base");
    if (n.hidden) value = "1", put("hidden");
    if (!n.light.empty()) value = n.light, put("light");
}

}  // namespace tarnwick::script
