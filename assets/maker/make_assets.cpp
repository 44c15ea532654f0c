// tw_make_assets OUT_DIR: makes the pictures and the demo scene the render
// helper ships into OUT_DIR, the helper's own folder in the build:
//   environments/<stem>.hdr             2048 x 1024 Radiance RGBE
//   environments/swatches/<stem>.png    256 x 128 tone-mapped previews
//   floors/<stem>_albedo.png            1024 x 1024 RGBA (roughness in alpha)
//   floors/<stem>_normal.png            1024 x 1024 grey and alpha (normal x, y)
//   floors/swatches/<stem>.png          256 x 256 opaque previews
//   demo/brass_vase_03/brass_vase_03_4k.fbx
//                                       the demo scene, where the viewer
//                                       looks for it beside the helper
//   assets.manifest                     one line a file: size and name
// Everything is computed from the numbers in these sources (no input
// files, no randomness), and every run of a build gives the same files.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "environments.h"
#include "floors.h"
#include "picture_files.h"

namespace {

using namespace tarnwick::assets;
namespace fs = std::filesystem;

constexpr uint32_t env_width = 2048, env_height = 1024;
constexpr uint32_t floor_side = 1024;
// What a white card facing up shows under each environment: a little below
// 1, as a subject is exposed to keep its highlights.
constexpr float white_card_level = 0.8f;

struct Environment_Kind {
    const char* stem;
    std::function<Rgb_Picture()> make;
};

// Their order is the gallery's (it sorts by name), and the request's
// default environment is the second: the studio.
std::vector<Environment_Kind> environment_kinds() {
    return {
        {"clear_sky", [] { return clear_sky(Clear_Sky{}, env_width, env_height); }},
        {"studio_softboxes", [] { return studio(env_width, env_height); }},
        {"sunset_sky",
         [] {
             Clear_Sky s;
             s.turbidity = 4.5f;
             s.sun_elevation_deg = 3.0f;
             s.sun_azimuth_deg = -110.0f;
             s.ground_albedo = {0.13f, 0.12f, 0.09f};
             return clear_sky(s, env_width, env_height);
         }},
        {"winter_overcast", [] { return overcast_sky(Overcast_Sky{}, env_width, env_height); }},
    };
}

// The environment's preview: 8 x 8 boxes averaged, exposed so that its
// geometric-mean luminance lands at 0.18, and rolled off by x / (1 + x).
std::vector<uint8_t> environment_swatch(const Rgb_Picture& p, uint32_t w, uint32_t h) {
    const uint32_t step = p.width / w;
    std::vector<float> small(size_t(w) * h * 3);
    double log_sum = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float sum[3] = {};
            for (uint32_t j = 0; j < step; ++j)
                for (uint32_t i = 0; i < step; ++i)
                    for (int k = 0; k < 3; ++k)
                        sum[k] += p.rgb[((size_t(y) * step + j) * p.width + size_t(x) * step + i) * 3 + size_t(k)];
            float* s = &small[(size_t(y) * w + x) * 3];
            for (int k = 0; k < 3; ++k) s[k] = sum[k] / float(step * step);
            log_sum += std::log(1e-4 + 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2]);
        }
    const float exposure = 0.18f / float(std::exp(log_sum / double(w * h)));
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        for (int k = 0; k < 3; ++k) {
            const float v = small[i * 3 + size_t(k)] * exposure;
            out[i * 4 + size_t(k)] = linear_to_srgb8(v / (1.0f + v));
        }
        out[i * 4 + 3] = 255;
    }
    return out;
}

// The floor's preview: its albedo averaged 4 x 4, opaque.
std::vector<uint8_t> floor_swatch(const Floor_Maps& maps, uint32_t side) {
    const uint32_t step = maps.side / side;
    std::vector<uint8_t> out(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint32_t sum[3] = {};
            for (uint32_t j = 0; j < step; ++j)
                for (uint32_t i = 0; i < step; ++i)
                    for (int k = 0; k < 3; ++k)
                        sum[k] += maps.albedo[((size_t(y) * step + j) * maps.side + size_t(x) * step + i) * 4 + size_t(k)];
            for (int k = 0; k < 3; ++k) out[(size_t(y) * side + x) * 4 + size_t(k)] = uint8_t(sum[k] / (step * step));
            out[(size_t(y) * side + x) * 4 + 3] = 255;
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tw_make_assets OUT_DIR\n");
        return 2;
    }
    const fs::path out = fs::path(argv[1]);
    std::error_code ec;
    for (const char* folder : {"environments/swatches", "floors/swatches", "demo/brass_vase_03"}) {
        fs::create_directories(out / folder, ec);
        if (ec) {
            std::fprintf(stderr, "tw_make_assets: cannot create %s: %s\n", (out / folder).string().c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    std::string manifest, error;
    const auto note = [&](const fs::path& p) {
        manifest += std::to_string(fs::file_size(p)) + " " + fs::relative(p, out).generic_string() + "\n";
    };
    const auto fail = [&] {
        std::fprintf(stderr, "tw_make_assets: %s\n", error.c_str());
        return 1;
    };
    for (const Environment_Kind& kind : environment_kinds()) {
        Rgb_Picture picture = kind.make();
        expose(picture, white_card_level);
        const fs::path hdr = out / "environments" / (std::string(kind.stem) + ".hdr");
        const fs::path swatch = out / "environments/swatches" / (std::string(kind.stem) + ".png");
        if (!write_hdr(hdr.string(), picture, error)) return fail();
        if (!write_png(swatch.string(), 256, 128, 4, environment_swatch(picture, 256, 128), error)) return fail();
        note(hdr);
        note(swatch);
    }
    for (const Floor_Kind& kind : floor_kinds()) {
        const Floor_Maps maps = make_floor(kind, floor_side);
        const fs::path base = out / "floors" / kind.stem;
        const fs::path albedo = base.string() + "_albedo.png", normal = base.string() + "_normal.png";
        const fs::path swatch = out / "floors/swatches" / (std::string(kind.stem) + ".png");
        if (!write_png(albedo.string(), floor_side, floor_side, 4, maps.albedo, error)) return fail();
        if (!write_png(normal.string(), floor_side, floor_side, 2, maps.normal, error)) return fail();
        if (!write_png(swatch.string(), 256, 256, 4, floor_swatch(maps, 256), error)) return fail();
        note(albedo);
        note(normal);
        note(swatch);
    }
    {
        const std::string text = demo_scene_fbx();
        const fs::path demo = out / "demo/brass_vase_03/brass_vase_03_4k.fbx";
        if (!write_whole(demo.string(), std::vector<uint8_t>(text.begin(), text.end()), error)) return fail();
        note(demo);
    }
    const fs::path list = out / "assets.manifest";
    std::FILE* f = std::fopen(list.string().c_str(), "wb");
    if (!f || std::fwrite(manifest.data(), 1, manifest.size(), f) != manifest.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "tw_make_assets: cannot write %s\n", list.string().c_str());
        return 1;
    }
    return 0;
}
