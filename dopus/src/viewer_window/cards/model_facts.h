// The facts of the shown model on the display panel's model card and its
// measure cards: counts, format, size, up axis and whether the file states
// its units.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/state/content_kind.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// What the model card says of a scene.
struct ModelInfo {
    bool valid = false;  // built from a scene
    uint64_t triangles = 0;
    uint64_t vertices = 0;
    uint64_t materials_used = 0;  // distinct material indices the triangles use
    uint64_t textures = 0;
    std::u16string format;         // the title's extension, upper case
    std::u16string up_axis;        // "Z" or "Y"
    std::array<float, 3> extent{};  // bounds maximum minus minimum, 0 when empty
    bool format_has_units = false;  // the format states its units
    bool emissive = false;          // some material glows visibly
};

// The scene's facts; `title` is the shown file's name (its extension names
// the format), empty when there is none.
ModelInfo describe_model(const Scene& scene, std::u16string_view title);

// The panel's model description of those facts. A format that states its
// units gives sizes in metres; a model with triangles can be printed.
ModelDescription model_description_of(const ModelInfo& info);

// The shown scene's facts (or, when the pane shows no model, that there is
// none) into the display panel. `scene`, `file_path` and `kind` are the
// window's shown scene, file and content. `same_file` keeps the print scale
// while the model's size is unchanged; otherwise the units are taken afresh.
void publish_model_facts(const Scene& scene, const std::wstring& file_path, ContentKind kind, DisplayPanel& panel,
                         bool same_file);

}  // namespace tarnwick::dopus
