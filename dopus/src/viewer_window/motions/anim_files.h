// Animation files the user chooses: the shown model's animation document
// saved to a ".twanim" file, and a document loaded from one. Both run on
// detached jobs that ask the installed host (its save-a-document and
// choose-a-document services, kind animation) and hand back one
// AnimFileAnswer with VWM_ANIM_FILE; anim_file_landed does the rest on the
// UI thread.
//
// Texts on the animation-file card: "That file holds no animation that
// could be read", "The animation could not be written", or the host's own
// message (empty for a cancel). Info lines: "anim: loaded from <path>",
// "anim: saved in <path>".
#pragma once

#include <windows.h>

#include <memory>
#include <span>
#include <string>

#include "tarnwick/viewer_records/anim/anim_records.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct AnimWindowState;
struct ViewerState;

inline constexpr const wchar_t* kAnimUnreadable = L"That file holds no animation that could be read";
inline constexpr const wchar_t* kAnimNotWritten = L"The animation could not be written";

// The path a save suggests with no animation file recorded: the model path
// with the extension of its file name replaced by ".twanim" (appended when
// the name has none); empty when the path ends in a separator.
std::wstring default_anim_path(const std::wstring& model_path);

// The Animation file sheet's "Save animation" / "Load animation": start the save / load job (nothing while one
// runs, or without animation to save / a model file to load for). They
// write the window's animation record and its panel's card.
void save_anim_file(ViewerState& s, HWND window);
void load_anim_file(ViewerState& s, HWND window);

// What a load job makes of the bytes the user chose: a document that
// parses (1 byte to 64 MiB), with the digest of its text; false, with
// kAnimUnreadable in `answer.message`, otherwise.
bool read_chosen_anim(std::span<const uint8_t> bytes, AnimFileAnswer& answer);

// VWM_ANIM_FILE: for the model the job was started for, a loaded document
// is adopted (playback stopped, its motions made again, one history step,
// autosaved, its timeline settings applied); a load or save records the
// chosen file as the model's animation file; a failure's text goes to the
// card.
void finish_anim_file(ViewerState& s, HWND window, std::unique_ptr<AnimFileAnswer> answer);
void anim_file_landed(ViewerState& s, HWND window, LPARAM lparam);

}  // namespace tarnwick::dopus
