// The settings and light presets the fixture requests share, and the lookup
// of an environment's number in the bundled environments folder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fixture_pieces.h"

namespace tarnwick::probe {

wire::RenderSettings fixture_settings(uint32_t size) {
    wire::RenderSettings s;
    s.flags = (s.flags & ~0xF8u) | 0x10000u;
    s.output_width = s.output_height = size;
    s.env_id = 0;
    s.bloom_intensity = 0;
    s.background_r = 0.01f;
    s.background_g = 0.01f;
    s.background_b = 0.012f;
    s.background_a = 1;
    s.env_intensity = 1;
    return s;
}

wire::RenderSettings floor_settings(uint32_t size, int environment) {
    wire::RenderSettings s = fixture_settings(size);
    s.flags = (s.flags & ~0x10000u) | 0x68u;
    s.floor_id = 5;
    s.env_id = uint32_t(std::max(environment, 0));
    s.env_intensity = 1;
    return s;
}

wire::RenderSettings omni_floor_settings(uint32_t size, int environment) {
    wire::RenderSettings s = floor_settings(size, environment);
    s.flags |= 0x1A0000u;
    s.env_intensity = 0.15f;
    return s;
}

std::vector<wire::LightRecord> fixture_point_lights(uint32_t settings_flags) {
    wire::LightRecord key;
    key.type = 2;
    key.source = 0;
    key.flags = 2u | ((settings_flags & 0x100000u) ? 1u : 0u);
    key.object = wire::LIGHT_NO_OBJECT;
    key.position[0] = 1.55f;
    key.position[1] = 0.85f;
    key.position[2] = 1.15f;
    key.range = 12;
    key.radius = 0.05f;
    key.color[0] = key.color[1] = key.color[2] = 1;
    key.intensity = 25;
    return {key, make_point_light(0), make_point_light(0)};
}

std::vector<wire::LightRecord> panel_floor_lights() {
    std::vector<wire::LightRecord> lights;
    for (wire::LightRecord l : wire::default_light_rig()) {
        l.flags &= ~1u;
        lights.push_back(l);
    }
    wire::LightRecord panel;
    panel.type = 2;
    panel.source = 2;
    panel.flags = 3;
    panel.object = wire::LIGHT_NO_OBJECT;
    panel.position[0] = 0.6f;
    panel.position[1] = 1.9f;
    panel.position[2] = 0.6f;
    panel.range = 12;
    panel.radius = 0.50788f;
    panel.color[0] = panel.color[1] = panel.color[2] = 1;
    panel.intensity = 0.9f * 0.9f;
    panel.stable_key = 0x80002194u;
    panel.half_edge_u[0] = 0.9f;
    panel.half_edge_v[2] = 0.9f;
    lights.push_back(panel);
    return lights;
}

int environment_index(std::string_view root, std::string_view name) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(fs::u8path(std::string(root) + "/assets/environments"), ec);
    // A listing that fails part-way keeps the names read so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code status_ec;
        if (!fs::is_regular_file(it->symlink_status(status_ec)) || status_ec) continue;
        const std::u8string file = it->path().filename().u8string();
        const std::string narrow(file.begin(), file.end());
        if (narrow.size() > 4 && narrow.compare(narrow.size() - 4, 4, ".hdr") == 0) names.push_back(narrow);
    }
    std::sort(names.begin(), names.end());  // std::string compares as unsigned bytes
    const std::string wanted = std::string(name) + ".hdr";
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted) return int(i) + 1;
    return 0;
}

}  // namespace tarnwick::probe
