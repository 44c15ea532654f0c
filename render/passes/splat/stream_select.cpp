#include "passes/splat/stream_select.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::render {

Node_Distance stream_node_distance(const Stream_Box& box, const float eye[3], const float forward[3],
                                   float min_distance) {
    float p[3], d2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        p[k] = std::clamp(eye[k], box.lo[size_t(k)], box.hi[size_t(k)]);
        d2 += (p[k] - eye[k]) * (p[k] - eye[k]);
    }
    Node_Distance out;
    out.distance = std::sqrt(d2);
    float w = 1.0f;
    if (out.distance > 0.01f) {
        float c = 0.0f;
        for (int k = 0; k < 3; ++k) c += forward[k] * (p[k] - eye[k]);
        c /= out.distance;
        const float t = std::clamp((0.0872f - c) / 1.0872f, 0.0f, 1.0f);
        w = 1.0f + 4.0f * t * t * (3.0f - 2.0f * t);
    }
    const float weighted = out.distance * w;
    out.weighted_distance = std::isnan(weighted) ? min_distance : std::max(weighted, min_distance);
    return out;
}

float stream_screen_spacing(const Stream_Box& box, uint32_t count, const Stream_View& view) {
    float diagonal2 = 0.0f, centre_distance2 = 0.0f;
    for (size_t k = 0; k < 3; ++k) {
        const float extent = box.hi[k] - box.lo[k];
        diagonal2 += extent * extent;
        const float centre = 0.5f * (box.lo[k] + box.hi[k]) - view.eye[k];
        centre_distance2 += centre * centre;
    }
    const float r = 0.5f * std::sqrt(diagonal2);
    float d = std::sqrt(centre_distance2) - r;
    d = std::isnan(d) ? view.min_distance : std::max(d, view.min_distance);
    return (2.0f * r / std::sqrt(float(std::max<uint32_t>(count, 1)))) * view.pixel_scale / d;
}

int64_t stream_choose_level(const Level_Choice_Inputs& in, const Stream_Node& node, Node_Distance distance,
                            float scale) {
    const int64_t coarsest = std::clamp<int64_t>(in.levels, 1, stream_max_levels) - 1;
    const float c = std::isnan(scale) ? in.close_radius : std::max(scale, in.close_radius);
    const int64_t finest = std::clamp<int64_t>(in.min_level, 0, coarsest);
    int64_t start = finest;
    if (!(distance.distance <= in.close_radius) && !(distance.weighted_distance <= c)) {
        const double cap = std::pow(3.0, double(coarsest));
        double r = double(distance.weighted_distance) / double(c);
        r = std::isnan(r) ? cap : std::min(r, cap);
        const int64_t h = std::min<int64_t>(int64_t(std::trunc(std::log(r) / 1.0986123)) + 1, coarsest);
        start = std::max(std::min(in.min_level, coarsest), h);
    }
    for (int64_t l = start; l <= coarsest; ++l)
        if (node.parts[size_t(l)].count != 0) return l;
    for (int64_t l = start - 1; l >= 0; --l)
        if (node.parts[size_t(l)].count != 0) return l;
    return -1;
}

}  // namespace tarnwick::render
