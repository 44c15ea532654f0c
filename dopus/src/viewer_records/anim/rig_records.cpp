#include "tarnwick/viewer_records/anim/rig_records.h"

#include <cmath>

namespace tarnwick::dopus {

Result<RigAsset> rig_from_save_source(const RigSaveSource& source, RigAsset base) {
    // Each pair is two extra values; the rig reader refuses a file with more
    // than the limit, so such a rig would be written and never read back.
    if (source.pairs.size() > rig_extra_limit / 2) {
        return Result<RigAsset>::failure("rig: too many extra values to save (at most 131070)");
    }
    base.bones = source.bones;
    base.bone_reach.clear();
    base.bone_reach.reserve(source.pairs.size() * 2);
    for (const auto& [first, second] : source.pairs) {
        base.bone_reach.push_back(first);
        base.bone_reach.push_back(second);
    }
    base.rigid = source.flag;
    return base;
}

namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

RecordCodec<RigAsset> rig_record_codec() {
    RecordCodec<RigAsset> codec;
    codec.holds_something = [](const RigAsset& rig) { return !rig.bones.empty(); };
    codec.write = [](const RigAsset& rig) { return write_rig(rig); };
    codec.parse = [](std::string_view text, RigAsset& out) { return parse_rig(bytes_of(text), out); };
    return codec;
}

RecordCodec<WeightPaintDraft> paint_draft_codec() {
    RecordCodec<WeightPaintDraft> codec;
    codec.holds_something = [](const WeightPaintDraft& d) { return !d.rig.bones.empty(); };
    codec.write = [](const WeightPaintDraft& d) { return write_paint_draft_bytes(d); };
    codec.parse = [](std::string_view text, WeightPaintDraft& out) { return parse_paint_draft(bytes_of(text), out); };
    return codec;
}

bool accept_read_draft(WeightPaintDraft& draft) {
    const BrushSettings& b = draft.brush;
    if (uint32_t(b.mode) >= kBrushModeCount) return false;
    for (const float v : {b.weight, b.strength, b.smoothing, b.radius}) {
        if (!std::isfinite(v)) return false;
    }
    const size_t bones = draft.rig.bones.size();
    if (draft.locked.size() > bones) return false;
    if (draft.bone >= 0 && size_t(draft.bone) >= bones) draft.bone = -1;
    return true;
}

bool draft_fits_model(const WeightPaintDraft& draft, std::wstring_view kept_for, const PaintedModel& model) {
    const RigAsset& rig = draft.rig;
    if (kept_for.empty() || kept_for != model.path) return false;
    if (rig.mesh_digest != model.position_digest || rig.vertex_count != model.vertex_count) return false;
    if (rig.influences.size() != model.vertex_count) return false;
    if (rig.bones.size() != model.bones.size()) return false;
    for (size_t i = 0; i < rig.bones.size(); ++i) {
        if (rig.bones[i].name != model.bones[i].name) return false;
    }
    const size_t bones = rig.bones.size();
    for (const SkinInfluence& influence : rig.influences) {
        for (int k = 0; k < 4; ++k) {
            if (influence.weights[k] > 0 && influence.bones[k] >= bones) return false;
        }
    }
    return true;
}

}  // namespace tarnwick::dopus
