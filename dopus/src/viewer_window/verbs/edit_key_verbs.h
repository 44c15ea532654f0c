// The "key" and "unkey" lines of an edit batch: keys written onto a
// property's channel of the animation's layers, or taken off it. The check
// reads the property, the optional layer ("on <layer>") and the keys into
// the line's VerbPlan and changes nothing; the applier writes or removes the
// keys when the batch applies, makes the layer and the channel a key needs,
// and drops a channel left without keys. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/script/edit_line.h"

namespace tarnwick::dopus {

struct ViewerState;
struct VerbPlan;

// The text of a key that does not read.
inline constexpr std::string_view kKeyForm =
    "a key is <seconds> <value> [<shape>] [ease in|out|inout] [tangent <mode>] [in dt dv] [out dt dv] "
    "[breakdown|hold|extreme], keys apart by ;";

// Reads the keys from words[first] on: the words joined and cut at each
// ";" into pieces, a piece "<seconds> <value>" and its options, empty pieces
// skipped. True with at least one key in `keys`; false with the refusal
// (kKeyForm, or "key names at least one <seconds> <value>").
bool parse_keys(const std::vector<std::string>& words, size_t first, uint8_t default_shape,
                std::vector<CurveKey>& keys, std::string& refusal);

// The check of a "key" or "unkey" line: empty with `plan` filled (the key
// target, its keys, `all_keys`), else the refusal: "key <property> ...",
// "unkey <property> ...", "unkey <property> [<seconds>]", a key's text
// above, or the property reader's own.
std::string plan_key_line(const ViewerState& state, const std::vector<std::string>& words, VerbPlan& plan);

// Applies a checked line; the notes "that property has no keys" and "no key
// stands at <seconds with six decimals> s" go to `body`.
void apply_key_line(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan,
                    std::string& body);

}  // namespace tarnwick::dopus
