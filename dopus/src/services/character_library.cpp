/*
 * Finds, loads and caches the rigged models that clips without a mesh are shown on. Models come
 * from an installed folder and the user's own, where a small ".twchar" link file may stand for a
 * model kept elsewhere; load_character follows the link before it decodes. For thumbnails,
 * pose_clip_on_thumbnail_character takes the choice saved in the settings, fetches that character
 * from a cache shared between threads, and retargets one frame of the clip onto a copy of it. Each
 * of the two caches has its own mutex.
 */
#include "tarnwick/viewer/character_library.h"

#include <windows.h>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <system_error>
#include <tuple>

#include "tarnwick/base/files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/rig/retarget.h"
#include "tarnwick/scene/character_colours.h"
#include "tarnwick/scene/clip_frames.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/log_sinks.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

// Changes only A to Z, so the bytes of longer UTF-8 characters pass untouched and the result does
// not depend on the locale.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The result points into the caller's text and is valid only as long as that text is.
std::wstring_view file_name_of(std::wstring_view path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

// The extension of the file name (from its last dot), UTF-8 and lower-cased.
std::string extension_of(std::wstring_view path) {
    const std::wstring_view name = file_name_of(path);
    const size_t dot = name.find_last_of(L'.');
    return dot == std::wstring_view::npos ? std::string() : ascii_lower(narrow(name.substr(dot)));
}

// Cuts at the last dot of the file name alone, so a dot in a folder name does no harm:
// "D:\v1.2\Hero.glb" gives "Hero".
std::wstring stem_of(std::wstring_view path) {
    const std::wstring_view name = file_name_of(path);
    const size_t dot = name.find_last_of(L'.');
    return std::wstring(dot == std::wstring_view::npos ? name : name.substr(0, dot));
}

std::wstring parent_of(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// The path's components: either separator, runs of separators as one.
std::vector<std::string> path_components(const std::wstring& path) {
    std::vector<std::string> parts;
    std::string text = ascii_lower(narrow(path));
    size_t start = 0;
    // The loop runs one past the end, so the end of the text closes the last part as a separator
    // would. "C:\A//b" gives "c:", "a" and "b".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\\' && text[i] != '/') continue;
        if (i > start) parts.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

std::wstring system_message(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer, hence the cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders in
    // the message alone, as no arguments are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == L'\r' || out.back() == L'\n' || out.back() == L' ')) out.pop_back();
    return out;
}

// The thumbnail cache's key.
struct CharacterCacheKey {
    CharacterChoice choice;
    int32_t texture_pixels = 0;
    // Every input that changes the loaded scene belongs here. Without the colours, a recoloured
    // mannequin would be answered with the scene of the old colours.
    bool operator<(const CharacterCacheKey& o) const {
        return std::tie(choice.name, texture_pixels, choice.body_colour, choice.joint_colour) <
               std::tie(o.choice.name, o.texture_pixels, o.choice.body_colour, o.choice.joint_colour);
    }
};

// One load and its waiters: the thread that created the slot fulfils the promise, and the others
// read the shared future.
struct CharacterSlot {
    std::promise<std::shared_ptr<const Scene>> promise;
    std::shared_future<std::shared_ptr<const Scene>> ready;
};

std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}
// Touch the map only while holding cache_mutex(). Entries are not removed here, so a loaded scene,
// or a failed load, is kept for later requests with the same key.
std::map<CharacterCacheKey, std::shared_ptr<CharacterSlot>>& cache() {
    static std::map<CharacterCacheKey, std::shared_ptr<CharacterSlot>> c;
    return c;
}

// Remembers the last choice read from the settings, with the file time it belongs to. The mutex
// guards all the other fields.
struct ChoiceCache {
    std::mutex mutex;
    CharacterChoice choice;
    uint64_t write_time = 0;
    bool filled = false;
};
ChoiceCache& choice_cache() {
    static ChoiceCache c;
    return c;
}

// Does the slow work behind thumbnail_character, which calls it once per key and without the map
// lock. Null means that no character could be had, and the reason has been logged.
std::shared_ptr<const Scene> load_thumbnail_character(const CharacterChoice& choice, int32_t texture_pixels) {
    const std::vector<CharacterEntry> list = list_characters();
    const CharacterEntry* entry = find_character(list, choice.name);
    if (!entry) {
        TW_WARN("thumbnail: no character is installed, so a mocap file draws its own rig");
        return nullptr;
    }
    Result<Scene> loaded = load_character(widen(entry->path), texture_pixels);
    if (!loaded.ok()) {
        TW_WARN("thumbnail: character {} could not be loaded: {}", entry->name, loaded.error());
        return nullptr;
    }
    Scene scene = std::move(loaded.value());
    // Only the installed mannequin takes the colours from the settings; other characters keep
    // their own materials. The two marker materials get the body colour and the joint colour, in
    // that order.
    if (is_mannequin(*entry)) {
        const MarkerMaterials markers = find_marker_materials(scene);
        const int32_t pair[2] = {markers.first, markers.second};
        const float colours[6] = {choice.body_colour[0],  choice.body_colour[1],  choice.body_colour[2],
                                  choice.joint_colour[0], choice.joint_colour[1], choice.joint_colour[2]};
        set_material_pair_colours(scene, pair, colours);
    }
    auto shared = std::make_shared<const Scene>(std::move(scene));
    TW_INFO("thumbnail: character {} loaded once for {} texture pixels, {} triangles", entry->name, texture_pixels,
            shared->indices.size() / 3);
    return shared;
}

}  // namespace

bool is_character_file(std::wstring_view path) {
    const std::string extension = extension_of(path);
    for (std::string_view e : character_extensions)
        if (extension == e) return true;
    return false;
}

std::vector<std::wstring> list_character_files(const std::wstring& folder) {
    std::vector<std::wstring> files;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::path(folder), ec)) return files;
    fs::directory_iterator it(fs::path(folder), ec);
    // An error while stepping ends the walk, and the files found so far are still returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, so an entry whose type cannot be read is skipped without stopping
        // the loop.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        std::wstring path = it->path().wstring();
        if (is_character_file(path)) files.push_back(std::move(path));
    }
    // The order of a directory listing is not specified; sorting gives the same list each time,
    // which matters where the first entry is taken as a fallback.
    std::sort(files.begin(), files.end(), [](const std::wstring& a, const std::wstring& b) {
        return fs::path(a) < fs::path(b);
    });
    return files;
}

