// A parallel loop for the scene generators and indexes: [0, n) cut into
// chunks that the process's workers (bands.h) and the calling thread take
// from one atomic counter until none is left. A worker that cannot be
// started leaves its share to the others, the calling thread at least, so
// the loop always finishes. work(begin, end) must not throw.
#pragma once

#include <cstddef>
#include <functional>

namespace tarnwick {

// Workers: min(hardware threads, max_workers, n); serial below two. Chunks:
// min(n, workers x chunks_per_worker).
void parallel_chunks(size_t n, size_t max_workers, size_t chunks_per_worker,
                     const std::function<void(size_t, size_t)>& work);

}  // namespace tarnwick
