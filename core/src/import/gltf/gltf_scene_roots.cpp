// Repair of glTF files whose scenes list a child node as a root: the parser
// refuses them, so the importer retries with a copy in which only the value of
// the top-level "scenes" member is rewritten and every other byte is kept.
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/import/gltf/gltf_scene_roots.h"

#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "tarnwick/base/json.h"
#include "tarnwick/import/gltf/gltf_passes.h"

namespace tarnwick {
namespace {

// Where each node's walk up its parents ends: its root, or, for a node whose
// ancestors run into a cycle, the node the walk stands on after n steps.
// Computed for every node at once in linear time (each node has at most one
// parent, so the parent table is a functional graph).
class RootTable {
public:
    explicit RootTable(const std::vector<int64_t>& parent) : parent_(parent), n_(parent.size()) {
        const size_t n = n_;
        state_.assign(n, 0);
        dist_.assign(n, 0);
        root_.assign(n, -1);
        cycle_.assign(n, -1);
        offset_.assign(n, 0);
        std::vector<int64_t> stack;
        for (size_t s = 0; s < n; ++s) {
            if (state_[s]) continue;
            stack.clear();
            int64_t x = static_cast<int64_t>(s);
            while (x >= 0 && state_[size_t(x)] == 0) {
                state_[size_t(x)] = 1;
                stack.push_back(x);
                x = parent_[size_t(x)];
            }
            size_t tail_end = stack.size();  // stack[0 .. tail_end) are tails to unwind
            if (x < 0) {
                const int64_t r = stack.back();  // a node without parent is its own root
                root_[size_t(r)] = r;
                state_[size_t(r)] = 2;
                tail_end = stack.size() - 1;
            } else if (state_[size_t(x)] == 1) {
                // A cycle: the stack from x onwards, in parent order.
                size_t at = tail_end;
                while (stack[at - 1] != x) --at;
                --at;
                const int64_t id = static_cast<int64_t>(cycles_.size());
                cycles_.emplace_back(stack.begin() + static_cast<ptrdiff_t>(at), stack.end());
                for (size_t k = at; k < stack.size(); ++k) {
                    const size_t v = size_t(stack[k]);
                    cycle_[v] = id;
                    offset_[v] = k - at;
                    state_[v] = 2;
                }
                tail_end = at;
            }
            for (size_t k = tail_end; k-- > 0;) {
                const size_t v = size_t(stack[k]), up = size_t(parent_[v]);
                dist_[v] = dist_[up] + 1;
                root_[v] = root_[up];
                cycle_[v] = cycle_[up];
                offset_[v] = offset_[up];
                state_[v] = 2;
            }
        }
    }

