// Rows of a picture worked on by a few threads: the pictures are made once
// per build, beside the build's other jobs, so at most four.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tarnwick::assets {

template <class Row>
void for_each_row(uint32_t rows, const Row& row) {
    const uint32_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::atomic<uint32_t> next{0};
    const auto work = [&] {
        for (uint32_t r = next++; r < rows; r = next++) row(r);
    };
    std::vector<std::thread> pool;
    for (uint32_t i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

}  // namespace tarnwick::assets
