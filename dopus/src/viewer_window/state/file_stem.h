// The file name of a path without its folder and its last extension (a
// leading dot is part of the name): the stem the window shows and suggests.
#pragma once

#include <string>

#include "viewer_window/state/file_name.h"

namespace tarnwick::dopus {

inline std::wstring file_stem(const std::wstring& path) {
    std::wstring name = file_name_of(path);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace tarnwick::dopus
