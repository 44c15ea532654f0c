#include "viewer_records/lists/print_check_keys.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarnwick::dopus {

double print_grid_scale(const float (&bounds_min)[3], const float (&bounds_max)[3]) {
    double extent = 0;
    for (int i = 0; i < 3; ++i) extent = std::max(extent, double(bounds_max[i]) - double(bounds_min[i]));
    // std::max keeps 1e-30 for a NaN extent as well.
    return double(uint64_t(1) << 20) / std::max(extent, 1e-30);
}

uint64_t print_grid_key(const float (&position)[3], const float (&bounds_min)[3], double scale) {
    uint64_t cell[3];
    for (int i = 0; i < 3; ++i) {
        const double q = std::round((double(position[i]) - double(bounds_min[i])) * scale);
        // Compared before the cast: a double past 2^64 or a NaN has no integer.
        if (!(q > 0)) cell[i] = 0;
        else if (q >= double(print_grid_cells - 1)) cell[i] = print_grid_cells - 1;
        else cell[i] = uint64_t(q);
    }
    return cell[2] << 42 | cell[1] << 21 | cell[0];
}

uint64_t print_edge_key(uint32_t first, uint32_t second) {
    if (first == second) return print_degenerate_edge;
    const uint64_t lo = std::min(first, second);
    const uint64_t hi = std::max(first, second);
    return lo << 32 | hi;
}

std::vector<size_t> heaviest_buckets(std::span<const double> weights, size_t count) {
    std::vector<size_t> order(weights.size());
    std::iota(order.begin(), order.end(), size_t(0));
    const size_t n = std::min(count, order.size());
    // A NaN weight (from a degenerate face) counts as the lightest, so the
    // comparison stays a strict order.
    const auto weight = [&weights](size_t i) {
        return std::isnan(weights[i]) ? -HUGE_VAL : weights[i];
    };
    std::partial_sort(order.begin(), order.begin() + ptrdiff_t(n), order.end(),
                      [&weight](size_t a, size_t b) { return weight(a) > weight(b); });
    order.resize(n);
    return order;
}

}  // namespace tarnwick::dopus
