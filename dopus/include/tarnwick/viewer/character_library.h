// The character library: rigged models a clip without a body of its own is
// played on. A character is one file directly inside the installed
// characters folder (characters_dir) or the user's (user_characters_dir):
// a ".glb", ".gltf" or ".fbx" model, or a ".twchar" link whose whole text is
// the UTF-8 path of a model elsewhere. The folders are the library's state:
// nothing is cached about the list.
//
// Texts: "character link could not be read", "character could not be read"
// (load_character), the outcome texts of add_character_message. Log lines:
// "characters: {} is not a format that can carry a skin", "characters: {} was
// added to the library", "characters: {} could not be copied into the
// library ({})", "thumbnail: no character is installed, so a mocap file
// draws its own rig", "thumbnail: character {} could not be loaded: {}",
// "thumbnail: character {} loaded once for {} texture pixels, {} triangles",
// "characters: {} could not be driven by this clip; the mannequin stands
// in", "characters: a thumbnail keeps the rig - the clip cannot drive its {}".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

// The file kinds a character may be, in this order.
inline constexpr std::array<std::string_view, 4> character_extensions = {".glb", ".gltf", ".fbx", ".twchar"};
// The mannequin that ships in the installed folder.
inline constexpr std::string_view kMannequinName = "UAL2_Standard";
// A link holds one path, and a path is at most 32,767 UTF-16 units (at most
// three UTF-8 bytes each); a larger link file is refused unread, with room
// for a line end an editor may have added.
inline constexpr uint64_t kCharacterLinkMaxBytes = 3 * 32767 + 2;

struct CharacterEntry {
    std::string path;  // UTF-8, the file in the characters folder (model or link)
    std::string name;  // its stem, letter case kept
    bool in_user_library = false;
};

struct CharacterChoice {
    std::string name;  // the settings' character_name, else "UAL2_Standard"
    std::array<float, 3> body_colour{};
    std::array<float, 3> joint_colour{};
};

enum AddCharacterOutcome : int32_t {
    Added = 0,
    NothingChosen = 1,
    NoChooser = 2,
    CannotCarrySkeleton = 3,
    NotCopied = 4,
};

// True when the extension of the path's file name (from its last dot, ASCII
// letters lower-cased) is one of character_extensions.
bool is_character_file(std::wstring_view path);

// The character files directly inside `folder` (regular files only), sorted;
// empty when the folder is not a directory. A walk that fails keeps what it
// had taken.
std::vector<std::wstring> list_character_files(const std::wstring& folder);

// Installed folder first, then the user's; a file name seen already (ASCII
// case aside) is skipped, so the installed folder wins. When both folders
// are the same text its files list once, as user files.
std::vector<CharacterEntry> list_characters();

// The entry named `name` exactly; else the "UAL2_Standard" entry; else the
// first; null for an empty list.
const CharacterEntry* find_character(const std::vector<CharacterEntry>& list, std::string_view name);

// Not in the user library and named exactly "UAL2_Standard".
bool is_mannequin(const CharacterEntry& entry);

// Raises the chooser (no owner window) and copies the chosen model into the
// user's folder, replacing a file of that name. Runs on a thread that may
// show dialogs.
int32_t add_character_from_chooser();
// The user-facing text of an outcome ("" for Added).
const wchar_t* add_character_message(int32_t outcome);
// What a host answers for the characters card's "Add a model" when it runs
// the dialog itself: add_character_from_chooser, its outcome's text into
// `message`; true when the model was added.
bool add_character_for_host(std::wstring& message);

// <user_characters_dir>\<stem of the model>.twchar; empty when the user
// folder is unknown.
std::wstring character_link_path(const std::wstring& model_path);

// Keeps the model as a character: writes its link (the UTF-8 path, no line
// end) through an atomic replace, so a failed write leaves the previous link
// whole. `name` receives the model's stem as soon as the link path is known.
bool link_character(const std::wstring& model_path, std::string& name);

// The model a character file stands for: a non-link path as it is; a link's
// text without trailing CR, LF and spaces (links are followed one level).
// Empty for a link that cannot be read, is blank, is not a regular disk file
// or is larger than kCharacterLinkMaxBytes, or names a device path.
std::wstring resolve_character_path(const std::wstring& path);

// True when the user's library holds a link for this model that points at
// this very path (compared component by component, either separator, runs
// of separators as one, ASCII letters without regard to case).
bool is_linked_character(const std::wstring& model_path);

// Loads a character (an entry's path or any model path) as a scene: the link
// followed, the model read as a regular disk file within the viewer's file
// limit (the background limit for a thumbnail), decoded, and a model without
// bones given the rig kept for it when that fits. `texture_pixels` 0 is a
// viewer load, else a thumbnail load with that texture budget. Errors:
// "character link could not be read", "character could not be read",
// "character is too large to open here", the decoders' text.
Result<Scene> load_character(const std::wstring& path, int32_t texture_pixels);

// Opens the user's characters folder in the shell (created first).
bool open_user_characters_folder();

// The last-write time of viewer.ini (a 64-bit file time), 0 when unknown.
uint64_t viewer_settings_write_time();
// The character thumbnails use, read again whenever viewer.ini changed.
CharacterChoice thumbnail_character_choice();
// The chosen character loaded once per process for each choice and texture
// budget, shared read-only; null when no character can be had (cached too).
// Blocks while another thread loads the same key.
std::shared_ptr<const Scene> thumbnail_character(const CharacterChoice& choice, int32_t texture_pixels);
// Replaces an animation-only scene with the thumbnail character posed at the
// clip's thumbnail frame; false, scene untouched, when the scene has a mesh,
// no bones or no clip, or no character can be driven by the clip.
bool pose_clip_on_thumbnail_character(Scene& scene, int32_t texture_pixels);

}  // namespace tarnwick::dopus
