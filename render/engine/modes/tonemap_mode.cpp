/*
 * Converts a float dump to 8-bit BGRA on the GPU, once per configuration, and writes a PNG or the
 * raw pictures end to end. Configurations, the dump and the paths are checked before a device is
 * made. Each picture is then uploaded through a staging buffer, run through the compute pass and
 * read back into its own slice of one output buffer. One render context, sized to the dump, serves
 * all configurations in turn. Once the render target exists, every exit uses a shared cleanup step
 * that releases things in dependency order.
 */
#include "engine/modes/tonemap_mode.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/text_values.h"
#include "engine/modes/gpu_report.h"
#include "gpu/force.h"
#include "gpu/vk_dispatch.h"
#include "tarnwick/base/files.h"
#include "tarnwick/render/engine/modes/png_out.h"

namespace tarnwick::render {

namespace {

// Splits on runs of Unicode white space, so repeated or leading spaces give no empty fields.
// unicode_space_at returns the length in bytes of the space at a position, or 0 for none, which is
// why the skip adds `n` and not 1. The fields are copies and do not depend on `line`.
std::vector<std::string> fields_of(std::string_view line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        if (const size_t n = unicode_space_at(line, at)) {
            at += n;
            continue;
        }
        const size_t start = at;
        while (at < line.size() && !unicode_space_at(line, at)) ++at;
        fields.emplace_back(line.substr(start, at - start));
    }
    return fields;
}

// Returns the file's bytes unchanged as a string; line endings are left for the parser. On failure
// `error_name` holds the short cause.
std::optional<std::string> read_text(const std::string& path, std::string& error_name) {
    std::error_code error;
    const auto p = std::filesystem::u8path(path);
    if (!std::filesystem::is_regular_file(p, error)) {
        error_name = error ? "Access_Denied" : (std::filesystem::exists(p, error) ? "Not_A_File" : "File_Not_Found");
        return std::nullopt;
    }
    Result<std::vector<uint8_t>> bytes = read_file(p);
    if (!bytes) {
        // Depends on the opening words of read_file's message to tell a file that cannot be opened
        // from one that fails while being read.
        error_name = bytes.error().starts_with("file: cannot open") ? "Access_Denied" : "Read_Failed";
        return std::nullopt;
    }
    std::string text(bytes->begin(), bytes->end());
    return text;
}

// True when both paths lead to one file. An output that does not exist yet is normal, and so is a
// path that cannot be resolved; the latter counts as different.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    const auto pa = std::filesystem::u8path(a), pb = std::filesystem::u8path(b);
    // Compares the files themselves, so two names linked to the same file match. It cannot answer
    // when a path does not exist, and then the spelling is compared below.
    if (std::filesystem::equivalent(pa, pb, error) && !error) return true;
    error.clear();
    // Resolves as much of the path as exists and normalises the rest, so `out/../a.bin` and
    // `a.bin` compare equal.
    const auto ca = std::filesystem::weakly_canonical(pa, error);
    if (error) return false;
    const auto cb = std::filesystem::weakly_canonical(pb, error);
    return !error && ca == cb;
}

// The match is case-sensitive: `a.png` selects PNG output, `a.PNG` gets raw bytes.
bool ends_with_png(const std::string& path) { return path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0; }

// A frame over a transparent background (a shadow catcher, no backdrop) has
// pixels whose alpha is below one 8-bit step from opaque; an opaque one is
// opaque everywhere (half floats keep it within 2^-11 of 1).
bool has_transparency(std::span<const float> rgba) {
    // Starts at 3 and steps by 4 to visit alpha only. An alpha of 0.999 gives 255.245 and counts
    // as opaque; 0.998 gives 254.99 and does not. The negated comparison makes a NaN alpha count
    // as transparent.
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (!(rgba[i] * 255.0f + 0.5f >= 255.0f)) return true;
    return false;
}

