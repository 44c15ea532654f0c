// The kinds of per-model side records and the records a holder keeps of
// them: which rig file, which own file, the own file paired with a model, and
// how a document becomes a record's text and back (given by the document's
// owner). The records' files are the viewer's (side_records.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

enum class RigFile : int32_t { Kept = 0, Override = 1, Draft = 2 };  // other values: Kept
enum class OwnFile : int32_t { Rig = 0, Animation = 1 };             // other values: Rig

struct OwnFileChoice {
    uint8_t state = 0;  // 0 nothing recorded, 1 paired with `path`, 2 paired with no own file
    std::wstring path;
};

// How one kind of document becomes a record's text and back, given by the
// document's owner.
template <typename Doc>
struct RecordCodec {
    std::function<bool(const Doc&)> holds_something;
    std::function<std::string(const Doc&)> write;
    std::function<bool(std::string_view text, Doc& out)> parse;
};

}  // namespace tarnwick::dopus
