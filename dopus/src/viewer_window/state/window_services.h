// Small system services of the viewer window.
#pragma once

#include <string>

namespace tarnwick::dopus {

// Deletes the "downloaded from the internet" mark of a file: its alternate
// data stream ":Zone.Identifier". False for an empty path or when the
// delete fails (a file without the mark included).
bool remove_download_mark(const std::wstring& path);

}  // namespace tarnwick::dopus
