// Names of pieces of the online library ("library:<owner>/<collection>/<piece>").
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dopus {

// True when the text is at least 9 characters long and begins with "library:".
bool is_library_reference(std::wstring_view text);

// The local path of the named library piece, or an empty path with the reason
// in `error`. This build has no online library, so every name is refused
// with a reason.
std::wstring resolve_library_reference(std::wstring_view name, std::string& error);

}  // namespace tarnwick::dopus
