/*
 * Gathers a scene's counts, size, format and up axis into a ModelInfo, turns that into the panel's
 * ModelDescription and hands it over. publish_model_facts drives the chain: it cuts the title from
 * the path, describe_model reads the scene, and model_description_of maps the result to panel
 * fields. A pane that shows no model takes a short way out with an empty description.
 */
#include "viewer_window/cards/model_facts.h"

#include <algorithm>
#include <cmath>

#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// Matched against the output of format_of, so each entry must be upper case and carry no dot.
constexpr std::u16string_view kFormatsWithUnits[] = {u"GLTF", u"GLB", u"FBX",  u"3MF",
                                                     u"USD",  u"USDA", u"USDC", u"USDZ"};

// The text after the last dot, with only a to z raised: "part.v2.glb" gives "GLB". A title without
// a dot, or with nothing after it, gives an empty format, which then counts as one without units.
std::u16string format_of(std::u16string_view title) {
    const size_t dot = title.find_last_of(u'.');
    if (dot == std::u16string_view::npos) return {};
    std::u16string ext(title.substr(dot + 1));
    for (char16_t& c : ext)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return ext;
}

// An inverted, infinite or NaN span becomes 0, so the sizes are finite and never negative; -1.5 to
// 2.5 gives 4.
float extent_of(float lo, float hi) {
    const float e = hi - lo;
    return std::isfinite(e) && e > 0 ? e : 0.0f;
}

bool glows(const Material& m) { return luminance_counts(m.emissive_r, m.emissive_g, m.emissive_b, m.emissive_strength); }

// The file's name from a path given with either separator.
std::u16string_view title_of(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string_view(path) : std::u16string_view(path).substr(slash + 1);
}

}  // namespace

ModelInfo describe_model(const Scene& scene, std::u16string_view title) {
    ModelInfo info;
    info.valid = true;
    info.triangles = scene.indices.size() / 3;
    info.vertices = scene.positions.size();
    // With one entry or none the count is not taken and materials_used stays 0.
    if (scene.triangle_materials.size() > 1) info.materials_used = uint64_t(used_material_count(scene));
    info.textures = scene.textures.size();
    info.format = format_of(title);
    info.up_axis = scene.z_up ? u"Z" : u"Y";
    const Bounds& b = scene.bounds;
    if (b.valid())
        info.extent = {extent_of(b.min_x, b.max_x), extent_of(b.min_y, b.max_y), extent_of(b.min_z, b.max_z)};
    info.format_has_units =
        std::find(std::begin(kFormatsWithUnits), std::end(kFormatsWithUnits), info.format) != std::end(kFormatsWithUnits);
    info.emissive = std::any_of(scene.materials.begin(), scene.materials.end(), glows);
    return info;
}

ModelDescription model_description_of(const ModelInfo& info) {
    ModelDescription d;
    d.present = info.valid;
    if (!info.valid) return d;
    d.triangles = info.triangles;
    d.vertices = info.vertices;
    d.materials = info.materials_used;
    d.fourth = info.textures;
    d.format = info.format;
    d.up_axis = info.up_axis;
    d.size = info.extent;
    d.unit_code = info.format_has_units ? 1 : 0;
    d.printable = info.triangles > 0;
    return d;
}

void publish_model_facts(const Scene& scene, const std::wstring& file_path, ContentKind kind, DisplayPanel& panel,
                         bool same_file) {
    if (kind != ContentKind::model) {
        panel.set_model_description(ModelDescription{}, false);
        return;
    }
    // This copy must outlive the call below, because title_of returns a view into it;
    // describe_model keeps only its own copy of the extension.
    const std::u16string path(file_path.begin(), file_path.end());
    const ModelDescription d = model_description_of(describe_model(scene, title_of(path)));
    panel.set_model_description(d, same_file);
    // The floor moves up and down by a quarter of the model's largest side,
    // read in metres when the file states its units.
    panel.set_floor_height_range(std::max({d.size[0], d.size[1], d.size[2]}), d.unit_code != 0);
}

}  // namespace tarnwick::dopus
