// The key a model's content is known by beside its path: the capture places
// and camera bookmarks of a model moved or copied elsewhere are found under
// it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

// "mesh:" and the position digest for a scene with positions; otherwise a
// key made from the file's size and the hash of its first 64 KiB (the file
// opened for reading with others still reading and writing it); empty when
// the file cannot be read or is empty.
std::wstring model_cache_key(std::string_view path_utf8, const Scene& scene, uint64_t position_digest);

}  // namespace tarnwick::dopus
