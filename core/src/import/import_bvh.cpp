// BVH motion capture: a HIERARCHY of joints with offsets and channels, then
// MOTION rows of one number per channel. The joints become the scene's bones
// and the motion one clip named "Motion", resampled to the 30-frames-per-
// second grid and scaled to metres on the assumption that the skeleton
// stands 1.7 m tall. The scene has no geometry.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/skeleton_clips.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {
namespace {

constexpr uint64_t cancel_stride = 131072;
constexpr float skeleton_height = 1.7f;
constexpr float flat_extent = 0.000001f;

enum BvhChannel : uint8_t {
    channel_other = 0,
    channel_x_position = 1,
    channel_y_position = 2,
    channel_z_position = 3,
    channel_x_rotation = 4,
    channel_y_rotation = 5,
    channel_z_rotation = 6,
};

struct BvhJoint {
    Vec3 offset;
    int32_t first_channel = 0;
    uint8_t channel_count = 0;
    uint8_t kinds[9] = {};
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool equals_nocase(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

bool starts_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_nocase(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view skip_bom(std::string_view text) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
    return text;
}

// Walks the text line by line; each line comes trimmed, empty ones skipped.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        while (at_ < text_.size()) {
            const size_t end = std::min(text_.find('\n', at_), text_.size());
            start_ = at_;
            line = trim(text_.substr(at_, end - at_));
            at_ = end < text_.size() ? end + 1 : end;
            if (!line.empty()) return true;
        }
        return false;
    }
    // Offset of the last line's first byte, and of what follows it.
    size_t line_start() const { return start_; }
    size_t after_line() const { return at_; }

private:
    std::string_view text_;
    size_t at_ = 0, start_ = 0;
};

// Splits off the first token; `rest` is what follows it, whitespace skipped.
std::string_view take_token(std::string_view line, std::string_view& rest) {
    size_t end = 0;
    while (end < line.size() && !is_space(line[end])) ++end;
    std::string_view token = line.substr(0, end);
    while (end < line.size() && is_space(line[end])) ++end;
    rest = line.substr(end);
    return token;
}

// A decimal real in fixed or exponent notation after whitespace and one
// optional '+'. "inf" and "nan" are not numbers here, and a value outside
// the float range fails rather than becoming infinite.
bool read_real(const char*& p, const char* end, float& out) {
    while (p < end && is_space(*p)) ++p;
    if (p < end && *p == '+') ++p;
    if (p >= end) return false;
    const char* q = p + (*p == '-' ? 1 : 0);
    if (q >= end || !((*q >= '0' && *q <= '9') || *q == '.')) return false;
    double d = 0;
    auto [stop, ec] = std::from_chars(p, end, d);
    if (ec != std::errc() || !std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(d);
    p = stop;
    return true;
}

bool read_real(std::string_view text, float& out) {
    const char* p = text.data();
    return read_real(p, text.data() + text.size(), out);
}

// Decimal digits after whitespace and one optional '+', up to the first
// non-digit; fails without a digit or past 64 bits.
bool read_count(std::string_view text, uint64_t& out) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = uint64_t(text[i] - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        v = v * 10 + digit;
    }
    out = v;
    return true;
}

uint8_t channel_kind(std::string_view name) {
    static const char* const names[] = {"Xposition", "Yposition", "Zposition",
                                        "Xrotation", "Yrotation", "Zrotation"};
    for (uint8_t k = 0; k < 6; ++k)
        if (equals_nocase(name, names[k])) return uint8_t(k + 1);
    return channel_other;
}

struct Hierarchy {
    std::vector<Bone> bones;
    std::vector<BvhJoint> joints;
    uint32_t channel_total = 0;
    size_t motion_start = 0;  // offset of the text after the MOTION line
};

