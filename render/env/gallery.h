// The environment gallery: the .hdr files of three folders (the program's,
// the gallery folder, the user's) in a fixed order, scanned once and kept
// until a folder changes. Environment ids count from 1 into it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/helper_options.h"

namespace tarnwick::render {

struct Gallery_Entry {
    std::string display_name;
    std::string path;
};

// The process-wide lock every caller of `gallery` holds around the call and
// its use of the entries.
std::mutex& gallery_lock();
// The current gallery of the folders the options name; valid until the next
// call that rebuilds it.
const std::vector<Gallery_Entry>& gallery(const Helper_Options& options);

std::string bundled_dir();  // <exe folder>/environments
// The options' TARNWICK_ENV_DIR, else TARNWICK_SHOWCASE/PolyHaven_HDRI.
std::string gallery_dir(const Helper_Options& options);
std::string user_dir(const Helper_Options& options);  // APPDATA/Tarnwick/environments
std::string display_name(std::string_view path);

// The path of environment `env_id` (1 = first), or empty for 0 or an id
// beyond the gallery (reported once for each run of the same id, unless
// `report` is false: a lookup that no request asked for).
std::string environment_for_id(const Helper_Options& options, uint32_t env_id, bool report = true);

}  // namespace tarnwick::render
