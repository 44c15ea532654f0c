#include "viewer_window/cards/light_card_values.h"

#include <algorithm>

#include "viewer_window/handles/light_handles.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

constexpr float kLeastScale = 1e-4f;
// The inner cone keeps the share of the outer one that placing gives it.
constexpr float kInnerConeShare = 0.7f;
// A size the card gives a light switched to an area light when its own
// would make a pin-point panel, and the one a light switched away from an
// area light gets when an area's size would make it a huge ball.
constexpr float kAreaSizeFloor = 0.2f, kAreaSwitchSize = 0.4f, kSmallSwitchSize = 0.04f;

float source_size(const PlacedLightSpec& spec) { return spec.kind == placed_area ? 0.5f * spec.width : spec.radius; }

}  // namespace

PlacedLightEdit spec_to_light_edit(const PlacedLightSpec& spec, float distance, float radius) {
    const float d = std::max(kLeastScale, distance), r = std::max(kLeastScale, radius);
    PlacedLightEdit e;
    e.kind = spec.kind;
    std::copy(spec.colour, spec.colour + 3, e.colour);
    e.intensity = spec.kind == placed_sun ? spec.intensity : spec.intensity / (d * d);
    e.cone = spec.cone_outer;
    e.size = source_size(spec) / r;
    e.shadows = spec.casts != 0;
    e.gobo = int32_t(spec.pattern);
    return e;
}

PlacedLightSpec spec_from_light_edit(const PlacedLightSpec& before, const PlacedLightEdit& edit, float distance,
                                     float radius) {
    const float d = std::max(kLeastScale, distance), r = std::max(kLeastScale, radius);
    const PlacedLightEdit shown = spec_to_light_edit(before, d, r);
    const uint8_t kind = edit.kind >= 0 && edit.kind < 4 ? uint8_t(edit.kind) : placed_area;
    float size = edit.size;
    if (kind != before.kind) {
        if (kind == placed_area && size < kAreaSizeFloor) size = kAreaSwitchSize;
        if (kind != placed_area && size >= kAreaSizeFloor) size = kSmallSwitchSize;
    }
    PlacedLightSpec spec = before;
    spec.kind = kind;
    std::copy(edit.colour, edit.colour + 3, spec.colour);
    const bool same_scale = (kind == placed_sun) == (before.kind == placed_sun);
    if (!(same_scale && edit.intensity == shown.intensity))
        spec.intensity = kind == placed_sun ? edit.intensity : edit.intensity * d * d;
    if (edit.cone != shown.cone) {
        spec.cone_outer = edit.cone;
        spec.cone_inner = kInnerConeShare * edit.cone;
    }
    if (kind != before.kind || size != shown.size) {
        spec.radius = size * r;
        spec.width = spec.height = 2 * size * r;
    }
    spec.casts = edit.shadows ? 1 : 0;
    // A picture gobo is never a placed light's pattern.
    spec.pattern = kind == placed_spot && edit.gobo != 1 ? uint32_t(std::max(0, edit.gobo)) : 0;
    return spec;
}

PlacedLightEdit light_edit_for_object(const ViewerState& s, int32_t index) {
    if (index < 0 || size_t(index) >= s.objects.size() || !s.objects[size_t(index)].is_light())
        return PlacedLightEdit{};
    float distance = 0, radius = 0;
    scene_light_distance(s, index, distance, radius);
    return spec_to_light_edit(*s.objects[size_t(index)].light, distance, radius);
}

PlacedLightEdit light_edit_at_point(const ViewerState& s, const PlacedLightSpec& spec, const Vec3& point) {
    float distance = 0, radius = 0;
    scene_point_distance(s, point, distance, radius);
    return spec_to_light_edit(spec, distance, radius);
}

}  // namespace tarnwick::dopus