// The joints and bones, or the parse error (without the "bvh: " prefix).
Result<Hierarchy> parse_bvh_hierarchy(std::string_view text) {
    Hierarchy h;
    std::vector<int32_t> stack;
    int32_t pending = -1;
    bool seen_hierarchy = false;
    Lines lines(text);
    std::string_view line;
    auto fail = [](const char* t) { return Result<Hierarchy>::failure(t); };
    while (lines.next(line)) {
        std::string_view rest;
        const std::string_view token = take_token(line, rest);
        if (equals_nocase(token, "HIERARCHY")) {
            seen_hierarchy = true;
            continue;
        }
        if (!seen_hierarchy) return fail("file does not begin with HIERARCHY");
        if (equals_nocase(token, "MOTION")) {
            if (!stack.empty()) return fail("a joint block is left open at MOTION");
            if (h.bones.empty()) return fail("hierarchy declares no joints");
            h.motion_start = lines.after_line();
            return h;
        }
        const bool is_end = equals_nocase(token, "End");
        if (equals_nocase(token, "ROOT") || equals_nocase(token, "JOINT") || is_end) {
            if (pending >= 0) return fail("a joint declares another before its '{'");
            if (h.bones.size() >= max_skeleton_bones) return fail("hierarchy declares too many joints");
            Bone bone;
            bone.parent = stack.empty() ? -1 : stack.back();
            if (is_end) bone.name = (bone.parent >= 0 ? h.bones[size_t(bone.parent)].name : std::string()) + "_End";
            else bone.name = std::string(rest);
            h.bones.push_back(std::move(bone));
            h.joints.emplace_back();
            pending = int32_t(h.bones.size() - 1);
            continue;
        }
        if (token == "{") {
            if (pending < 0) return fail("an unexpected '{'");
            stack.push_back(pending);
            pending = -1;
            continue;
        }
        if (token == "}") {
            if (stack.empty()) return fail("an unmatched '}'");
            stack.pop_back();
            continue;
        }
        if (equals_nocase(token, "OFFSET")) {
            if (stack.empty()) return fail("an OFFSET outside a joint");
            const char* p = rest.data();
            const char* end = rest.data() + rest.size();
            Vec3 o;
            if (!read_real(p, end, o.x) || !read_real(p, end, o.y) || !read_real(p, end, o.z))
                return fail("an OFFSET is not three numbers");
            h.joints[size_t(stack.back())].offset = o;
            continue;
        }
        if (equals_nocase(token, "CHANNELS")) {
            if (stack.empty()) return fail("a CHANNELS outside a joint");
            std::string_view names;
            const std::string_view count_token = take_token(rest, names);
            uint64_t count = 0;
            if (!read_count(count_token, count) || count > 9) return fail("a joint declares an unusable channel count");
            BvhJoint& joint = h.joints[size_t(stack.back())];
            uint8_t kinds[9] = {};
            for (uint64_t c = 0; c < count; ++c) {
                if (names.empty()) return fail("a CHANNELS line names fewer channels than it declares");
                kinds[c] = channel_kind(take_token(names, names));
            }
            joint.first_channel = int32_t(h.channel_total);
            joint.channel_count = uint8_t(count);
            std::memcpy(joint.kinds, kinds, sizeof kinds);
            // At most 9 channels for each of at most 65,535 joints: no overflow.
            h.channel_total += uint32_t(count);
            continue;
        }
    }
    return fail("file has no MOTION block");
}

// 1.7 divided by the skeleton's height in file units (its larger horizontal
// range when it is flat; 1 when it is a point), and the rest translations.
float bvh_units_scale(Hierarchy& h) {
    std::vector<Vec3> at(h.bones.size());
    Bounds box;
    for (size_t i = 0; i < h.bones.size(); ++i) {
        const Vec3& o = h.joints[i].offset;
        const int32_t p = h.bones[i].parent;
        at[i] = p >= 0 ? Vec3{at[size_t(p)].x + o.x, at[size_t(p)].y + o.y, at[size_t(p)].z + o.z} : o;
        box.min_x = std::min(box.min_x, at[i].x), box.max_x = std::max(box.max_x, at[i].x);
        box.min_y = std::min(box.min_y, at[i].y), box.max_y = std::max(box.max_y, at[i].y);
        box.min_z = std::min(box.min_z, at[i].z), box.max_z = std::max(box.max_z, at[i].z);
    }
    const float y = box.max_y - box.min_y;
    const float xz = std::max(box.max_x - box.min_x, box.max_z - box.min_z);
    float scale = 1;
    // Offsets are finite floats, but their sums may not be: a range that is
    // not finite leaves the scale at 1.
    if (y >= flat_extent && std::isfinite(y)) scale = skeleton_height / y;
    else if (xz >= flat_extent && std::isfinite(xz)) scale = skeleton_height / xz;
    for (size_t i = 0; i < h.bones.size(); ++i) {
        const Vec3& o = h.joints[i].offset;
        h.bones[i].rest.translation = {o.x * scale, o.y * scale, o.z * scale};
    }
    return scale;
}

