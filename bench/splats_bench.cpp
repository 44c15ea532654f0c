// Decoding a million-splat SPZ file (version 3, gzip-wrapped, SH degree 0)
// through the codec library's exported interface.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "tarnwick/codecs/splats/abi.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t splats = 1000000;

const Bytes& spz_file() {
    static Bytes file;
    // An empty vector means not built yet; later calls return the finished file.
    if (!file.empty()) return file;
    std::mt19937 rng(3);
    Bytes payload;
    const uint32_t header[3] = {0x5053474E, 3, splats};
    payload.resize(12);
    std::memcpy(payload.data(), header, 12);
    // These four bytes complete the 16-byte header: SH degree 0, 12 fractional position bits, no
    // flags, and a reserved zero.
    payload.insert(payload.end(), {0, 12, 0, 0});
    std::normal_distribution<float> spread(0.f, 2000.f);
    for (uint32_t i = 0; i < splats * 3; ++i) {
        // Positions are 24-bit two's complement, low byte first; the mask turns -1 into 0xFFFFFF.
        // With 12 fractional bits, 2000 is about 0.49 units.
        const int32_t v = int32_t(spread(rng)) & 0xFFFFFF;
        payload.insert(payload.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    // SPZ stores attribute by attribute: all alphas, then colours, then scales.
    for (uint32_t i = 0; i < splats * (1 + 3 + 3); ++i) payload.push_back(uint8_t(100 + rng() % 56));
    for (uint32_t i = 0; i < splats; ++i) {
        // The top two bits name the largest quaternion component, and the mask limits each of the
        // other three 10-bit fields to 255.
        const uint32_t code = 3u << 30 | (rng() & 0x3FFFFFFF & 0x0FF3FCFF);
        for (int s = 0; s < 32; s += 8) payload.push_back(uint8_t(code >> s));
    }
    z_stream z{};
    // Window bits of 31 are 15 plus 16, which asks zlib for a gzip wrapper.
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    file.resize(deflateBound(&z, uLong(payload.size())) + 32);
    z.next_in = payload.data();
    z.avail_in = uInt(payload.size());
    z.next_out = file.data();
    z.avail_out = uInt(file.size());
    deflate(&z, Z_FINISH);
    file.resize(z.total_out);
    deflateEnd(&z);
    return file;
}

void BM_Spz_MillionSplats(benchmark::State& state) {
    const Bytes& f = spz_file();
    for (auto _ : state) {
        SplatCloud cloud;
        if (!ts_decode(Ts_Format_Spz, f.data(), int64_t(f.size()), nullptr, nullptr, &cloud))
            state.SkipWithError(cloud.error);
        benchmark::DoNotOptimize(cloud.positions);
        // Each decoded cloud is freed within its iteration, so memory does not grow; the freeing
        // is timed.
        ts_cloud_free(&cloud);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * splats);
}

BENCHMARK(BM_Spz_MillionSplats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
