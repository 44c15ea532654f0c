/*
 * Saves an unfinished weight painting session as bytes and reads it back. The layout is a magic, a
 * version, the rig with its length, the active bone, the locks, the brush, and the stroke count
 * and save time. Writer and parser must keep the same order and widths, since no field carries a
 * tag.
 */
#include "tarnwick/rig/skin/paint_draft.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick {

namespace {

using codecs::append_le;
using codecs::ByteCursor;

constexpr char kMagic[] = "TWWPD\n";
// Six characters, without the string's closing null.
constexpr int64_t kMagicBytes = 6;
constexpr uint32_t kVersion = 1;

}  // namespace

std::string write_paint_draft_bytes(const WeightPaintDraft& draft) {
    const std::string rig = write_rig(draft.rig);
    std::string out;
    out.reserve(rig.size() + draft.locked.size() + 64);
    out.append(kMagic, kMagicBytes);
    append_le(out, kVersion);
    append_le(out, uint64_t(rig.size()));
    out += rig;
    append_le(out, draft.bone);
    append_le(out, uint32_t(draft.locked.size()));
    out.append(reinterpret_cast<const char*>(draft.locked.data()), draft.locked.size());
    const BrushSettings& b = draft.brush;
    append_le(out, uint32_t(b.mode));
    append_le(out, b.weight);
    append_le(out, b.strength);
    append_le(out, b.smoothing);
    append_le(out, b.radius);
    append_le(out, uint8_t(b.over_surface ? 1 : 0));
    append_le(out, uint8_t(b.mirror ? 1 : 0));
    append_le(out, draft.strokes);
    append_le(out, draft.saved_at);
    return out;
}

// Fills a local draft and moves it to `out` at the very end, so a refused input leaves `out` as it
// was.
bool parse_paint_draft(std::span<const uint8_t> bytes, WeightPaintDraft& out) {
    if (bytes.size() < size_t(kMagicBytes) || std::memcmp(bytes.data(), kMagic, kMagicBytes) != 0) return false;
    ByteCursor c(bytes, kMagicBytes);
    if (c.u32() != kVersion || !c.ok) return false;
    const uint64_t rig_bytes = c.u64();
    // Checked before the length is cast to a signed number and taken from the cursor.
    if (!c.ok || rig_bytes > uint64_t(c.left())) return false;
    WeightPaintDraft d;
    const uint8_t* rig = c.take(int64_t(rig_bytes));
    if (!rig || !parse_rig({rig, size_t(rig_bytes)}, d.rig)) return false;
    d.bone = c.i32();
    const uint32_t lock_count = c.u32();
    // Fewer locks than bones are accepted, more are not.
    if (!c.ok || lock_count > d.rig.bones.size()) return false;
    const uint8_t* locks = c.take(lock_count);
    if (!locks) return false;
    d.locked.assign(locks, locks + lock_count);
    const uint32_t mode = c.u32();
    if (!c.ok || mode >= kBrushModeCount) return false;
    BrushSettings& b = d.brush;
    b.mode = BrushMode(mode);
    b.weight = c.f32();
    b.strength = c.f32();
    b.smoothing = c.f32();
    b.radius = c.f32();
    b.over_surface = c.u8() != 0;
    b.mirror = c.u8() != 0;
    d.strokes = c.u32();
    d.saved_at = c.u64();
    if (!c.ok) return false;
    for (float v : {b.weight, b.strength, b.smoothing, b.radius})
        if (!std::isfinite(v)) return false;
    // An active bone outside the rig does not refuse the draft; it becomes -1.
    if (d.bone >= 0 && size_t(d.bone) >= d.rig.bones.size()) d.bone = -1;
    out = std::move(d);
    return true;
}

}  // namespace tarnwick
