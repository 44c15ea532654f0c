// The modes that run the render helper's own one-shot modes: --gpu-info
// copies the helper's GPU report, --render renders a request file through
// the helper's --render and tone-maps its float dump on the CPU. The helper
// is found by the render service's locator and started directly (never
// through the command processor), in its own folder, so every path handed
// to it is made absolute first.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/base/files.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/platform/render_client.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "tarnwick/wire/validate.h"

namespace tarnwick::probe {
namespace {

// Flushes after each piece, so the helper's output reaches the reader as it arrives and nothing is
// left in the buffer when the stream's mode is switched back.
void copy_to_stdout(std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fflush(stdout);
}

// The part of a request's header that the CPU tone-mapping and the later size check need. The
// defaults only stand until read_request_tone succeeds.
struct RequestTone {
    float exposure_ev = 0, gamma = 2.2f, background_a = 1;
    int32_t tonemap_op = 2, channel_view = 0;
    uint32_t width = 0, height = 0;
};

// Fills tone from the request's header and returns true, or returns false with tone untouched when
// the file can't be read, is shorter than a header or fails validation. The length and validity
// checks must stay ahead of the copy, which reads a whole header from the start of the buffer.
bool read_request_tone(const std::wstring& path, RequestTone& tone) {
    Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::path(path));
    if (!bytes.ok() || bytes.value().size() < wire::REQUEST_HEADER_BYTES) return false;
    if (wire::validate_request(bytes.value()) != wire::CheckResult::None) return false;
    wire::RequestHeader header;
    std::memcpy(static_cast<void*>(&header), bytes.value().data(), sizeof header);
    tone.exposure_ev = header.settings.exposure_ev;
    tone.tonemap_op = int32_t(header.settings.tonemap_op);
    tone.gamma = header.settings.gamma;
    tone.channel_view = int32_t(header.settings.channel_view);
    tone.background_a = header.settings.background_a;
    tone.width = header.width;
    tone.height = header.height;
    return true;
}

// A dump name beside the output that no other run of the probe uses.
std::wstring dump_path_for(const std::wstring& output) {
    // The process id separates runs going on at once and the counter separates calls within one
    // run: for C:\a\p.png in process 4120 the first call gives C:\a\p.png.4120-1.f32.
    static unsigned counter = 0;
    return output + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".f32";
}

bool ends_with(const char* text, const char* tail) {
    const size_t n = std::strlen(text), m = std::strlen(tail);
    // The length test comes first, because text + n - m would point before the text if the tail
    // were longer. For "x.bgra" and ".bgra", n is 6 and m is 5, so the comparison starts at index
    // 1. Case matters.
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

// The helper tone-maps the same dump on the GPU with the request's tone;
// the two pictures are compared byte by byte.
int compare_gpu_tonemap(const std::wstring& helper, const std::wstring& dump, const std::wstring& out_path,
                        const RequestTone& tone, const std::vector<uint8_t>& cpu) {
    // Both names are built on the absolute output path, so they mean the same file to the helper,
    // which runs in another folder.
    const std::wstring gpu_path = out_path + L".gpu.bgra";
    const std::wstring config_path = out_path + L".tonemap.cfg";
    char line[192];
    // Nine significant digits carry a float through text unchanged. The last field is a flag, 1
    // only for a background alpha below one. The defaults of RequestTone give "0 2.20000005 2 0
    // 0".
    std::snprintf(line, sizeof line, "%.9g %.9g %d %d %d\n", double(tone.exposure_ev), double(tone.gamma),
                  tone.tonemap_op, tone.channel_view, tone.background_a < 1.0f ? 1 : 0);
    std::string why;
    const std::string config_utf8 = narrow(config_path);
    if (!write_output_file(config_utf8, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line),
                                                                 std::strlen(line)),
                           why)) {
        std::fprintf(stderr, "failed to write %s\n", config_utf8.c_str());
        return 1;
    }
    const platform::ChildOutcome outcome = platform::run_child(
        helper, {L"--tonemap", dump, L"--out", gpu_path, L"--configs", config_path},
        [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stderr); });
    // The helper has finished with the dump here, whether it succeeded or not. The caller's
    // DumpRemover later tries the same name again and finds nothing.
    DeleteFileW(dump.c_str());
    if (!outcome.started || outcome.exit_code != 0) {
        std::fputs("tarnwick_render.exe --tonemap failed\n", stderr);
        return 1;
    }
    Result<std::vector<uint8_t>> gpu = read_file(std::filesystem::path(gpu_path));
    const std::vector<uint8_t> none;
    // A failed read is treated as an empty picture, so it ends in the size message below. Equal
    // sizes are also what lets the loop index both buffers with one counter.
    const std::vector<uint8_t>& bytes = gpu.ok() ? gpu.value() : none;
    if (bytes.size() != cpu.size()) {
        std::fprintf(stderr, "the GPU tonemap produced %zu bytes, not %zu\n", bytes.size(), cpu.size());
        return 1;
    }
    size_t differ = 0;
    int worst = 0;
    for (size_t i = 0; i < cpu.size(); ++i) {
        // The difference is taken as int so that it can be negative: 3 against 5 gives -2, counted
        // as a delta of 2.
        const int delta = std::abs(int(cpu[i]) - int(bytes[i]));
        if (delta == 0) continue;
        ++differ;
        worst = std::max(worst, delta);
    }
    // The rate is per million bytes, not pixels: 83 differing bytes in a 1920x1080 picture of
    // 8294400 bytes print as 10.01 ppm. Differences are reported but not judged, so the mode still
    // returns 0.
    std::printf("CPU vs GPU tonemap over this frame: %zu of %zu bytes differ (%.2f ppm), worst delta %d\n", differ,
                cpu.size(), cpu.empty() ? 0.0 : double(differ) * 1000000.0 / double(cpu.size()), worst);
    return 0;
}

}  // namespace

