// The texts around named setups, remembered modes and replacing a scene:
// the replace prompt's question, body and labels, the mode note and the
// line that logs which mode a file's extension brought back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

inline constexpr const char16_t* kReplaceQuestion = u"REPLACE THIS SCENE?";
inline constexpr const char16_t* kReplaceOk = u"Replace";
inline constexpr const char16_t* kReplaceCancel = u"Keep it";

// "This scene holds N object(s). " and whether it was kept for the recent
// list; a scene of fewer than two nodes (also an empty one) holds 1.
std::u16string replace_scene_body(size_t nodes, bool kept_for_recent);

// The note both panels show while a mode other than browsing is in force
// ("" while browsing).
std::u16string mode_note(bool browsing);

// "viewer: .<ext> remembered <key or nothing> -> <key now>".
std::string remembered_mode_line(std::string_view extension, std::string_view remembered, std::string_view now);

}  // namespace tarnwick::dopus
