#include "viewer_window/verbs/value_choices.h"

#include <string>

#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

script::NamedChoices scene_value_choices(const ViewerState& s, std::string_view key) {
    script::NamedChoices choices;
    if (key == "env.id") {
        choices.names.emplace_back("none");
        choices.values.emplace_back("0");
        for (size_t i = 0; i < s.environment_choices.size(); ++i) {
            choices.names.push_back(s.environment_choices[i]);
            choices.values.push_back(std::to_string(i + 1));
        }
    } else if (key == "scene.display_mode") {
        const auto modes = script::display_modes();
        for (size_t i = 0; i < modes.size(); ++i) {
            choices.names.emplace_back(modes[i]);
            choices.values.push_back(std::to_string(i));
        }
    }
    return choices;
}

bool environments_still_listing(const ViewerState& s) {
    return !s.libraries.gallery_listed && s.libraries.environments.empty();
}

}  // namespace tarnwick::dopus