std::vector<CharacterEntry> list_characters() {
    std::vector<CharacterEntry> list;
    const std::string installed = characters_dir(), user = user_characters_dir();
    std::vector<std::string> folders;
    // If both settings name one folder it is listed once, and its files count as the user's.
    if (!installed.empty() && installed != user) folders.push_back(installed);
    if (!user.empty()) folders.push_back(user);
    std::set<std::string> seen;
    for (const std::string& folder : folders) {
        const bool in_user = folder == user;
        for (const std::wstring& file : list_character_files(widen(folder))) {
            // The installed folder comes first, so its "Hero.glb" hides the user's "hero.glb". The
            // extension is part of the comparison, so a "hero.fbx" is still listed.
            if (!seen.insert(ascii_lower(narrow(file_name_of(file)))).second) continue;
            list.push_back({narrow(file), narrow(stem_of(file)), in_user});
        }
    }
    return list;
}

// Tries the exact name, then the mannequin, then the first entry, so the result is null only for
// an empty list. It points into the list, which must outlive it.
const CharacterEntry* find_character(const std::vector<CharacterEntry>& list, std::string_view name) {
    if (list.empty()) return nullptr;
    if (!name.empty())
        for (const CharacterEntry& e : list)
            if (e.name == name) return &e;
    for (const CharacterEntry& e : list)
        if (e.name == kMannequinName) return &e;
    return &list.front();
}

// The name alone is not enough: a user's own model with the same name must not have its materials
// recoloured.
bool is_mannequin(const CharacterEntry& entry) { return !entry.in_user_library && entry.name == kMannequinName; }

// Lets the user pick a model and copies it into their library. The outcome is a code that
// add_character_message turns into text.
int32_t add_character_from_chooser() {
    const std::wstring library = widen(user_characters_dir());
    if (library.empty()) return NotCopied;
    std::wstring pattern;
    for (std::string_view e : character_extensions) {
        if (!pattern.empty()) pattern += L';';
        // The listed extensions include their dot, so ".a" and ".b" would give the pattern
        // "*.a;*.b".
        pattern += L'*' + widen(e);
    }
    const ChooserFilter filter{L"Choose a character model", L"Rigged models", pattern};
    std::wstring chosen;
    switch (choose_file_to_open(nullptr, filter, chosen)) {
    case ChoiceResult::chosen: break;
    case ChoiceResult::cancelled: return NothingChosen;
    default: return NoChooser;
    }
    const std::wstring name(file_name_of(chosen));
    // The filter only guides the chooser, so the chosen file is checked again before it is copied.
    if (!is_character_file(chosen)) {
        TW_WARN("characters: {} is not a format that can carry a skin", narrow(name));
        return CannotCarrySkeleton;
    }
    create_folders(library);
    const std::wstring target = library + L"\\" + name;
    // FALSE lets the copy replace a model of the same name that is already in the library.
    if (!CopyFileW(chosen.c_str(), target.c_str(), FALSE)) {
        // Read straight after the failed copy, since a later system call could overwrite the error
        // code.
        const DWORD error = GetLastError();
        TW_WARN("characters: {} could not be copied into the library ({})", narrow(name),
                narrow(system_message(error)));
        return NotCopied;
    }
    TW_INFO("characters: {} was added to the library", narrow(name));
    return Added;
}

