// A clip without a body of its own played on a character of the library:
// the character loaded and the clip retargeted onto it, the mannequin
// standing in when the chosen character cannot be driven. Runs on any
// thread (the decode job and the character choice job call it).
//
// Notes for the user: "Played on the mannequin instead of <name>, which this
// clip cannot drive at the <joints>", "No character could be driven by this
// clip at the <joints>". Log lines: "characters: none installed, so the clip
// plays on its own rig", "characters: {} could not be loaded: {}",
// "characters: nothing in this file maps onto {}", "characters: {} would be
// driven at {} joints but not at its {}", "characters: {} joints matched on
// {}, {} left in bind pose, hip scale {:.4f}".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tarnwick/rig/retarget.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer/character_library.h"

namespace tarnwick::dopus {

struct LoadedFile;

struct CharacterDrive {
    bool ok = false;
    Scene scene;  // the character, driven by the clip
    std::wstring name;
    std::wstring note;
    int32_t mannequin_index = -1;  // 0 when the driven character is the mannequin
};

// Called with a character as soon as it is read, before the clip is
// retargeted onto it.
using CharacterLoaded = std::function<void(const Scene& character)>;

// Loads the character and retargets the clips of `clip_source` onto a copy;
// with `hold_feet` the driven clips are mended. False, `out` untouched, when
// it cannot be loaded, nothing maps or a required joint is missing (`result`
// then names them). `loaded`, when given, sees the character once read.
bool drive_character(const CharacterEntry& entry, const Scene& clip_source, Scene& out, RetargetResult& result,
                     bool hold_feet, const CharacterLoaded& loaded = {});

// Plays the clip on the installed character `name` (an empty name or one not
// installed finds the library's fallback), else on the mannequin; not ok
// when no character is installed or none can be driven. `loaded` sees each
// character tried as soon as it is read.
CharacterDrive play_clip_on_character(const Scene& clip_scene, std::string_view name, bool repair,
                                      const CharacterLoaded& loaded = {});

// The decode job's step for a motion file without a body: its scene is kept
// in `second_scene`, a character of the library plays its clip, and when one
// could, the driven character becomes the file's scene; `character` tells
// the window what happened either way.
void play_motion_file_on_character(LoadedFile& file, std::string_view name);

// True for a scene that carries animation without a body: bones and clips
// but no positions.
bool is_motion_without_body(const Scene& scene);

}  // namespace tarnwick::dopus
