#include "tarnwick/base/parallel.h"

#include <cstring>

namespace tarnwick {

void parallel_copy(void* destination, const void* source, uint64_t bytes) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    parallel_for(bytes, [d, s](uint64_t first, uint64_t end) {
        if (end > first) std::memcpy(d + first, s + first, end - first);
    });
}

}  // namespace tarnwick
