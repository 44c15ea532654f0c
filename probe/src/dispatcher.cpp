/*
 * Picks one probe mode from the command line, runs it and hands its exit code back to the caller.
 * The first word is looked up in a table of modes; after --bench the second word picks the
 * benchmark. Two or more words that match neither are taken as a thumbnail request, and anything
 * shorter prints the usage text and yields 2. Logging is switched on before the lookup, so a
 * mode's earliest messages already reach stderr. Modes get argc and argv unchanged and read their
 * own options. An exception that escapes a mode is caught in the outermost function and becomes
 * exit code 1.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "probe.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"

namespace tarnwick::probe {
namespace {

// Prints a record as one line, thread tag first: tag 7 with the text "ready" gives "[7] ready".
// dispatch registers it, and only when --log was given.
class StderrSink : public LogSink {
public:
    void write(const LogRecord& record) override {
        // The cast gives the variadic call the unsigned int that %u reads, whatever the width of
        // thread_tag.
        std::fprintf(stderr, "[%u] %s\n", unsigned(record.thread_tag), record.text.c_str());
    }
};

constexpr const char* usage_text =
    "usage: tarnwick_probe <input> <output.png> [--ev N] [--op NAME] [--size N] [--supersample N] [--budget "
    "thumbnail|viewer] [--timing]\n"
    "       tarnwick_probe --gpu-info [--json]\n"
    "       tarnwick_probe --gpu <model> <out.png> [--size N] [--samples N]\n"
    "                            [--supersample N] [--msaa 1|2|4|8] [--display N] [--pane]\n"
    "                            (tarnwick_probe --gpu alone lists every option)\n"
    "       tarnwick_probe --bench --pane --model <path> [--model <path>...]\n"
    "       tarnwick_probe --bench --drag --model <path> [--gi] [--place] [--slow-ms MS]\n"
    "                            [--metrics-out <file.twmetrics>]  (metrics build only)\n"
    "       tarnwick_probe --metrics-summary <file.twmetrics> [--json]\n"
    "       tarnwick_probe --bench --zoom --model <path> [--zoom MAX] [--hysteresis]\n"
    "       tarnwick_probe --bench --composite --image <path> [--image <path>...]\n"
    "       tarnwick_probe --bench --service [--model <path>...] [--triangles N] [--request <in.twire>]\n"
    "       tarnwick_probe --bench --control [--serve-name NAME] | --ring [--runs N]\n"
    "       tarnwick_probe --bench --jobs [--runs N]\n"
    "       tarnwick_probe --bench --gpu-panel [--frames N]\n"
    "       tarnwick_probe --bench --hand-back [--runs N]\n"
    "       tarnwick_probe --bench --pane-card [--runs N]\n"
    "       tarnwick_probe --bench --grab --model <path> [--pane N] [--runs N] [--moves N]\n"
    "       tarnwick_probe --bench --periphery --model <path> [--runs N]\n"
    "       tarnwick_probe --bench --playback --model <path> [--pane N] [--seconds S] [--rounds N]\n"
    "       tarnwick_probe --bench --first-pane (--image <path> | --model <path>)... [--pane N]\n"
    "                            [--runs N] [--timeout-ms MS] [--settle-ms MS]\n"
    "       tarnwick_probe --render <in.twire> --out <png> [--samples N]\n"
    "       tarnwick_probe --write-glb <out.glb> <model> [<model>...]\n"
    "                            [--at X,Y,Z] [--in-hand BONE] [--no-textures]\n"
    "       tarnwick_probe --dump-wire <model> <out.twire> [--size N] [--samples N]\n"
    "       tarnwick_probe --dump-wire --conformance [repo-root]\n"
    "       tarnwick_probe --capture-bench <model> <dir> [--frames N]\n"
    "       tarnwick_probe --env-swatch <in.hdr> <out.png>\n"
    "       tarnwick_probe --floor-swatch <albedo.png> <out.png>\n"
    "\n"
    "  --log  print the plugin's own diagnostics to stderr, in any mode.\n"
    "         TARNWICK_LOG_LEVEL=debug|info|warn|error|off sets how much.\n"
    "\n";

using ModeEntry = int (*)(int argc, char** argv);

// One row of the mode table; a null entry is a mode this build does not
// carry, which answers with a refusal rather than a pretend result.
struct ModeRow {
    const char* word;
    // The mode word itself counts, so 2 asks for the word and one operand.
    int min_words;  // words after the program name
    // Gets the whole command line, so a mode finds its own word at argv[1] and its first operand
    // at argv[2].
    ModeEntry entry;
};

// Tested in this order; the first row whose word and minimum match decides.
constexpr ModeRow mode_rows[] = {
    {"--gpu-info", 1, gpu_info_mode},
    {"--dump-wire", 1, dump_wire_mode},
    {"--capture-bench", 1, capture_bench_mode},
    {"--metrics-summary", 2, metrics_summary_mode},
    {"--write-glb", 1, write_glb_mode},
    {"--render", 1, run_render},
    {"--gpu", 1, run_gpu},
    {"--rig", 2, rig_mode},
    {"--pose", 2, pose_mode},
    {"--retarget", 3, retarget_mode},
    {"--character", 2, character_mode},
    {"--autorig", 2, autorig_mode},
    {"--rig-compare", 2, rig_compare_mode},
    {"--weights-compare", 2, weights_compare_mode},
    {"--weights-score", 2, weights_score_mode},
    {"--env-swatch", 1, env_swatch_mode},
    {"--floor-swatch", 1, floor_swatch_mode},
};

// Matching is exact and case-sensitive: "warn" gives log_warn, while "Warn" falls through to
// log_info, the same level an unset variable gives.
int32_t level_from_environment() {
    // Values of 32 characters or more are not read at all.
    const std::optional<std::string> value = sys_getenv("TARNWICK_LOG_LEVEL");
    if (!value || value->size() >= 32) return log_info;
    const std::string& text = *value;
    if (text == "debug") return log_debug;
    if (text == "info") return log_info;
    if (text == "warn") return log_warn;
    if (text == "error") return log_error;
    if (text == "off") return log_off;
    return log_info;
}

int dispatch(int argc, char** argv) {
    // Leaves out the program name: "tarnwick_probe --rig a.glb" has argc 3 and words 2.
    const int words = argc - 1;
    // --log may stand anywhere on the line. It is not removed, so it still counts in words and the
    // modes have to step over it. The break keeps a repeated --log from registering a second sink.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0) {
            add_log_sink(std::make_unique<StderrSink>());
            set_log_threshold(level_from_environment());
            break;
        }
    }
    if (words >= 1) {
        const char* first = argv[1];
        for (const ModeRow& row : mode_rows) {
            // A row that has too few words is passed over like one with the wrong word. "--rig"
            // alone has 1 word against a minimum of 2 and ends at the usage text, while "--gpu"
            // alone meets its minimum of 1 and reaches run_gpu.
            if (words < row.min_words || std::strcmp(first, row.word) != 0) continue;
            return row.entry(argc, argv);
        }
        if (words >= 2 && std::strcmp(first, "--bench") == 0) {
            // strcmp compares whole words, so "--pane" does not catch "--pane-card" and the order
            // of these tests does not matter.
            if (std::strcmp(argv[2], "--pane") == 0) return bench_pane_mode(argc, argv);
            if (std::strcmp(argv[2], "--service") == 0) return bench_service_mode(argc, argv);
            // Both words lead to one handler, which can tell them apart by argv[2].
            if (std::strcmp(argv[2], "--control") == 0 || std::strcmp(argv[2], "--ring") == 0)
                return bench_channels_mode(argc, argv);
            if (std::strcmp(argv[2], "--jobs") == 0) return bench_jobs_mode(argc, argv);
            if (std::strcmp(argv[2], "--gpu-panel") == 0) return bench_gpu_panel_mode(argc, argv);
            if (std::strcmp(argv[2], "--hand-back") == 0) return bench_hand_back_mode(argc, argv);
            if (std::strcmp(argv[2], "--pane-card") == 0) return bench_pane_card_mode(argc, argv);
            if (std::strcmp(argv[2], "--first-pane") == 0) return bench_first_pane_mode(argc, argv);
            if (std::strcmp(argv[2], "--drag") == 0) return bench_drag_mode(argc, argv);
            if (std::strcmp(argv[2], "--grab") == 0) return bench_grab_mode(argc, argv);
            if (std::strcmp(argv[2], "--periphery") == 0) return bench_periphery_mode(argc, argv);
            if (std::strcmp(argv[2], "--playback") == 0) return bench_playback_mode(argc, argv);
            if (std::strcmp(argv[2], "--zoom") == 0) return bench_zoom_mode(argc, argv);
            if (std::strcmp(argv[2], "--churn") == 0) return bench_churn_mode(argc, argv);
            if (std::strcmp(argv[2], "--dual") == 0) return bench_dual_mode(argc, argv);
            if (std::strcmp(argv[2], "--composite") == 0) return bench_composite_mode(argc, argv);
            if (std::strcmp(argv[2], "--copies") == 0) return bench_copies_mode(argc, argv);
        }
    }
    // The plain "<input> <output.png>" form has no mode word, so it has to come after the tests
    // above.
    if (words >= 2) return thumbnail_mode(argc, argv);
    std::fputs(usage_text, stderr);
    return 2;
}

}  // namespace

// The last stop for exceptions from any mode; a mode's normal return value passes through
// unchanged.
int run(int argc, char** argv) {
    try {
        return dispatch(argc, argv);
    } catch (...) {
        // Describing the error builds a string and may itself throw, so a second handler falls
        // back to a fixed text that needs no string object.
        try {
            const std::string what = describe_current_exception();
            std::fprintf(stderr, "tarnwick_probe: stopped by an unexpected error: %s\n", what.c_str());
        } catch (...) {
            std::fputs("tarnwick_probe: stopped by an unexpected error\n", stderr);
        }
        // Differs from the 2 that dispatch returns with the usage text, so a script can tell a
        // crash from a bad command line.
        return 1;
    }
}

}  // namespace tarnwick::probe
