// The process-wide decode admission behind the image registry. Only the
// registry and its tests reach into it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarnwick {

struct DecodeAdmission {
    std::atomic<uint64_t> in_flight{0};                // bytes granted to running decodes
    std::atomic<uint64_t> limit{2'147'483'648ull};     // 2 GiB
    std::atomic<int32_t> wait_ms{10'000};              // longest wait of one request
    std::mutex mutex;                                  // serves only the wait below
    std::condition_variable released;
};

DecodeAdmission& decode_admission();

}  // namespace tarnwick
