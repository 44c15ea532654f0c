/*
 * Captures the log, brings a Vulkan device up and down around each test, and builds requests,
 * shader folders and clips for tests to feed it. Validation is requested by a static object before
 * main runs. GpuTest marks how many validation messages exist at set-up and judges only the later
 * ones at tear-down. Captured lines are shared by the whole process under one mutex, and GpuTest
 * clears them at the start of each test.
 */
#include "gpu_test_support.h"

#include <cstring>

#include <cstdlib>
#include <fstream>
#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <memory>
#include <mutex>

#include "engine/frame/place_request.h"
#include "engine/main/run_main.h"
#include "gpu/force.h"
#include "gpu/log_stream.h"
#include "gpu/platform.h"
#include "tarnwick/base/log.h"

// The driver and the validation layer keep process-lifetime allocations of
// their own; they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker looks this function up by its C name and skips leaks whose stack matches
    // one of these patterns.
    return "leak:libvulkan_lvp\nleak:libVkLayer_khronos_validation\nleak:libLLVM\nleak:libvulkan.so\n"
           "leak:libdrm\nleak:libgallium\nleak:libxcb\nleak:libX11\n";
}

namespace tw_render_test {

namespace {

std::mutex capture_lock;
std::vector<std::string> captured;

class Capture_Sink : public tarnwick::LogSink {
public:
    void write(const tarnwick::LogRecord& record) override {
        std::lock_guard guard(capture_lock);
        captured.push_back(record.text);
    }
};

void ensure_sink() {
    static std::once_flag once;
    // Once per process, since a second sink would record every line twice.
    std::call_once(once, [] { tarnwick::add_log_sink(std::make_unique<Capture_Sink>()); });
}

// Natively the Khronos validation layer watches every GPU test; under wine
// there is no layer.
struct Validation_Setup {
    // Runs during static initialisation, so the variable is set before any test makes a Vulkan
    // instance, which is when the loader reads it.
    Validation_Setup() {
#ifndef _WIN32
        tarnwick::render::platform_setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
        // Keep the driver and the layer mapped after the loader lets them go,
        // so that the leak checker can name (and skip) their own allocations.
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
        // The handles are dropped: a library that cannot be loaded yields null and set-up carries
        // on.
        dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
#endif
        tarnwick::render::set_validation_wanted(true);
    }
} validation_setup;

}  // namespace

void clear_log() {
    ensure_sink();
    std::lock_guard guard(capture_lock);
    captured.clear();
}

// Returns a copy made under the lock, so callers can walk it while other threads go on logging.
std::vector<std::string> log_lines() {
    ensure_sink();
    std::lock_guard guard(capture_lock);
    return captured;
}

// Searches line by line, so a fragment that spans two lines is not found.
bool log_contains(const std::string& fragment) {
    for (const std::string& line : log_lines())
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

std::string log_text() {
    std::string text;
    for (const std::string& line : log_lines()) text += line + "\n";
    return text;
}

void GpuTest::SetUp() {
    clear_log();
    const auto totals = tarnwick::render::validation_totals();
    // Taken before bring-up, so messages raised while the device is made count against this test.
    messages_before_ = int64_t(totals.messages.size());
    before_bring_up();
    const tarnwick::render::Capability_Overrides none;
    const auto result = tarnwick::render::bring_up(false, none, options_, device_);
    // A fatal failure here skips the test body, but GoogleTest still runs TearDown.
    ASSERT_EQ(result, tarnwick::render::Vk_Error::None)
        << "no Vulkan device: " << device_.report.reason << " (under wine a display is required)";
}

void GpuTest::TearDown() {
    // Destroyed before the totals are read, so that messages raised by the destruction are counted
    // as well.
    tarnwick::render::destroy_device(device_);
    const auto totals = tarnwick::render::validation_totals();
    int64_t counted = 0;
    std::string text;
    for (size_t i = size_t(messages_before_); i < totals.messages.size(); ++i) {
        bool tolerated = false;
        for (const std::string& t : tolerated_validation)
            tolerated |= totals.messages[i].find(t) != std::string::npos;
        if (tolerated) continue;
        ++counted;
        text += "  " + totals.messages[i] + "\n";
    }
    // The match is exact, so too few messages fail as well. With 1 expected and three new
    // messages, two of them tolerated, the count is 1 and the test passes.
    EXPECT_EQ(counted, expected_validation_messages) << "validation messages:\n" << text;
}

Helper_Run run_helper(std::vector<std::string> args, const tarnwick::render::Helper_Options& options) {
    Helper_Run r;
    tarnwick::render::Helper_Io io{[&](std::string_view t) { r.out += t; },
                                   [&](std::string_view t) { r.err += t; }};
    // Runs share one process, so this reset comes ahead of each.
    tarnwick::render::reset_announcement_for_tests();
    r.code = tarnwick::render::run_main(args, options, io);
    return r;
}

// Holds a reference to the device, which must outlive this object.
ShaderFolder::ShaderFolder(tarnwick::render::Device& device, bool with_o0, std::initializer_list<std::string> left_out)
    : device_(device), before_(device.options.shader_dir) {
    namespace fs = std::filesystem;
    const fs::path built = fs::u8path(tarnwick::render::exe_dir()) / "shaders";
    for (const auto& entry : fs::directory_iterator(built)) {
        const std::string name = entry.path().filename().string();
        // Other files are left behind, so the folder has no manifest until manifest() writes one.
        if (entry.path().extension() != ".spv") continue;
        if (!with_o0 && name.find(".O0.") != std::string::npos) continue;
        bool keep = true;
        // The added dot makes the whole name match: "forward.frag" drops forward.frag.spv and
        // forward.frag.O0.spv but would keep forward.fragment.spv.
        for (const std::string& out : left_out)
            if (name.rfind(out + ".", 0) == 0) keep = false;
        if (keep) fs::copy_file(entry.path(), dir.path() / name);
    }
    device_.options.shader_dir = dir.path().string();
}

// The body runs before the members are destroyed, so the device stops naming the folder before dir
// goes.
ShaderFolder::~ShaderFolder() { device_.options.shader_dir = before_; }

// Replaces any earlier manifest; the temporary stream closes at the end of the statement, which
// flushes the text.
void ShaderFolder::manifest(const std::string& text) { std::ofstream(dir.path() / "shaders.manifest") << text; }

::testing::AssertionResult read_built(Built_Request& out, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return ::testing::AssertionFailure() << "no request bytes";
    out.size = bytes.size();
    // Rounds up to whole words: 13 bytes take two, with three zero bytes at the end that bytes()
    // leaves out because size stays 13.
    out.storage.assign((bytes.size() + 7) / 8, 0);
    std::memcpy(out.storage.data(), bytes.data(), bytes.size());
    // Reads the kept copy, not the caller's bytes, so write_built may pass a local vector.
    const tarnwick::render::Parse_Error e = tarnwick::render::read_request(out.bytes(), nullptr, out.view, out.scratch);
    if (e != tarnwick::render::Parse_Error::None)
        return ::testing::AssertionFailure() << "the reader refused the request (" << int(e) << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult write_built(Built_Request& out, const tarnwick::Scene& scene,
                                       const tarnwick::Camera& camera, const tarnwick::wire::RenderSettings& settings,
                                       std::span<const tarnwick::wire::LightRecord> lights, uint64_t scene_id) {
    // The scene_id argument travels as the request id.
    const std::vector<uint8_t> bytes = tarnwick::wire::write_request(
        {.scene = scene, .camera = camera, .settings = settings, .lights = lights, .request_id = scene_id,
         .sample_budget = 1});
    if (bytes.empty()) return ::testing::AssertionFailure() << "the writer wrote no request";
    return read_built(out, bytes);
}

::testing::AssertionResult write_built(Built_Request& out, const tarnwick::Scene& scene,
                                       const tarnwick::Camera& camera, const tarnwick::wire::RenderSettings& settings) {
    const auto rig = tarnwick::wire::default_light_rig();
    return write_built(out, scene, camera, settings, rig);
}

std::vector<float> render_picture(const tarnwick::render::Device& device, tarnwick::render::Request_View& request,
                                  uint32_t* fallback_flags) {
    std::vector<float> pixels(size_t(request.width) * request.height * 4, -1.0f);
    tarnwick::render::Place_Outputs out;
    out.picture_floats = pixels;
    out.fallback_flags = fallback_flags;
    // A non-fatal check, so the pixels are returned even when placement fails.
    EXPECT_EQ(tarnwick::render::place_request(device, request, out), tarnwick::render::Vk_Error::None);
    return pixels;
}

One_Bone_Clip one_bone_clip(std::initializer_list<std::array<float, 3>> translations) {
    One_Bone_Clip out;
    out.bones.resize(1);
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(out.bones[0].inverse_bind, identity, sizeof identity);
    out.clips.resize(1);
    out.clips[0].frame_rate = 30;
    // A key is 10 floats of 4 bytes, hence 40. Two translations give 120 bytes: rest key at 0,
    // clip keys at 40 and 80.
    out.clips[0].first_key_byte = 40;  // after the rest key
    out.clips[0].frame_count = uint32_t(translations.size());
    out.clips[0].bone_count = 1;
    // Each key: translation, rotation x y z w, scale.
    auto key = [&](const std::array<float, 3>& t) {
        out.keys.insert(out.keys.end(), {t[0], t[1], t[2], 0, 0, 0, 1, 1, 1, 1});
    };
    key({0, 0, 0});
    for (const std::array<float, 3>& t : translations) key(t);
    return out;
}

void One_Bone_Clip::pose(tarnwick::render::Request_View& view) const {
    view.bones = bones;
    view.clips = clips;
    // A view into keys, not a copy: this record must outlive the request's use of it, with keys
    // unchanged.
    view.pose_keys = std::span(reinterpret_cast<const uint8_t*>(keys.data()), keys.size() * sizeof(float));
    view.rest_pose = view.pose_keys.first(40);
}

}  // namespace tw_render_test
