// The words of an "add terrain" statement made from a terrain's spec key.
#include <cmath>

#include "tarnwick/scene/terrain.h"
#include "tarnwick/script/scene_script.h"

namespace tarnwick::script {

namespace {

// A NaN counts as differing from its default.
bool differs(float value, float fallback) { return !(value == fallback); }

// Adds only what departs from the fallbacks, so octaves 6 with warp 0.5 gives " octaves 6 warp
// 0.5" and an all-default shape gives nothing. A terrain with an image gets no shape words.
std::string shape_arguments(const TerrainSpec& spec) {
    if (!spec.image.empty()) return {};
    std::string out;
    if (spec.shape == 2) out += " shape ridged";
    else if (spec.shape == 3) out += " shape billow";
    if (spec.octaves != 5) out += " octaves " + std::to_string(spec.octaves);
    // A value equal to its fallback is left out of the statement. If a number here drifts from the
    // default applied when the statement is read, the omitted word would come back as another
    // value.
    const struct {
        const char* word;
        float value, fallback;
    } rows[] = {{"lacunarity", spec.lacunarity, 2}, {"warp", spec.warp, 0},         {"features", spec.features, 4},
                {"inertia", spec.inertia, 0.05f},   {"capacity", spec.capacity, 4}, {"dissolve", spec.dissolve, 0.3f},
                {"settle", spec.settle, 0.3f},      {"dry", spec.dry, 0.01f},       {"talus", spec.talus, 30},
                {"slide", spec.slide, 0.5f}};
    for (const auto& row : rows)
        if (differs(row.value, row.fallback)) out += std::string(" ") + row.word + " " + format_shortest(row.value);
    return out;
}

// An empty list is written as " bare" rather than as nothing, which keeps it distinct from the
// image case.
std::string surface_arguments(const TerrainSpec& spec) {
    if (!spec.image.empty()) return {};
    if (spec.surfaces.empty()) return " bare";
    std::string out;
    // Each surface's settings follow its own "surface" word and come before the next one, in list
    // order. Moving them would attach them to another surface.
    for (const TerrainSurface& s : spec.surfaces) {
        out += " surface " + surface_material_text(s);
        // Both numbers are written as soon as one differs: slopes of 0 and 45 give " slopes 0 45",
        // although 0 is the fallback.
        auto pair = [&](const char* word, const float (&v)[2], float a, float b) {
            if (differs(v[0], a) || differs(v[1], b))
                out += std::string(" ") + word + " " + format_shortest(v[0]) + " " + format_shortest(v[1]);
        };
        pair("heights", s.heights, -1e9f, 1e9f);
        pair("slopes", s.slopes, 0, 90);
        pair("soft", s.soft, 0, 0);
        const struct {
            const char* word;
            float value, fallback;
        } rows[] = {{"breakup", s.breakup, 0.35f}, {"tile", s.tile, 4}, {"strength", s.strength, 1},
                    {"flow", s.flow, 0},           {"deposit", s.deposit, 0}};
        for (const auto& row : rows)
            if (differs(row.value, row.fallback)) out += std::string(" ") + row.word + " " + format_shortest(row.value);
    }
    return out;
}

}  // namespace

// Returns empty text when the key cannot be read. Otherwise the text begins with a space, as each
// part does, so parts can be joined directly. Size, height, seed, rough, cells and colour are
// written even at default values; the rest depends on the spec.
std::string terrain_arguments(const std::string& terrain_key) {
    TerrainSpec spec;
    if (!read_terrain_spec_key(terrain_key, spec)) return {};
    std::string out = " size " + format_shortest(spec.width) + " " + format_shortest(spec.depth);
    out += " height " + format_shortest(spec.height);
    out += " seed " + std::to_string(spec.seed);
    out += " rough " + format_shortest(spec.rough);
    out += " cells " + std::to_string(spec.cells);
    out += " colour " + format_shortest(spec.colour[0]) + " " + format_shortest(spec.colour[1]) + " " +
           format_shortest(spec.colour[2]);
    if (spec.erode != 0) out += " erode " + std::to_string(spec.erode);
    if (spec.weather != 0) out += " weather " + std::to_string(spec.weather);
    out += shape_arguments(spec);
    out += surface_arguments(spec);
    if (!spec.image.empty()) out += " image " + quote_text(spec.image);
    return out;
}

}  // namespace tarnwick::script
