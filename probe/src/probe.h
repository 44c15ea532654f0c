// The probe's dispatcher and the entries of its modes. Every entry takes the
// argument count and list as the process received them (argument 0 is the
// program, argument 1 the first word after it) and returns the exit code:
// 0 done, 1 an input or output failed, 2 usage.
#pragma once

namespace tarnwick::probe {

// Installs the standard-error log sink when "--log" is among the arguments,
// then runs the one mode the arguments select, or prints the usage text and
// returns 2. Nothing thrown inside a mode leaves it: an escaped exception
// prints "tarnwick_probe: <what happened>" and gives 1.
int run(int argc, char** argv);

// IN OUT.png [options]: a picture, tone-mapped on the CPU, as a PNG.
int thumbnail_mode(int argc, char** argv);

// --dump-wire MODEL OUT.twire [options]: the render request of a model.
int dump_wire_mode(int argc, char** argv);

// --gpu-info [--json]: the render helper's GPU report, or an Unavailable
// report when there is no helper.
int run_gpu_info(bool json);
int gpu_info_mode(int argc, char** argv);

// --render IN.twire --out OUT.png [--samples N]: a request file rendered by
// the helper and tone-mapped on the CPU.
int run_render(int argc, char** argv);

// --gpu MODEL OUT.png [view options]: a model rendered through the render
// service with every look and lighting option of the request.
int run_gpu(int argc, char** argv);

// --bench --pane --model PATH...: the sample ladder and the pane sizes' times.
int bench_pane_mode(int argc, char** argv);

// --metrics-summary FILE [--json]: a metrics report's summary.
int metrics_summary_mode(int argc, char** argv);

// --bench --service MODEL [--request IN.twire] [--repeat N]: the render
// service's start and thumbnail times.
int bench_service_mode(int argc, char** argv);

// --bench --control | --ring [--runs N]: control channel round trips, and
// activity ring pushes with one reader.
int bench_channels_mode(int argc, char** argv);

// --bench --jobs [--runs N]: detached job start latency (own thread, system
// pool) and a warm pane's time from render request to posted frame.
int bench_jobs_mode(int argc, char** argv);

// --bench --gpu-panel [--frames N]: frames per second of a 1920 x 1080 panel
// of 200 widgets through the GPU presenter and through the CPU painter.
int bench_gpu_panel_mode(int argc, char** argv);

// --bench --hand-back [--runs N]: job start to the window procedure holding
// the result, for the record, slot and stack hand-back forms.
int bench_hand_back_mode(int argc, char** argv);

// --bench --pane-card [--runs N]: viewer window creation to its first painted
// pane card (the demo notice card), and the close after it.
int bench_pane_card_mode(int argc, char** argv);

// --bench --first-pane (--image PATH | --model PATH)... [--pane N] [--runs N]
// [--timeout-ms MS] [--settle-ms MS]: the host's load message to the first
// painted pane with a cold and a warm render helper, against the thumbnail at
// the pane's size.
int bench_first_pane_mode(int argc, char** argv);
// --bench --drag --model PATH... [options]: the frames of a drag (the camera
// turning, or with --place an object sliding), the heavy-effects governor
// and, with --noise, the temporal noise.
int bench_drag_mode(int argc, char** argv);
// --bench --grab --model PATH [--pane N] [--runs N] [--moves N]: an orbit
// drag's press and moves to their frames, read from the viewer window's grab
// probe, against the helper's time for one moving frame.
int bench_grab_mode(int argc, char** argv);
int bench_periphery_mode(int argc, char** argv);
int bench_playback_mode(int argc, char** argv);

// --bench --zoom --model PATH... [options]: a level-of-detail sweep, in and
// out twice (or --orbit), each frame at the level its view picks.
int bench_zoom_mode(int argc, char** argv);
// --bench --churn --model PATH... [--frames N]: one helper under changing
// sizes, supersampling, cancels and models.
int bench_churn_mode(int argc, char** argv);
// --bench --dual --model PATH [--frames N] [--pane-interval-ms MS] [--solo]
// [--window-only]: a pane and a window rendering through one service at once.
int bench_dual_mode(int argc, char** argv);
// --bench --composite --image PATH...: the CPU compositor into 1080p and 4K
// panes.
int bench_composite_mode(int argc, char** argv);
// --bench --copies --model PATH [--count N]...: N copies merged, their
// request's size and build time, and one render.
int bench_copies_mode(int argc, char** argv);

// --capture-bench MODEL DIR [--frames N]: a 1080p still and a turntable of
// N frames at 512 x 512 encoded as GIF and APNG, with the time of each step
// and the MP4 encoder probe's answer.
int capture_bench_mode(int argc, char** argv);

// The model and rig tools: --write-glb OUT MODEL... (merged models as GLB or
// FBX), --rig, --pose, --retarget, --character, --autorig, --rig-compare,
// --weights-compare and --weights-score, and the picker swatches
// --env-swatch and --floor-swatch (swatch_mode with floor false or true).
int write_glb_mode(int argc, char** argv);
int rig_mode(int argc, char** argv);
int pose_mode(int argc, char** argv);
int retarget_mode(int argc, char** argv);
int character_mode(int argc, char** argv);
int autorig_mode(int argc, char** argv);
int rig_compare_mode(int argc, char** argv);
int weights_compare_mode(int argc, char** argv);
int weights_score_mode(int argc, char** argv);
int swatch_mode(int argc, char** argv, bool floor);
int env_swatch_mode(int argc, char** argv);
int floor_swatch_mode(int argc, char** argv);

}  // namespace tarnwick::probe
