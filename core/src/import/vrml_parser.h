// The VRML97 node graph reader: one text becomes a list of generic nodes,
// each with its type word and its fields as plain lists of numbers, strings
// and child nodes. It knows no node type; the scene walk of the importer
// interprets the ones it reads. Routes, IS links and prototype interfaces
// are skipped; a prototype's body is then read as ordinary top-level nodes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/cancel.h"

namespace tarnwick::vrml {

struct Node;
using NodeRef = std::shared_ptr<const Node>;

// The values of one field in order of appearance; a field may mix kinds.
// Numbers are doubles so that integer fields (coordIndex past 2^24 among
// them) stay exact; TRUE and FALSE are 1 and 0.
struct FieldValue {
    std::vector<double> numbers;
    std::vector<std::string> strings;
    std::vector<NodeRef> nodes;
};

// A node reached twice (USE) is one shared record; its DEF name is entered
// only once its body is complete, so the graph has no cycles.
struct Node {
    std::string type;
    std::map<std::string, FieldValue, std::less<>> fields;  // a later write of a name replaces the earlier

    const FieldValue* field(std::string_view name) const {
        auto it = fields.find(name);
        return it == fields.end() ? nullptr : &it->second;
    }
    // The first node of a field, or null.
    const Node* first_node(std::string_view name) const {
        const FieldValue* f = field(name);
        return f && !f->nodes.empty() ? f->nodes.front().get() : nullptr;
    }
};

// Limits of one text.
inline constexpr uint32_t kMaxNodeDepth = 64;          // a root is depth 0
inline constexpr uint32_t kMaxNodesPerText = 2000000;
inline constexpr uint64_t kMaxFieldNumbers = 64000000;

// Reads a whole text into its root nodes (a USE at the top level appends
// the shared node once more). Returns an error text, empty on success:
// "the node graph is nested too deeply", "the file declares more nodes than
// any real model has", "a field lists more values than any real model has",
// "cancelled" (the callback is asked every 65,536 tokens). Everything else
// that does not fit the grammar is passed over without a message.
std::string parse_vrml(std::string_view text, CancelCheck cancel, void* user, std::vector<NodeRef>& roots);

// A number token as the reader reads it: "0x"/"0X" and hexadecimal digits as
// an unsigned 32-bit value (saturating), otherwise the longest leading
// decimal number, 0 when there is none.
double parse_vrml_number(std::string_view token);

}  // namespace tarnwick::vrml
