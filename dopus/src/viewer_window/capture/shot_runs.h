// A shot template produced in the viewer window: every switched-on shot (or
// one chosen shot), fewest frames first, staged and rendered frame by frame
// through the capture slot, stills and frames handed to the run's writer,
// movie shots fed to a movie writer and moved or checked through it, then
// the run's report ("manifest.txt") and caption draft ("caption.txt"), the
// pane's setup untouched, and a one-line summary on the shots card.
//
// Card texts: "No shot in this template is switched on.", "A shot in this
// template cannot be rendered.", "The run could not be started.", "This
// pane has nowhere to encode a movie into.", "The movie of a shot could not
// be written.", "A shot could not be encoded.", "The run was stopped.",
// "Neither folder could be written.", "The export agent refused a file of
// this run.", and the summary "%u files, <size> → <folder>".
//
// Log lines: WARN "run: press refused - content={} capture_running={}
// record={} sprite={}", "run: {} is a movie encoder and was skipped", "run:
// {}x{} has no tile plan", "run: {}x{} is not renderable", "run: no LocalLow
// folder, so a movie has nowhere to encode into", "run: the {} writer
// refused to start for {}", "run: frame {} of {} was rendered and the movie
// encoder would not take it"; INFO "run: {} shots, {} render units, into
// {}", "run: writing into {}".
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/viewer_records/capture/movie_writer.h"
#include "tarnwick/viewer_records/templates/shot_naming.h"
#include "tarnwick/viewer_records/templates/shot_staging.h"
#include "tarnwick/wire/enums.h"
#include "viewer_window/state/run_writer.h"

namespace tarnwick::dopus {

struct ShotRunState;
struct ViewerState;
class MovieWriter;

// The request of one frame of a shot, from the shot's own request (the
// request, shot pose and framed bounds of `run`, the window's shot run): an orbiting
// shot's light rig (the key light, the environment's turn and every placed
// light) turns about the framed bounds' centre by the step from the
// shot's light angle to the frame's, so the lights keep their place to the
// camera (a shot that holds its lighting keeps its light angle, so nothing
// turns); a clocked frame is posed at its moment of the clip when `posed`
// (the shown model plays a clip a capture poses), actors included.
CaptureRequest run_frame_request(const ViewerState& state, const ShotRunState& run, const TemplateShot& shot,
                                 const ShotFramePose& frame, bool posed);

// The shots card's Produce (shot < 0: the whole template) and a shot's own
// item. A press while a run renders stops it. False only when refused (no
// model shown, or the capture slot, a recording or a sprite sheet busy); a
// whole-template press in a window that does not serve the control channel
// is queued for the runner instead.
bool start_shot_run(ViewerState& state, HWND window, int shot);

// The shot a press of the shots card starts: -1 for Produce, i for a
// shot's own item (0x2D000 + i, i below 32), kNotAShotRunPress otherwise.
inline constexpr int kNotAShotRunPress = -2;
int shot_run_press(int32_t id);

// The run ends now as a second press ends it, with its report and card
// saying it was stopped (the captures are abandoned: the scene it renders
// goes); the frame in flight is cancelled. Nothing without a run.
void stop_shot_run(ViewerState& state, HWND window);

// The capture slot's landings: a run frame (destination 6) and a finished
// shot movie (destination 7).
void run_frame_landed(ViewerState& state, HWND window, CaptureProduct product);
void run_movie_landed(ViewerState& state, HWND window, CaptureProduct product);

// VWM_SHOT_RUN: a report of the run's writer; one of an earlier run is
// dropped.
void on_shot_run_result(ViewerState& state, HWND window, std::unique_ptr<RunWriteResult> result);

// The movie writer the current run frame feeds, or null.
std::shared_ptr<MovieWriter> shot_run_movie(const ViewerState& state);
// The pane's reset: the run's shots and its movie let go (`run` is the
// window's shot run).
void drop_shot_run(ShotRunState& run);

// The caption's facts about the shown model (its name, format, triangles,
// the materials its triangles use, textures, map kinds and clips) with the
// date given.
CaptionFacts run_model_facts(const ViewerState& state, int32_t year, int32_t month, int32_t day);
// The format label of a file extension (without the dot, any case): "glTF
// 2.0", "glTF 2.0 (binary)", "COLLADA", "USD", "Alembic", or the extension
// itself upper-cased; none for an empty one.
std::optional<std::string> model_format_label(std::wstring_view extension);
// A finished run's summary: "<files> files, <size> \u2192 <destination>".
std::wstring run_summary_text(const ShotRunState& run);
// What a shot of a template writes: a JPEG still (encoding 1); a still for
// a shot of one frame, else turntable frames; its movie's artefact format
// (GIF, APNG, else MP4) and its recorder's container (the same three).
bool shot_is_jpeg(const TemplateShot& shot);
wire::ArtefactKind shot_capture_kind(const TemplateShot& shot);
wire::ArtefactFormat shot_record_format(const TemplateShot& shot);
RecordFormat shot_movie_container(const TemplateShot& shot);
// Whether this machine writes the shot's output: one frame or frames
// always, a GIF or APNG movie always, an MP4 only while the MP4 writer is
// there (or its probe has not answered yet); a shot that writes neither
// frames nor a movie, never.
bool shot_can_be_written(const TemplateShot& shot);

// The summary's size: "%.0f bytes" below 1024, else KB, MB, GB or TB with
// one decimal below 10.
std::string run_size_text(uint64_t bytes);
// The report line of a finished shot: name, size, format label, frames,
// and the words about a frame written smaller to meet its byte ceiling.
std::wstring run_report_line(const std::wstring& name, const TemplateShot& shot, uint32_t frames,
                             uint32_t written_width, uint32_t written_height, bool over_ceiling);

}  // namespace tarnwick::dopus
