/*
 * Works out where characters, motions, floors, gobos and environment maps are kept, and lists the
 * environment maps found there. Folder paths start from an environment variable, the folder of the
 * render helper or the roaming store root, and join passes an empty string through, so an unknown
 * root ends as an empty path instead of a wrong one. The environment list flows from
 * environment_folders through scan_environment_folder to environment_files, which drops repeated
 * names. The functions here keep no state between calls.
 */
#include "tarnwick/viewer/content_folders.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/render_client.h"
#include "tarnwick/scene/terrain.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer_base/hash16.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDemoTail = "\\brass_vase_03/brass_vase_03_4k.fbx";

// Without the empty check, join("", "gobos") would give "\gobos", a path at the root of the
// current drive. Nested calls rely on it: one unknown root empties the whole chain.
std::string join(const std::string& folder, std::string_view name) {
    if (folder.empty()) return {};
    std::string out = folder;
    out += '\\';
    out += name;
    return out;
}

// Folds only A to Z, so the bytes of multi-byte UTF-8 characters stay intact. Names that differ in
// the case of an accented letter therefore count as different.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool is_regular_file(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(widen(path)), ec);
}

// The file name of a UTF-8 path (after the last separator of either kind).
std::string_view file_name_of(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The user content folders live in the roaming store root.
std::string user_root() { return narrow(roaming_store_root()); }

}  // namespace

std::string read_env_utf8(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    // Zero covers an unset and an empty variable alike. When the buffer is too short the call
    // returns the size needed, terminator included, so 1023 characters pass, while 1024 return
    // 1025 and are treated as unset.
    if (n == 0 || n >= 1024) return {};
    char out[2047];
    // An unpaired surrogate fails the conversion, as does text needing more than 2047 bytes, and
    // both end as an empty string. Passing n as the length keeps the terminator out of the byte
    // count.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buffer, int(n), out, int(sizeof out),
                                          nullptr, nullptr);
    if (bytes <= 0) return {};
    return std::string(out, size_t(bytes));
}

// Cuts the helper's path at its last separator, so "D:\app\helper.exe" gives "D:\app". If no
// helper is found the result is empty, and so are the paths joined to it.
std::string install_dir() {
    const std::wstring helper = platform::find_render_helper();
    if (helper.empty()) return {};
    const size_t cut = helper.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::string() : narrow(std::wstring_view(helper).substr(0, cut));
}

std::string characters_dir() {
    std::string value = read_env_utf8(L"TARNWICK_CHARACTER_DIR");
    return value.empty() ? join(install_dir(), "characters") : value;
}

std::string motions_dir() {
    std::string value = read_env_utf8(L"TARNWICK_MOTION_DIR");
    return value.empty() ? join(install_dir(), "motions") : value;
}

std::string demo_asset_path() {
    std::string folder = read_env_utf8(L"TARNWICK_DEMO_DIR");
    if (folder.empty()) folder = join(install_dir(), "demo");
    // The tail brings its own leading separator, so join is not used here and the empty folder
    // needs its own test.
    return folder.empty() ? std::string() : folder + kDemoTail;
}

std::string installed_gobos_dir() { return join(install_dir(), "gobos"); }
std::string user_backdrops_dir() { return join(user_root(), "backdrops"); }
std::string user_characters_dir() { return join(user_root(), "characters"); }
std::string user_environments_dir() { return join(user_root(), "environments"); }
std::string user_floors_dir() { return join(user_root(), "floors"); }
std::string user_gobos_dir() { return join(user_root(), "gobos"); }
std::string user_floors_prepared_dir() { return join(user_floors_dir(), "prepared"); }

// The order sets precedence, since environment_files keeps the first file of a given name: an
// installed map hides a later one, and the user's folder comes last. TARNWICK_SHOWCASE is read
// only when TARNWICK_ENV_DIR yields nothing.
std::vector<std::string> environment_folders() {
    std::vector<std::string> folders;
    const std::string installed = join(install_dir(), "environments");
    if (!installed.empty()) folders.push_back(installed);
    const std::string configured = read_env_utf8(L"TARNWICK_ENV_DIR");
    if (!configured.empty()) {
        folders.push_back(configured);
    } else {
        const std::string showcase = read_env_utf8(L"TARNWICK_SHOWCASE");
        if (!showcase.empty()) folders.push_back(join(showcase, "PolyHaven_HDRI"));
    }
    const std::string user = user_environments_dir();
    if (!user.empty()) folders.push_back(user);
    return folders;
}

