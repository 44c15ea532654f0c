// Rebuilding the shell thumbnails of model files, so that thumbnails drawn
// with older settings are replaced: the model files in scope (the folders of
// the open Explorer windows, or the recently-opened list), at most 2000 a
// refresh, each extracted afresh by the system thumbnail cache, then every
// folder they are in announced as changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/wire/enums.h"

namespace tarnwick::app {

inline constexpr size_t REFRESH_FILE_LIMIT = 2000;
inline constexpr uint32_t REFRESH_THUMBNAIL_SIDE = 256;

struct RefreshCounts {
    uint64_t rebuilt = 0;
    uint64_t failed = 0;
    uint64_t skipped = 0;  // files past the limit
};

// What a refresh asks of the system: the shell's own answers (the shell
// windows, the local thumbnail cache, change notices) or a test's.
class RefreshSystem {
public:
    virtual ~RefreshSystem() = default;
    // The file-system folders shown in the open Explorer windows.
    virtual std::vector<std::wstring> visible_folders() = 0;
    // The names of the files (not folders) directly inside a folder; empty
    // when it cannot be listed.
    virtual std::vector<std::wstring> folder_files(const std::wstring& folder) = 0;
    // The paths of the recently-opened list.
    virtual std::vector<std::wstring> recent_paths() = 0;
    virtual bool file_exists(const std::wstring& path) = 0;
    // Makes the thumbnail cache; false when there is none.
    virtual bool open_cache() = 0;
    // Extracts the file's thumbnail afresh; false when it could not.
    virtual bool rebuild(const std::wstring& path) = 0;
    // Tells the shell that the folder changed.
    virtual void notify_folder(const std::wstring& folder) = 0;
};

// True when the text after the path's last dot is one of the 36 model
// extensions (letter case aside).
bool is_model_path(std::wstring_view path);

// One refresh. Any exception gives all zeros (logged).
RefreshCounts refresh_thumbnails(wire::RefreshScope scope, RefreshSystem& system);
// The same with the shell, on a thread whose COM apartment the caller made.
RefreshCounts refresh_thumbnails(wire::RefreshScope scope);

}  // namespace tarnwick::app
