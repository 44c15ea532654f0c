// Content folders of every viewer host: where installed and user content
// lives, the environment gallery, the floors' swatches and the names of
// prepared floor pictures.
//
// Paths are UTF-8 text, converted to UTF-16 at every system call, so a user
// profile with letters outside the ANSI code page reaches its folders. An
// empty text always means "not available"; nothing here reports a failure any
// other way, and nothing creates a folder. Folders are worked out afresh on
// every call (a changed variable counts on the next call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

// A variable read into 1024 UTF-16 units and given as UTF-8 of at most 2047
// bytes; empty when unset, empty, too long or not convertible.
std::string read_env_utf8(const wchar_t* name);

// The folder of the render helper that find_render_helper reports; empty
// when there is none.
std::string install_dir();

// The installed and user content folders (TARNWICK_CHARACTER_DIR,
// TARNWICK_MOTION_DIR and TARNWICK_DEMO_DIR win over the install folder;
// the user folders are below <APPDATA>\Tarnwick). None is checked on disk.
std::string characters_dir();
std::string motions_dir();
std::string demo_asset_path();  // <folder>\brass_vase_03/brass_vase_03_4k.fbx
std::string installed_gobos_dir();
std::string user_backdrops_dir();
std::string user_characters_dir();
std::string user_environments_dir();
std::string user_floors_dir();
std::string user_gobos_dir();
std::string user_floors_prepared_dir();

// The environment folders in gallery order: <install>\environments, then
// TARNWICK_ENV_DIR (or, only when that is unset,
// <TARNWICK_SHOWCASE>\PolyHaven_HDRI), then the user's environments.
std::vector<std::string> environment_folders();
// Appends one folder's .hdr maps (not recursive) in UTF-16 path order; an
// .exr without its .hdr twin is counted in one WARN line per folder:
// "environments: N .exr in <folder> reach the gallery as nothing; import
// converts one to .hdr". A folder that is not a directory adds nothing.
void scan_environment_folder(const std::string& folder, std::vector<std::string>& out);
// Every folder's maps, a file name (ASCII case aside) kept from the first
// folder that has it. Other code picks a map by its 1-based position here.
std::vector<std::string> environment_files();
std::vector<std::string> environment_names();
// The file name less ".hdr", then less one "_2k" and then one "_4k" ending.
std::string environment_name_from_path(std::string_view path);
// True when the path's folder is the user's environments folder by file
// identity (volume and file id); false when either cannot be opened.
bool in_user_environments_dir(const std::string& path);

// <folder of the file>\swatches\<stem>.png when that is a regular file.
std::string swatch_path_for(const std::string& path);
// The twelve built-in floors, 1 "marble" to 12 "carpet"; empty otherwise.
std::string_view floor_category_name(int32_t category);
// <install>\floors\swatches\<name>.png when that is a regular file.
std::string floor_category_swatch(int32_t category);

// <prepared>\<hash16>_albedo.png, _normal.png and swatches\<hash16>.png;
// empty for hash 0 or without a prepared folder.
std::string prepared_floor_albedo(uint64_t hash);
std::string prepared_floor_normal(uint64_t hash);
std::string prepared_floor_swatch(uint64_t hash);
std::string existing_prepared_floor_swatch(uint64_t hash);

}  // namespace tarnwick::dopus