// Returns 0 only when the helper ran and exited with 0; its other exit codes become 1. A missing
// helper is still answered on standard output in the format asked for, so a reader expecting JSON
// gets JSON.
int run_gpu_info(bool json) {
    const std::wstring helper = platform::find_render_helper();
    const std::string beside = platform::host_module_name();
    if (helper.empty()) {
        if (json)
            std::printf("{\n  \"tier\": \"Unavailable\",\n  \"reason\": \"tarnwick_render.exe was not found beside %s\",\n"
                        "  \"advice\": \"Reinstall Tarnwick.\"\n}\n",
                        beside.c_str());
        else
            std::printf("tier:   Unavailable\nreason: tarnwick_render.exe was not found beside %s\n"
                        "advice: Reinstall Tarnwick.\n",
                        beside.c_str());
        return 1;
    }
    std::vector<std::wstring> arguments = {L"--gpu-info"};
    if (json) arguments.emplace_back(L"--json");
    // The helper's bytes go out as they came, line ends included.
    std::fflush(stdout);
    // The flush above must come first, so that text already buffered goes out under the old mode.
    // In text mode each line feed would gain a carriage return. A result of -1 means the switch
    // failed and there is no mode to restore.
    const int previous = _setmode(_fileno(stdout), _O_BINARY);
    const platform::ChildOutcome outcome = platform::run_child(helper, arguments, copy_to_stdout);
    std::fflush(stdout);
    if (previous != -1) _setmode(_fileno(stdout), previous);
    if (!outcome.started) {
        std::fprintf(stderr, "could not run %s\n", narrow(helper).c_str());
        return 1;
    }
    return outcome.exit_code == 0 ? 0 : 1;
}

int gpu_info_mode(int argc, char** argv) {
    bool json = false;
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0) json = true;
    return run_gpu_info(json);
}

