// --dump-wire --fixtures [ROOT]: the render helper's test requests. Each
// fixture isolates one feature of the renderer (a model read from disk, a
// back-facing plane, textures, depth, a corner, floors under an environment,
// a mirror sphere seen from inside, a light rig, a grazing key light, a
// landscape, two night scenes full of lights). All sixteen are built before
// the first is written, so a missing input writes no request at all.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fixture_pieces.h"
#include "model_source.h"
#include "probe_shared.h"
#include "tarnwick/base/files.h"
#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/look/light_rig.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/wire/dump.h"
#include "tarnwick/wire/scene_lights.h"
#include "tarnwick/wire/validate.h"
#include "tarnwick/wire/writer/writer.h"

namespace tarnwick::probe {

namespace {

constexpr float fixture_fov = 0.6981317f;  // 40 degrees
// The name without its ".hdr" ending. It is looked up under assets/environments in the root.
constexpr const char* studio_environment = "studio_small_09_4k";

struct Fixture {
    std::string name;  // file name under testdata/wire without ".twire"
    Scene scene;
    // Used to make default settings and for the printed summary. Once with_settings has run, the
    // size in the request comes from those settings, so the two must be kept equal by hand.
    uint32_t size = 256;
    // While false, the write loop frames the scene's bounds instead of using camera.
    bool has_camera = false;
    Camera camera;
    bool has_settings = false;
    wire::RenderSettings settings;
    uint32_t samples = 1;
    std::vector<wire::LightRecord> lights;  // empty: the default rig
};

// up must not run parallel to the line from eye to target. Views that look down the y axis
// therefore pass {0, 0, -1} in place of the default.
Camera look_camera(Vec3 eye, Vec3 target, Vec3 up = {0, 1, 0}) {
    Camera c;
    c.eye = eye;
    c.target = target;
    c.up = up;
    c.fov_y_radians = fixture_fov;
    c.near_z = 0.1f;
    c.far_z = 100;
    return c;
}

Fixture fixture(std::string name, Scene scene, uint32_t size, uint32_t samples) {
    Fixture f;
    f.name = std::move(name);
    f.scene = std::move(scene);
    f.size = size;
    f.samples = samples;
    return f;
}

// Changes f in place and returns it, so calls can be nested. The result is an lvalue, so push_back
// copies the fixture unless std::move is written out.
Fixture& with_camera(Fixture& f, const Camera& camera) {
    f.has_camera = true;
    f.camera = camera;
    return f;
}

Fixture& with_settings(Fixture& f, const wire::RenderSettings& settings) {
    f.has_settings = true;
    f.settings = settings;
    return f;
}

Material tetra_material() { return plain_material(0.85f, 0.3f, 0.08f, 1); }

// The winding runs against the stored normals: the edges (0,2,0) and (2,2,0) of the first triangle
// have the cross product (0,0,-4), while the normals say +z. With the camera at z = 3 and
// double_sided at 0, the view is of the back face.
Scene backfacing_plane() {
    Scene s;
    s.positions = std::vector<Vec3>{{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    s.normals = std::vector<Vec3>(4, Vec3{0, 0, 1});
    s.uvs = std::vector<Vec2>(4, Vec2{0, 0});
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    s.triangle_materials = std::vector<uint32_t>{0, 0};
    s.has_normals = 1;
    Material m = tetra_material();
    m.double_sided = 0;
    s.materials = {m};
    return validated(s);
}

// The bytes of a file under the root, or false with nothing read.
bool map_file(const std::string& path, std::vector<uint8_t>& bytes) {
    Result<std::vector<uint8_t>> read = read_file(std::filesystem::u8path(path));
    if (!read.ok()) return false;
    bytes = std::move(read.value());
    return true;
}

// Every light gets the same override values, so differences between the resulting records come
// from make_setup_light. An empty result would make the write loop fall back to the default rig.
std::vector<wire::LightRecord> rig_floor_lights(const Scene& scene) {
    dopus::LightRigRecord rig;
    rig.master = true;
    rig.falloff = 0;
    for (dopus::RigLightOverride& l : rig.lights) {
        l.on = true;
        l.azimuth = 0;
        l.elevation = 0;
        l.distance = 3;
        l.intensity = 1;
        l.size = 0.15f;
        l.color[0] = l.color[1] = l.color[2] = 1;
    }
    const auto made = dopus::make_setup_light(rig, scene.bounds, scene.z_up != 0);
    return {made.begin(), made.end()};
}

Camera inside_sphere_camera(const Scene& scene) {
    const Bounds& b = scene.bounds;
    const Vec3 c{(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f, (b.min_z + b.max_z) * 0.5f};
    // Half the x extent stands for the radius, which holds for a sphere, where the extents are
    // equal.
    const float r = (b.max_x - b.min_x) * 0.5f;
    // For a sphere of radius 1 at the origin the eye sits at x = -0.35 and looks at the wall at x
    // = 1. Clip distances scale with r as well, here 0.01 and 100, so the near plane stays well
    // inside the sphere at any size.
    Camera cam = look_camera({c.x - 0.35f * r, c.y, c.z}, {c.x + r, c.y, c.z});
    cam.near_z = 0.01f * r;
    cam.far_z = 100 * r;
    return cam;
}

// A night scene read from the root: its lights follow three lights of our
// own, each converted with flags 3 and a stable key of its own.
bool night_fixture(const std::string& root, const char* relative, size_t want_lights, uint32_t zoom_power,
                   bool atlas, Fixture& out) {
    // relative starts with a slash, so plain joining gives the full path.
    const std::string path = root + relative;
    std::vector<uint8_t> bytes;
    if (!map_file(path, bytes)) {
        std::fprintf(stderr, "--fixtures: cannot read %s\n", path.c_str());
        return false;
    }
    // u8string may hold char8_t, so the bytes are copied one by one into the std::string that
    // decode_model is given.
    const std::u8string parent = std::filesystem::u8path(path).parent_path().u8string();
    const std::string folder(parent.begin(), parent.end());
    Result<Scene> decoded = decode_model(bytes, folder, true, 0);
    // ok() is tested first because value() needs a decoded scene. The light count must match
    // exactly: lights256 expects 253, which with the three lights put in front makes 256.
    if (!decoded.ok() || decoded.value().lights.size() != want_lights || wire::scene_sun_state(decoded.value()) != 2) {
        std::fprintf(stderr, "--fixtures: %s did not decode to %zu lights lit as night\n", path.c_str(), want_lights);
        return false;
    }
    Scene scene = std::move(decoded.value());

    wire::RenderSettings s;
    s.output_width = s.output_height = 256;
    // The bit 0x20000 is the one that also separates traced from on_floor in write_fixture_files.
    // The atlas scene adds bits 19 and 20.
    s.flags |= 0x20000u | (atlas ? 0x180000u : 0u);
    s.shadow_flags |= 0x1u;
    s.env_diffuse_cut = 0.9f;

    OrbitPose pose;
    // Yaw is 35 degrees and pitch 25 degrees, in radians.
    pose.yaw = 0.6108652f;
    pose.pitch = 0.4363323f;
    // Power 5 gives a zoom of about 1.61 and power 6 about 1.77.
    pose.zoom = std::pow(1.1f, float(zoom_power));
    const Camera camera = fit_camera_to_bounds(scene.bounds, scene.z_up != 0, 1, pose, fixture_fov, 0);

    std::vector<wire::LightRecord> lights;
    if (atlas) {
        wire::LightRecord key = make_point_light(1);
        key.flags |= 2;
        key.position[1] = 3.5f;
        key.range = 12;
        key.radius = 0.05f;
        key.intensity = 12;
        lights = {key, make_point_light(0), make_point_light(0)};
    } else {
        // Taken by value, so clearing bit 0 changes a copy and not the rig.
        for (wire::LightRecord l : wire::default_light_rig()) {
            l.flags &= ~1u;
            lights.push_back(l);
        }
    }
    for (const SceneLight& light : scene.lights) {
        wire::LightRecord r = wire::scene_light_record(light, 3);
        // Uses the list's length before the push, so keys rise by one and cannot repeat. With
        // three lights in front, the first scene light gets 0x480004, or 0x80480004 once the top
        // bit is set.
        r.stable_key = (0x480001u + uint32_t(lights.size())) | 0x80000000u;
        lights.push_back(r);
    }

    const std::string name = atlas ? "lit/atlas" : "lit/lights256";
    // Moves the scene away, so the camera and the light records, which read it, have to be made
    // before this point.
    out = fixture(name, std::move(scene), 256, 32);
    with_camera(out, camera);
    with_settings(out, s);
    out.lights = std::move(lights);
    return true;
}

}  // namespace

// Works in two passes: build the whole list, then turn each entry into a request and its
// description. Returns 1 at the first failure and 0 when everything was written.
int write_fixture_files(const std::string& root) {
    const std::string dir = root + "/testdata/wire";
    std::vector<Fixture> list;

    std::vector<uint8_t> tetra_bytes;
    if (!map_file(root + "/testdata/meshes/asym_tetra.obj", tetra_bytes)) {
        std::fprintf(stderr, "--fixtures: cannot read %s/testdata/meshes/asym_tetra.obj\n", root.c_str());
        return 1;
    }
    Result<Scene> tetra = decode_model(tetra_bytes, "", false, 0);
    if (!tetra.ok()) {
        std::fprintf(stderr, "--fixtures: asym_tetra.obj did not decode: %.*s\n", int(tetra.error().size()),
                     tetra.error().data());
        return 1;
    }
    Scene tetra_scene = std::move(tetra.value());
    // The decoded materials are replaced by a single one, so the per-triangle indices are rebuilt
    // as zeros, one for each three vertex indices; an old index could point past the end of the
    // list.
    tetra_scene.materials = {tetra_material()};
    tetra_scene.triangle_materials = std::vector<uint32_t>(tetra_scene.indices.size() / 3, 0u);
    list.push_back(fixture("asym_tetra", std::move(tetra_scene), 256, 1));
    Fixture plane = fixture("backfacing_plane", backfacing_plane(), 256, 1);
    list.push_back(with_camera(plane, look_camera({0, 0, 3}, {0, 0, 0})));
    list.push_back(fixture("textured_cube", make_textured_cube(), 256, 1));
    Fixture depth = fixture("depth_pair", depth_pair_scene(), 64, 1);
    list.push_back(with_camera(depth, look_camera({0, 0, 3}, {0, 0, 0})));
    Fixture corner = fixture("corner", corner_scene(), 256, 1);
    list.push_back(with_camera(corner, look_camera({3.35f, 0, 3.35f}, {0.55f, 0, 0.55f})));

    const int env = environment_index(root, studio_environment);
    // 0 means the environment was not found, so the fixtures that need it stop here, before any
    // request is written.
    if (env == 0) {
        std::fprintf(stderr,
                     "--fixtures: %s/assets/environments has no %s.hdr, so the floor fixture cannot name an "
                     "environment\n",
                     root.c_str(), studio_environment);
        return 1;
    }
    const Camera tower_camera = look_camera({1.4f, 1.5f, 4.4f}, {0, 0.3f, 0});
    const wire::RenderSettings on_floor = floor_settings(256, env);
    // Differs from on_floor in one flag bit, so floor_tower and floor_tower_traced, which share
    // scene, camera and samples, isolate the effect of that bit.
    wire::RenderSettings traced = on_floor;
    traced.flags |= 0x20000u;
    {
        Fixture f = fixture("floor_tower", floor_tower_scene(), 256, 32);
        list.push_back(with_settings(with_camera(f, tower_camera), on_floor));
    }
    {
        Fixture f = fixture("floor_tower_traced", floor_tower_scene(), 256, 32);
        list.push_back(with_settings(with_camera(f, tower_camera), traced));
    }
    {
        const wire::RenderSettings omni = omni_floor_settings(256, env);
        Fixture f = fixture("omni_floor", mirror_sphere_scene(root, false), 256, 32);
        with_settings(with_camera(f, look_camera({2.6f, 3.4f, 6.2f}, {0, 0.2f, 0})), omni);
        // Built from the flags of the same settings the fixture carries, so a change to omni has
        // to come before this call.
        f.lights = fixture_point_lights(omni.flags);
        list.push_back(std::move(f));
    }
    {
        Fixture f = fixture("envstar", floor_tower_scene(), 256, 32);
        // Looks almost straight down from y = 7. The small x and z offsets keep the view just off
        // the vertical, and -z serves as up because y would be nearly parallel to it.
        list.push_back(with_settings(with_camera(f, look_camera({0.05f, 7, 0.05f}, {0, 0, 0}, {0, 0, -1})), traced));
    }
    {
        Fixture f = fixture("gisphere", mirror_sphere_scene(root, true), 256, 32);
        wire::RenderSettings s = traced;
        s.env_intensity = 0.3f;
        // Reads the bounds from f.scene, since the sphere was handed straight to fixture and has
        // no other name here.
        const Camera inside = inside_sphere_camera(f.scene);
        list.push_back(with_settings(with_camera(f, inside), s));
    }
    {
        Fixture f = fixture("panel_floor", mirror_sphere_scene(root, false), 256, 32);
        wire::RenderSettings s = on_floor;
        s.env_intensity = 0.15f;
        with_settings(with_camera(f, look_camera({2.6f, 1.5f, 2.6f}, {0, 0.55f, 0})), s);
        f.lights = panel_floor_lights();
        list.push_back(std::move(f));
    }
    {
        Fixture f = fixture("rig_floor", floor_tower_scene(), 256, 32);
        wire::RenderSettings s = on_floor;
        // Sets bits 19 to 22 together; the atlas night scene sets just the lower two of them.
        s.flags |= 0x780000u;
        with_settings(with_camera(f, tower_camera), s);
        f.lights = rig_floor_lights(f.scene);
        list.push_back(std::move(f));
    }
    {
        Fixture f = fixture("floor_grazing", floor_tower_scene(), 256, 32);
        // Uses index 0, the value environment_index gives for "not found", and an environment
        // intensity of 0. The fixture names no lights, so the default rig is still sent beside the
        // key light.
        wire::RenderSettings s = floor_settings(256, 0);
        s.flags |= 0x10000u;
        s.env_intensity = 0;
        // 18 degrees in radians. The direction comes out as about (-0.951, 0.309, 0), already of
        // length 1 because cos² + sin² = 1.
        const float a = 0.3141593f;
        s.key_light_dir_x = -std::cos(a);
        s.key_light_dir_y = std::sin(a);
        s.key_light_dir_z = 0;
        s.key_light_intensity = 24;
        list.push_back(with_settings(with_camera(f, look_camera({2, 0.5f, 2}, {2, 0, 2}, {0, 0, -1})), s));
    }

    const int landscape_env = environment_index(root, studio_environment);
    Scene landscape = landscape_floor_scene();
    // Has to run before the scene is moved into its fixture. The mesh goes to disk ahead of the
    // write loop, so it can exist without its request if a later step fails.
    if (!write_landscape_ground_obj(landscape.landscape, root + "/testdata/wire/landscape_floor.obj")) {
        std::fputs("--fixtures: could not write the landscape's mesh\n", stderr);
        return 1;
    }
    {
        Fixture f = fixture("landscape_floor", std::move(landscape), 256, 32);
        wire::RenderSettings s = floor_settings(256, landscape_env);
        // Clears two flag bits that floor_settings may have set and leaves the others as they are.
        s.flags &= ~(0x20u | 0x40u);
        list.push_back(with_settings(with_camera(f, look_camera({6.5f, 4.2f, 8.5f}, {0, 0, 0})), s));
    }

    Fixture night;
    if (!night_fixture(root, "/testdata/scenes/lights256/lights256.gltf", 253, 5, false, night)) return 1;
    list.push_back(std::move(night));
    // night was moved from above, which is fine because night_fixture assigns a whole new Fixture
    // to it on success.
    if (!night_fixture(root, "/testdata/scenes/atlas/atlas.gltf", 8, 6, true, night)) return 1;
    list.push_back(std::move(night));

    // Makes testdata/wire as well as the lit folder that the night fixtures' names point into. The
    // error is dropped because a missing folder shows up when the first file cannot be written.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::u8path(dir + "/lit"), ignored);

    for (const Fixture& f : list) {
        // A scene without indices or positions is treated as one that validation rejected. Files
        // of fixtures earlier in the list are already on disk by then.
        if (f.scene.indices.empty() || f.scene.positions.empty()) {
            std::fprintf(stderr, "--fixtures: the %s scene failed validation\n", f.name.c_str());
            return 1;
        }
        const Camera camera = f.has_camera ? f.camera
                                           : frame_bounds_default(f.scene.bounds, f.scene.z_up != 0, 1, fixture_fov, 0);
        const wire::RenderSettings settings = f.has_settings ? f.settings : fixture_settings(f.size);
        std::vector<wire::LightRecord> lights = f.lights;
        // Replaces an empty list, so a fixture cannot ask for no lights at all by leaving lights
        // empty.
        if (lights.empty()) {
            const auto rig = wire::default_light_rig();
            lights.assign(rig.begin(), rig.end());
        }
        const std::vector<uint8_t> payload =
            wire::write_request({.scene = f.scene, .camera = camera, .settings = settings, .lights = lights,
                                 .request_id = 1, .sample_budget = f.samples});
        if (payload.empty()) {
            std::fprintf(stderr, "--fixtures: write_request refused %s\n", f.name.c_str());
            return 1;
        }
        // The finished bytes are checked before either file is written, so a request that fails
        // here leaves no new .twire behind.
        const wire::CheckResult check = wire::validate_request(payload);
        if (check != wire::CheckResult::None) {
            std::fprintf(stderr, "--fixtures: %s does not validate (%s)\n", f.name.c_str(),
                         wire::check_result_name(check));
            return 1;
        }
        // Beside each request the description of every field it carries, the
        // values the helper's reader must find in it.
        const std::string described = wire::dump_to_json(wire::dump_request(payload.data(), payload.size()));
        // The name may contain a folder: "lit/atlas" becomes testdata/wire/lit/atlas.twire and
        // testdata/wire/lit/atlas.expected.json under the root.
        const std::string path = dir + "/" + f.name + ".twire", expected = dir + "/" + f.name + ".expected.json";
        std::string why;
        // The spans only view payload and described, so both must outlive this loop. The request
        // is written first, and a failed write ends the run before its description is tried.
        for (const auto& [out, bytes] :
             {std::pair{path, std::span<const uint8_t>(payload)},
              std::pair{expected, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(described.data()),
                                                            described.size())}}) {
            if (!write_output_file(out, bytes, why)) {
                std::fprintf(stderr, "--fixtures: could not write %s\n", out.c_str());
                return 1;
            }
        }
        std::printf("%s: %zu triangles, %zu materials, %zu textures, %ux%u -> %zu bytes\n", f.name.c_str(),
                    f.scene.indices.size() / 3, f.scene.materials.size(), f.scene.textures.size(), f.size, f.size,
                    payload.size());
    }
    return 0;
}

}  // namespace tarnwick::probe
