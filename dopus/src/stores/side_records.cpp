/*
 * Keeps small per-model records in the user store, each under a file name built from an id of the
 * model's path. Saves go through save_side_record, which writes or deletes, and reads through
 * read_side_record, which fetches the roaming and LocalLow copies and offers them to the caller's
 * parser, newest first. An empty record name means the model could not be given one, and saves,
 * reads and time queries all answer it with false or 0. Documents that lie beside the model are
 * found by sibling and read by read_own_document, outside the store.
 */
#include "tarnwick/viewer/side_records.h"

#include <windows.h>

#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer_base/hash16.h"

namespace tarnwick::dopus {
namespace {

// Id 0 is what path_record_id returns when the path cannot be converted; an empty name keeps such
// models from sharing one record.
std::wstring record_hex(std::wstring_view model_path) {
    const uint64_t id = path_record_id(model_path);
    return id == 0 ? std::wstring() : widen(hash_to_hex16(id));
}

std::wstring named(std::wstring_view prefix, std::wstring_view model_path, std::wstring_view suffix) {
    const std::wstring hex = record_hex(model_path);
    if (hex.empty()) return {};
    return std::wstring(prefix) + hex + std::wstring(suffix);
}

// Swaps the leaf's extension or adds one: C:\a\ship.glb becomes C:\a\ship.twanim. In C:\a.b\ship
// the last dot, at 4, lies before the leaf, at 7, so it belongs to the folder and the extension is
// appended instead.
std::wstring sibling(std::wstring_view model_path, std::wstring_view extension) {
    if (model_path.empty()) return {};
    const size_t cut = model_path.find_last_of(L"\\/");
    const size_t leaf = cut == std::wstring_view::npos ? 0 : cut + 1;
    if (leaf == model_path.size()) return {};
    const size_t dot = model_path.find_last_of(L'.');
    std::wstring out(model_path);
    if (dot == std::wstring_view::npos || dot < leaf) return out + std::wstring(extension);
    // A leaf like .glb has no stem before its dot, so it gets no sibling.
    if (dot == leaf) return {};
    return out.substr(0, dot) + std::wstring(extension);
}

}  // namespace

std::wstring anim_record_name(std::wstring_view model_path) { return named(L"anim-", model_path, L".twanim"); }
std::wstring scene_record_name(std::wstring_view model_path) { return named(L"scene-", model_path, L".twscene"); }
std::wstring rig_record_name(std::wstring_view model_path, RigFile which) {
    if (which == RigFile::Override) return named(L"rig-", model_path, L".override.twrig");
    if (which == RigFile::Draft) return named(L"rig-", model_path, L".draft.twrig");
    return named(L"rig-", model_path, L".twrig");
}
std::wstring where_record_name(OwnFile which, std::wstring_view model_path) {
    return named(which == OwnFile::Animation ? L"anim-" : L"rig-", model_path, L".where");
}

// With keep false the record is deleted from both roots, and a record that was not there counts as
// success. With keep true the text must not be empty: write_user_store skips empty text and
// returns false, leaving the old record in place.
bool save_side_record(const std::wstring& name, bool keep, const std::string& text) {
    if (name.empty()) return false;
    if (!keep) return delete_user_store_file(name);
    return write_user_store(name, [&text](const std::string&) { return text; });
}

// The parser can run twice, since a copy it refuses gives way to the other one; it must not keep
// partial results from a refused copy.
bool read_side_record(const std::wstring& name, uint64_t cap, const std::function<bool(std::string_view)>& parse) {
    try {
        if (name.empty()) return false;
        const std::wstring roaming = roaming_store_root();
        const std::wstring fallback = fallback_store_root();
        const std::string copies[2] = {read_store_copy(roaming, name, cap), read_store_copy(fallback, name, cap)};
        // The copy written last wins: a LocalLow copy left from a time the
        // roaming folder refused writes must not hide a newer roaming one, and
        // the other way round.
        const bool fallback_first = store_file_time(fallback, name) > store_file_time(roaming, name);
        // When the fallback copy is newer, i = 0 picks copies[1] and i = 1 picks copies[0]. Equal
        // times try roaming first.
        for (int i = 0; i < 2; ++i) {
            const std::string& text = copies[fallback_first ? 1 - i : i];
            if (!text.empty() && parse(text)) return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool save_scene_record_for(std::wstring_view model_path, const std::string& scene_text) {
    return save_side_record(scene_record_name(model_path), !scene_text.empty(), scene_text);
}

bool read_scene_record_for(std::wstring_view model_path, const std::function<bool(std::string_view)>& parse) {
    return read_side_record(scene_record_name(model_path), store_read_cap, parse);
}

// State 0 is stored as no file at all, state 1 as the path on one line, and other states as a lone
// dash, which read_own_file_choice turns back into state 2.
bool save_own_file_choice(OwnFile which, std::wstring_view model_path, const OwnFileChoice& choice) {
    try {
        const std::wstring name = where_record_name(which, model_path);
        if (name.empty()) return false;
        if (choice.state == 0) return delete_user_store_file(name);
        std::string text = "-";
        if (choice.state == 1) {
            text = narrow(choice.path);
            if (text.empty() || !store_value_is_clean(text)) return false;
        }
        return save_side_record(name, true, text + "\n");
    } catch (...) {
        return false;
    }
}

OwnFileChoice read_own_file_choice(OwnFile which, std::wstring_view model_path) {
    OwnFileChoice choice;
    try {
        const std::wstring name = where_record_name(which, model_path);
        std::string text;
        // The lambda accepts whatever it is given, so the newest non-empty copy decides; with no
        // copy the text stays empty and the default choice is returned.
        read_side_record(name, store_read_cap, [&text](std::string_view copy) {
            text.assign(copy);
            return true;
        });
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty()) return choice;
        if (text == "-") {
            choice.state = 2;
            return choice;
        }
        choice.path = widen(text);
        choice.state = choice.path.empty() ? 0 : 1;
    } catch (...) {
        // The exception may have come after the path was set, so the choice starts over from its
        // defaults.
        choice = OwnFileChoice{};
    }
    return choice;
}

// Takes the later of the two copies' times; 0 means that neither could be found.
uint64_t newest_record_time(const std::wstring& name) {
    if (name.empty()) return 0;
    const uint64_t a = store_file_time(roaming_store_root(), name);
    const uint64_t b = store_file_time(fallback_store_root(), name);
    return a > b ? a : b;
}

uint64_t rig_record_time(std::wstring_view model_path, RigFile which) {
    return newest_record_time(rig_record_name(model_path, which));
}

uint64_t file_write_time(const std::wstring& path) {
    if (path.empty()) return 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

std::wstring sibling_anim_path(std::wstring_view model_path) { return sibling(model_path, L".twanim"); }
std::wstring sibling_rig_path(std::wstring_view model_path) { return sibling(model_path, L".twrig"); }

// Reads a document from a path outside the store, so the path must first pass is_local_store_path.
// An empty file, one above side_record_read_cap or a short read fails before the parser is called.
bool read_own_document(const std::wstring& path, const std::function<bool(std::string_view)>& parse) {
    try {
        if (!is_local_store_path(path)) return false;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        std::string bytes;
        LARGE_INTEGER size{};
        bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && uint64_t(size.QuadPart) <= side_record_read_cap;
        if (ok) {
            bytes.resize(size_t(size.QuadPart));
            DWORD got = 0;
            ok = ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size();
        }
        // Closed before parsing, so the file is not held open while the caller's code runs.
        CloseHandle(file);
        return ok && parse(bytes);
    } catch (...) {
        return false;
    }
}

}  // namespace tarnwick::dopus
