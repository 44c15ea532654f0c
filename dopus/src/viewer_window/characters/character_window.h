// Characters in the viewer window: the installed list read on a detached
// job (and what a just-added model turned out to be), the picked character
// prepared for the shown clip on another job, the character's scene shown
// when that job returns, and the motion file's own clip adopted on the
// character its decode played it on. Both jobs answer through the motion
// box (VWM_MOTION_BOX), whose handler hands their entries here.
//
// Card notes: "Added, and picked. It is the body a clip plays on now.",
// "That model was already in your library, and it has been replaced.",
// "Added, but it could not be read. A .gltf needs the files that sit beside
// it.", "Added, but it has no skeleton, so no clip can be played on it.",
// "Added, but no clip can drive it. It has no <bones>", "Playing on <name>."
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tarnwick/viewer/character_library.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/composition/composition_records.h"

namespace tarnwick::dopus {

struct CharacterState;
struct CharacterWarmUp;
struct MotionBox;
struct SceneState;
class DisplayPanel;
class PaneRenderer;
struct PaneFrameState;
struct SceneFileRecords;
struct ViewerState;
struct LoadedFile;

// The name of the first entry of `after`, in order, whose name is not in
// `before`; empty when there is none.
std::string first_unlisted_character(const std::vector<CharacterEntry>& before,
                                     const std::vector<CharacterEntry>& after);

// What an add produced, judged against the list before it (the list job's
// body after the listing).
CharacterAdd judge_character_add(const std::vector<CharacterEntry>& before, const std::vector<CharacterEntry>& after);

// Lists the installed characters on a detached job; with `before`, the job
// also reports what the add that just ran produced. The list lands in
// `box` (the window's motion box).
void request_character_list(const std::shared_ptr<MotionBox>& box, HWND window,
                            const std::vector<CharacterEntry>* before);

// What a choice of character reads of the window: the picked character's
// name, the warm-up of its body (with a clip to play: the character state
// holds the motion file's own scene), the motion box the answer lands in
// and the pane's renderer.
struct CharacterAsk {
    std::string name;
    std::shared_ptr<CharacterWarmUp> warm;
    std::shared_ptr<MotionBox> box;
    PaneRenderer* renderer = nullptr;
};
// That of window `s` now.
CharacterAsk character_ask(const ViewerState& s);

// Plays the shown clip (the motion file's own scene) on the picked
// character on a detached job; the box shows the driven character. The
// window's character state takes the request and the pane's frame state is
// held for it.
void apply_character_choice(const CharacterAsk& ask, CharacterState& characters, PaneFrameState& frame, HWND window);

// One note on the character card and at most one log line for an add.
void report_character_added(ViewerState& s, HWND window, const CharacterAdd& added);

// The choice job's answer: the character's scene becomes the shown scene
// (the motion file's own when the box carries none), the view goes to the
// default orbit and the clips are synchronised.
void show_character_scene(ViewerState& s, HWND window, MotionEntry& box);

// Opens the user's characters folder on a detached job; when no job can be
// started the window is told with VWM_FOLDER_OPENED (the request in wParam).
void open_character_folder(HWND window, unsigned request);

// Adds characters through the host's character library (the card's "Add a
// model", 418): asked at once, or on a job when the host shows its dialogs
// off the UI thread (one at a time; "This window cannot open a file
// chooser." on the card when no job could be had). `characters` and `box`
// are the window's character state and motion box.
void add_characters_from_host(const CharacterState& characters, const std::shared_ptr<MotionBox>& box,
                              SceneFileRecords& scene_files, DisplayPanel& panel, HWND window);
// The library's answer: what was added is listed and judged against the
// names listed when it was asked; a refusal shows the host's text on the
// card.
void characters_chosen(const CharacterState& characters, const std::shared_ptr<MotionBox>& box, DisplayPanel& panel,
                       HWND window, const HostChoice& choice);

// The character card's presses (`characters_ids`): the card (the list read
// again), "Open folder", "Add a model" (add_characters_from_host), the rig card's
// "Use as character" (the shown model kept as a link) and
// the character tiles (the picked character; the shown clip plays on it).
// `claimed` is false for any other id.
bool character_press(ViewerState& s, HWND window, uint32_t id, bool& claimed);

// A character list or choice entry of the motion box, handled; false for the
// motion entries, which are not this unit's.
bool character_box_landed(ViewerState& s, HWND window, MotionEntry& box);

// At adoption: the motion file's own scene kept, the character it plays on
// and the note taken from the decode, the card's note set (the character
// state, scene and panel are the window's; `setup` is the window's scene
// setup the mannequin's colours are read with).
void adopt_played_character(const SceneState& setup, HWND window, CharacterState& characters, Scene& scene,
                            DisplayPanel& panel, LoadedFile& file);

// The mannequin's colours: show_mannequin_colours (state/window_hooks.h).

// The character card's note for what the clip plays on.
std::wstring played_character_note(const std::wstring& played_on, const std::wstring& note);

}  // namespace tarnwick::dopus
