// The default mode: IN OUT.png [options]. A picture is decoded (already
// shrunk when --size is given), tone-mapped on the CPU and written as an
// opaque PNG; a model is decoded, framed by the default camera and rendered
// by the render helper through the render service.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/platform/mapped_file.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/viewer/scene_file_model.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

struct ThumbnailOptions {
    float ev = 0;
    int32_t op = -1;  // named by --op; else as thumbnails show the picture
    uint32_t size = 0;         // 0: full size (pictures), 512 (models)
    uint32_t supersample = 0;  // 0: the render's default of 2
    bool budget_given = false;
    bool thumbnail_budget = false;
    std::string channels;
    bool timing = false;
};

double ms_between(Clock::time_point a, Clock::time_point b) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()) / 1000000.0;
}

int32_t op_from_name(const char* name) {
    if (std::strcmp(name, "linear") == 0) return 0;
    if (std::strcmp(name, "reinhard") == 0) return 1;
    if (std::strcmp(name, "filmic") == 0) return 3;
    return 2;
}

// A decimal integer from the start of the text (blanks and a sign allowed,
// trailing characters ignored), above 0 and within 32 bits.
bool parse_positive(const char* text, uint32_t& out) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v <= 0 || v > 0x7FFFFFFF) return false;
    out = uint32_t(v);
    return true;
}

bool parse_ev(const char* text, float& out) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Infinity and NaN read as numbers but expose no picture.
    if (end == text || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
    out = float(v);
    return true;
}

// 2 for a usage error (message printed), else 0.
int parse_options(int argc, char** argv, ThumbnailOptions& o) {
    int i = 3;
    bool last_taken = false;  // the last word was read as an option's value
    for (; i + 1 < argc; ++i) {
        const char* word = argv[i];
        const bool takes_value = std::strcmp(word, "--ev") == 0 || std::strcmp(word, "--op") == 0 ||
                                 std::strcmp(word, "--size") == 0 || std::strcmp(word, "--supersample") == 0 ||
                                 std::strcmp(word, "--budget") == 0 || std::strcmp(word, "--channels") == 0;
        if (std::strcmp(word, "--timing") == 0) {
            o.timing = true;
            continue;
        }
        if (!takes_value) {
            std::fprintf(stderr, "unknown option: %s\n", word);
            return 2;
        }
        const char* value = argv[++i];
        if (i == argc - 1) last_taken = true;
        if (std::strcmp(word, "--ev") == 0) {
            if (!parse_ev(value, o.ev)) {
                std::fprintf(stderr, "invalid --ev value: %s\n", value);
                return 2;
            }
        } else if (std::strcmp(word, "--op") == 0) {
            o.op = op_from_name(value);
        } else if (std::strcmp(word, "--size") == 0) {
            if (!parse_positive(value, o.size)) {
                std::fprintf(stderr, "invalid --size value: %s\n", value);
                return 2;
            }
        } else if (std::strcmp(word, "--supersample") == 0) {
            if (!parse_positive(value, o.supersample)) {
                std::fprintf(stderr, "invalid --supersample value: %s\n", value);
                return 2;
            }
        } else if (std::strcmp(word, "--budget") == 0) {
            if (std::strcmp(value, "thumbnail") == 0) {
                o.thumbnail_budget = true;
            } else if (std::strcmp(value, "viewer") == 0) {
                o.thumbnail_budget = false;
            } else {
                std::fprintf(stderr, "invalid --budget value: %s (expected thumbnail or viewer)\n", value);
                return 2;
            }
            o.budget_given = true;
        } else {
            o.channels = value;
        }
    }
    // The last word alone can only be a switch without a value; a value
    // option given last has no value and is ignored.
    if (argc >= 4 && !last_taken && !o.timing && std::strcmp(argv[argc - 1], "--timing") == 0) o.timing = true;
    return 0;
}

void print_timing(const char* label, double ms) { std::printf("[timing] %-10s %8.3f ms\n", label, ms); }

