/*
 * Holds the operations a viewer window needs on animation documents: hashing their text, writing
 * and reading them through one codec, fitting them to a scene and listing the curves of one
 * target. The codec and read_anim_for_scene both read with parse_timeline, but only the latter
 * then rebinds the objects to a scene.
 */
#include "tarnwick/viewer_records/anim/anim_records.h"

#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::dopus {

namespace {

// The start of the animation text hash; the saved-animation cell and the
// animation card's "Saved in" line compare hashes made from it.
constexpr uint64_t animation_hash_start = 0x14650fb0739d0383ull;

// Indexed by a curve's property number, so the order is fixed: 9 is Visible and 13 is Lens.
constexpr std::wstring_view property_labels[] = {
    L"Position X", L"Position Y", L"Position Z", L"Rotation X", L"Rotation Y", L"Rotation Z",
    L"Scale X",    L"Scale Y",    L"Scale Z",    L"Visible",    L"Aim X",      L"Aim Y",
    L"Aim Z",      L"Lens",       L"Camera",     L"Value",
};

}  // namespace

uint64_t animation_text_hash(std::string_view text) {
    const uint64_t h = wire::fnv1a64(animation_hash_start, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
    // No text hashes to 0, so 0 never matches the hash of a text.
    return h == 0 ? 1 : h;
}

std::wstring_view curve_property_label(uint32_t property) {
    // Numbers past the table give an empty label instead of a read beyond its end.
    return property < std::size(property_labels) ? property_labels[property] : std::wstring_view{};
}

CurveColour curve_property_colour(uint32_t property) {
    // tx ty tz rx ry rz sx sy sz vis ax ay az: the axis is the property's
    // place in its group of three, the aim group starting at 10.
    const bool transform = property < 9;
    const bool aim = property >= 10 && property < 13;
    if (!transform && !aim) return {};
    // The aim group has to be counted from its own start: 10 % 3 is 1, the colour of a Y axis,
    // while (10 - 10) % 3 is 0, the X colour.
    switch ((aim ? property - 10 : property) % 3) {
    case 0: return {232, 72, 88, 0.95f};
    case 1: return {120, 214, 96, 0.95f};
    default: return {88, 150, 246, 0.95f};
    }
}

bool anim_holds_something(const AnimAsset& a) {
    for (const Track& track : a.tracks)
        for (const Curve& curve : track_curves(track))
            if (!curve.keys.empty()) return true;
    // Even without a key, a name, a look or a single camera counts as something.
    return !a.cameras.empty() || !a.motions.empty() || !a.drivers.empty() || a.has_settings || a.clip_off ||
           !a.name.empty() || !a.look.empty();
}

RecordCodec<AnimAsset> anim_record_codec() {
    RecordCodec<AnimAsset> codec;
    codec.holds_something = anim_holds_something;
    codec.write = [](const AnimAsset& a) { return write_timeline(a); };
    codec.parse = [](std::string_view text, AnimAsset& out) { return parse_timeline(text, out); };
    return codec;
}

// make_anim_asset is given only the tracks, cameras and name of the held document. The remaining
// fields are carried over one by one, so a field added to AnimAsset needs a line here or it is
// lost.
AnimAsset anim_document_for_scene(const AnimAsset& held, const Scene& scene) {
    AnimAsset doc = make_anim_asset(scene, held.tracks, held.cameras, held.name);
    doc.settings = held.settings;
    doc.has_settings = held.has_settings;
    doc.motions = held.motions;
    doc.drivers = held.drivers;
    doc.clip_off = held.clip_off;
    doc.look = held.look;
    return doc;
}

bool read_anim_for_scene(std::string_view text, const Scene& scene, AnimAsset& out, size_t& dropped) {
    // Parsed into a local first, so a failed parse leaves both `out` and `dropped` as they were.
    AnimAsset doc;
    if (!parse_timeline(text, doc)) return false;
    dropped = doc.rebind_objects(scene);
    out = std::move(doc);
    return true;
}

size_t prune_keyed_clips(std::vector<KeyedClip>& clips, uint64_t key) {
    return std::erase_if(clips, [key](const KeyedClip& kept) { return kept.key == key; });
}

std::vector<CurveRow> curve_rows_for_target(const AnimAsset& animation, uint8_t target_kind, int32_t target_index) {
    std::vector<CurveRow> rows;
    for (size_t l = 0; l < animation.tracks.size(); ++l) {
        const Track& track = animation.tracks[l];
        if (!track.enabled) continue;
        const std::vector<Curve>& curves = track_curves(track);
        for (size_t c = 0; c < curves.size(); ++c) {
            const Curve& curve = curves[c];
            if (curve.keys.empty() || curve.target_kind != target_kind ||
                int32_t(curve.target_index) != target_index) {
                continue;
            }
            CurveRow row;
            row.label = std::wstring(curve_property_label(curve.channel));
            row.colour = curve_property_colour(curve.channel);
            row.target_kind = curve.target_kind;
            row.target_index = int32_t(curve.target_index);
            row.property = curve.channel;
            row.keys = curve.keys;
            // Both indexes count the skipped tracks and curves too, so they address the
            // animation's own lists: with track 0 disabled, the rows of the next track carry
            // layer_index 1.
            row.layer_index = int32_t(l);
            row.curve_index = int32_t(c);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace tarnwick::dopus
