// --dump-wire MODEL OUT.twire [options]: the render request a host would send
// for a model, written to a file without starting the render helper.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conformance.h"
#include "fixture_pieces.h"
#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/import/splat_merge.h"
#include "tarnwick/platform/mapped_file.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/writer/writer.h"

namespace tarnwick::probe {
namespace {

constexpr const char* dump_usage =
    "usage: tarnwick_probe --dump-wire <model> <out.twire> [--size N] [--samples N]\n"
    "                      [--variant N] [--ev STOPS] [--gamma G]\n"
    "                      [--op linear|reinhard|aces|filmic]\n"
    "                      [--channel rgb|r|g|b|a|lum] [--floor-height U]\n"
    "                      [--print-cut U] [--thin-wall U] [--weights BONE]\n"
    "                      [--expand-palette]\n"
    "       tarnwick_probe --dump-wire --conformance [repo-root]\n"
    "       tarnwick_probe --dump-wire --fixtures [repo-root]\n";

// Also what "--variant -1" parses to, so that spelling leaves the model's variant alone and skips
// the range check in dump_wire_mode.
constexpr uint32_t no_variant = 0xFFFFFFFFu;
constexpr float fov_40_degrees = 0.6981317f;

struct DumpOptions {
    uint32_t size = 512;
    uint32_t samples = 1;
    uint32_t variant = no_variant;
    // Set by --ev, --gamma, --op or --channel. settings_of then writes all four tone fields: "--ev
    // 1" alone also sends gamma 2.2, op 2 and channel 0. While it is false, the defaults of
    // wire::RenderSettings stand.
    bool tone_given = false;
    float ev = 0;
    float gamma = 2.2f;
    // An index into the word list of op_from_word, where 2 is "aces".
    uint32_t op = 2;
    uint32_t channel = 0;
    float floor_height = 0;
    float print_cut = 0;
    float thin_wall = 0;
    // Negative means off, because 0 is a usable bone index.
    long weights = -1;
    bool expand_palette = false;
};

// Blanks, an optional sign, digits; no digits reads as 0; a minus sign wraps
// modulo 2^32 (so -1 is 4294967295, "no variant"). Digits past 32 bits stick
// at the largest value before the sign is applied.
uint32_t read_unsigned(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint64_t v = 0;
    while (*text >= '0' && *text <= '9') {
        v = v * 10 + uint64_t(*text++ - '0');
        // Clamping after each digit keeps v below 2^32, so the next v * 10 + 9 fits easily in 64
        // bits and a digit string of any length cannot overflow.
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    }
    const uint32_t u = uint32_t(v);
    // Unsigned subtraction wraps by definition: "-1" gives 4294967295, and "-5000000000" is first
    // held at 4294967295 and then negated to 1.
    return negative ? uint32_t(0u - u) : u;
}

// Base 10 is fixed, so "010" is ten, not octal eight. Text without digits reads as 0, which for
// --weights means bone 0.
long read_signed(const char* text) { return std::strtol(text, nullptr, 10); }

// Text that does not start with a number reads as 0, and trailing characters are ignored: "2.2x"
// is 2.2.
float read_float(const char* text) { return std::strtof(text, nullptr); }

// The position in the list is the number stored in the request, so reordering the words changes
// what is written. op keeps its old value when nothing matches.
bool op_from_word(const char* word, uint32_t& op) {
    static constexpr const char* words[] = {"linear", "reinhard", "aces", "filmic"};
    for (uint32_t i = 0; i < 4; ++i)
        if (std::strcmp(word, words[i]) == 0) return op = i, true;
    return false;
}

// Works as op_from_word does: "rgb" is 0 and "lum" is 5.
bool channel_from_word(const char* word, uint32_t& channel) {
    static constexpr const char* words[] = {"rgb", "r", "g", "b", "a", "lum"};
    for (uint32_t i = 0; i < 6; ++i)
        if (std::strcmp(word, words[i]) == 0) return channel = i, true;
    return false;
}

// 0 when the options are good, else 2 after the message.
int parse_options(int argc, char** argv, DumpOptions& o) {
    // argv[1] to argv[3] hold the mode word and the two paths, so options begin at 4.
    for (int i = 4; i < argc; ++i) {
        const char* word = argv[i];
        // dispatch has already acted on it.
        if (std::strcmp(word, "--log") == 0) continue;
        if (std::strcmp(word, "--expand-palette") == 0) {
            o.expand_palette = true;
            continue;
        }
        // Names that take a value. Each needs its own branch in the chain below, because the
        // closing else stores whatever is left as --weights; a name added here alone would end up
        // there.
        static constexpr const char* value_options[] = {"--size",    "--samples",      "--variant",   "--ev",
                                                        "--gamma",   "--op",           "--channel",   "--floor-height",
                                                        "--print-cut", "--thin-wall",  "--weights"};
        bool known = false;
        for (const char* name : value_options) known = known || std::strcmp(word, name) == 0;
        // Checked before the value is fetched, so a misspelt option is reported as unknown even
        // when it is the last word.
        if (!known) {
            std::fprintf(stderr, "unknown option: %s\n", word);
            return 2;
        }
        std::string error;
        const char* value = nullptr;
        if (!take_value(argc, argv, i, error, value)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        if (std::strcmp(word, "--size") == 0) {
            o.size = read_unsigned(value);
        } else if (std::strcmp(word, "--samples") == 0) {
            o.samples = read_unsigned(value);
        } else if (std::strcmp(word, "--variant") == 0) {
            o.variant = read_unsigned(value);
        } else if (std::strcmp(word, "--ev") == 0) {
            o.ev = read_float(value);
            o.tone_given = true;
        } else if (std::strcmp(word, "--gamma") == 0) {
            o.gamma = read_float(value);
            o.tone_given = true;
        } else if (std::strcmp(word, "--op") == 0) {
            if (!op_from_word(value, o.op)) {
                std::fprintf(stderr, "unknown --op: %s\n", value);
                return 2;
            }
            o.tone_given = true;
        } else if (std::strcmp(word, "--channel") == 0) {
            if (!channel_from_word(value, o.channel)) {
                std::fprintf(stderr, "unknown --channel: %s\n", value);
                return 2;
            }
            o.tone_given = true;
        } else if (std::strcmp(word, "--floor-height") == 0) {
            o.floor_height = read_float(value);
        } else if (std::strcmp(word, "--print-cut") == 0) {
            o.print_cut = read_float(value);
        } else if (std::strcmp(word, "--thin-wall") == 0) {
            o.thin_wall = read_float(value);
        } else {
            o.weights = read_signed(value);
        }
    }
    // Also catches values that are not numbers, since "--size big" reads as 0.
    if (o.size == 0 || o.samples == 0) {
        std::fputs("--size and --samples must be positive\n", stderr);
        return 2;
    }
    return 0;
}

wire::RenderSettings settings_of(const DumpOptions& o) {
    wire::RenderSettings s;
    s.output_width = o.size;
    s.output_height = o.size;
    if (o.tone_given) {
        s.exposure_ev = o.ev;
        s.gamma = o.gamma;
        s.tonemap_op = o.op;
        s.channel_view = o.channel;
    }
    s.floor_height = o.floor_height;
    s.print_cut = o.print_cut;
    // Runs before the thin-wall block, so with both options given display_mode ends as 22, though
    // weight_bone stays filled in.
    if (o.weights >= 0) {
        s.display_mode = 23;
        s.weight_bone = uint32_t(o.weights);
    }
    // Zero, a negative number and NaN all fail this test and leave the display mode alone.
    if (o.thin_wall > 0) {
        s.display_mode = 22;
        s.thin_wall_min = o.thin_wall;
    }
    return s;
}

Camera framed_camera(const Scene& scene) {
    return frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, fov_40_degrees, 0);
}

}  // namespace

// Returns 2 for a command line it cannot use, including a variant the model does not have, and 1
// when reading, decoding or writing fails. The --conformance and --fixtures forms return the
// result of their own writers.
int dump_wire_mode(int argc, char** argv) {
    const int words = argc - 1;
    if (words < 2) {
        std::fputs(dump_usage, stderr);
        return 2;
    }
    // The two hand-over forms take the root that follows them, "." without one.
    const std::string root = words >= 3 ? argv[3] : ".";
    // These forms are complete with two words, so they are tested before the check that asks for
    // three.
    if (std::strcmp(argv[2], "--conformance") == 0) return write_conformance_files(root);
    if (std::strcmp(argv[2], "--fixtures") == 0) return write_fixture_files(root);
    // argv[3] is read just below and exists from three words on.
    if (words < 3) {
        std::fputs(dump_usage, stderr);
        return 2;
    }
    const char* model_path = argv[2];
    const char* out_path = argv[3];
    DumpOptions o;
    if (const int rc = parse_options(argc, argv, o); rc != 0) return rc;

    // Comes before the model is mapped. The mapping lives until this function returns, so the
    // output must not be the same file as the input. A non-empty string is the reason for
    // stopping.
    const std::string refusal = check_not_input(model_path, out_path);
    if (!refusal.empty()) {
        std::fprintf(stderr, "--dump-wire: %s\n", refusal.c_str());
        return 1;
    }

    // An empty result is turned into a failed Result, so a bad path and an unreadable file share
    // the one check below.
    const std::wstring wide = widen(model_path);
    Result<platform::MappedFile> file = wide.empty()
                                            ? Result<platform::MappedFile>::failure("the path is not valid UTF-8")
                                            : platform::MappedFile::open(wide.c_str());
    if (!file.ok()) {
        std::fprintf(stderr, "cannot read %s\n", model_path);
        return 1;
    }
    Result<Scene> decoded =
        decode_model(file.value().bytes(), model_folder(model_path), true, 0, path_extension(model_path));
    if (!decoded.ok()) {
        // Printed by length, since the text is not assumed to end in a NUL.
        std::fprintf(stderr, "mesh decode failed: %.*s\n", int(decoded.error().size()), decoded.error().data());
        return 1;
    }
    // Refers to the scene inside decoded, so the variant and palette changes below act on the
    // scene that is written.
    Scene& scene = decoded.value();

    if (o.variant != no_variant) {
        const size_t count = scene.variant_names.size();
        // With three variants the indices 0, 1 and 2 pass; a model without variants refuses every
        // index. The test also has to come before variant_names is indexed.
        if (o.variant >= count) {
            std::fprintf(stderr, "--variant %u: this model has %zu\n", o.variant, count);
            return 2;
        }
        select_variant(scene, int32_t(o.variant));
        std::fprintf(stderr, "variant %u: %s\n", o.variant, scene.variant_names[o.variant].c_str());
    }
    // Has to happen before write_request, which takes the scene as it stands at that point.
    if (o.expand_palette) expand_sh_palette(scene.splats);

    const wire::RenderSettings settings = settings_of(o);
    const Camera camera = framed_camera(scene);
    const auto lights = wire::default_light_rig();
    const std::vector<uint8_t> payload =
        wire::write_request({.scene = scene, .camera = camera, .settings = settings, .lights = lights,
                             .request_id = 1, .sample_budget = o.samples, .decoders = &image_decoders()});
    // An empty vector is how write_request reports a refusal.
    if (payload.empty()) {
        std::fputs("write_request refused this scene - see the log for the reason\n", stderr);
        return 1;
    }
    std::string why;
    if (!write_output_file(out_path, payload, why)) {
        if (why.empty())
            std::fprintf(stderr, "failed to write %s\n", out_path);
        else
            std::fprintf(stderr, "failed to write %s: %s\n", out_path, why.c_str());
        return 1;
    }
    // The summary goes to stdout and the messages above to stderr, so redirected output holds just
    // this line.
    std::printf(
        "%s: %zu triangles, %zu materials, %zu textures, %zu bones, %zu clips, %zu skinned vertices, %zu vertex "
        "colours -> %s (%zu bytes)\n",
        model_path, scene.indices.size() / 3, scene.materials.size(), scene.textures.size(), scene.bones.size(),
        scene.clips.size(), scene.skin.size(), scene.colors.size(), out_path, payload.size());
    return 0;
}

}  // namespace tarnwick::probe