const wchar_t* add_character_message(int32_t outcome) {
    switch (outcome) {
    case Added: return L"";
    case NothingChosen: return L"Nothing was added.";
    case NoChooser: return L"A file chooser could not be opened here.";
    case CannotCarrySkeleton: return L"That file cannot carry a skeleton.";
    case NotCopied: return L"That model could not be copied into your library.";
    default: return L"That model could not be added.";
    }
}

bool add_character_for_host(std::wstring& message) {
    const int32_t outcome = add_character_from_chooser();
    message = add_character_message(outcome);
    return outcome == Added;
}

// Only builds the name and does not look at the disk. The link takes the model's stem, so
// "D:\Models\Hero.glb" is linked by "Hero.twchar" in the user's folder.
std::wstring character_link_path(const std::wstring& model_path) {
    const std::string user = user_characters_dir();
    if (user.empty()) return {};
    return widen(user) + L"\\" + stem_of(model_path) + L".twchar";
}

// The link file holds just the model's path as UTF-8 text. name is set before the write, so it
// says nothing about success; only the return value does.
bool link_character(const std::wstring& model_path, std::string& name) {
    const std::wstring link = character_link_path(model_path);
    if (link.empty()) return false;
    create_folders(parent_of(link));
    name = narrow(stem_of(model_path));
    const std::string text = narrow(model_path);
    if (text.empty()) return false;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const fs::path target(link);
    const ReplaceOutcome written = replace_file(target, bytes, [&] { return !forced_write_failure(target); });
    // A short write counts as failure, because a truncated path would name some other file.
    return written.ok() && written.written == text.size();
}

// A path that is not a link comes back unchanged, and an empty result means the link is unusable.
// One link is followed, not a chain of them.
std::wstring resolve_character_path(const std::wstring& path) {
    if (extension_of(path) != ".twchar") return path;
    const DiskFileRead read = read_disk_file(path.c_str(), kCharacterLinkMaxBytes);
    if (read.outcome != DiskFileRead::read || read.bytes.empty()) return {};
    // Line ends and spaces after the path are dropped, as they would otherwise become part of the
    // file name.
    size_t end = read.bytes.size();
    while (end > 0 && (read.bytes[end - 1] == '\r' || read.bytes[end - 1] == '\n' || read.bytes[end - 1] == ' '))
        --end;
    if (end == 0) return {};
    std::wstring target = widen(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), end));
    // A link may only name a file on a disk, never a device or kernel object.
    if (target.empty() || target.size() > 32767 || is_device_path(target.c_str())) return {};
    return target;
}

bool is_linked_character(const std::wstring& model_path) {
    const std::wstring link = character_link_path(model_path);
    if (link.empty()) return false;
    std::error_code ec;
    if (!fs::exists(fs::path(link), ec)) return false;
    const std::wstring target = resolve_character_path(link);
    // A link of this name may belong to another model with the same stem, so its target is
    // compared too. Comparing parts makes "D:/Models//Hero.glb" equal to "d:\models\hero.glb".
    return !target.empty() && path_components(target) == path_components(model_path);
}

// A texture_pixels of 0 means a load for the viewer, with its larger size limit; a positive value
// is a thumbnail's texture size.
Result<Scene> load_character(const std::wstring& path, int32_t texture_pixels) {
    const std::wstring model = resolve_character_path(path);
    if (model.empty()) return Result<Scene>::failure("character link could not be read");
    // Read within the limit of the decode that follows: a thumbnail's
    // background decode takes far less than the viewer's.
    const bool viewer = texture_pixels == 0;
    DiskFileRead read =
        read_disk_file(model.c_str(), viewer ? MeshBudget::kViewerBufferCap : MeshBudget::kBackgroundBufferCap);
    if (read.outcome == DiskFileRead::too_large) return Result<Scene>::failure("character is too large to open here");
    if (read.outcome != DiskFileRead::read || read.bytes.empty())
        return Result<Scene>::failure("character could not be read");
    MeshDecodeOptions options;
    options.viewer = viewer;
    options.texture_size = texture_pixels > 0 ? uint32_t(texture_pixels) : 0;
    const std::string extension = extension_of(model);
    options.extension = extension;
    Result<Scene> decoded = mesh_decoders().decode(read.bytes, narrow(parent_of(model)), nullptr, nullptr, options);
    if (!decoded.ok()) return decoded;
    Scene& scene = decoded.value();
    // A model without bones may have a rig kept in a separate record, found by the resolved
    // model's path and not the link's. A model with bones of its own is left as decoded.
    if (scene.bones.empty()) {
        RigAsset rig;
        if (read_document_for(rig_record_name(model, RigFile::Kept), rig, rig_record_codec())) rig.apply_to(scene);
    }
    return decoded;
}

