// What a viewer window keeps of the shot run it produces: the template copy
// and its planned shots, the shot and frame in production, the staging of
// that shot, the report and caption, the files the writer confirmed, the
// shot's movie, and the end texts. Whether a run is active, its writer, its
// serial and whether it is finishing are the viewer state's own shot-run
// members. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/viewer_records/templates/shot_naming.h"
#include "tarnwick/viewer_records/templates/shot_template.h"

namespace tarnwick::dopus {

class MovieWriter;

struct ShotRunState {
    ShotTemplate templ;
    std::vector<ShotPlanEntry> shots;  // the selected shots, in template order
    std::vector<size_t> order;         // indices into shots, fewest frames first
    size_t position = 0;               // into order
    uint32_t frame_index = 0;
    std::vector<std::wstring> report_lines;
    std::string caption_draft;
    std::wstring error;
    bool summary_wanted = false;
    bool complete = false;
    std::wstring final_message;
    std::wstring folder_on_disk;  // empty while the files go to the host
    std::wstring folder_text;     // the run folder's name, then where the writer put it
    bool bundle_open = false;
    bool frames_folder_open = false;
    std::shared_ptr<MovieWriter> movie;
    std::wstring movie_path;
    bool movie_in_scratch = false;
    uint32_t files_written = 0;
    uint64_t bytes_written = 0;
    uint32_t written_width = 0, written_height = 0;  // a frame shrunk to meet its byte ceiling
    bool over_ceiling = false;
    uint32_t capture_width = 0, capture_height = 0;
    // The shot in production: its request (with the shot's setup in its
    // render settings), the box its camera frames and its camera pose.
    CaptureRequest request;
    Bounds framing;
    OrbitPose shot_pose;
    // The render units (tiles x frames) of the run and those rendered.
    uint64_t units_total = 0, units_done = 0;
    // "complete" or "stopped" once a run ended; "none" before.
    const char* outcome = "none";
    // The pane's setup before the run, put back at its end, and the panel's
    // reset target, which showing a shot's setup must not move.
    SceneState saved_setup, saved_panel_base;
    bool setup_saved = false;
};

}  // namespace tarnwick::dopus
