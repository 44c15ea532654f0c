/*
 * Takes a model's key from the position digest the caller already has, and opens the file only for
 * a scene without positions.
 */
#include "viewer_window/open/content_key.h"

#include <windows.h>

#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/lists/pane_status.h"

namespace tarnwick::dopus {

std::wstring model_cache_key(std::string_view path_utf8, const Scene& scene, uint64_t position_digest) {
    // A splat capture without a mesh has no positions here, so it is keyed by its file.
    if (!scene.positions.empty()) return mesh_content_key(position_digest);
    const std::wstring path = widen(path_utf8);
    if (path.empty()) return {};
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::wstring key;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart >= 0) {
        std::vector<uint8_t> head(kContentKeyBytes);
        DWORD read = 0;
        // An empty file opens with size 0 but reads no bytes, so its key stays empty.
        if (ReadFile(file, head.data(), DWORD(head.size()), &read, nullptr) && read > 0) {
            // A 100-byte file is keyed on its 100 bytes, without the buffer's trailing zeros.
            head.resize(read);
            key = file_content_key(uint64_t(size.QuadPart), head);
        }
    }
    CloseHandle(file);
    return key;
}

}  // namespace tarnwick::dopus
