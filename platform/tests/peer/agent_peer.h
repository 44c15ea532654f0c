// What the export-agent tests and agent_peer share: how the peer's handlers
// answer, so the tests can tell that every argument arrived.
#pragma once

#include <cstdint>

namespace agent_peer {

// add_character answers Busy; prune answers Ok for this key and Stale for
// any other; add_scene_object answers "C:\models\pick-<kind>.glb", except for
// PickKind::Animation, which it answers Ok with no path.
inline constexpr uint64_t PRUNE_KEY = 42;
// A bundle Open named this is answered Refused.
inline constexpr const char* REFUSED_BUNDLE = "refused";
// Every bundle Close the peer's handler receives leaves an empty file
// "closed-<connection>" in the peer's folder.
inline constexpr const char* CLOSE_MARK = "closed-";

}  // namespace agent_peer