    int64_t end_of_walk(size_t r) const {
        if (cycle_[r] < 0) return root_[r];
        const std::vector<int64_t>& c = cycles_[size_t(cycle_[r])];
        // dist < n: the walk reaches the cycle, then goes round it.
        return c[(offset_[r] + (n_ - dist_[r])) % c.size()];
    }

private:
    const std::vector<int64_t>& parent_;
    size_t n_;
    std::vector<uint8_t> state_;  // 0 unseen, 1 on the current walk, 2 done
    std::vector<uint64_t> dist_;  // steps to the root or to the cycle
    std::vector<int64_t> root_;
    std::vector<int64_t> cycle_;
    std::vector<uint64_t> offset_;  // of the cycle node the walk enters
    std::vector<std::vector<int64_t>> cycles_;
};

// The node number of a JSON number when its truncated value lies in 0..n-1.
bool node_number(const JsonValue& v, size_t n, int64_t& out) {
    if (v.kind != JsonKind::Number) return false;
    const double t = std::trunc(v.number);
    if (!(t >= 0 && t < static_cast<double>(n))) return false;  // NaN fails too
    out = static_cast<int64_t>(t);
    return true;
}

std::optional<std::string> rewrite_roots_of(const JsonValue& root) {
    const JsonValue* nodes = json_find_member(root, "nodes");
    const JsonValue* scenes = json_find_member(root, "scenes");
    if (!nodes || !scenes || nodes->kind != JsonKind::Array || scenes->kind != JsonKind::Array) return std::nullopt;

    const size_t n = nodes->items.size();
    std::vector<int64_t> parent(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const JsonValue* children = json_find_member(nodes->items[i], "children");
        if (!children || children->kind != JsonKind::Array) continue;
        for (const JsonValue& child : children->items) {
            int64_t c;
            if (node_number(child, n, c) && parent[size_t(c)] == -1) parent[size_t(c)] = static_cast<int64_t>(i);
        }
    }
    const RootTable roots(parent);

    JsonValue edited = *scenes;
    bool changed = false;
    for (JsonValue& scene : edited.items) {
        if (scene.kind != JsonKind::Object) continue;
        for (JsonMember& member : scene.members) {
            if (member.key != "nodes" || member.value.kind != JsonKind::Array) continue;
            std::vector<JsonValue> rebuilt;
            std::unordered_set<int64_t> listed;  // roots already in `rebuilt`
            for (JsonValue& entry : member.value.items) {
                int64_t r;
                if (!node_number(entry, n, r)) {
                    rebuilt.push_back(std::move(entry));
                    continue;
                }
                const int64_t top = roots.end_of_walk(size_t(r));
                if (static_cast<double>(top) != entry.number) changed = true;
                if (!listed.insert(top).second) continue;
                JsonValue number;
                number.kind = JsonKind::Number;
                number.number = static_cast<double>(top);
                rebuilt.push_back(std::move(number));
            }
            member.value.items = std::move(rebuilt);
        }
    }
    if (!changed) return std::nullopt;
    std::string out;
    write_json(edited, out);
    return out;
}

using codecs::read_le32;

void put_u32(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::optional<JsonTextRange> find_top_level_member(std::string_view text, std::string_view key) {
    const std::optional<JsonValue> root = parse_json(text);
    if (!root || root->kind != JsonKind::Object) return std::nullopt;
    for (const JsonMember& m : root->members)
        if (json_raw_key(m, text) == key)
            return JsonTextRange{m.value.source_offset, m.value.source_offset + m.value.source_size};
    return std::nullopt;
}

std::optional<std::string> rewrite_scene_roots(std::string_view text) {
    const std::optional<JsonValue> root = parse_json(text);
    if (!root) return std::nullopt;
    return rewrite_roots_of(*root);
}

std::optional<std::vector<uint8_t>> repair_scene_roots(std::span<const uint8_t> bytes) {
    const uint64_t size = bytes.size();
    const bool glb = size > 19 && read_le32(bytes.data()) == 0x46546C67u;  // "glTF"
    uint64_t json_length = size;
    size_t json_start = 0;
    if (glb) {
        json_length = read_le32(bytes.data() + 12);
        if (read_le32(bytes.data() + 16) != 0x4E4F534Au || size < json_length + 20) return std::nullopt;  // "JSON"
        json_start = 20;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + json_start, size_t(json_length));

    const std::optional<JsonValue> root = parse_json(text);
    if (!root || root->kind != JsonKind::Object) return std::nullopt;
    // Exactly one top-level member may be named "scenes", and it must be
    // spelt so in the raw text: a repeated key, or one spelt with an escape,
    // leaves the file alone.
    const JsonMember* scenes_member = nullptr;
    size_t scenes_count = 0;
    for (const JsonMember& m : root->members) {
        if (m.key != "scenes" && json_raw_key(m, text) != "scenes") continue;
        ++scenes_count;
        scenes_member = &m;
    }
    if (scenes_count != 1 || json_raw_key(*scenes_member, text) != "scenes") return std::nullopt;
    const JsonTextRange range{scenes_member->value.source_offset,
                              scenes_member->value.source_offset + scenes_member->value.source_size};

    const std::optional<std::string> scenes = rewrite_roots_of(*root);
    if (!scenes) return std::nullopt;

    std::string json;
    json.reserve(text.size() - (range.end - range.begin) + scenes->size() + 3);
    json.append(text.substr(0, range.begin));
    json.append(*scenes);
    json.append(text.substr(range.end));
    if (!glb) return std::vector<uint8_t>(json.begin(), json.end());

    while (json.size() % 4) json.push_back(' ');
    const uint64_t rest = size - json_length - 20;
    const uint64_t total = 20 + uint64_t(json.size()) + rest;
    if (total > UINT32_MAX) return std::nullopt;  // the container's length word cannot hold it
    std::vector<uint8_t> out;
    out.reserve(size_t(total));
    put_u32(out, 0x46546C67u);
    put_u32(out, read_le32(bytes.data() + 4));
    put_u32(out, total);
    put_u32(out, json.size());
    put_u32(out, 0x4E4F534Au);
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(json_start + json_length), bytes.end());
    return out;
}

}  // namespace tarnwick
