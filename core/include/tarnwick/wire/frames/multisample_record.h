// The stored record of the devices that cannot draw a multisampled frame:
// a helper that died in its first multisampled frame (or whose probe of one
// failed) costs one helper once per device and driver, not once per
// process. The record is a text file, one device a line: the 16 lower-case
// hex digits of the device's key (the multisample probe word's key bits:
// its name, ids and driver version, so a new driver is tried afresh). It
// lives beside the pipeline cache file when TARNWICK_PIPELINE_CACHE names
// one, else in the Tarnwick cache folder under LOCALAPPDATA; with neither
// there is no record. The host that saw the failure writes it; the host
// and every later helper read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tarnwick::wire {

inline constexpr std::string_view MULTISAMPLE_RECORD_NAME = "multisample-refusals.txt";
// Lines kept; the oldest go first past it.
inline constexpr size_t MULTISAMPLE_RECORD_MAX_DEVICES = 64;

// The record's path: MULTISAMPLE_RECORD_NAME in the folder of
// `pipeline_cache_file` when that is not empty, else in
// `local_app_data`/Tarnwick/cache when that is not empty, else empty.
std::filesystem::path multisample_record_path(std::string_view pipeline_cache_file, std::string_view local_app_data);
// The same from this process's TARNWICK_PIPELINE_CACHE and LOCALAPPDATA.
std::filesystem::path multisample_record_path_from_environment();

// Whether the record at `path` lists the key (MULTISAMPLE_KEY_MASK bits);
// false for an empty path, a missing or unreadable record and key 0.
bool multisample_record_holds(const std::filesystem::path& path, uint64_t key);
// Adds the key (kept when already listed), making the folder when needed,
// through an atomic replace; false when it could not be stored.
bool multisample_record_add(const std::filesystem::path& path, uint64_t key);

}  // namespace tarnwick::wire
