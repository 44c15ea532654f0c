/*
 * Builds the rig that a save writes and supplies the codecs for rigs and unsaved weight painting.
 * Both codecs judge a record by its bones, and both pass the text on to their parser as bytes.
 */
#include "tarnwick/viewer_records/anim/rig_records.h"

#include <cmath>

namespace tarnwick::dopus {

Result<RigAsset> rig_from_save_source(const RigSaveSource& source, RigAsset base) {
    // Each pair is two extra values; the rig reader refuses a file with more
    // than the limit, so such a rig would be written and never read back.
    if (source.pairs.size() > rig_extra_limit / 2) {
        // 65535 pairs make exactly 131070 values and pass; 65536 are refused.
        return Result<RigAsset>::failure("rig: too many extra values to save (at most 131070)");
    }
    base.bones = source.bones;
    // Values that came with `base` are dropped, so only the source's pairs are saved.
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

// A view of the same memory, not a copy: it must not outlive the text.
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
    // Brush settings alone do not count: a draft without bones holds nothing.
    codec.holds_something = [](const WeightPaintDraft& d) { return !d.rig.bones.empty(); };
    codec.write = [](const WeightPaintDraft& d) { return write_paint_draft_bytes(d); };
    codec.parse = [](std::string_view text, WeightPaintDraft& out) { return parse_paint_draft(bytes_of(text), out); };
    return codec;
}

}  // namespace tarnwick::dopus
