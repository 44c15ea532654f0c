/*
 * Recognises names that begin with "library:" and have at least one more character, but resolves
 * none of them.
 */
#include "files/library_reference.h"

namespace tarnwick::dopus {

bool is_library_reference(std::wstring_view text) {
    return text.size() >= 9 && text.substr(0, 8) == L"library:";
}

std::wstring resolve_library_reference(std::wstring_view name, std::string& error) {
    error = "the online library is not available in this build";
    return {};
}

}  // namespace tarnwick::dopus
