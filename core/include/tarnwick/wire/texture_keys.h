// The content keys of prepared textures: the 64-bit key a request's texture
// record carries, the same for the same texels and size on every request.
#pragma once

#include <vector>

#include "tarnwick/texture/texture_prepare.h"

namespace tarnwick::wire {

// Gives every texture whose key is 0 its content key (0 becomes 1): the
// stripe hash of each 256 KiB chunk of its texels, and hash_bytes over those
// chunk hashes seeded with its width, height, format and source size.
void texture_content_keys(std::vector<PreparedTexture>& textures);

}  // namespace tarnwick::wire
