// The file name of a path without its folder and its last extension (a
// leading dot is part of the name): the stem the window shows and suggests.
#pragma once

#include <string>

namespace tarnwick::dopus {

inline std::wstring file_stem(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace tarnwick::dopus
