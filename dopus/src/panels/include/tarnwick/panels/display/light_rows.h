// The lights of the lighting card's rows and the scene list: how a light is
// named and keyed, the row it gets, the summary texts above the rows, and
// the gobo note under the gobo pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::dopus {

// A light: source kind 0 the rig, 2 a glowing part, any other a scene
// light; its name (UTF-8) and index (its number within the group).
struct LightRef {
    uint32_t kind = 1;
    std::string name;
    int32_t index = 0;
    bool operator==(const LightRef&) const = default;
};

// 0 rig, 2 glowing parts, 1 scene lights.
int32_t light_group(uint32_t kind);

// "Key", "Fill" or "Rim" for those rig lights; "Part {index + 1}" for an
// unnamed glowing part; the name; "Light {index + 1}" without one. Control
// characters of a name from a file show as U+FFFD.
std::u16string light_display_name(int32_t group, const LightRef& light);
// "No lights on"; else "1 light" or "{} lights", ", ", "none shadowed" or
// "{} shadowed".
std::u16string lights_summary(uint64_t on, uint64_t shadowed);
// "{n} light(s) over the limit of 4096" and "{n} glowing part(s) over the
// limit of 64", each empty for 0, joined by a space when both are there.
std::u16string lights_over_limit_text(uint64_t lights_over, uint64_t glowing_over);

// The key ids of lights: 65539..65541 for the rig's Key, Fill and Rim,
// 65542 + n for the n-th other light the panel has met (the list only
// grows, so a light keeps its id while the panel lives).
class LightKeys {
public:
    int32_t key(const LightRef& light);
    std::optional<LightRef> light_for_key(int32_t key) const;
    // Row ids 0x10003.. for one list of lights in list order. A light that
    // repeats the group, name and number of one before it in the same list
    // (two same-named lights of one file) gets an id of its own, so a click
    // on a row acts on that row's light.
    std::vector<int32_t> row_ids(const std::vector<LightRef>& lights);

private:
    struct Known {
        LightRef light;
        int32_t repeat = 0;
    };
    std::vector<Known> known_;
    int32_t key_of(const LightRef& light, int32_t repeat);
};

// One light row of the scene list.
struct LightRow {
    std::u16string name;
    int32_t key = 0;
    int32_t kind_index = 1;  // 0 sun, 1 point, 2 spot
    std::u16string kind_name;
    bool switched_off = false;
    bool shadow_offered = true;
    bool casts_shadow = false;
    bool shadow_shown = false;
    bool shadow_active = false;
    std::u16string shadow_tooltip;
    std::u16string on_tooltip = u"This light on or off";
};

struct LightRowInputs {
    int32_t group = 1;
    LightRef light;
    int32_t type = 2;  // 1 sun, 3 spot, else point
    bool casts_shadow = false;
    bool main_caster = false;
    std::optional<bool> override_on;      // the light's override, when it sets one
    std::optional<bool> override_shadow;  // likewise
    uint32_t shadow_count = 8;            // 0 while shadows are off
};
LightRow make_light_row(const LightRowInputs& in, int32_t key);

// A picture of the gobo gallery.
struct GoboPicture {
    std::u16string name;
    std::u16string description;
    bool users_own = false;
};

// A name shown in a line: control characters replaced by U+FFFD and, when
// longer than 18 code points, its first 9 and last 8 code points joined by
// "…", never cutting a surrogate pair.
std::u16string short_display_name(const std::u16string& name);
// The note under the gobo pictures: the viewer's note when set; else for
// picture n (from 1) its description, or its short name and " - white
// passes light, colour is luminance"; else the general hint while there
// are pictures; else empty.
std::u16string gobo_note_text(const std::u16string& viewer_note, const std::vector<GoboPicture>& pictures,
                              uint32_t picture);

}  // namespace tarnwick::dopus
