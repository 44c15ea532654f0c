// The one-shot offline render: a request file in, an RGBA32F dump out.
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "engine/frame/place_request.h"
#include "engine/modes/gpu_report.h"
#include "engine/modes/modes.h"
#include "gpu/force.h"
#include "tarnwick/base/files.h"
#include "tarnwick/render/engine/modes/png_out.h"

namespace tarnwick::render {

namespace {

// The reader wants 16-byte aligned bytes.
struct alignas(16) Block {
    // The size equals the alignment, so blocks in a vector lie without gaps and the file can be
    // copied across them in one piece.
    uint8_t bytes[16];
};

// On success fills `blocks` and the exact `size`; on failure sets `error_name` to a short name for
// the caller's message.
bool read_request_file(const std::string& path, std::vector<Block>& blocks, size_t& size, std::string& error_name) {
    std::error_code error;
    const auto p = std::filesystem::u8path(path);
    if (!std::filesystem::is_regular_file(p, error)) {
        error_name = error ? "Access_Denied" : (std::filesystem::exists(p, error) ? "Not_A_File" : "File_Not_Found");
        return false;
    }
    Result<std::vector<uint8_t>> bytes = read_file(p);
    if (!bytes) {
        // The cause is told from the start of read_file's error text, so rewording that message
        // would turn Access_Denied into Read_Failed.
        error_name = bytes.error().starts_with("file: cannot open") ? "Access_Denied" : "Read_Failed";
        return false;
    }
    size = bytes->size();
    // Rounds up and adds a spare zeroed block: 20 bytes take 3 blocks, and an empty file takes 1,
    // so `data()` has storage behind it.
    blocks.assign((size + 15) / 16 + 1, Block{});
    if (size) std::memcpy(blocks.data(), bytes->data(), size);
    return true;
}

}  // namespace

// Checks the request before touching the GPU, renders it once, and writes the dump only when the
// render succeeded and validation counted no errors.
int render_mode(const Render_Options& options, const Capability_Overrides& overrides, const Helper_Options& helper,
                const Helper_Io& io) {
    std::vector<Block> blocks;
    size_t size = 0;
    std::string error_name;
    if (!read_request_file(options.input, blocks, size, error_name)) {
        io.err(fmt::format("could not read {} ({})\n", options.input, error_name));
        return Exit_Failure;
    }
    // Uses the file's own length, leaving out the padding. `blocks` must outlive `request`, which
    // may refer into it.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(blocks.data()), size);
    Request_View request;
    Request_Scratch scratch;
    if (const Parse_Error pe = read_request(bytes, nullptr, request, scratch); pe != Parse_Error::None) {
        io.err(fmt::format("{} is not a valid request: {}\n", options.input, parse_error_name(pe)));
        return Exit_Failure;
    }
    // The command line overrides the parsed header, not the file. 0 keeps the stored budget.
    if (options.samples != 0) request.header.sample_budget = options.samples;
    // The "not given" value is all ones, which is -1 when read as signed, so it fails this test.
    // An explicit 0 passes and does replace the stored setting.
    if (int64_t(options.interaction) >= 0) request.header.settings.interaction = uint32_t(options.interaction);

    Device device;
    // No cleanup lambda exists yet; explain_no_device makes and tears down a device of its own and
    // supplies the exit code.
    if (const Vk_Error e = create_device_forced(overrides, helper, device); e != Vk_Error::None)
        return explain_no_device(e, overrides, helper, io);

    const uint32_t width = request.width, height = request.height;
    std::vector<float> pixels(size_t(width) * height * 4);
    Place_Outputs outputs;
    // The output refers to `pixels` without owning it, so the vector must not be resized before
    // place_request returns.
    outputs.picture_floats = pixels;
    const Vk_Error result = place_request(device, request, outputs);

    int64_t errors = 0;
    // The log has to be read while the device exists. It is printed even with 0 errors, and before
    // the render result is looked at, so a failed render shows its messages too.
    if (device.validation_log) {
        const Validation_Snapshot snapshot = validation_log(device);
        errors = snapshot.error_count;
        io.err(fmt::format("validation: {} error(s)\n{}", errors, snapshot.text));
    }
    // Every return after the device is made goes through here. placed_destroy comes first because
    // destroy_device ends the device.
    auto finish = [&](int code) {
        placed_destroy();
        destroy_device(device);
        return code;
    };
    if (result != Vk_Error::None) {
        io.err(fmt::format("render failed: {}\n", vk_error_name(result)));
        return finish(Exit_Failure);
    }
    // A picture made with validation errors is not written, even though the render itself reported
    // success.
    if (errors > 0) return finish(Exit_Failure);
    if (!write_f32_dump(options.output, pixels, width, height)) {
        io.err(fmt::format("could not write {}\n", options.output));
        return finish(Exit_Failure);
    }
    // The budget shown is the effective one, after any override.
    io.out(fmt::format("wrote {} ({}x{} RGBA32F, {} samples)\n", options.output, width, height,
                       request.header.sample_budget));
    return finish(Exit_Ok);
}

}  // namespace tarnwick::render
