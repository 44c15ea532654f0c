// What the content libraries do to files in the user's own folders: check
// that a file really lies there, move files to the Recycle Bin, and the
// extension and name rules their folder listings share.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::dopus {

// True when `file` is a regular file, not a reparse point, whose final path
// (links resolved, through the open handle) has as its folder the final path
// of `folder` (itself no reparse point).
bool is_plain_file_in(const std::wstring& file, const std::wstring& folder);

// The files moved to the Recycle Bin in one shell operation, silently, with
// no confirmation and no error dialog; true only when the shell reports
// success and nothing was aborted. False for an empty list.
bool recycle_files(const std::vector<std::wstring>& files);

// Creates a user's content folder when needed and shows it in the shell
// (only ever that existing directory); false for an empty path or when the
// shell refused.
bool open_user_content_folder(const std::string& folder);

// The extension from the file name's last '.' up to any ':' stream suffix,
// folded to lower case; none when that '.' is the name's first character.
std::wstring lower_extension(const std::wstring& path);

// The file name (with its extension) as UTF-8, ": ", then the reason.
std::string entry_failure_text(const std::wstring& path, const std::string& reason);

}  // namespace tarnwick::dopus