// PNG keeps straight alpha; the frame's colour is premultiplied. Colour
// over alpha (0 where alpha is 0), alpha as it is.
void unpremultiply(std::vector<float>& rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const float a = rgba[i + 3];
        // For example (0.2, 0.1, 0, 0.5) becomes (0.4, 0.2, 0, 0.5). The test also sends negative
        // and NaN alpha to 0 colour, so there is no division by zero.
        for (size_t k = 0; k < 3; ++k) rgba[i + k] = a > 0.0f ? rgba[i + k] / a : 0.0f;
    }
}

}  // namespace

// Reads one configuration per line and stops at the first bad one, with `path` used only in
// messages. A successful result holds at least one configuration, which tonemap_mode relies on
// when it divides by the count.
Result<std::vector<Tonemap_Config>> parse_tonemap_configs(std::string_view text, const std::string& path) {
    using Out = Result<std::vector<Tonemap_Config>>;
    std::vector<Tonemap_Config> configs;
    int64_t number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // A last line without a newline is still read, and the position then lands on the end of
        // the text, which stops the loop.
        at = end == std::string_view::npos ? text.size() : end + 1;
        // Counted before blank lines and comments are skipped, so the number in a message matches
        // the line in an editor.
        ++number;
        // Accepts files with CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_unicode_space(line);
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = fields_of(line);
        // The count must be exact, so a comment after the values on the same line is an error.
        if (f.size() != 5)
            return Out::failure(fmt::format("{} line {}: expected `ev gamma op channel premultiplied`, got {}", path,
                                            number, quote_text(line)));
        const auto ev = parse_float(f[0]), gamma = parse_float(f[1]);
        const auto op = parse_integer(f[2]), channel = parse_integer(f[3]), premultiplied = parse_integer(f[4]);
        // The null tests come first, since the range tests dereference the values. `op` must be 0
        // to 3 and `channel` 0 to 5; both are later cast to unsigned for the shader. `ev` and
        // `gamma` only have to parse.
        if (!ev || !gamma || !op || !channel || !premultiplied || *op < 0 || *op > 3 || *channel < 0 || *channel > 5)
            return Out::failure(fmt::format("{} line {}: {} is not a valid configuration", path, number, quote_text(line)));
        Tonemap_Config c;
        c.ev = float(*ev);
        c.gamma = float(*gamma);
        c.op = int32_t(*op);
        c.channel = int32_t(*channel);
        // Any nonzero integer means yes and is stored as 1.
        c.premultiplied = *premultiplied != 0 ? 1 : 0;
        configs.push_back(c);
    }
    // A file of nothing but comments and blank lines ends here.
    if (configs.empty()) return Out::failure(fmt::format("{} names no configurations", path));
    return configs;
}

Result<std::vector<Tonemap_Config>> read_tonemap_configs(const std::string& path) {
    std::string error_name;
    const auto text = read_text(path, error_name);
    if (!text) return Result<std::vector<Tonemap_Config>>::failure(fmt::format("could not read {} ({})", path, error_name));
    return parse_tonemap_configs(*text, path);
}

