// Script variable names: made from the nodes' own names, unique, kept by
// node id; and the pass that turns "#<id>" references into variables.
#include <algorithm>

#include "tarnwick/script/scene_script.h"

namespace tarnwick::script {

// Searches in insertion order, so the first entry wins if an id was added twice.
std::optional<std::string> ScriptNames::name_of(int32_t id) const {
    for (const Entry& e : entries)
        if (e.id == id) return e.name;
    return std::nullopt;
}

// Also true for an id listed as a group member that has no variable name of its own.
bool ScriptNames::knows(int32_t id) const {
    return name_of(id).has_value() || std::find(group_members.begin(), group_members.end(), id) != group_members.end();
}

void ScriptNames::add(int32_t id, std::string name) { entries.push_back({id, std::move(name)}); }

// Erases the entries but leaves the used list alone, so a removed node's name stays reserved and
// later names made against that list avoid it.
void ScriptNames::remove(std::span<const int32_t> ids) {
    std::erase_if(entries, [&](const Entry& e) { return std::find(ids.begin(), ids.end(), e.id) != ids.end(); });
}

void ScriptNames::remove_group_members(std::span<const int32_t> ids) {
    std::erase_if(group_members, [&](int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
}

// Lowercases ASCII letters and turns each run of other characters into one underscore, with none
// at either end: "Old Oak (2)" becomes "old_oak_2". The chosen name is added to the used list, so
// calls sharing that list get distinct names.
std::string make_variable_name(const SceneScript::Node& node, std::vector<std::string>& used) {
    const std::string& source = node.name.empty() ? node.shown_name : node.name;
    std::string result;
    for (char c : source) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || digit) result += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        else if (!result.empty() && result.back() != '_') result += '_';
    }
    while (!result.empty() && result.back() == '_') result.pop_back();
    // A name with no ASCII letters or digits falls back to the node's kind. One that starts with a
    // digit gets the kind in front: "3 pines" of kind mesh becomes "mesh_3_pines".
    if (result.empty()) result = node.kind;
    if (!result.empty() && result[0] >= '0' && result[0] <= '9') result = node.kind + "_" + result;
    std::string candidate = result;
    // Each numbered candidate is checked too. If "oak" and "oak_2" are taken, the next is "oak_3".
    for (int n = 2; std::find(used.begin(), used.end(), candidate) != used.end(); ++n)
        candidate = result + "_" + std::to_string(n);
    used.push_back(candidate);
    return candidate;
}

ScriptNames name_nodes(const SceneScript& scene) {
    ScriptNames names;
    for (const SceneScript::Node& node : scene.nodes) {
        // Pieces get no variable name, but their ids still count towards the highest id.
        if (node.kind != "piece") names.add(node.id, make_variable_name(node, names.used));
        names.highest_id = std::max(names.highest_id, uint32_t(node.id));
    }
    return names;
}

// With node 12 named oak, "#12" becomes "$oak". Quoted text is copied unchanged, and an id without
// a name stays as written.
std::string substitute_node_ids(std::string_view text, const ScriptNames& names) {
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            out += c;
            // Copying the character after a backslash along with it keeps an escaped quote from
            // ending the quoted stretch.
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            out += c;
            continue;
        }
        if (c == '#' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            size_t end = i + 1;
            uint64_t id = 0;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                // Accumulation stops once the value passes 32 bits, so a long digit run cannot
                // overflow, yet the scan still consumes all its digits. The check below refuses
                // anything beyond the int32_t range before narrowing.
                if (id <= 0xFFFFFFFFull) id = id * 10 + uint64_t(text[end] - '0');
                ++end;
            }
            const std::optional<std::string> name =
                id <= 0x7FFFFFFFull ? names.name_of(int32_t(id)) : std::optional<std::string>();
            if (name) {
                out += "$" + *name;
                i = end - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace tarnwick::script
