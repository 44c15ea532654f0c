// GENERATED - do not hand-edit.
//
// Regenerate with:
//     tarnwick_probe --dump-wire --conformance
//
// which writes this file and core/include/tarnwick/wire/wire_digest.inc from the same
// number at the same moment. The render helper's wire test asserts that the digest
// of the records its request reader reads equals this value, so a layout change
// regenerated on the writer's side that the helper was not rebuilt for fails there
// rather than shipping as a helper that renders garbage.
#pragma once

#include <cstdint>

namespace tarnwick::render {
inline constexpr uint64_t COMMITTED_LAYOUT_DIGEST = 0x2DB5104978A2F3ECULL;
}  // namespace tarnwick::render