bool open_user_characters_folder() {
    const std::wstring folder = widen(user_characters_dir());
    if (folder.empty()) return false;
    create_folders(folder);
    // As with ShellExecute, values above 32 mean success.
    return shell_open(folder.c_str()) > 32;
}

// The file time joined into one 64-bit number for comparison, or 0 if the settings file has no
// path or cannot be queried.
uint64_t viewer_settings_write_time() {
    const std::wstring path = viewer_ini_path();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

CharacterChoice thumbnail_character_choice() {
    // The time is taken before the settings are read. If the file is saved in between, the stored
    // time is the older one and the next call reads again; the other order could keep stale
    // settings.
    const uint64_t written = viewer_settings_write_time();
    ChoiceCache& c = choice_cache();
    std::lock_guard hold(c.mutex);
    // The filled flag is needed because a missing settings file has time 0, which equals the
    // initial write_time.
    if (!c.filled || c.write_time != written) {
        const ViewerSettings settings = read_viewer_settings();
        c.choice.name = settings.character_name.empty() ? std::string(kMannequinName) : settings.character_name;
        std::copy_n(settings.mannequin_body, 3, c.choice.body_colour.begin());
        std::copy_n(settings.mannequin_joints, 3, c.choice.joint_colour.begin());
        c.write_time = written;
        c.filled = true;
    }
    return c.choice;
}

// The first request for a key loads the character, and those that arrive meanwhile wait for that
// result instead of loading it again. The load runs outside the map lock, so requests for other
// characters are not held up.
std::shared_ptr<const Scene> thumbnail_character(const CharacterChoice& choice, int32_t texture_pixels) {
    std::shared_ptr<CharacterSlot> slot;
    bool loader = false;
    {
        std::lock_guard hold(cache_mutex());
        auto& slots = cache();
        const CharacterCacheKey key{choice, texture_pixels};
        auto found = slots.find(key);
        if (found != slots.end()) {
            slot = found->second;
        } else {
            slot = std::make_shared<CharacterSlot>();
            // The future must be set before the slot enters the map, because another thread may
            // wait on it as soon as the lock is released.
            slot->ready = slot->promise.get_future().share();
            slots.emplace(key, slot);
            loader = true;
        }
    }
    if (!loader) return slot->ready.get();
    std::shared_ptr<const Scene> result;
    try {
        result = load_thumbnail_character(choice, texture_pixels);
    } catch (...) {
        // Waiters must not block for ever: they get no character, as this
        // request does.
        result = nullptr;
    }
    slot->promise.set_value(result);
    return result;
}

// Applies only to a scene with bones and clips but no mesh. The scene is replaced on success and
// left untouched otherwise, so the caller can still draw the bare rig.
bool pose_clip_on_thumbnail_character(Scene& scene, int32_t texture_pixels) {
    if (!scene.positions.empty() || scene.bones.empty() || scene.clips.empty()) return false;
    // Only the frame the thumbnail shows is retargeted, not the whole clip.
    const Scene source = scene_with_clip_frame(scene, 0, thumbnail_frame_of_clip(scene, 0));
    CharacterChoice choice = thumbnail_character_choice();
    RetargetResult last;
    // The first round tries the chosen character and the second the mannequin. If the mannequin
    // was the choice, the loop ends after one round.
    for (int round = 0; round < 2; ++round) {
        const std::shared_ptr<const Scene> character = thumbnail_character(choice, texture_pixels);
        if (character) {
            // The cached scene is shared with other threads and const, so the pose is baked into a
            // copy.
            Scene copy = *character;
            last = RetargetResult{};
            if (retarget_clips(copy, source, &last) && last.missing.empty() && !copy.clips.empty()) {
                // The copy is posed from its first clip at time 0, the start of the single-frame
                // clip made above.
                bake_pose(copy, 0, 0.0f);
                scene = std::move(copy);
                return true;
            }
        }
        if (round == 1 || choice.name == kMannequinName) break;
        TW_INFO("characters: {} could not be driven by this clip; the mannequin stands in", choice.name);
        choice.name = std::string(kMannequinName);
    }
    TW_WARN("characters: a thumbnail keeps the rig - the clip cannot drive its {}", retarget_missing_text(last));
    return false;
}

}  // namespace tarnwick::dopus