// Tonemaps one picture from host memory into `out`. The context must already be sized to the
// picture, and its command buffer must be free, as this records, submits and waits before it
// returns. Sizes that disagree give Bad_Format before anything is allocated.
Vk_Error tonemap_host_image(Render_Target& target, Tonemap_Pass& pass, Render_Context& context,
                            std::span<const float> pixels, uint32_t width, uint32_t height,
                            const Tonemap_Config& config, std::span<uint8_t> out) {
    Tonemap_Stage* stage = nullptr;
    Vk_Error e = tonemap_ensure_stage(pass, context, stage);
    if (e != Vk_Error::None) return e;
    // The copy below covers the full width and height, so the stage image must have exactly that
    // size.
    if (stage->width != width || stage->height != height) return Vk_Error::Bad_Format;
    // Four 32-bit floats per pixel.
    const uint64_t bytes = uint64_t(width) * height * 16;
    if (uint64_t(pixels.size_bytes()) != bytes) return Vk_Error::Bad_Format;
    Gpu_Buffer staging;
    if ((e = alloc_buffer(target.allocator, staging, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, false)) !=
        Vk_Error::None)
        return e;
    // Nothing frees the buffer automatically, so this early return must do it by hand.
    if (!staging.allocation.mapped) {
        gpu_buffer_destroy(target.allocator, staging);
        return Vk_Error::Out_Of_Device_Memory;
    }
    std::memcpy(staging.allocation.mapped, pixels.data(), size_t(bytes));
    // Host writes to memory that is not coherent are visible to the GPU only after a flush, so
    // this must come before the submit.
    allocation_flush(target.allocator, staging.allocation);
    e = begin_one_shot(context);
    if (e == Vk_Error::None) {
        const VkCommandBuffer cb = context.command_buffer;
        // The image must be in the transfer layout before the copy, and the second transition
        // makes the compute read wait for the copy to finish.
        image_transition(cb, stage->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_WRITE_BIT);
        // Zeroed row length and image height tell Vulkan that the buffer is tightly packed, which
        // matches the dump's pixels.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width, height, 1};
        vk.vkCmdCopyBufferToImage(cb, staging.buffer, stage->image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                  &region);
        image_transition(cb, stage->image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        Tonemap_Params params;
        params.exposure = config.ev;
        params.gamma = config.gamma;
        params.op = uint32_t(config.op);
        params.channel = uint32_t(config.channel);
        params.width = width;
        params.height = height;
        params.transparent = config.premultiplied ? 1 : 0;
        tonemap_stage_write_set(pass, *stage);
        tonemap_record(cb, pass, *stage, params);
        // Waiting for the GPU here is what allows the read back and the release of the staging
        // buffer right after it.
        e = submit_and_wait(context);
    }
    // Skipped after any failure, while the staging buffer is released on both paths.
    if (e == Vk_Error::None) e = stage_read_back(pass, *stage, out);
    gpu_buffer_destroy(target.allocator, staging);
    return e;
}

// Exit_Usage is returned only for a configuration file that cannot be read or parsed; other
// failures return Exit_Failure. Nothing is written unless all configurations succeed.
int tonemap_mode(const Tonemap_Options& options, const Capability_Overrides& overrides, const Helper_Options& helper,
                 const Helper_Io& io) {
    std::vector<Tonemap_Config> configs;
    // A configuration file replaces the single configuration from the command line; the two are
    // not combined.
    if (!options.configs.empty()) {
        auto read = read_tonemap_configs(options.configs);
        if (!read.ok()) {
            io.err(std::string(read.error()) + "\n");
            return Exit_Usage;
        }
        configs = std::move(read.value());
    } else {
        configs.push_back(options.config);
    }

    auto dump = read_f32_dump(options.input);
    if (!dump) {
        io.err(fmt::format("{} is not a readable RGBA32F dump\n", options.input));
        return Exit_Failure;
    }
    if (configs.empty()) {
        io.err("--tonemap needs at least one configuration\n");
        return Exit_Failure;
    }
    // The output replaces its file: never let it be the dump it reads.
    if (same_file(options.input, options.output)) {
        io.err(fmt::format("{} is both the input and the output\n", options.output));
        return Exit_Failure;
    }
    const uint32_t width = dump->width, height = dump->height;
    const uint64_t slice = uint64_t(width) * height * 4;
    // Dividing avoids overflow in slice x count, which sizes the output buffer later. A 256x192
    // picture takes 196608 bytes per slice, so three configurations need 589824.
    if (slice > SIZE_MAX / configs.size()) {
        io.err(fmt::format("could not size a {}x{} target: {}\n", width, height, vk_error_name(Vk_Error::Out_Of_Device_Memory)));
        return Exit_Failure;
    }

    Device device;
    if (const Vk_Error e = create_device_forced(overrides, helper, device); e != Vk_Error::None)
        return explain_no_device(e, overrides, helper, io);

    Render_Target* target = nullptr;
    if (const Vk_Error e = render_target_create(device, target); e != Vk_Error::None) {
        io.err(fmt::format("no renderer: {}\n", vk_error_name(e)));
        // The cleanup lambda does not exist yet, so the device is released directly.
        destroy_device(device);
        return Exit_Failure;
    }
    Tonemap_Pass pass;
    // The order matters: wait until the GPU is idle, destroy the pass, which was created with the
    // target's allocator, return the context to the target's pool, then destroy the target and
    // last the device. Pass null when no context has been acquired.
    auto finish = [&](Render_Context* context, int code) {
        if (device.device) vk.vkDeviceWaitIdle(device.device);
        tonemap_destroy(pass);
        if (context) context_release(target->pool, *context);
        render_target_destroy();
        destroy_device(device);
        return code;
    };
    if (const Vk_Error e = tonemap_create(device, pass, target->allocator); e != Vk_Error::None) {
        io.err(fmt::format("no renderer: {}\n", vk_error_name(e)));
        // The pass is destroyed even though its creation failed, so tonemap_destroy has to cope
        // with one that is only partly built.
        return finish(nullptr, Exit_Failure);
    }
    Render_Context& context = context_acquire(target->pool);
    // Makes the stage match the dump's size; tonemap_host_image refuses any other size.
    if (const Vk_Error e = context_ensure_size(target->pool, context, width, height, width, height);
        e != Vk_Error::None) {
        io.err(fmt::format("could not size a {}x{} target: {}\n", width, height, vk_error_name(e)));
        return finish(&context, Exit_Failure);
    }

    // A PNG of a transparent frame keeps its alpha (the shadow a catcher
    // casts lives only there), unless premultiplied bytes were asked for.
    const bool png = ends_with_png(options.output);
    // The pixel scan comes last, so it runs only when the cheaper tests pass. A single
    // configuration is required because the division below changes the shared pixels in place.
    if (png && configs.size() == 1 && !configs[0].premultiplied && has_transparency(dump->pixels)) {
        unpremultiply(dump->pixels);
        // This makes tonemap_host_image set the shader's `transparent` parameter, now with colour
        // already divided by alpha.
        configs[0].premultiplied = 1;
    }
    // Holds all pictures, in the order of the configurations; picture `i` starts at slice x i.
    std::vector<uint8_t> output(size_t(slice) * configs.size());
    for (size_t i = 0; i < configs.size(); ++i) {
        const Vk_Error e = tonemap_host_image(*target, pass, context, dump->pixels, width, height, configs[i],
                                              std::span(output).subspan(size_t(slice) * i, size_t(slice)));
        if (e != Vk_Error::None) {
            // The number printed counts configurations from 0 and is not a line number in the
            // configuration file.
            io.err(fmt::format("tonemap failed on configuration {}: {}\n", i, vk_error_name(e)));
            return finish(&context, Exit_Failure);
        }
    }

    bool written = false;
    if (png) {
        // A PNG holds one picture, whereas the raw form can hold several one after another.
        if (configs.size() != 1) {
            io.err("a .png output takes exactly one configuration\n");
            return finish(&context, Exit_Failure);
        }
        written = write_png_bgra8(options.output, output, width, height);
        if (written) io.out(fmt::format("wrote {} ({}x{} PNG)\n", options.output, width, height));
    } else {
        // The raw file has no header: a reader has to know the dimensions and the number of
        // pictures beforehand.
        written = replace_file_utf8(options.output, output);
        if (written)
            io.out(fmt::format("wrote {} ({} x {}x{} BGRA8)\n", options.output, configs.size(), width, height));
    }
    if (!written) io.err(fmt::format("could not write {}\n", options.output));
    // Success also passes through the cleanup, and the exit code depends on the write alone by
    // this point.
    return finish(&context, written ? Exit_Ok : Exit_Failure);
}

}  // namespace tarnwick::render
