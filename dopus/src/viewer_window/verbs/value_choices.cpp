/*
 * Builds two parallel lists, names and stored values as decimal text, for one scene key. Fixed
 * lists take the position as the value, and lists read from the window's state may begin with a
 * "none" entry. An unknown key falls through every branch and returns both lists empty.
 */
#include "viewer_window/verbs/value_choices.h"

#include <iterator>
#include <string>

#include "tarnwick/base/utf16.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

// The position is the stored value: "marble" is 1, "carpet" 12. Reordering the names would change
// what a stored number means.
constexpr const char* kFloorMaterials[] = {"neutral", "marble",   "tiles",    "wood",   "planks", "metal", "rock",
                                           "ground",  "concrete", "showroom", "paving", "grass",  "carpet"};

void add(script::NamedChoices& choices, std::string name, std::string value) {
    choices.names.push_back(std::move(name));
    choices.values.push_back(std::move(value));
}

}  // namespace

script::NamedChoices scene_value_choices(const ViewerState& s, std::string_view key) {
    script::NamedChoices choices;
    if (key == "env.id") {
        add(choices, "none", "0");
        // Shifted by one because 0 is "none": the first environment gets 1.
        for (size_t i = 0; i < s.environment_choices.size(); ++i)
            add(choices, s.environment_choices[i], std::to_string(i + 1));
    } else if (key == "floor.material") {
        for (size_t i = 0; i < std::size(kFloorMaterials); ++i) add(choices, kFloorMaterials[i], std::to_string(i));
    } else if (key == "floor.user_hash") {
        add(choices, "none", "0");
        // Names and hashes pair by position, as far as the shorter list goes.
        const LibraryState& l = s.libraries;
        for (size_t i = 0; i < l.floor_ids.size() && i < l.floor_names.size(); ++i)
            add(choices, utf16_to_utf8(l.floor_names[i]), std::to_string(l.floor_ids[i]));
    } else if (key == "scene.variant") {
        // Here "none" is -1, since 0 is already the first variant.
        add(choices, "none", "-1");
        for (size_t i = 0; i < s.scene.variant_names.size(); ++i)
            add(choices, s.scene.variant_names[i], std::to_string(i));
    } else if (key == "scene.display_mode") {
        const auto modes = script::display_modes();
        for (size_t i = 0; i < modes.size(); ++i) add(choices, std::string(modes[i]), std::to_string(i));
    }
    return choices;
}

bool environments_still_listing(const ViewerState& s) {
    // A listed gallery without environments gives false, so waiting ends even when nothing was
    // found.
    return !s.libraries.gallery_listed && s.libraries.environments.empty();
}

}  // namespace tarnwick::dopus