// Returns 2 for a wrong command line, 1 when a step fails and 0 on success. The order is: check
// the request, let the helper write a float dump, tone-map it here, write the picture, then
// compare if asked.
int run_render(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: tarnwick_probe --render <in.twire> --out <png> [--samples N]\n", stderr);
        return 2;
    }
    const char* input = argv[2];
    const char* output = nullptr;
    long samples = 0;
    for (int i = 3; i < argc; ++i) {
        // An option that needs a value is only recognised when an argument follows it. With
        // "--out" as the last argument, output stays null and the check after the loop refuses the
        // command.
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--out") == 0 && has_value) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--samples") == 0 && has_value) {
            char* end = nullptr;
            const char* value = argv[++i];
            const long v = std::strtol(value, &end, 10);
            // No digits at all leaves end at value, as for "abc"; trailing text leaves end before
            // the terminator, as for "12x".
            if (end == value || *end != '\0' || v <= 0 || v > 0x7FFFFFFF) {
                std::fputs("--samples must be positive\n", stderr);
                return 2;
            }
            samples = v;
        }
    }
    if (!output) {
        std::fputs("--render needs --out <file>\n", stderr);
        return 2;
    }
    bool compare = false;
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], "--compare-gpu-tonemap") == 0) compare = true;
    // The output never replaces the request it is made from.
    if (const std::string refusal = check_not_input(input, output); !refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }
    const std::wstring in_path = full_path(widen(input));
    const std::wstring out_path = full_path(widen(output));
    RequestTone tone;
    // An empty path from full_path is refused here too, before the request is opened.
    if (in_path.empty() || out_path.empty() || !read_request_tone(in_path, tone)) {
        std::fprintf(stderr, "%s is not a wire request this build understands\n", input);
        return 1;
    }
    const std::wstring helper = platform::find_render_helper();
    if (helper.empty()) {
        std::fprintf(stderr, "tarnwick_render.exe was not found beside %s\n", platform::host_module_name().c_str());
        return 1;
    }
    const std::wstring dump = dump_path_for(out_path);
    std::vector<std::wstring> arguments = {L"--render", in_path, L"--out", dump};
    // Zero means the option was not given, and the helper is then started without a sample count.
    if (samples > 0) {
        arguments.emplace_back(L"--samples");
        arguments.push_back(std::to_wstring(samples));
    }
    // The helper's report line goes to standard error: this mode's own
    // standard output is its one result line.
    const platform::ChildOutcome outcome = platform::run_child(helper, arguments, [](std::string_view piece) {
        std::fwrite(piece.data(), 1, piece.size(), stderr);
    });
    if (!outcome.started || outcome.exit_code != 0) {
        // -1 stands for a helper that never started, since there is no exit code to show.
        std::fprintf(stderr, "tarnwick_render.exe --render failed (%d)\n", outcome.started ? int(outcome.exit_code) : -1);
        DeleteFileW(dump.c_str());
        return 1;
    }
    Result<std::vector<uint8_t>> dump_bytes = read_file(std::filesystem::path(dump));
    // Stays empty both when the dump can't be read and when it doesn't parse, so one check covers
    // the two.
    std::optional<render::F32_Dump> loaded;
    if (dump_bytes.ok()) loaded = render::parse_f32_dump(dump_bytes.value());
    if (!loaded) {
        std::fprintf(stderr, "could not read the RGBA32F dump at %s\n", narrow(dump).c_str());
        return 1;
    }
    if (loaded->width != tone.width || loaded->height != tone.height) {
        std::fprintf(stderr, "the helper returned %ux%u; the request asked for %ux%u\n", loaded->width,
                     loaded->height, tone.width, tone.height);
        return 1;
    }
    // With the comparison the dump is kept for the helper's --tonemap run;
    // every way out of this mode removes it.
    struct DumpRemover {
        std::wstring path;
        ~DumpRemover() { DeleteFileW(path.c_str()); }
    } remover{dump};
    if (!compare) {
        // The pixels are already in memory, so without a comparison the file can go now; clearing
        // the path keeps the destructor from trying that name again.
        DeleteFileW(dump.c_str());
        remover.path.clear();
    }

    Image image;
    image.width = loaded->width;
    image.height = loaded->height;
    // The pixels are moved, not copied, so loaded must not be used for them after this.
    image.pixels = std::move(loaded->pixels);
    // The background alpha is not passed on here; it only sets the flag in the comparison's config
    // file.
    ExposureState state;
    state.ev = tone.exposure_ev;
    state.tonemap_op = tone.tonemap_op;
    state.gamma = tone.gamma;
    state.channel_view = tone.channel_view;
    const std::vector<uint8_t> pixels = render_full_view(image, state);
    if (pixels.empty()) {
        std::fputs("tonemap failed\n", stderr);
        return 1;
    }
    std::string why;
    // At least six characters means a name in front of the extension: "a.bgra" is written as raw
    // bytes, while ".bgra" alone goes to the PNG writer.
    const bool raw = std::strlen(output) >= 6 && ends_with(output, ".bgra");
    const bool written = raw ? write_output_file(output, pixels, why)
                             : write_png_file(output, pixels, image.width, image.height, 0, why);
    if (!written) {
        if (why.empty())
            std::fprintf(stderr, "failed to write %s\n", output);
        else
            std::fprintf(stderr, "failed to write %s: %s\n", output, why.c_str());
        return 1;
    }
    std::printf("%s: %ux%u -> %s\n", input, image.width, image.height, output);
    // The picture is written and reported by now, so a failed comparison changes the exit code but
    // leaves the output in place.
    if (!compare) return 0;
    return compare_gpu_tonemap(helper, dump, out_path, tone, pixels);
}

}  // namespace tarnwick::probe
