/*
 * Keeps the list of recent files in an ini store, with a history folder of square PNG thumbnails
 * under the same roots. Noting a file transforms the old store text, and reading merges the
 * roaming and fallback copies into entries for display. Thumbnail names are derived from the file
 * path, so saving, lookup and pruning find the same picture without an index.
 */
#include "tarnwick/viewer/recent_files.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/user_store.h"

namespace tarnwick::dopus {
namespace {

constexpr const wchar_t* kStore = L"recent.ini";

// Held by note_recent for its whole store update, so that two notes in this process do not
// overlap.
std::mutex& note_lock() {
    static std::mutex lock;
    return lock;
}

bool exists(const std::wstring& path) {
    // Any readable attributes will do, so a folder counts as existing too.
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder that is there and not a link to somewhere else.
bool plain_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// An empty root stays empty; otherwise the result would be `\history`, a folder at the root of the
// current drive.
std::wstring history_folder(const std::wstring& root) { return root.empty() ? std::wstring() : root + L"\\history"; }

RecentEntry entry_of(const RecentRecord& r) {
    RecentEntry e;
    e.path = widen(r.path);
    const size_t cut = e.path.find_last_of(L"\\/");
    // A path without a separator is its own name, while one that ends in a separator gets an empty
    // name.
    e.name = cut == std::wstring::npos ? e.path : e.path.substr(cut + 1);
    e.kind = r.kind;
    e.saved = r.saved;
    return e;
}

}  // namespace

bool note_recent(std::wstring_view path, RecentKind kind) {
    try {
        if (path.empty()) return false;
        RecentRecord noted{narrow(path), kind, unix_seconds_now()};
        // The check runs on the narrowed path because that is the form the store keeps. A path
        // that narrows to nothing is refused as well.
        if (noted.path.empty() || !store_value_is_clean(noted.path)) return false;
        std::lock_guard<std::mutex> hold(note_lock());
        return write_user_store(kStore, RootStoreTransform([&noted](const std::wstring& root, const std::string& old) {
                                    // When the old text holds more files than recent_limit, it is
                                    // copied to a backup in the same root before the new text is
                                    // composed. An existing backup is left alone, so later notes
                                    // do not replace the first copy.
                                    if (count_recent_files(old) > recent_limit && !root.empty()) {
                                        const std::wstring backup = store_path(root, L"recent.ini.bak");
                                        if (!exists(backup))
                                            write_file_atomic(backup,
                                                              std::span<const uint8_t>(
                                                                  reinterpret_cast<const uint8_t*>(old.data()),
                                                                  old.size()),
                                                              false);
                                    }
                                    return note_recent_text(old, noted);
                                }));
    } catch (...) {
        return false;
    }
}

std::vector<RecentEntry> read_recent() {
    try {
        const UserStoreText text = read_user_store(kStore, store_read_cap);
        std::vector<RecentEntry> list;
        for (const RecentRecord& r : merge_recent_texts(text.roaming, text.fallback, unix_seconds_now()))
            list.push_back(entry_of(r));
        return list;
    } catch (...) {
        return {};
    }
}

bool file_exists(std::wstring_view path) {
    // A path that is_local_store_path turns down is reported as missing without a query for its
    // attributes.
    if (path.empty() || !is_local_store_path(path)) return false;
    return exists(std::wstring(path));
}

namespace {

// From the last '.' on, ASCII letters lower-cased; empty without a '.'.
std::wstring lower_extension(std::wstring_view path) {
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring_view::npos) return {};
    std::wstring ext(path.substr(dot));
    for (wchar_t& c : ext)
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    return ext;
}

}  // namespace

// The wider of the two tests: `.pic` counts here but not in is_environment_map_path.
bool is_environment_path(std::wstring_view path) {
    const std::wstring ext = lower_extension(path);
    return ext == L".hdr" || ext == L".pic" || ext == L".exr";
}

bool is_environment_map_path(std::wstring_view path) {
    const std::wstring ext = lower_extension(path);
    return ext == L".hdr" || ext == L".exr";
}

// Anything that is not a picture is a model, whatever its extension. A picture gets a kind only as
// an environment, so `sky.hdr` gives Environment and `photo.png` gives nullopt.
std::optional<RecentKind> recent_kind(bool is_picture, std::wstring_view path) {
    if (!is_picture) return RecentKind::Model;
    if (is_environment_path(path)) return RecentKind::Environment;
    return std::nullopt;
}

std::wstring history_thumbnail_path(std::wstring_view path) {
    try {
        if (path.empty()) return {};
        const std::wstring name = widen(history_picture_name(narrow(path)));
        const std::wstring roaming = store_path(history_folder(roaming_store_root()), name);
        const std::wstring fallback = store_path(history_folder(fallback_store_root()), name);
        // An existing picture wins, roaming before fallback. With neither on disk, the result is
        // the place where one would be, so a path returned from here does not prove that the file
        // exists; has_history_thumbnail tests that separately.
        if (exists(roaming)) return roaming;
        if (exists(fallback)) return fallback;
        return roaming.empty() ? fallback : roaming;
    } catch (...) {
        return {};
    }
}

bool has_history_thumbnail(std::wstring_view path) { return exists(history_thumbnail_path(path)); }

void save_history_thumbnail(std::wstring_view path, std::span<const uint8_t> pixels, uint32_t width,
                            uint32_t height) {
    try {
        if (path.empty() || pixels.empty() || width == 0 || height == 0) return;
        // The side of 256 is repeated in the encode_png call, which must describe the same square;
        // change them together.
        const std::vector<uint8_t> square = fit_square_thumbnail(pixels, width, height, 256);
        const std::vector<uint8_t> png = encode_png(square, 256, 256, png_alpha_straight);
        if (png.empty()) return;
        const std::wstring name = widen(history_picture_name(narrow(path)));
        for (const std::wstring& root : {roaming_store_root(), fallback_store_root()}) {
            if (root.empty()) continue;
            // CreateDirectoryW makes one level at a time, so the root comes before the history
            // folder. The results are ignored because the call also fails when the folder already
            // exists; if one is really missing, the write below fails.
            CreateDirectoryW(root.c_str(), nullptr);
            const std::wstring folder = history_folder(root);
            CreateDirectoryW(folder.c_str(), nullptr);
            // The first root that accepts the picture ends the work, so the fallback is tried only
            // when the roaming root is empty or its write fails.
            if (write_file_atomic(store_path(folder, name), png, false)) return;
        }
    } catch (...) {
    }
}

void prune_history_thumbnails(const std::vector<RecentEntry>& list) {
    try {
        // An empty list must not empty the folder: read_recent also returns one when it fails.
        if (list.empty()) return;
        // Built with the same naming calls as save_history_thumbnail, so a picture of a listed
        // file matches by name and is kept.
        std::set<std::wstring> keep;
        for (const RecentEntry& e : list)
            if (!e.path.empty()) keep.insert(widen(history_picture_name(narrow(e.path))));
        for (const std::wstring& root : {roaming_store_root(), fallback_store_root()}) {
            // The root and its history folder must both be real folders. Through a reparse point,
            // the deletions below could reach files somewhere else.
            if (root.empty() || !plain_folder(root)) continue;
            const std::wstring folder = history_folder(root);
            if (!plain_folder(folder)) continue;
            WIN32_FIND_DATAW found;
            HANDLE search = FindFirstFileW((folder + L"\\*.png").c_str(), &found);
            // There is no search handle to close in this case, which includes a folder without a
            // matching file, so the next root is tried.
            if (search == INVALID_HANDLE_VALUE) continue;
            // Files are collected first and deleted after FindClose, so the folder does not change
            // while it is being listed.
            std::vector<std::wstring> doomed;
            do {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                const std::wstring name = found.cFileName;
                // "*.png" also matches longer extensions and other names.
                if (!is_history_picture_name(narrow(name)) || keep.count(name)) continue;
                doomed.push_back(folder + L"\\" + name);
            } while (FindNextFileW(search, &found));
            FindClose(search);
            // A file that cannot be deleted is passed over and does not stop the rest; a later
            // prune can try it again.
            for (const std::wstring& file : doomed) DeleteFileW(file.c_str());
        }
    } catch (...) {
    }
}

}  // namespace tarnwick::dopus
