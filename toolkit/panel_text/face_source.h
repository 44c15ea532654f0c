// Where the UI faces come from. On Windows the bytes of a face come from GDI
// (GetFontData on a font created by face name) and the fallback files from
// the Windows fonts folder; natively the same substitute faces are read by
// path. Tests may replace both before the panel text starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tarnwick::panel_text {

// The whole font file the system gives for a face name; empty when none.
std::vector<uint8_t> read_system_face_bytes(std::u16string_view face_name);

// The folder the face files are read from.
std::filesystem::path system_fonts_folder();

struct FaceSource {
    std::vector<uint8_t> (*face_bytes)(std::u16string_view face_name) = nullptr;
    std::filesystem::path (*fonts_folder)() = nullptr;
};

// Replaces the platform's source (a null member keeps the platform's). Call
// before start_panel_text: the faces are opened once per process.
void set_face_source(FaceSource source);

// Through the installed source.
std::vector<uint8_t> face_bytes(std::u16string_view face_name);
std::filesystem::path fonts_folder();

}  // namespace tarnwick::panel_text