int picture(const char* input, const char* output, platform::MappedFile& file, const ThumbnailOptions& o,
            Clock::time_point t0, Clock::time_point t1) {
    const ImageDecoderRegistry& registry = image_decoders();
    const ByteView bytes = file.bytes();
    if (o.budget_given)
        std::fprintf(stderr, "--budget applies to mesh decodes; %s is an image and it was ignored\n", input);

    if (o.channels == "list") {
        const ImageNotes notes = registry.notes(bytes);
        std::printf("%zu channels, mapping %s (%s)\n", notes.channel_names.size(), notes.mode.c_str(),
                    notes.explanation.c_str());
        for (const DisplayMode& mode : notes.modes)
            std::printf("  %-28s %s%s\n", mode.key.c_str(), mode.label.c_str(),
                        mode.key == notes.mode ? "  [default]" : "");
        return 0;
    }

    // Nothing reads the file after the thumbnail's decode, so the pages it
    // has read past can go: a large file is never resident whole.
    const BytesDone let_go{[](void* f, uint64_t offset) {
                               static_cast<platform::MappedFile*>(f)->drop_pages_before(offset);
                           },
                           &file};
    Result<Image> decoded = o.size > 0 ? registry.decode_scaled(bytes, o.size, o.size, nullptr, nullptr,
                                                                   DecodePurpose::background, o.channels, let_go)
                                       : registry.decode(bytes, o.channels);
    if (!decoded.ok()) {
        std::fprintf(stderr, "decode failed: %.*s\n", int(decoded.error().size()), decoded.error().data());
        return 1;
    }
    const Image& image = decoded.value();
    if (!image.valid()) {
        std::fputs("decoder returned an invalid image\n", stderr);
        return 1;
    }
    // A picture shown with parts missing says which.
    if (!image.note.empty()) std::fprintf(stderr, "warning: %s\n", image.note.c_str());
    // The shrink happened inside the decode; the two reads keep the
    // downsample line for scripts that expect it.
    const Clock::time_point t_decode = Clock::now();
    const Clock::time_point t_shrink = Clock::now();

    ExposureState state;
    state.ev = o.ev;
    const ImageDecoder* decoder = registry.find(bytes.first(std::min<size_t>(bytes.size(), 64)));
    const std::string_view decoder_name = decoder ? decoder->name() : std::string_view();
    state.tonemap_op = o.op >= 0 ? o.op : thumbnail_exposure(decoder_name).tonemap_op;
    state.gamma = 2.2f;
    state.channel_view = 0;
    const std::vector<uint8_t> pixels = render_full_view(image, state);
    if (pixels.empty()) {
        std::fputs("tonemap failed\n", stderr);
        return 1;
    }
    const Clock::time_point t_tone = Clock::now();

    std::string why;
    if (!write_png_file(output, pixels, image.width, image.height, 0, why)) {
        if (why.empty())
            std::fprintf(stderr, "failed to write %s\n", output);
        else
            std::fprintf(stderr, "failed to write %s: %s\n", output, why.c_str());
        return 1;
    }
    const Clock::time_point t_write = Clock::now();

    std::printf("%s: %ux%u -> %s\n", input, image.width, image.height, output);
    if (o.timing) {
        print_timing("read", ms_between(t0, t1));
        print_timing("decode", ms_between(t1, t_decode));
        print_timing("downsample", ms_between(t_decode, t_shrink));
        print_timing("tonemap", ms_between(t_shrink, t_tone));
        print_timing("write", ms_between(t_tone, t_write));
        print_timing("total", ms_between(t0, t_write));
    }
    return 0;
}

bool ends_with_bgra(const char* path) {
    const size_t n = std::strlen(path);
    return n > 5 && std::strcmp(path + n - 5, ".bgra") == 0;
}

// A scene file's models composed into one, as a viewer window that opens
// the file composes them.
Result<Scene> scene_file_model(const char* input, uint32_t texture_target) {
    const std::wstring path = full_path(widen(input));
    if (path.empty()) return error_text("the path has no full form");
    dopus::SceneBuildInputs inputs;
    if (texture_target > 0) inputs.texture_cap = texture_target;
    return dopus::compose_scene_file_model(path, inputs);
}

