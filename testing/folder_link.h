// A link to a folder for the tests of code that must not follow one
// (Windows only).
#pragma once

#include <filesystem>

namespace tw_test {

// Makes `link` a link to the existing folder `target`, seen through the
// system as a directory with the reparse-point attribute: a symbolic link
// where this account may make one, else a junction. Under wine, which makes
// neither, a symbolic link of the Unix file system, which wine shows so.
// False when none could be made.
bool make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target);

}  // namespace tw_test
