// The shown model's animation document: gathered from the window into a
// .twanim document, kept saved beside the model without the user asking
// (the autosave posts it to the model's latest-wins writer, which writes the
// model's "anim-" side record), restored from that record when the model is
// shown again, and the animation-file card's status. UI thread only; the
// writer's worker has its own copy of the document.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct AnimWindowState;
struct ViewerState;

// The models' animation writers, by model path.
using AnimRecordWriters = std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<AnimRecord>>>;

// The document as the window holds it now: its tracks, cameras, motions and
// drivers, its objects the scene's node names, the playback's timeline
// settings (always present).
AnimAsset build_anim_record(const ViewerState& state);

// The .twanim text of the current document, normalised for comparison and
// for the control verbs: a node list of one empty name is emptied, zero
// tangents are written as +0, and each track's channels are ordered by
// target kind, target and property.
std::string animation_text(const ViewerState& state);

// What the autosave hands on: the document, the model file it belongs to
// and the window the writer's notice goes to.
struct AnimSave {
    AnimAsset document;
    std::wstring model_path;
    HWND window = nullptr;
};
// That of the window now (build_anim_record); none outside a model pane
// with a model path.
std::optional<AnimSave> anim_save_of(const ViewerState& state);

// The autosave of `save` (anim_save_of): keeps the side document current in
// the animation state and hands the document to the model's writer (a newer
// post replaces one the worker has not taken), the writer filling the
// saved-digest cell (made when there is none); a document whose text did not
// change since the last post is not posted again. Nothing without a save.
void save_animation(AnimWindowState& anim, std::shared_ptr<std::atomic<uint64_t>>& saved_hash,
                    AnimRecordWriters& writers, std::optional<AnimSave> save);
// The autosave of window `state` now: its save (anim_save_of) handed to the
// function above with its animation state, saved-digest cell and writers.
void save_animation(ViewerState& state);

// Spreads a document into the window: binds it to the scene's nodes by name
// (a model without nodes gets its default node first; channels naming
// nodes the model no longer has are dropped and counted in the log), takes
// its tracks, cameras, motions and drivers and, when it carries them, its
// timeline settings. The records are the window's: the scene (a default
// node, the objects bound by name), the animation, the light drivers'
// records with the panel's lighting card that shows them, and the
// animation state.
void adopt_anim_asset(Scene& scene, AnimAsset& animation, std::array<LightDrive, 3>& light_drives, DisplayPanel& panel,
                      AnimWindowState& anim, AnimAsset&& document);

// Clears the animation of the model left and restores the shown model's: its
// own animation file when that is newer than the side record, else the side
// record. A new saved-digest cell replaces the old one, so that a late
// write of the previous model lands where nobody reads.
void reset_animation_for_model(ViewerState& state);

// In a model pane with a path: any keyed channel, motion, driver, or an
// autosave already made.
bool has_animation_to_save(const ViewerState& state);
// The animation equals the file the user last loaded or saved.
bool anim_file_unchanged(const ViewerState& state);
// "Saved in NAME", "Changed since saved in NAME", "Not saved to a file",
// "No animation to save", a message of the last file action, or empty.
std::wstring anim_file_status_text(const ViewerState& state);
// The animation-file card's state: a document to save, a model file shown,
// no file job running, changed since its file, and the status text.
struct AnimFileCard {
    bool has = false, shown = false, free = false, changed = false;
    std::wstring text;
};
// That state of the window now.
AnimFileCard anim_file_card(const ViewerState& state);
// Gives the animation-file card its state (also the handler of the
// autosave's notice, VWM_ANIM_SAVED, with anim_file_card).
void refresh_anim_file_card(DisplayPanel& panel, const AnimFileCard& card);

}  // namespace tarnwick::dopus
