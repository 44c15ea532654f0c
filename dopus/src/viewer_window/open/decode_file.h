// The work of one open, on the decode job's thread (or, when no worker can
// be had, on the UI thread): the file's bytes read through one handle, the
// image decoders tried first, everything else handed to the model decoders,
// and for a model a first frame rendered at the pane's size. Never touches
// the window; everything it needs later travels in the LoadedFile.
//
// Texts for the user (LoadedFile::message): "This file could not be read.",
// "This file is too large to open here.", "This image could not be
// decoded.", "No decoder in this build recognises this file.", "This grid
// does not state its layout.", "This octree's node type is not one OctoMap
// ships.", a library reference's own text, or the decoder's error ("exr
// decode: ...", "stl: ...").
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tarnwick/base/cancel.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "viewer_window/paint/pane_first_frame.h"

namespace tarnwick::dopus {

// What a decode is given, copied out of the window.
struct DecodeRequest {
    std::wstring path;
    // The image panel's channel mapping, the image decoders' option text.
    std::string mapping;
    // The host's stop event (null when none); signalled means stop.
    HANDLE stop_event = nullptr;
    std::shared_ptr<void> stop_event_owner;  // keeps the handle open while the job runs
    // The pane's render capacity (texture edge), width and height.
    int32_t capacity = 0, width = 0, height = 0;
    // Render a first frame of a model at width x height on the job, with
    // the gamma the pane shows its frames with, at `first_frame_samples`
    // (kFirstFrameSamples, the quick frame: a model of 100,000 triangles takes the software
    // device seconds more at the pane's four still samples, and the pane's
    // still frame follows it anyway).
    bool wants_first_frame = true;
    float pane_gamma = 2.2f;
    int32_t first_frame_samples = kFirstFrameSamples;
    bool bare = false;
    // The window's setup (the panel's look, tone, environment and rig as
    // the window renders them) and its vertical field of view: the first
    // frame is the one the pane would ask for. No setup: the thumbnail
    // defaults; a field of 0: the pane's built-in one.
    std::shared_ptr<const SceneState> setup;
    float vertical_fov = 0;
    // The character a motion file without a body plays on (the settings'
    // character_name; empty for the library's fallback).
    std::string character_name;
    // Given, a picture with more than four times the pane's pixels is first
    // decoded fitted to width x height and handed here (on the decoding
    // thread, a LoadedFile of kind Load_Image marked `preview`), before the
    // whole picture is decoded.
    std::function<void(std::unique_ptr<LoadedFile>)> preview;
};

// Whether a picture of width x height gets a preview in a pane of
// pane_width x pane_height: it has more than four times the pane's pixels.
bool wants_picture_preview(uint64_t width, uint64_t height, int32_t pane_width, int32_t pane_height);

// The largest file an open reads: the viewer mode's buffer cap (2 GiB).
uint64_t viewer_file_limit();

// The outcome kinds of LoadedFile::kind.
enum LoadKind : int32_t {
    Load_Failed = 0,
    Load_Octree_Needs_Layout = 1,
    Load_Grid_Needs_Layout = 2,
    Load_Image = 3,
    Load_Model = 4,
};

// Reads and decodes the request's file. `cancel` (with `user`) is polled by
// every decoder; a stop found after reading or after decoding marks the
// result `cancelled`. Never throws for a bad file (allocation failures and
// other exceptions reach the caller, the job's guard).
LoadedFile decode_file(const DecodeRequest& request, CancelCheck cancel, void* user);

// The model branch: for a file no image decoder claims.
void decode_mesh_file(LoadedFile& out, const DecodeRequest& request, std::span<const uint8_t> bytes,
                      CancelCheck cancel, void* user);

// The model's three camera bookmarks: those kept for the path, else those
// kept for `out.content_key` (the same bytes at another path); the share
// flag is set when only the path's are set, so that showing the file copies
// them to the content key.
void read_shared_bookmarks(LoadedFile& out, const std::wstring& path);

// The spawn file of a splat scene beside the model: the path less a
// trailing ".zip", then ".ssog", then ".sog" (each once, any case), plus
// ".spawn.json".
std::wstring spawn_file_path(std::wstring_view model_path);
// Reads that file (at most 1 MiB) and, when it holds {"spawn": {"position":
// [x, y, z], "target": [x, y, z]}} with finite numbers, gives the scene its
// spawn viewpoint turned half a turn about the vertical axis. Anything else
// leaves the scene as it was.
void read_spawn_file(std::wstring_view model_path, Scene& scene);

// Renders the first frame of `out.scene` into `out.first_frame` through the
// process's render service when the request asks for one: the quick frame
// of the view the pane asks for (its orbit camera, settings and lights, at
// the request's first-frame samples), with the prepared request's key in `out.first_frame_key` (0 when
// the helper wants another pass of the view). The pane shows it at once and
// asks for its own still frame (more samples) unless the keys agree.
// Nothing when the render is refused (the pane asks when it paints). Gives
// the scene its identity first.
void render_first_frame(LoadedFile& out, const DecodeRequest& request, CancelCheck cancel, void* user);

}  // namespace tarnwick::dopus
