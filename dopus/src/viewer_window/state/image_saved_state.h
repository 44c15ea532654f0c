// The records the window state keeps for viewer_window/image_actions/image_saved.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::dopus {

// The record of VWM_IMAGE_SAVED.
struct ImageSaved {
    std::wstring path;               // the file written; empty when none was
    const wchar_t* note = nullptr;   // what went wrong, when something did
    std::vector<uint8_t> bytes;      // the PNG, kept only for the host to deliver
    std::wstring base;               // the name the host is given (no extension)
    std::wstring source;             // the picture that was saved
    bool region = false;             // only part of the picture
    uint32_t width = 0, height = 0;  // the saved size
};

}  // namespace tarnwick::dopus
