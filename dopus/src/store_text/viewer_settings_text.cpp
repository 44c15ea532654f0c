/*
 * Extracts the extension of a path as a lower-case ASCII word, so `Part.STL` gives `stl`; one that
 * is missing, longer than 16 characters or not purely alphanumeric gives an empty string.
 */
#include "tarnwick/stores/viewer_settings.h"

namespace tarnwick::dopus {

std::string extension_word(std::wstring_view path) {
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring_view::npos) return {};
    const std::wstring_view tail = path.substr(dot + 1);
    if (tail.empty() || tail.size() > 16) return {};
    std::string out;
    for (wchar_t c : tail) {
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        // A path separator fails this test too, so the dot in `v1.2\part` does not yield an
        // extension.
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) return {};
        out += char(c);
    }
    return out;
}

}  // namespace tarnwick::dopus
