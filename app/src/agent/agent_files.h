// The file services the export agent writes through: a new file or folder
// under a free name (never replacing anything), and the default export
// folder. These are the capture toolbox's unique-name rule; the agent
// reaches it only through these three calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarnwick::app {

// Creates folder\stem+extension, or folder\stem_N+extension for the first
// free N from 1 to 999 (create-new: an existing name is skipped, any other
// creation error stops), writes the bytes and gives the path; empty when
// nothing was written (a failed write removes the new file). Empty bytes
// give empty.
std::wstring write_new_file(const std::wstring& folder, const std::wstring& stem, const std::wstring& extension,
                            std::span<const uint8_t> bytes);

// Creates parent\name, else parent\name_N for the first free N from 1 to
// 999 (an existing entry of any kind is skipped); empty when the parent or
// name is empty, creation fails otherwise, or every name is taken.
std::wstring create_unique_folder(const std::wstring& parent, const std::wstring& name);

// %USERPROFILE%\Documents\Tarnwick, created with its parents when missing;
// empty when USERPROFILE is unset or longer than 259 characters, or the
// path is not a directory afterwards.
std::wstring default_export_folder();

// True when the path is absolute and names an existing directory that is
// not a symbolic link or junction.
bool is_real_directory(const std::wstring& path);

}  // namespace tarnwick::app
