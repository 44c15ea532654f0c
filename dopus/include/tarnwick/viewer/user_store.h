// The per-user store files: the two roots (the roaming application data
// folder and the LocalLow fallback), the bounded reading of both copies of a
// store, the read-transform-write that replaces a store atomically in the
// first root that accepts it, removal from both roots, and the rewrite of
// every existing copy. What a store's text means, and which copy wins, is up
// to the store's owner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/stores/store_text.h"
#include "tarnwick/viewer/store_roots.h"

namespace tarnwick::dopus {

// The two copies of a store; an empty member means no usable copy (no root,
// missing, unreadable, above the cap or shortened).
struct UserStoreText {
    std::string roaming;
    std::string fallback;
};

struct StoreRewrite {
    bool written = false;                   // at least one copy was rewritten
    std::vector<std::wstring> failed_roots;  // roots whose needed rewrite failed
    bool threw = false;                     // a step threw: nothing is known
};

using StoreTransform = std::function<std::string(const std::string& old_text)>;
using RootStoreTransform = std::function<std::string(const std::wstring& root, const std::string& old_text)>;

// root + "\" + name; empty when the root is.
std::wstring store_path(const std::wstring& root, std::wstring_view name);

// One copy, read with one read (shared for reading, writing and deleting,
// opened for that read only); empty when the file is missing, cannot be read
// whole, or its size is above `cap` (a size equal to it is read).
std::string read_store_copy(const std::wstring& root, std::wstring_view name, uint64_t cap);
UserStoreText read_user_store(std::wstring_view name, uint64_t cap);

// Tries the roaming root, then the LocalLow root: reads that root's copy
// (4 MiB cap), calls the transform with it, and replaces the file with the
// result; the first root that accepts it ends the call with true. An empty
// result writes nothing in that root. A replace that meets a sharing
// violation is retried a few times before the root counts as refusing. When
// a write was tried and none succeeded, one WARN line: "dopus: <name> not
// saved - neither <roaming root> nor the LocalLow fallback accepted it".
// Anything thrown (transforms included) gives false.
bool write_user_store(std::wstring_view name, const StoreTransform& transform);
bool write_user_store(std::wstring_view name, const RootStoreTransform& transform);

// Deletes the copy in each root; false when an existing copy could not be
// deleted (the other copy is still deleted).
bool delete_user_store_file(std::wstring_view name);

// Rewrites every existing copy through the transform (an empty result leaves
// that copy alone). Logs nothing.
StoreRewrite rewrite_user_store_copies(std::wstring_view name, const StoreTransform& transform);

// Seconds since 1970-01-01 UTC.
int64_t unix_seconds_now();

// path_record_id_utf8 of the path's UTF-8 form; 0 when that is empty.
uint64_t path_record_id(std::wstring_view path);

// Last-write time (Windows file time) of root + "\" + name; 0 when missing.
uint64_t store_file_time(const std::wstring& root, std::wstring_view name);

// Whether a path read from a store may be used: an absolute drive path
// ("X:\..." or "X:/..."), no "\\" prefix (UNC, "\\?\", "\\.\"), no ':'
// beyond the drive's (alternate data streams), no "." or ".." step, no
// control character, and on a drive that is not a network drive.
bool is_local_store_path(std::wstring_view path);
// The drive-type query behind is_local_store_path (GetDriveTypeW of "X:\");
// null puts the system's back. For tests: every wine drive is fixed.
using DriveTypeQuery = uint32_t (*)(const wchar_t* drive_root);
void set_drive_type_query(DriveTypeQuery query);

}  // namespace tarnwick::dopus
