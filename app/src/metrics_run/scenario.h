// The scenario files of measured runs: what the viewer is to do (window
// size, files to load, camera moves, lights, tracing), one step a line. This
// program reads them but plays none (metrics_run.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::app {

enum class StepKind : int32_t {
    load = 0,
    add = 1,
    wait_frame = 2,
    orbit = 3,
    orbit_frames = 4,
    zoom = 5,
    idle = 6,
    point_lights = 7,
    traced = 8,
    lights = 9,
    rig = 10,
    trim = 11,
    time_every_frame = 12,
    orbit_release = 13,
};

struct ScenarioStep {
    StepKind kind = StepKind::load;
    std::wstring path;  // load and add only
    int32_t first = 0;
    int32_t second = 0;
    int32_t line = 0;  // 1-based
};

struct Scenario {
    int32_t width = 1280;
    int32_t height = 800;
    std::vector<ScenarioStep> steps;  // at most 256
};

struct ScenarioError {
    int32_t line = 0;  // 0: the scenario as a whole
    std::string message;
};

// The value of an environment variable, or nothing when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const std::string& name)>;

std::variant<Scenario, ScenarioError> parse_scenario(std::string_view text, const VariableLookup& lookup);
// "$TARNWICK_NAME/rest" expanded; '/' made '\'; network and NT object paths
// refused.
std::variant<std::wstring, ScenarioError> resolve_scenario_path(std::string_view path, int32_t line,
                                                                const VariableLookup& lookup);

}  // namespace tarnwick::app
