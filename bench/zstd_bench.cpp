// The codec library's zstd and DEFLATE decoders against libzstd, libdeflate
// and zlib in one run, each decoding the same data: text, splat-like float
// attributes, mixed binary and picture rows, 16 MiB each (zstd level 3, zlib
// level 6, raw DEFLATE streams). BM_Zstd_Paired and BM_Inflate_Paired race
// ours against libzstd and libdeflate in turn within each iteration.
#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if TW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "tarnwick/codecs/inflate/inflate.h"
#include "tarnwick/codecs/zstd/zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sample {
    Bytes data;
    Bytes zstd;
    Bytes deflate;
};

Bytes make_data(int kind) {
    std::mt19937 rng(42);
    Bytes d;
    const size_t size = 16 << 20;
    d.reserve(size + 4096);
    if (kind == 0) {  // text: words of a Zipf-like vocabulary
        std::vector<std::string> words;
        for (int i = 0; i < 4000; ++i) {
            std::string w;
            for (int k = 0, n = 2 + int(rng() % 9); k < n; ++k) w.push_back(char('a' + rng() % 26));
            words.push_back(w + (rng() % 12 == 0 ? ".\n" : " "));
        }
        std::vector<double> weights(words.size());
        for (size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / double(i + 1);
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        while (d.size() < size) {
            const std::string& w = words[size_t(pick(rng))];
            d.insert(d.end(), w.begin(), w.end());
        }
    } else if (kind == 1) {  // splat attributes: quantised positions and colours
        std::normal_distribution<float> n(0.f, 3.f);
        while (d.size() < size) {
            for (int c = 0; c < 3; ++c) {
                const uint16_t q = uint16_t(std::min(65535.f, std::max(0.f, (n(rng) + 12.f) * 2730.f)));
                d.push_back(uint8_t(q));
                d.push_back(uint8_t(q >> 8));
            }
            for (int c = 0; c < 4; ++c) d.push_back(uint8_t(128 + int(n(rng) * 10.f)));
        }
    } else if (kind == 3) {  // picture rows: smooth colour with a little noise
        for (size_t y = 0; d.size() < size; ++y)
            for (size_t x = 0; x < 2048; ++x)
                for (int c = 0; c < 4; ++c)
                    d.push_back(c == 3 ? 255 : uint8_t((x * (c + 1) / 8 + y / 4) + (rng() % 8 == 0 ? rng() % 5 : 0)));
    } else {  // binary: runs, repeats and noise
        while (d.size() < size) {
            unsigned what = rng() % 3;
            size_t n = 1 + rng() % 300;
            if (what == 0) d.insert(d.end(), n, uint8_t(rng()));
            else if (what == 1 && d.size() > 5000) {
                size_t from = d.size() - 1 - rng() % 4000;
                for (size_t i = 0; i < n; ++i) d.push_back(d[from + i]);
            } else
                for (size_t i = 0; i < n; ++i) d.push_back(uint8_t(rng()));
        }
    }
    d.resize(size);
    return d;
}

const Sample& sample(int kind) {
    static Sample samples[4];
    Sample& s = samples[kind];
    if (s.data.empty()) {
        s.data = make_data(kind);
        s.zstd.resize(ZSTD_compressBound(s.data.size()));
        s.zstd.resize(ZSTD_compress(s.zstd.data(), s.zstd.size(), s.data.data(), s.data.size(), 3));
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        s.deflate.resize(deflateBound(&z, uLong(s.data.size())));
        z.next_in = s.data.data();
        z.avail_in = uInt(s.data.size());
        z.next_out = s.deflate.data();
        z.avail_out = uInt(s.deflate.size());
        deflate(&z, Z_FINISH);
        s.deflate.resize(z.total_out);
        deflateEnd(&z);
    }
    return s;
}

const char* kind_name(int kind) {
    return kind == 0 ? "text" : kind == 1 ? "splat attributes" : kind == 2 ? "binary" : "picture";
}

void report(benchmark::State& state, const Sample& s, const Bytes& stream) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.data.size()));
    state.SetLabel(std::string(kind_name(int(state.range(0)))) + ", ratio " +
                   std::to_string(double(s.data.size()) / double(stream.size())).substr(0, 4));
}

// One decode of a sample per call, each decoder's state held between calls;
// the single benchmarks and the pairs run the same ones.
struct OwnZstd {
    benchmark::State& state;
    const Sample& s;
    tarnwick::codecs::ScratchArena scratch;
    OwnZstd(benchmark::State& st, const Sample& sm) : state(st), s(sm) {}
    void operator()() {
        tarnwick::codecs::ByteArray out;
        if (!tarnwick::codecs::zstd::decompress(s.zstd, out, int64_t(s.data.size()), scratch))
            state.SkipWithError("zstd failed");
        benchmark::DoNotOptimize(out.data);
        out.free();
        scratch.reset();
    }
};

