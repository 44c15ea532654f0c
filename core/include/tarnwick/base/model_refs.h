// Model reference resolution: the only way an importer turns a name found in
// a model file (a texture, a buffer, an inlined model) into bytes to read.
//
// Only plain paths relative to the model's folder are accepted. Schemes,
// drive letters, UNC and device paths (\\?\, \\.\), absolute paths,
// alternate data streams, queries, embedded NULs, device names (con, nul,
// com1, ...) in any segment and more than two ".." above the model folder
// are refused. The file is then opened, and the final path of that open
// handle (links followed) must lie inside the model's folder raised by up to
// two levels, each level only while it is neither a file-system root nor
// the user's profile folder or above it; it must be a regular file. The bytes are read from
// that same handle, so nothing can swap the file between check and read.
//
// Every refusal is a sentence beginning "refused: ".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/result.h"

namespace tarnwick {

struct ReferenceFile;  // an open, checked file handle

struct ResolvedReference {
    std::filesystem::path path;  // canonical path of the file; empty when refused
    std::string refusal;         // empty on success
    std::shared_ptr<ReferenceFile> file;  // the handle that was checked; null when refused

    bool ok() const { return refusal.empty(); }
};

// A URI or relative name as the model file wrote it, against the UTF-8
// folder of the model. Refusals include "refused: the URI is empty",
// "refused: the URI carries a query or fragment", "refused: the URI contains
// an embedded NUL", "refused: the URI names a drive letter ('c:')",
// "refused: the URI names the 'data:' scheme; only a path relative to the
// model's own directory is read", "refused: the URI is a UNC path",
// "refused: the URI is an absolute path", "refused: the URI contains a ':'",
// "refused: the URI escapes the model directory", "refused: the URI names no
// file", "refused: the URI names a device ('con')", and those of
// resolve_relative_reference.
ResolvedReference resolve_model_uri(std::string_view model_dir, std::string_view uri);

// A full UTF-8 path built from the model folder and a relative name.
// Refusals: "refused: no model directory is known, so a relative reference
// cannot be resolved", "refused: the reference is not valid UTF-8, so it
// names no file", "refused: the reference is a UNC or device path",
// "refused: the reference names a device ('nul')", "refused: the model
// directory could not be resolved (<system message>)", "refused: not found
// beside the model", "refused: the resolved path escapes the model
// directory", "refused: the resolved path is not a regular file".
ResolvedReference resolve_relative_reference(std::string_view model_dir, std::string_view path);

// Opens a file whose path an earlier resolution recorded (a UTF-8 absolute
// path), to read it again. Refusals: "refused: no file was recorded",
// "refused: the recorded path is not valid UTF-8", "<path>: <system
// message>", "refused: the recorded path is no longer a regular file".
ResolvedReference open_recorded_file(std::string_view path);

// Reads the whole file from the checked handle of a successful resolution.
// Fails with "refused: ..." for a refused reference, "<path>: larger than
// <max> bytes" past max_bytes, or "<path>: <system message>".
Result<std::vector<uint8_t>> read_reference(const ResolvedReference& reference, uint64_t max_bytes);

// Size and last-write time of the checked handle of a successful resolution
// (the time in the platform's file-time unit; only equality is meaningful).
// False with "refused: ..." or "<path>: <system message>".
bool reference_status(const ResolvedReference& reference, uint64_t& size, int64_t& time, std::string& error);

// resolve_model_uri, then read_reference.
Result<std::vector<uint8_t>> read_model_reference(std::string_view model_dir, std::string_view uri,
                                                  uint64_t max_bytes);

// %XX escapes decoded; false (output undefined) on a raw or escaped zero byte.
bool percent_decode(std::string_view text, std::string& out);
// The scheme before the first ':' (letters, then letters, digits, + - .), or empty.
std::string_view uri_scheme(std::string_view text);
bool is_valid_utf8(std::string_view text);
// An empty path for invalid UTF-8.
std::filesystem::path utf8_to_path(std::string_view text);

}  // namespace tarnwick
