// Where captures, recordings and sheets may be written, and how they find a
// free name: the export folder and its write probe, capture and frame file
// names, and files and folders made under a unique name without ever
// replacing an existing one. Free functions, callable from any thread;
// failures come back as an empty path or false.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tarnwick::dopus {

// An existing directory that is not a symbolic link or a junction.
bool is_real_directory(const std::wstring& path);
// "<USERPROFILE>\Documents\Tarnwick", created with its missing parents, when
// it then is a real directory (a symbolic link or junction counts as
// absent). Empty when USERPROFILE is unset or 260 characters or longer, or
// when the folder cannot be made.
std::wstring default_export_folder();
// The viewer settings' export folder when it is set and a real directory,
// else default_export_folder.
std::wstring export_folder();
// Where a still's PNG is written, in the order the folders are tried: the
// folder of the shown file (empty when there is none), then
// default_export_folder.
std::array<std::wstring, 2> still_folders(const std::wstring& shown);
// Creates and at once deletes ".tarnwick-write-probe.tmp" in the folder;
// false for an empty path, a path that is not a directory, or a refusal.
bool folder_is_writable(const std::wstring& folder);

// The stem of the path's file name (up to its last dot; ".hidden", "." and
// ".." have no extension; cut at a ':' stream marker); "capture" when empty.
std::wstring capture_base_name(const std::wstring& path);
// capture_base_name + "_region" or "_adjusted".
std::wstring capture_variant_name(const std::wstring& path, bool region);
// "frame_%04u.png".
std::wstring frame_file_name(uint32_t index);
// Both name the same existing file, or, when either does not exist, both
// are equal once made absolute and normalised (case aside). False when
// either is empty.
bool same_file(const std::wstring& a, const std::wstring& b);

// The first of base + extension, base + "_1" + extension ... "_999" that
// can be created new (the candidate that is `source` is skipped): its open
// handle (write access, no sharing) and its path; INVALID_HANDLE_VALUE when
// folder, base or extension is empty, the names ran out or creation failed
// for another reason than the name being taken.
HANDLE create_unique_file(const std::wstring& folder, const std::wstring& base, const std::wstring& extension,
                          const std::wstring& source, std::wstring& path);
// create_unique_file without a source, closed at once: the empty file stays
// as the name's reservation. Empty on failure.
std::wstring reserve_unique_file(const std::wstring& folder, const std::wstring& base, const std::wstring& extension);
// A new unique file holding the bytes; empty (and no file left) when there
// are no bytes or the write failed.
std::wstring write_unique_file(const std::wstring& folder, const std::wstring& base, const std::wstring& extension,
                               const std::wstring& source, std::span<const uint8_t> bytes);
// The first candidate name that does not exist (a link counts as existing);
// nothing is created. Empty when none is free or an input is empty.
std::wstring free_file_name(const std::wstring& folder, const std::wstring& base, const std::wstring& extension);
// Creates name, name_1 ... name_999 under the parent (an absolute candidate
// is used as it is) and returns the first made; empty when none could be.
std::wstring make_unique_folder(const std::wstring& parent, const std::wstring& name);
std::wstring make_unique_folder_with_suffix(const std::wstring& parent, const std::wstring& name,
                                            const std::wstring& suffix);
// Writes all bytes, truncating; false for an empty path or no bytes, or an
// error.
bool write_file_bytes(const std::wstring& path, std::span<const uint8_t> bytes);

}  // namespace tarnwick::dopus