// Appends to out without clearing it, so several folders can build up one list. An error part way
// through ends the walk but keeps the maps already seen.
void scan_environment_folder(const std::string& folder, std::vector<std::string>& out) {
    if (folder.empty()) return;
    const fs::path root(widen(folder));
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return;
    std::vector<fs::path> maps;
    std::vector<fs::path> exr;
    fs::directory_iterator it(root, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error_code means a failed type query skips one entry; ec would end the loop.
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error)) continue;
        // path::extension has none for ".", ".." and a name whose only dot
        // leads it, as the gallery wants.
        const std::string extension = ascii_lower(narrow(it->path().extension().wstring()));
        if (extension == ".hdr") maps.push_back(it->path());
        else if (extension == ".exr") exr.push_back(it->path());
    }
    size_t orphans = 0;
    for (const fs::path& e : exr) {
        fs::path twin = e;
        twin.replace_extension(L".hdr");
        if (std::find(maps.begin(), maps.end(), twin) == maps.end()) ++orphans;
    }
    if (orphans > 0)
        TW_WARN("environments: {} .exr in {} reach the gallery as nothing; import converts one to .hdr", orphans,
                folder);
    // Directory order is not specified, so sorting makes the list repeatable. Comparison is by
    // code unit, which puts "Zoo.hdr" before "attic.hdr".
    std::sort(maps.begin(), maps.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().wstring() < b.filename().wstring();
    });
    for (const fs::path& m : maps) out.push_back(join(folder, narrow(m.filename().wstring())));
}

std::vector<std::string> environment_files() {
    std::vector<std::string> all;
    for (const std::string& folder : environment_folders()) scan_environment_folder(folder, all);
    std::vector<std::string> kept;
    std::set<std::string> seen;
    // The key is the whole file name with ASCII case folded: "Hall.hdr" hides "hall.hdr" from a
    // later folder, while "hall_2k.hdr" and "hall_4k.hdr" both stay.
    for (std::string& path : all)
        if (seen.insert(ascii_lower(std::string(file_name_of(path)))).second) kept.push_back(std::move(path));
    return kept;
}

std::vector<std::string> environment_names() {
    std::vector<std::string> names;
    for (const std::string& path : environment_files()) names.push_back(environment_name_from_path(path));
    return names;
}

// Each ending is tried once, in this order: "hall_4k_2k.hdr" becomes "hall", but "hall_2k_4k.hdr"
// becomes "hall_2k". The length test is strict, so a name is never cut down to nothing.
std::string environment_name_from_path(std::string_view path) {
    std::string name(file_name_of(path));
    auto drop = [&name](std::string_view ending, size_t longer_than) {
        if (name.size() > longer_than && name.ends_with(ending)) name.resize(name.size() - ending.size());
    };
    drop(".hdr", 4);
    drop("_2k", 3);
    drop("_4k", 3);
    return name;
}

// Compares folders by volume serial and file index instead of by text, so another spelling of the
// same folder still matches. Only the parent folder is opened: the file need not exist, and one in
// a subfolder does not count.
bool in_user_environments_dir(const std::string& path) {
    const std::string user = user_environments_dir();
    if (user.empty()) return false;
    auto identity = [](const std::wstring& folder, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 is enough to query the folder's identity, and FILE_FLAG_BACKUP_SEMANTICS is
        // what lets CreateFileW open a folder at all.
        const HANDLE h = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    };
    const std::wstring wide = widen(path);
    const size_t cut = wide.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    if (!identity(wide.substr(0, cut), a) || !identity(widen(user), b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// For "C:\maps\hall.hdr" this looks for "C:\maps\swatches\hall.png". A bare file name has no
// parent folder, so the joins stay empty and so does the result.
std::string swatch_path_for(const std::string& path) {
    const fs::path file(widen(path));
    if (!file.has_filename()) return {};
    const std::string folder = narrow(file.parent_path().wstring());
    const std::string swatch = join(join(folder, "swatches"), narrow(file.stem().wstring()) + ".png");
    return is_regular_file(swatch) ? swatch : std::string();
}

std::string_view floor_category_name(int32_t category) {
    // The test comes before the cast because -1 would otherwise turn into 4294967295.
    return category >= 1 ? floor_material_name(uint32_t(category)) : std::string_view();
}

std::string floor_category_swatch(int32_t category) {
    const std::string_view name = floor_category_name(category);
    if (name.empty()) return {};
    const std::string install = install_dir();
    if (install.empty()) return {};
    const std::string swatch = join(join(join(install, "floors"), "swatches"), std::string(name) + ".png");
    return is_regular_file(swatch) ? swatch : std::string();
}

// Builds the path without looking at the disk, so a result does not mean the file exists;
// existing_prepared_floor_swatch is the variant that checks.
std::string prepared_floor_albedo(uint64_t hash) {
    if (hash == 0) return {};
    return join(user_floors_prepared_dir(), hash_to_hex16(hash) + "_albedo.png");
}

std::string prepared_floor_normal(uint64_t hash) {
    if (hash == 0) return {};
    return join(user_floors_prepared_dir(), hash_to_hex16(hash) + "_normal.png");
}

std::string prepared_floor_swatch(uint64_t hash) {
    if (hash == 0) return {};
    return join(join(user_floors_prepared_dir(), "swatches"), hash_to_hex16(hash) + ".png");
}

std::string existing_prepared_floor_swatch(uint64_t hash) {
    std::string swatch = prepared_floor_swatch(hash);
    return is_regular_file(swatch) ? swatch : std::string();
}

}  // namespace tarnwick::dopus
