// Shared pieces of the render tests: a capture of the log stream, and a GPU
// fixture that brings up the real device (lavapipe) and fails the test on any
// validation message it did not expect.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnwick/base/half.h"

#include "gpu/context.h"
#include "gpu/device.h"
#include "passes/forward/forward_setup.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"
#include "wire/request_reader.h"

namespace tw_render_test {

// One run of the helper's command line in this process: exit code and what
// it wrote to standard output and error.
struct Helper_Run {
    int code = -1;
    std::string out, err;
};
// The options record is the helper's as if no variable were set, unless given.
Helper_Run run_helper(std::vector<std::string> args, const tarnwick::render::Helper_Options& options = {});

// Every log line written since the last clear (the sink is installed on the
// first call).
void clear_log();
std::vector<std::string> log_lines();
bool log_contains(const std::string& fragment);
std::string log_text();

// A request's bytes kept 8-byte aligned, as the helper reads them, and the
// view its reader made of them.
struct Built_Request {
    std::vector<uint64_t> storage;
    size_t size = 0;
    tarnwick::render::Request_View view;
    tarnwick::render::Request_Scratch scratch;
    std::span<const uint8_t> bytes() const { return {reinterpret_cast<const uint8_t*>(storage.data()), size}; }
};
// Keeps the bytes and reads them; a failure names the reader's refusal.
::testing::AssertionResult read_built(Built_Request& out, std::span<const uint8_t> bytes);

// Writes the scene under the camera, settings and lights (the default rig
// when none are given) as request `scene_id` with the wire writer, then
// keeps and reads it as read_built does.
::testing::AssertionResult write_built(Built_Request& out, const tarnwick::Scene& scene,
                                       const tarnwick::Camera& camera, const tarnwick::wire::RenderSettings& settings,
                                       std::span<const tarnwick::wire::LightRecord> lights, uint64_t scene_id = 1);
::testing::AssertionResult write_built(Built_Request& out, const tarnwick::Scene& scene,
                                       const tarnwick::Camera& camera, const tarnwick::wire::RenderSettings& settings);

// Places the request and returns its RGBA32F picture (pixels the frame did
// not write are -1); a failed placement fails the test.
std::vector<float> render_picture(const tarnwick::render::Device& device, tarnwick::render::Request_View& request,
                                  uint32_t* fallback_flags = nullptr);

// The value of an IEEE half-precision float (RGBA16F read-backs).
using tarnwick::half_to_float;

// Records the resident forward scene into the context's colour and depth
// targets (cleared first) and reads the colour target back: RGBA16F, render
// width x height pixels; empty when the read-back buffer has no mapping.
std::vector<uint16_t> draw_scene_and_read(tarnwick::render::Forward_Pass& forward,
                                          tarnwick::render::Render_Context& context,
                                          tarnwick::render::Gpu_Allocator& allocator,
                                          const tarnwick::render::Request_View& request);

// A shader folder of our own for the life of the record: copies of the
// built shaders, optionally without the unoptimised variants and without
// the named shaders (e.g. "forward.frag"), and a manifest as given. The
// device's options name it until the record goes.
class ShaderFolder {
public:
    ShaderFolder(tarnwick::render::Device& device, bool with_o0, std::initializer_list<std::string> left_out = {});
    ~ShaderFolder();
    ShaderFolder(const ShaderFolder&) = delete;
    ShaderFolder& operator=(const ShaderFolder&) = delete;
    void manifest(const std::string& text);
    tw_test::TempDir dir;

private:
    tarnwick::render::Device& device_;
    std::optional<std::string> before_;
};

class GpuTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs before the device is brought up (set fields of `options_`).
    virtual void before_bring_up() {}
    // Brings the device up without the smoke clear; fails the test when no
    // device can be made.
    tarnwick::render::Device& device() { return device_; }
    // Validation messages the test provokes on purpose.
    int64_t expected_validation_messages = 0;
    // Messages containing one of these are not counted.
    std::vector<std::string> tolerated_validation;

    // The record the device is brought up with: default-made, as if no
    // variable were set.
    tarnwick::render::Helper_Options options_;
    tarnwick::render::Device device_;
    int64_t messages_before_ = 0;
};

// One bone (identity bind) and one clip of it at 30 frames a second, a key
// per translation; `pose` hands them to a request whose skin names bone 0.
struct One_Bone_Clip {
    std::vector<tarnwick::wire::BoneRecord> bones;
    std::vector<tarnwick::wire::ClipRecord> clips;
    std::vector<float> keys;  // the rest key, then the clip's keys
    void pose(tarnwick::render::Request_View& view) const;
};
One_Bone_Clip one_bone_clip(std::initializer_list<std::array<float, 3>> translations);

}  // namespace tw_render_test
