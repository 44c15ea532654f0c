// The environment gallery: the .hdr files of three folders (the program's,
// the gallery folder, the user's) in a fixed order, scanned once and kept
// until a folder changes. Environment ids count from 1 into it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>


namespace tarnwick::render {

struct Gallery_Entry {
    std::string display_name;
    std::string path;
};

// The process-wide lock every caller of `gallery` holds around the call and
// its use of the entries.
std::mutex& gallery_lock();
// The current gallery; valid until the next call that rebuilds it.
const std::vector<Gallery_Entry>& gallery();

std::string bundled_dir();  // <exe folder>/environments
std::string gallery_dir();  // TARNWICK_ENV_DIR, else TARNWICK_SHOWCASE/PolyHaven_HDRI
std::string user_dir();     // APPDATA/Tarnwick/environments
std::string display_name(std::string_view path);

// The path of environment `env_id` (1 = first), or empty for 0 or an id
// beyond the gallery (reported once for each run of the same id).
std::string environment_for_id(uint32_t env_id);

}  // namespace tarnwick::render
