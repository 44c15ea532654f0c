// Chunked parallel loops on the system thread pool, for the background jobs
// that walk large arrays (the print check of a composed scene, the rescaling
// of a volume-sequence frame). One partitioning rule: over-partition into up
// to 32 chunks per hardware thread so that uneven chunks balance, ask the
// pool for one callback per further hardware thread (the caller asks for two,
// and each callback that starts asks for up to two more while chunks are
// left), and let the calling thread work too. Participants claim chunk numbers with one atomic counter; a chunk
// writes only its own outputs (or its own partial result), so results never
// depend on which thread ran a chunk. A floating-point reduction depends on
// the chunk count, hence on the machine's thread count, but not on timing.
//
// Each loop returns once every element is done. When the pool's work item
// cannot be made the loop throws std::bad_alloc. Steps run on pool threads
// and must not throw.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarnwick::dopus {

// The hardware threads the loops plan for (at least 1). A test may pretend
// another count (0 restores the machine's).
int64_t loop_threads();
void set_loop_threads(int64_t threads);

// Chunk counts: for-each, transform and scan: min(n, 32 t), serial (1) when
// t is 1 or n is below 2; transform-reduce: min(n / 2, 32 t), serial when t
// is 1 or that is at most 1. 0 for an empty range.
int64_t for_each_chunks(int64_t n, int64_t threads);
int64_t reduce_chunks(int64_t n, int64_t threads);

// Runs body(k, first, last) once for every chunk k of [0, n) split into
// `chunks` chunks (the first n % chunks one element longer), on the pool and
// the calling thread; serially when chunks is 1.
void run_chunks(int64_t n, int64_t chunks, const std::function<void(int64_t, int64_t, int64_t)>& body);

template <typename T, typename Step>
void parallel_for_each(std::span<T> range, Step step) {
    const int64_t n = int64_t(range.size());
    run_chunks(n, for_each_chunks(n, loop_threads()), [&](int64_t, int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) step(range[size_t(i)]);
    });
}

// step(i) for every i in [0, n) (a for-each over positions).
template <typename Step>
void parallel_for_index(size_t n, Step step) {
    run_chunks(int64_t(n), for_each_chunks(int64_t(n), loop_threads()), [&](int64_t, int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) step(size_t(i));
    });
}

// out[i] = step(i) for i in [0, n).
template <typename Out, typename Step>
void parallel_transform(std::span<Out> out, Step step) {
    const int64_t n = int64_t(out.size());
    run_chunks(n, for_each_chunks(n, loop_threads()), [&](int64_t, int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) out[size_t(i)] = step(size_t(i));
    });
}

// init combined with step(i) for i in [0, n): each chunk folds its own
// elements from a value-initialised R in order, then the partial results are
// combined with init in chunk order.
template <typename R, typename Combine, typename Step>
R parallel_transform_reduce(size_t n, R init, Combine combine, Step step) {
    const int64_t c = reduce_chunks(int64_t(n), loop_threads());
    if (c <= 1) {
        for (size_t i = 0; i < n; ++i) init = combine(init, step(i));
        return init;
    }
    std::vector<R> partial(size_t(c), R{});
    std::vector<uint8_t> used(size_t(c), 0);
    run_chunks(int64_t(n), c, [&](int64_t k, int64_t first, int64_t last) {
        R acc = step(size_t(first));
        for (int64_t i = first + 1; i < last; ++i) acc = combine(acc, step(size_t(i)));
        partial[size_t(k)] = acc;
        used[size_t(k)] = 1;
    });
    for (size_t k = 0; k < partial.size(); ++k)
        if (used[k]) init = combine(init, partial[k]);
    return init;
}

// In-place inclusive prefix sum; the same result as a serial scan for exact
// arithmetic.
template <typename T>
void parallel_inclusive_scan(std::span<T> values) {
    const int64_t n = int64_t(values.size());
    const int64_t c = for_each_chunks(n, loop_threads());
    if (c <= 1) {
        for (size_t i = 1; i < values.size(); ++i) values[i] = values[i - 1] + values[i];
        return;
    }
    std::vector<T> offsets(size_t(c), T{});
    run_chunks(n, c, [&](int64_t k, int64_t first, int64_t last) {
        for (int64_t i = first + 1; i < last; ++i) values[size_t(i)] = values[size_t(i - 1)] + values[size_t(i)];
        offsets[size_t(k)] = values[size_t(last - 1)];
    });
    T carry{};
    for (T& o : offsets) {
        const T total = o;
        o = carry;
        carry = carry + total;
    }
    run_chunks(n, c, [&](int64_t k, int64_t first, int64_t last) {
        if (k == 0) return;
        for (int64_t i = first; i < last; ++i) values[size_t(i)] = offsets[size_t(k)] + values[size_t(i)];
    });
}

// Sort, parallel for 33 elements or more on more than one thread: chunks
// sorted on the pool, then merged pairwise. Not stable.
template <typename T, typename Less = std::less<T>>
void parallel_sort(std::span<T> values, Less less = {}) {
    const int64_t n = int64_t(values.size());
    const int64_t t = loop_threads();
    if (n < 33 || t <= 1) {
        std::sort(values.begin(), values.end(), less);
        return;
    }
    const int64_t c = std::clamp<int64_t>(n / 16, 2, 4 * t);
    const int64_t size = n / c, longer = n % c;
    auto start = [&](int64_t k) { return k * size + std::min(k, longer); };
    run_chunks(n, c, [&](int64_t, int64_t first, int64_t last) {
        std::sort(values.begin() + first, values.begin() + last, less);
    });
    for (int64_t width = 1; width < c; width *= 2) {
        const int64_t pairs = (c + 2 * width - 1) / (2 * width);
        run_chunks(pairs, pairs, [&](int64_t p, int64_t, int64_t) {
            const int64_t a = p * 2 * width, b = std::min(a + width, c), e = std::min(a + 2 * width, c);
            if (b >= e) return;
            std::inplace_merge(values.begin() + start(a), values.begin() + start(b), values.begin() + start(e), less);
        });
    }
}

}  // namespace tarnwick::dopus

namespace tarnwick::dopus {

// The volume-sequence frame's values rescaled to the sequence's reference:
// when both the reference r and the frame grid's value g are above 0, every
// value x becomes min(x * g / r, 1); otherwise nothing changes.
inline void rescale_sequence_values(std::span<float> values, float reference, float grid) {
    if (!(reference > 0) || !(grid > 0)) return;
    parallel_for_each(values, [=](float& x) { x = std::min(x * grid / reference, 1.0f); });
}

}  // namespace tarnwick::dopus
