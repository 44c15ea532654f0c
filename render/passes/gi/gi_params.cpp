/*
 * Packs the numbers the traced illumination reads into 16-byte entries: a 34-entry header with the
 * light records, then one albedo entry per part, then one ground entry. Draw batches go through
 * gi_parts_of to become parts, and gi_parameter_bytes joins the three blocks in that order.
 * gi_header_key hashes what the header and ground blocks are made from, so a setting newly read by
 * gi_header_bytes has to go into the key as well, or a caller comparing keys misses the change.
 */
#include "passes/gi/gi_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/sun_rest.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {

namespace {

float srgb_to_linear(float c) { return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Writes one float at a byte offset, so entry 2, word 3 lands at byte 44. Nothing is resized here:
// the vector must already hold the entry.
void put(std::vector<uint8_t>& bytes, size_t entry, size_t word, float v) {
    std::memcpy(bytes.data() + entry * gi_entry_bytes + word * 4, &v, 4);
}

}  // namespace

std::array<float, 2> gi_environment_yaw_and_intensity(const wire::RenderSettings& s, const Gi_Environment& env) {
    if ((s.flags & 16u) || !env.valid) return {0.0f, 1.0f};
    // A yaw that is NaN or infinite counts as 0 before the sun's turn is added, since it would
    // otherwise carry into the sum.
    float yaw = std::isfinite(s.env_yaw) ? s.env_yaw : 0.0f;
    if ((s.flags & 0x40000u) && env.has_sun)
        yaw += sun_rest_turn(env.sun_direction[0], env.sun_direction[2]);
    return {yaw, s.env_intensity > 0.0f && std::isfinite(s.env_intensity) ? s.env_intensity : 1.0f};
}

float gi_diffuse_factor(float cut) { return cut > 0.0f ? 1.0f - std::min(cut, 1.0f) : 1.0f; }

std::vector<uint32_t> gi_light_choice(std::span<const Frame_Light> lights, std::array<float, 3> eye) {
    std::vector<uint32_t> chosen;
    if (lights.empty()) return chosen;
    if (lights[0].intensity > 0.0f) chosen.push_back(0);
    auto score = [&](const Frame_Light& l) {
        const float luminance = 0.2126f * l.color[0] + 0.7152f * l.color[1] + 0.0722f * l.color[2];
        float s = l.intensity * luminance;
        if (l.not_directional) {
            float d2 = 0.0f;
            for (int k = 0; k < 3; ++k) d2 += (l.position[k] - eye[size_t(k)]) * (l.position[k] - eye[size_t(k)]);
            // The small floor keeps a light of radius 0 placed at the eye from dividing by zero.
            // With radius 0.5 and a distance of 2 the divisor is max(0.25, 4) = 4.
            s /= std::max({l.radius * l.radius, d2, 1.0000001e-6f});
        }
        return s;
    };
    while (chosen.size() < gi_light_slots) {
        int best = -1;
        float best_score = 0.0f;
        // Light 0 is left out: it was taken above or does not shine. A tie keeps the lower index,
        // and a light scoring 0 can still fill a free slot.
        for (size_t i = 1; i < lights.size(); ++i) {
            if (!(lights[i].intensity > 0.0f) || std::find(chosen.begin(), chosen.end(), uint32_t(i)) != chosen.end())
                continue;
            const float s = score(lights[i]);
            if (best < 0 || s > best_score) {
                best = int(i);
                best_score = s;
            }
        }
        if (best < 0) break;
        chosen.push_back(uint32_t(best));
    }
    return chosen;
}

std::vector<uint8_t> gi_header_bytes(const Request_View& request, const Gi_Inputs& in) {
    const wire::RenderSettings& s = request.header.settings;
    std::vector<uint8_t> bytes(34 * gi_entry_bytes, 0);
    const std::array<float, 2> env = gi_environment_yaw_and_intensity(s, in.environment);
    const float up[3] = {0.0f, in.z_up ? 0.0f : 1.0f, in.z_up ? 1.0f : 0.0f};
    const float header[8] = {up[0], up[1], up[2], env[0], env[1], in.traced ? 1.0f : 0.0f,
                             gi_diffuse_factor(s.env_diffuse_cut), 0.0f};
    std::memcpy(bytes.data(), header, sizeof header);
    if (in.traced) {
        const wire::CameraRecord& c = request.header.camera;
        const std::vector<uint32_t> chosen = gi_light_choice(in.lights, {c.eye_x, c.eye_y, c.eye_z});
        // The shadow test below goes by the light's index, not its slot: when light 0 is dark,
        // another light moves into slot 0 and no record gets the 2.
        for (size_t slot = 0; slot < chosen.size(); ++slot) {
            const Frame_Light& light = in.lights[chosen[slot]];
            Gpu_Light record = gpu_light_of(light);
            // The first light is the key, whose shadow is traced; the others
            // keep theirs where they cast one.
            record.casts_shadow = chosen[slot] == 0 ? 2.0f : (light.casts_shadow ? 1.0f : 0.0f);
            // Each slot spans 8 entries after the 2 header ones, so slot 1 starts at entry 10,
            // byte 160. Slots without a light stay zero.
            std::memcpy(bytes.data() + (2 + slot * 8) * gi_entry_bytes, &record, sizeof record);
        }
    }
    return bytes;
}

std::vector<uint8_t> gi_albedo_bytes(std::span<const Gi_Part> parts) {
    std::vector<uint8_t> bytes(std::max<size_t>(parts.size(), 1) * gi_entry_bytes, 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        const Gi_Part& p = parts[i];
        std::array<float, 3> albedo{1.0f, 1.0f, 1.0f};
        if (p.has_material) {
            albedo = p.base_colour;
            if (p.has_average)
                for (int k = 0; k < 3; ++k) {
                    // Red is the lowest byte: 0xFF804020 gives 32, 64 and 128 over 255, and the
                    // alpha byte is ignored.
                    const float c = float((p.average_rgba8 >> (8 * k)) & 0xFFu) / 255.0f;
                    albedo[size_t(k)] *= p.average_linear ? c : srgb_to_linear(c);
                }
        }
        for (int k = 0; k < 3; ++k) put(bytes, i, size_t(k), albedo[size_t(k)]);
        // The index offset becomes a triangle number, 36 becoming 12. A float holds whole numbers
        // exactly up to 16777216.
        put(bytes, i, 3, float(p.first_index / 3));
    }
    return bytes;
}

std::array<uint8_t, gi_entry_bytes> gi_ground_bytes(const std::array<float, 3>& ground_albedo) {
    std::array<uint8_t, gi_entry_bytes> bytes{};
    std::memcpy(bytes.data(), ground_albedo.data(), 12);
    return bytes;
}

// With three parts the block has 34 + 3 + 1 = 38 entries, 608 bytes, and the ground is entry 37:
// its position moves with the number of parts.
std::vector<uint8_t> gi_parameter_bytes(const Request_View& request, const Gi_Inputs& in) {
    std::vector<uint8_t> bytes = gi_header_bytes(request, in);
    const std::vector<uint8_t> albedo = gi_albedo_bytes(in.parts);
    bytes.insert(bytes.end(), albedo.begin(), albedo.end());
    const auto ground = gi_ground_bytes(in.ground_albedo);
    bytes.insert(bytes.end(), ground.begin(), ground.end());
    return bytes;
}

namespace {

// Hashes the bytes as they lie in memory, so a type with padding could give different hashes for
// equal values.
template <typename T>
uint64_t hash_value(uint64_t h, const T& value) {
    return wire::fnv1a64(h, reinterpret_cast<const unsigned char*>(&value), sizeof value);
}

}  // namespace

uint64_t gi_header_key(const Request_View& request, const Gi_Inputs& in) {
    const wire::RenderSettings& s = request.header.settings;
    uint64_t h = wire::FNV_OFFSET_BASIS;
    // Only the two bits the header depends on go in, so other flags can change without changing
    // the key.
    const uint32_t flags = s.flags & (16u | 0x40000u);
    h = hash_value(h, flags);
    for (float v : {s.env_yaw, s.env_intensity, s.env_diffuse_cut}) h = hash_value(h, v);
    const uint8_t switches[4] = {in.z_up, in.traced, in.environment.valid, in.environment.has_sun};
    h = hash_value(h, switches);
    h = hash_value(h, in.environment.sun_direction);
    h = hash_value(h, in.ground_albedo);
    if (in.traced) {
        const wire::CameraRecord& c = request.header.camera;
        for (float v : {c.eye_x, c.eye_y, c.eye_z}) h = hash_value(h, v);
        h = hash_value(h, in.lights.size());
        if (!in.lights.empty())
            h = wire::fnv1a64(h, reinterpret_cast<const unsigned char*>(in.lights.data()), in.lights.size_bytes());
    }
    return h;
}

std::vector<Gi_Part> gi_parts_of(std::span<const Gi_Batch> batches, std::span<const wire::MaterialRecord> materials,
                                 std::span<const wire::TextureRecord> textures, std::span<const uint32_t> averages) {
    std::vector<Gi_Part> parts(batches.size());
    for (size_t i = 0; i < batches.size(); ++i) {
        Gi_Part& part = parts[i];
        part.first_index = batches[i].first_index;
        if (batches[i].material >= materials.size()) {
            part.has_material = false;
            continue;
        }
        const wire::MaterialRecord& m = materials[batches[i].material];
        part.base_colour = {m.base_color_r, m.base_color_g, m.base_color_b};
        const int32_t t = m.base_color_texture;
        // Both lists are checked because their lengths may differ; a negative index means no
        // texture.
        if (t >= 0 && size_t(t) < textures.size() && size_t(t) < averages.size()) {
            part.has_average = true;
            part.average_rgba8 = averages[size_t(t)];
            part.average_linear = textures[size_t(t)].format != 0;
        }
    }
    return parts;
}

}  // namespace tarnwick::render
