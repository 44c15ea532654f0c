// The file name of a path: the text after its folder.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dopus {

// The text after the last '\' or '/' (the whole path without either).
inline std::wstring file_name_of(std::wstring_view path) {
    const size_t cut = path.find_last_of(L"\\/");
    return std::wstring(cut == std::wstring_view::npos ? path : path.substr(cut + 1));
}

}  // namespace tarnwick::dopus
