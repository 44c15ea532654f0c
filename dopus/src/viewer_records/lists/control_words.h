// Two word rules of the control language that the window's list rules use
// to compare names and keys. The control grammar takes these over when it
// joins the tree; until then they live here, and nothing else defines them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

// True when the two texts are equal after each is folded: every run of
// tabs, spaces, "-" and "_" becomes one space, runs at the start and at the
// end are dropped, and A-Z become a-z. No other character is folded.
bool words_match(std::string_view a, std::string_view b);

// Why a setup key cannot be set through the control language, or nothing:
// "the open file is changed with open, not set" for "scene.model", "the
// composition is edited through its nodes" for keys starting with "src."
// and for "obj.count".
std::optional<std::string> read_only_key_reason(std::string_view key);

}  // namespace tarnwick::dopus