struct FrameHeader {
    uint64_t declared = 0;
    double frame_time = 1.0 / 30;
    size_t numbers_start = 0;
};

FrameHeader read_frame_header(std::string_view text, size_t from) {
    FrameHeader f;
    f.numbers_start = text.size();
    float time = 0;
    Lines lines(text.substr(from));
    std::string_view line;
    while (lines.next(line)) {
        const size_t colon = line.find(':');
        if (starts_nocase(line, "Frames")) {
            uint64_t n = 0;
            if (colon != std::string_view::npos && read_count(line.substr(colon + 1), n)) f.declared = n;
        } else if (starts_nocase(line, "Frame")) {
            float t = 0;
            if (colon != std::string_view::npos && read_real(line.substr(colon + 1), t)) time = t;
        } else {
            f.numbers_start = from + lines.line_start();
            break;
        }
    }
    f.frame_time = time >= 0.0001f ? double(time) : 1.0 / 30;
    return f;
}

Vec4 hamilton(const Vec4& a, const Vec4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

void pose_from_channels(const std::vector<Bone>& bones, const std::vector<BvhJoint>& joints, const float* row,
                        float scale, BonePose* out) {
    for (size_t i = 0; i < bones.size(); ++i) {
        const BvhJoint& joint = joints[i];
        BonePose pose;
        pose.translation = bones[i].rest.translation;
        for (uint8_t c = 0; c < joint.channel_count; ++c) {
            const float v = row[size_t(joint.first_channel) + c];
            const uint8_t kind = joint.kinds[c];
            if (kind >= channel_x_position && kind <= channel_z_position) {
                float* t = &pose.translation.x;
                t[kind - channel_x_position] = v * scale;
            } else if (kind >= channel_x_rotation && kind <= channel_z_rotation) {
                const float half = v * 0.017453292f * 0.5f;
                Vec4 q{0, 0, 0, std::cos(half)};
                (&q.x)[kind - channel_x_rotation] = std::sin(half);
                pose.rotation = hamilton(pose.rotation, q);
            }
        }
        out[i] = pose;
    }
}

struct Motion {
    AnimClip clip;
    bool cancelled = false;
    uint64_t rows_read = 0;  // whole frames of numbers read
};

// How many source frames are read and output frames made at most. Every
// bound is formed in double and capped before it becomes an integer, so no
// declared count or frame time can overflow one.
struct MotionBounds {
    uint64_t source_frames = 1;
    uint64_t out_frames = 1;
};

MotionBounds motion_bounds(const FrameHeader& header, uint64_t frame_cap) {
    const double t = header.frame_time;
    const double by_time = std::floor(clip_max_seconds / t) + 1;
    MotionBounds m;
    m.source_frames = std::min<uint64_t>(
        {std::max<uint64_t>(header.declared, 1), static_cast<uint64_t>(std::min(by_time, 1e18)), frame_cap});
    const double span_frames = std::floor(double(m.source_frames - 1) * t * clip_frames_per_second) + 1;
    m.out_frames = std::min<uint64_t>(frame_cap, static_cast<uint64_t>(std::min(span_frames, 1e18)));
    return m;
}

Motion read_bvh_motion(std::string_view text, const Hierarchy& h, const FrameHeader& header, float scale,
                       const MotionBounds& bounds, CancelCheck cancel, void* user) {
    Motion m;
    const uint64_t b = h.bones.size();
    const double t = header.frame_time;
    const uint64_t source_frames = bounds.source_frames;
    const uint64_t out_frames = bounds.out_frames;

    m.clip.name = "Motion";
    m.clip.poses.resize(size_t(out_frames * b));
    BonePose* frames = m.clip.poses.mutable_data();
    std::vector<float> row(h.channel_total);
    std::vector<BonePose> previous(b), current(b);

    const char* p = text.data() + header.numbers_start;
    const char* end = text.data() + text.size();
    uint64_t mark = header.numbers_start + cancel_stride;  // offsets into the text
    uint64_t written = 0;
    bool complete = true;
    for (uint64_t j = 0; j < source_frames; ++j) {
        if (uint64_t(p - text.data()) >= mark) {
            if (cancel && cancel(user)) {
                m.cancelled = true;
                written = 0;
                complete = false;
                break;
            }
            mark += cancel_stride;
        }
        bool row_ok = true;
        for (uint32_t c = 0; c < h.channel_total && row_ok; ++c) row_ok = read_real(p, end, row[c]);
        if (!row_ok) {
            complete = false;
            break;
        }
        m.rows_read = j + 1;
        pose_from_channels(h.bones, h.joints, row.data(), scale, current.data());
        if (j == 0) {
            std::copy(current.begin(), current.end(), frames);
            written = 1;
        } else {
            const double now = double(j) * t;
            while (written < out_frames && double(written) / clip_frames_per_second <= now) {
                const float f = static_cast<float>((double(written) / clip_frames_per_second - double(j - 1) * t) / t);
                BonePose* out = frames + written * b;
                for (uint64_t i = 0; i < b; ++i) {
                    const Vec3& a = previous[i].translation;
                    const Vec3& c = current[i].translation;
                    out[i].translation = {a.x + (c.x - a.x) * f, a.y + (c.y - a.y) * f, a.z + (c.z - a.z) * f};
                    out[i].rotation = slerp_rotation(previous[i].rotation, current[i].rotation, f);
                    const Vec4& q = out[i].rotation;
                    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) out[i].rotation = {0, 0, 0, 1};
                    out[i].scale = {1, 1, 1};
                }
                ++written;
            }
        }
        std::swap(previous, current);
    }
    // After the last source frame, the grid's remaining frames repeat it.
    if (complete && written > 0)
        for (; written < out_frames; ++written) std::copy(previous.begin(), previous.end(), frames + written * b);
    m.clip.poses.resize(size_t(written * b));
    m.clip.frame_count = static_cast<uint32_t>(written);
    m.clip.duration = clip_duration(m.clip.frame_count);
    return m;
}

class BvhDecoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "bvh"; }

    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".bvh"};
        return list;
    }

    bool sniff(const MeshProbe& probe) const override {
        const std::string_view head =
            skip_bom({reinterpret_cast<const char*>(probe.head.data()), probe.head.size()});
        Lines lines(head);
        std::string_view line;
        return lines.next(line) && equals_nocase(line, "HIERARCHY");
    }

    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view, MeshBudget& budget, CancelCheck cancel,
                         void* user) const override {
        if (cancel && cancel(user)) return Result<Scene>::failure("bvh: cancelled");
        const std::string_view text = skip_bom({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        Result<Hierarchy> parsed = parse_bvh_hierarchy(text);
        if (!parsed.ok()) return Result<Scene>::failure("bvh: " + std::string(parsed.error()));
        Hierarchy& h = parsed.value();
        const float scale = bvh_units_scale(h);
        const FrameHeader header = read_frame_header(text, h.motion_start);

        // The clip may hold 256 MiB of poses; a background decode also asks
        // the budget for them before they are made, like any other buffer a
        // model needs.
        const uint64_t b = h.bones.size();
        const uint64_t frame_cap = std::max<uint64_t>(1, clip_pose_bytes_cap / (b * sizeof(BonePose)));
        const MotionBounds bounds = motion_bounds(header, frame_cap);
        if (!budget.viewer_mode()) {
            std::string refusal = budget.check_buffer_data(bounds.out_frames * b * sizeof(BonePose));
            if (!refusal.empty()) return Result<Scene>::failure("bvh: " + refusal);
        }
        Motion motion = read_bvh_motion(text, h, header, scale, bounds, cancel, user);
        if (motion.clip.frame_count == 0) {
            if (motion.cancelled || (cancel && cancel(user))) return Result<Scene>::failure("bvh: cancelled");
            return Result<Scene>::failure("bvh: motion block has no frames");
        }
        TW_INFO("bvh: {} joints, {} source frames at {:.1f} Hz, {} unit(s) per metre", b, header.declared,
                1.0 / header.frame_time, 1.0f / scale);
        Scene scene;
        // Rows stop before the frames the header declares, within the
        // frames the clip keeps: the text was cut.
        if (!motion.cancelled && motion.rows_read < bounds.source_frames) {
            scene.notes.push_back("bvh: the file ends early, after " + std::to_string(motion.rows_read) + " of its " +
                                  std::to_string(header.declared) + " frames; the clip stops there");
            TW_WARN("{}", scene.notes.back());
        }
        scene.bones = std::move(h.bones);
        scene.clips.push_back(std::move(motion.clip));
        return Result<Scene>(std::move(scene));
    }
};

}  // namespace

std::unique_ptr<MeshDecoder> make_bvh_decoder() { return std::make_unique<BvhDecoder>(); }

}  // namespace tarnwick
