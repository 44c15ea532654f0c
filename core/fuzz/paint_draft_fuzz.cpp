// Feeds arbitrary bytes to the weight-paint draft reader: a draft it
// accepts has no more lock bytes than bones, a mode below 5, finite brush
// values and a bone that is -1 or below the bone count when not negative,
// and writes back to bytes that read again.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tarnwick/rig/skin/paint_draft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    WeightPaintDraft d;
    if (!parse_paint_draft({data, size}, d)) return 0;
    if (d.locked.size() > d.rig.bones.size() || uint32_t(d.brush.mode) >= kBrushModeCount) std::abort();
    for (float v : {d.brush.weight, d.brush.strength, d.brush.smoothing, d.brush.radius})
        if (!std::isfinite(v)) std::abort();
    if (d.bone >= 0 && size_t(d.bone) >= d.rig.bones.size()) std::abort();
    const std::string again = write_paint_draft_bytes(d);
    WeightPaintDraft back;
    if (!parse_paint_draft({reinterpret_cast<const uint8_t*>(again.data()), again.size()}, back)) std::abort();
    if (write_paint_draft_bytes(back) != again) std::abort();
    return 0;
}
