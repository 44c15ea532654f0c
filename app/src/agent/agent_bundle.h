// Bundles: one agent connection's run folder inside the export folder, and
// optionally a group folder one level deeper, so that a series of artefacts
// lands in one new folder. State lives per connection and never outlives
// it; callers hold the agent's handler lock around every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/wire/enums.h"

namespace tarnwick::app {

// The longest path a file inside a bundle may reach.
inline constexpr size_t BUNDLE_PATH_CEILING = 260;
// What a run folder's and a group folder's path must leave free of it.
inline constexpr size_t RUN_FOLDER_RESERVE = 151;
inline constexpr size_t GROUP_FOLDER_RESERVE = 102;
inline constexpr size_t BUNDLE_NAME_BYTES = 48;

// BadRequest when the connection has a run already; DestinationRefused for a
// name that is not a plain name of at most 48 bytes, a folder outside the
// base, a path past the ceiling or a folder that cannot be made.
wire::DoneStatus open_run(uint64_t connection, const std::wstring& base, std::string_view name);
// BadRequest without a run or with a group open; otherwise as open_run.
wire::DoneStatus open_group(uint64_t connection, std::string_view name);
// BadRequest without an open group.
wire::DoneStatus close_group(uint64_t connection);
// Forgets the connection's state; the folders stay on disk. Always Ok.
wire::DoneStatus close_bundle(uint64_t connection);
// The group folder when one is open, else the run folder, else empty.
std::wstring bundle_current_folder(uint64_t connection);

}  // namespace tarnwick::app