struct Libzstd {
    benchmark::State& state;
    const Sample& s;
    ZSTD_DCtx* d = ZSTD_createDCtx();
    Libzstd(benchmark::State& st, const Sample& sm) : state(st), s(sm) {}
    Libzstd(const Libzstd&) = delete;
    Libzstd& operator=(const Libzstd&) = delete;
    ~Libzstd() { ZSTD_freeDCtx(d); }
    void operator()() {
        // A fresh, untouched array, as ours reserves one per call.
        std::unique_ptr<uint8_t[]> out(new uint8_t[s.data.size()]);
        size_t n = ZSTD_decompressDCtx(d, out.get(), s.data.size(), s.zstd.data(), s.zstd.size());
        if (ZSTD_isError(n)) state.SkipWithError("libzstd failed");
        benchmark::DoNotOptimize(out.get());
    }
};

struct OwnInflate {
    benchmark::State& state;
    const Sample& s;
    tarnwick::codecs::ByteArray out;
    tarnwick::codecs::ScratchArena scratch;
    OwnInflate(benchmark::State& st, const Sample& sm) : state(st), s(sm) { out.reserve(int64_t(s.data.size()) + 8); }
    OwnInflate(const OwnInflate&) = delete;
    OwnInflate& operator=(const OwnInflate&) = delete;
    ~OwnInflate() { out.free(); }
    void operator()() {
        out.length = 0;
        if (tarnwick::codecs::inflate(s.deflate, out, int64_t(s.data.size()), scratch) !=
            tarnwick::codecs::InflateResult::None)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data);
    }
};

void BM_Zstd_Own(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    OwnZstd decode(state, s);
    for (auto _ : state) decode();
    report(state, s, s.zstd);
}

void BM_Zstd_Libzstd(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    Libzstd decode(state, s);
    for (auto _ : state) decode();
    report(state, s, s.zstd);
}

// Ours and the library in turn within each iteration, each timed on its own:
// on a loaded machine the two runs of a pair see the same load, so the median
// of the pairs' ratios (the "own/LIBRARY" counter) holds still where the
// ratio of two benchmarks run minutes apart does not.
template <class Ours, class Theirs>
void race_in_pairs(benchmark::State& state, const char* counter, Ours& ours, Theirs& theirs) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    bool ours_first = true;
    for (auto _ : state) {
        // Both read the same input: the second of a pair finds it in the
        // cache, so the order turns over every pair.
        const auto t0 = Clock::now();
        ours_first ? ours() : theirs();
        const auto t1 = Clock::now();
        ours_first ? theirs() : ours();
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        ratios.push_back(ours_first ? first / second : second / first);
        ours_first = !ours_first;
    }
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + ptrdiff_t(ratios.size() / 2), ratios.end());
        state.counters[counter] = ratios[ratios.size() / 2];
    }
}

void BM_Zstd_Paired(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    OwnZstd ours(state, s);
    Libzstd theirs(state, s);
    race_in_pairs(state, "own/libzstd", ours, theirs);
    report(state, s, s.zstd);
}

void BM_Inflate_Own(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    OwnInflate decode(state, s);
    for (auto _ : state) decode();
    report(state, s, s.deflate);
}

void BM_Inflate_Zlib(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    Bytes out(s.data.size());
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(s.deflate.data());
        z.avail_in = uInt(s.deflate.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        if (::inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, s, s.deflate);
}

#if TW_HAVE_LIBDEFLATE
struct Libdeflate {
    benchmark::State& state;
    const Sample& s;
    Bytes out;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Libdeflate(benchmark::State& st, const Sample& sm) : state(st), s(sm), out(sm.data.size()) {}
    Libdeflate(const Libdeflate&) = delete;
    Libdeflate& operator=(const Libdeflate&) = delete;
    ~Libdeflate() { libdeflate_free_decompressor(d); }
    void operator()() {
        if (libdeflate_deflate_decompress(d, s.deflate.data(), s.deflate.size(), out.data(), out.size(), nullptr) !=
            LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
};

void BM_Inflate_Libdeflate(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    Libdeflate decode(state, s);
    for (auto _ : state) decode();
    report(state, s, s.deflate);
}

void BM_Inflate_Paired(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    OwnInflate ours(state, s);
    Libdeflate theirs(state, s);
    race_in_pairs(state, "own/libdeflate", ours, theirs);
    report(state, s, s.deflate);
}
BENCHMARK(BM_Inflate_Libdeflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Paired)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_Zstd_Own)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zstd_Libzstd)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zstd_Paired)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Own)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
