/*
 * Chooses folders and names for captures and exports and writes the files without replacing
 * existing ones, except for write_file_bytes, which overwrites. Names are numbered until one is
 * free, and the file or folder is created in the same step that tests the name, so two writers
 * cannot both win it. create_unique_file is the core of this: reserve_unique_file closes its
 * handle at once, while write_unique_file fills the file first. Failure is reported as an empty
 * path, an invalid handle or false.
 */
#include "tarnwick/viewer/capture_files.h"

#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>

#include "tarnwick/viewer/viewer_ini.h"
#include "tarnwick/viewer_records/templates/shot_naming.h"

namespace tarnwick::dopus {
namespace {

// The loops count from 0 to this value inclusive, so 1000 names are tried: the plain one, then _1
// to _999.
constexpr uint32_t kNumberedNames = 999;
constexpr uint64_t kWritePiece = 1073741824;  // 1 GiB

// No separator is added after a bare drive such as "C:", because "C:name" means the drive's
// current folder while "C:\name" would mean its root.
std::wstring join(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    const wchar_t last = folder.back();
    if (last == L'\\' || last == L'/') return folder + name;
    if (folder.size() == 2 && folder[1] == L':') return folder + name;
    return folder + L"\\" + name;
}

std::wstring candidate_name(const std::wstring& base, const std::wstring& extension, uint32_t n) {
    return n == 0 ? base + extension : base + L"_" + std::to_wstring(n) + extension;
}

// Also true for a drive-relative name such as "C:shots" and for one that starts with a single
// separator; neither can be appended to a parent folder.
bool is_absolute_candidate(const std::wstring& name) {
    if (name.size() >= 2 && std::iswalpha(name[0]) && name[1] == L':') return true;
    return !name.empty() && (name[0] == L'\\' || name[0] == L'/');
}

bool path_exists_at_all(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Gives a form of the path for comparing text, not for opening files: "C:/Shots/../A/" becomes
// "c:\a". Trailing separators go only while the text is longer than three characters, which keeps
// a drive root such as "c:\" whole.
std::wstring normalised(const std::wstring& path) {
    std::error_code error;
    std::filesystem::path p = std::filesystem::absolute(path, error);
    if (error) p = path;
    std::wstring text = p.lexically_normal().wstring();
    for (wchar_t& c : text) {
        if (c == L'/') c = L'\\';
        c = wchar_t(std::towlower(c));
    }
    while (text.size() > 3 && text.back() == L'\\') text.pop_back();
    return text;
}

bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 asks for attributes only, so a file that another program holds open can still be
    // identified. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

bool is_real_directory(const std::wstring& path) {
    if (path.empty()) return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Not every reparse point is a link, so the tag decides: symbolic links and mount points
    // (junctions) are refused, other kinds pass as ordinary directories. FindFirstFileW reports
    // the tag in dwReserved0.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW find{};
        HANDLE h = FindFirstFileW(path.c_str(), &find);
        if (h == INVALID_HANDLE_VALUE) return false;
        FindClose(h);
        if (find.dwReserved0 == IO_REPARSE_TAG_SYMLINK || find.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)
            return false;
    }
    return true;
}

std::wstring default_export_folder() {
    wchar_t profile[260] = {};
    const DWORD got = GetEnvironmentVariableW(L"USERPROFILE", profile, 260);
    // When the buffer is too small, the call returns the size it needs and leaves no usable text,
    // so 260 or more counts as failure just as 0 does.
    if (got == 0 || got >= 260) return {};
    const std::wstring folder = join(join(profile, L"Documents"), L"Tarnwick");
    // A new profile has no such folder yet, and every save and export would
    // be refused for that: it is made, with a missing Documents folder. A
    // name taken by a file or a link is left as it is and gives no folder.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(folder), ignored);
    return is_real_directory(folder) ? folder : std::wstring();
}

// The configured folder wins if it exists and is not a link; otherwise the default is used, and
// created if need be. Exceptions from reading the settings end here as an empty path.
std::wstring export_folder() {
    try {
        const std::wstring configured = usable_export_dir(load_viewer_settings());
        if (!configured.empty() && is_real_directory(configured)) return configured;
        return default_export_folder();
    } catch (...) {
        return {};
    }
}

// In order of preference: the folder of the picture being shown, then the default. Either may be
// empty, so callers must test each.
std::array<std::wstring, 2> still_folders(const std::wstring& shown) {
    const std::wstring own = shown.empty() ? std::wstring() : std::filesystem::path(shown).parent_path().wstring();
    return {own, default_export_folder()};
}

// Tries a real write, since attributes do not show what access rights allow. The probe file is
// deleted by Windows when its handle closes.
bool folder_is_writable(const std::wstring& folder) {
    if (folder.empty()) return false;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    const std::wstring probe = join(folder, L".tarnwick-write-probe.tmp");
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// Reduces a path to a name that an extension can be added to: "C:\a\photo.tar.gz" gives
// "photo.tar", and ".png" stays as it is because its only dot comes first.
std::wstring capture_base_name(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    if (cut == std::wstring::npos && name.size() >= 2 && std::iswalpha(name[0]) && name[1] == L':')
        name.erase(0, 2);  // "C:photo.png": the drive, not a stream
    // "C:name" names the drive's current folder's file; a ':' after the
    // name marks an alternate stream. Either way the name ends there.
    if (const size_t colon = name.find(L':'); colon != std::wstring::npos) name.resize(colon);
    if (name != L"." && name != L"..") {
        const size_t dot = name.find_last_of(L'.');
        if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    }
    // Tested again after the cut, because a name such as "..." has just been shortened to "..".
    if (name.empty() || name == L"." || name == L"..") return L"capture";
    return name;
}

std::wstring capture_variant_name(const std::wstring& path, bool region) {
    return capture_base_name(path) + (region ? L"_region" : L"_adjusted");
}

std::wstring frame_file_name(uint32_t index) { return default_frame_file_name(index); }

bool same_file(const std::wstring& a, const std::wstring& b) {
    if (a.empty() || b.empty()) return false;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    // Volume serial and file index together identify a file however it is spelt, hard links
    // included. If either path cannot be opened, for instance because it does not exist yet, the
    // normalised texts are compared instead.
    if (file_identity(a, ia) && file_identity(b, ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
               ia.nFileIndexLow == ib.nFileIndexLow;
    return normalised(a) == normalised(b);
}

// On success the caller owns the open handle and path holds the name that was won; on failure path
// is empty.
HANDLE create_unique_file(const std::wstring& folder, const std::wstring& base, const std::wstring& extension,
                          const std::wstring& source, std::wstring& path) {
    path.clear();
    if (folder.empty() || base.empty() || extension.empty()) return INVALID_HANDLE_VALUE;
    for (uint32_t n = 0; n <= kNumberedNames; ++n) {
        const std::wstring candidate = join(folder, candidate_name(base, extension, n));
        if (!source.empty() && same_file(candidate, source)) continue;
        // CREATE_NEW fails if the name exists, so there is no gap between testing a name and
        // taking it.
        HANDLE h = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            path = candidate;
            return h;
        }
        const DWORD error = GetLastError();
        // Only a taken name is worth another number. Any other error, such as denied access or a
        // missing folder, would meet the next candidates too.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// The empty file left on disk holds the name; the caller is expected to write over it or delete
// it.
std::wstring reserve_unique_file(const std::wstring& folder, const std::wstring& base,
                                 const std::wstring& extension) {
    std::wstring path;
    HANDLE h = create_unique_file(folder, base, extension, L"", path);
    if (h == INVALID_HANDLE_VALUE) return {};
    CloseHandle(h);
    return path;
}

std::wstring write_unique_file(const std::wstring& folder, const std::wstring& base, const std::wstring& extension,
                               const std::wstring& source, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return {};
    std::wstring path;
    HANDLE h = create_unique_file(folder, base, extension, source, path);
    if (h == INVALID_HANDLE_VALUE) return {};
    uint64_t done = 0;
    while (done < bytes.size()) {
        const uint64_t left = bytes.size() - done;
        // WriteFile takes a 32-bit count, so large data goes out in pieces: 2.5 GiB is written as
        // 1, 1 and 0.5 GiB.
        const DWORD piece = DWORD(left < kWritePiece ? left : kWritePiece);
        DWORD wrote = 0;
        if (!WriteFile(h, bytes.data() + done, piece, &wrote, nullptr) || wrote != piece) {
            // The handle shares no access, so it must be closed before the partial file can be
            // deleted.
            CloseHandle(h);
            DeleteFileW(path.c_str());
            return {};
        }
        done += wrote;
    }
    CloseHandle(h);
    return path;
}

// Only looks and reserves nothing: another program may take the name before the caller does.
std::wstring free_file_name(const std::wstring& folder, const std::wstring& base, const std::wstring& extension) {
    if (folder.empty() || base.empty() || extension.empty()) return {};
    for (uint32_t n = 0; n <= kNumberedNames; ++n) {
        const std::wstring candidate = join(folder, candidate_name(base, extension, n));
        if (!path_exists_at_all(candidate)) return candidate;
    }
    return {};
}

std::wstring make_unique_folder(const std::wstring& parent, const std::wstring& name) {
    if (parent.empty() || name.empty()) return {};
    for (uint32_t n = 0; n <= kNumberedNames; ++n) {
        const std::wstring candidate = candidate_name(name, L"", n);
        // An absolute name overrides the parent; the number is added to its end in the same way.
        const std::wstring path = is_absolute_candidate(candidate) ? candidate : join(parent, candidate);
        if (CreateDirectoryW(path.c_str(), nullptr)) return path;
        // If creation failed and nothing stands at the path, the cause was not a taken name, so
        // further numbers would not help.
        if (!path_exists_at_all(path)) return {};
    }
    return {};
}

std::wstring make_unique_folder_with_suffix(const std::wstring& parent, const std::wstring& name,
                                            const std::wstring& suffix) {
    if (name.empty()) return {};
    return make_unique_folder(parent, name + suffix);
}

bool write_file_bytes(const std::wstring& path, std::span<const uint8_t> bytes) {
    if (path.empty() || bytes.empty()) return false;
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Buffered bytes may fail only when they reach the disk, so the stream is flushed before its
    // state is returned.
    out.flush();
    return bool(out);
}

}  // namespace tarnwick::dopus