int model(const char* input, const char* output, ByteView bytes, bool scene_file, const ThumbnailOptions& o,
          Clock::time_point t0, Clock::time_point t1) {
    const uint32_t size = o.size > 0 ? o.size : 512;
    // The thumbnail budget keeps textures no larger than the picture shows.
    const uint32_t texture_target = o.thumbnail_budget ? request_capacity(size, 2048) : 0;
    // The render helper starts while the model is decoded: its process
    // start and its device's bring-up (which the helper does right after
    // the handshake) run beside the decode and the request's building.
    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    std::thread helper_start([&service] { service->start_helper_now(); });
    // The decode's CPU time over all its threads, beside its wall time.
    const int64_t cpu_before_decode = sys_process_cpu_ticks();
    Result<Scene> decoded =
        scene_file ? scene_file_model(input, texture_target)
                   : decode_model(bytes, model_folder(input), !o.thumbnail_budget, texture_target, path_extension(input));
    const double decode_cpu_ms = double(sys_process_cpu_ticks() - cpu_before_decode) / 1e4;
    const Clock::time_point t2 = Clock::now();
    helper_start.join();
    if (!decoded.ok()) {
        platform::destroy_render_service(std::move(service));
        std::fprintf(stderr, "mesh decode failed: %.*s\n", int(decoded.error().size()), decoded.error().data());
        return 1;
    }
    const Scene& scene = decoded.value();
    for (const std::string& note : scene.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
    const size_t triangles = scene.indices.size() / 3;
    const Camera camera = frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, 0.6981317f, 0);
    const wire::RenderSettings settings = bench_render_settings(size, size, o.supersample);
    // A streamed capture's coarse level came with the scene; the helper
    // streams the finer ones from the file, over as many renders as it
    // reports the picture still refining (at most a minute).
    Scene streamed;
    if (scene.splats_streamed) {
        streamed = scene;
        streamed.splat_source = narrow(std::filesystem::absolute(std::filesystem::path(widen(input))).wstring());
    }
    const Scene& drawn = scene.splats_streamed ? streamed : scene;
    // The render kind of a thumbnail of this size, as the shell and the
    // plug-in ask for it (a quick render up to 512 px: one whole-scene
    // shadow cascade, not the pane's wide shadows).
    std::vector<uint8_t> pixels = service->render_default_rig(drawn, camera, settings, size, size, nullptr, nullptr);
    for (const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
         scene.splats_streamed && !pixels.empty() && platform::RenderService::render_unsettled() &&
         Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pixels = service->render_default_rig(drawn, camera, settings, size, size, nullptr, nullptr);
    }
    const Clock::time_point t3 = Clock::now();
    const std::string reason = platform::RenderService::last_refusal_reason();
    // The helper stops while the picture is encoded and written: the two
    // do not wait for each other, and the helper's teardown of its device
    // is most of the stop. Their timing lines both start at the render's end.
    Clock::time_point t_stopped;
    std::thread stopper([&service, &t_stopped] {
        platform::destroy_render_service(std::move(service));
        t_stopped = Clock::now();
    });
    if (pixels.empty()) {
        stopper.join();
        std::fprintf(stderr, "refused: %s\n", reason.empty() ? "the render produced no pixels" : reason.c_str());
        return 1;
    }
    std::string why;
    const bool written = ends_with_bgra(output) ? write_output_file(output, pixels, why)
                                                : write_png_file(output, pixels, size, size, 0, why);
    const Clock::time_point t_written = Clock::now();
    stopper.join();
    if (!written) {
        if (why.empty())
            std::fprintf(stderr, "failed to write %s\n", output);
        else
            std::fprintf(stderr, "failed to write %s: %s\n", output, why.c_str());
        return 1;
    }
    std::printf("%s: %zu triangles -> %s (%ux%u, %ux supersampled, %s normals)\n", input, triangles, output, size,
                size, unsigned(settings.supersample), scene.has_normals ? "authored" : "generated");
    std::printf("decode: %s budget, texture target %u\n", o.thumbnail_budget ? "thumbnail" : "viewer",
                texture_target);
    if (o.timing) {
        print_timing("read", ms_between(t0, t1));
        print_timing("decode", ms_between(t1, t2));
        print_timing("decode-cpu", decode_cpu_ms);
        print_timing("render", ms_between(t2, t3));
        print_timing("stop", ms_between(t3, t_stopped));
        print_timing("write", ms_between(t3, t_written));
        print_timing("total", ms_between(t0, Clock::now()));
    }
    return 0;
}

}  // namespace

int thumbnail_mode(int argc, char** argv) {
    if (argc < 3) return 2;
    const char* input = argv[1];
    const char* output = argv[2];
    ThumbnailOptions options;
    if (const int rc = parse_options(argc, argv, options); rc != 0) return rc;

    const std::string refusal = check_output_path(input, output);
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }

    const Clock::time_point t0 = Clock::now();
    const std::wstring wide = widen(input);
    Result<platform::MappedFile> file = wide.empty()
                                            ? Result<platform::MappedFile>::failure("the path is not valid UTF-8")
                                            : platform::MappedFile::open(wide.c_str());
    if (!file.ok()) {
        std::fprintf(stderr, "cannot read %s: %.*s\n", input, int(file.error().size()), file.error().data());
        return 1;
    }
    const Clock::time_point t1 = Clock::now();
    const ByteView bytes = file.value().bytes();

    const ImageDecoderRegistry& images = image_decoders();
    const bool is_picture = images.find(bytes.first(std::min<size_t>(bytes.size(), 64))) != nullptr;
    // A model by its bytes, or by its extension when the bytes are damaged
    // past recognition: the model's decoder then gives the reason.
    const bool is_model = mesh_decoders().find(make_mesh_probe(bytes)) != nullptr ||
                          mesh_decoders().listing(path_extension(input)) != nullptr;
    // A scene file is composed from the models it names.
    const bool scene_file = dopus::is_scene_file_path(wide);
    if (scene_file || (!is_picture && is_model)) return model(input, output, bytes, scene_file, options, t0, t1);
    // A tile map reads its tilesets and pictures beside it.
    const TileMapSourceScope map_source(model_folder(input));
    return picture(input, output, file.value(), options, t0, t1);
}

}  // namespace tarnwick::probe
