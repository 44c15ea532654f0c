/*
 * Turns the text of a look request into a camera pose and a frame plan, and keeps finished looks
 * for later calls. parse_look_body fills a LookPose, and plan_look_frame takes its crop with the
 * picture size to find how large a frame to draw and where the picture lies in it. The kept-look
 * functions share one vector owned by the caller, where new looks go to the back and those of
 * departed callers expire. The sheet layout and the rest point are calculations without shared
 * state.
 */
#include "tarnwick/script/look_requests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tarnwick/script/script_text.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::script {
namespace {

std::string line_error(int32_t number, const char* what) { return "line " + std::to_string(number) + ": " + what; }

constexpr const char* kBodyForm = "a look's body holds eye, aim, lens, bone and crop lines";
constexpr const char* kCropForm = "crop x y w h, fractions of the frame inside it";

// The bound lies just under the largest float, so the narrowing cannot give infinity. On failure
// out keeps its old value.
bool finite_float(const std::string& word, float& out) {
    double v = 0;
    if (!parse_number(word, v) || !std::isfinite(v) || std::fabs(v) > 3.4e38) return false;
    out = float(v);
    return true;
}

// Reads words[1] to words[3] unchecked, so the caller must have counted four words first.
bool point_of(const std::vector<std::string>& words, Vec3& out) {
    return finite_float(words[1], out.x) && finite_float(words[2], out.y) && finite_float(words[3], out.z);
}

}  // namespace

// Stops at the first bad line, with pose holding whatever the earlier lines set, so use it only on
// true. A repeated line replaces the earlier one.
bool parse_look_body(std::string_view body, LookPose& pose, std::string& error) {
    pose = LookPose{};
    for (const Line& line : split_lines(body)) {
        std::vector<std::string> words;
        if (!split_words(trim_blanks(line.text), words, error)) return false;
        const std::string& head = words.empty() ? std::string() : words[0];
        bool ok = false;
        if ((head == "eye" || head == "aim") && words.size() == 4) {
            Vec3 p;
            ok = point_of(words, p);
            if (ok && head == "eye") pose.eye = p, pose.eye_given = true;
            if (ok && head == "aim") pose.aim = p, pose.aim_given = true;
        } else if (head == "lens" && words.size() == 2) {
            float mm = 0;
            ok = finite_float(words[1], mm) && mm > 0;
            if (ok) pose.lens_mm = mm;
        } else if (head == "bone" && words.size() == 2) {
            pose.bone = words[1];
            ok = true;
        } else if (head == "crop" && words.size() == 5) {
            float c[4];
            // A word that is no number becomes -1, which fails the range test below, so both
            // mistakes end in the same crop error.
            for (int i = 0; i < 4; ++i)
                if (!finite_float(words[size_t(i) + 1], c[i])) c[i] = -1;
            // A little slack past the frame's edge for fractions written
            // with few digits.
            const bool inside = c[0] >= 0 && c[1] >= 0 && c[2] > 0 && c[3] > 0 && double(c[0]) + c[2] <= 1.0001 &&
                                double(c[1]) + c[3] <= 1.0001;
            if (!inside) {
                error = line_error(line.number, kCropForm);
                return false;
            }
            std::copy(c, c + 4, pose.crop);
            pose.crop_given = true;
            ok = true;
        }
        if (!ok) {
            error = line_error(line.number, kBodyForm);
            return false;
        }
    }
    return true;
}

// The spaces and the newline keep the fields apart: 12 by 3 and 1 by 23 hash different text. The
// body is hashed as written, so a changed blank gives another key.
uint64_t look_request_key(const LookAsk& ask) {
    char head[96];
    const int n = std::snprintf(head, sizeof head, "%u %u %d %u %u %u %u\n", ask.width, ask.height, ask.camera, ask.png,
                                ask.quality, ask.samples, ask.overlay);
    uint64_t h = wire::fnv1a64(wire::FNV_OFFSET_BASIS, head, size_t(std::max(n, 0)));
    return wire::fnv1a64(h, ask.body.data(), ask.body.size());
}

void default_look_size(uint32_t pane_w, uint32_t pane_h, uint32_t& width, uint32_t& height) {
    pane_w = std::max<uint32_t>(pane_w, 1), pane_h = std::max<uint32_t>(pane_h, 1);
    const uint32_t longer = std::max(pane_w, pane_h), shorter = std::min(pane_w, pane_h);
    // The shorter side keeps the pane's proportion, so a 1600 by 800 pane gives half of
    // kLookDefaultSide; a very thin pane still gets one pixel.
    const uint32_t scaled =
        uint32_t(std::max<long long>(1, std::llround(double(shorter) * kLookDefaultSide / double(longer))));
    width = pane_w >= pane_h ? kLookDefaultSide : scaled;
    height = pane_w >= pane_h ? scaled : kLookDefaultSide;
}

// Zero means refused, for an empty picture as for one past the limit.
uint64_t rgba_bytes_within(uint64_t width, uint64_t height, uint64_t side_limit) {
    if (width == 0 || height == 0 || width > side_limit || height > side_limit) return 0;
    return width * height * 4;
}

// The frame is enlarged until the cropped region alone covers width by height pixels. For a
// picture 400 wide with crop x 0.5 and w 0.25, the frame is 400 / 0.25 = 1600 wide and crop_x is
// 800, if the limit allows it.
bool plan_look_frame(uint32_t width, uint32_t height, const LookPose& pose, LookFrame& frame, std::string& refusal) {
    if (rgba_bytes_within(width, height, kLookSideLimit) == 0) {
        refusal = "a look is at most 2048 by 2048";
        return false;
    }
    frame = LookFrame{width, height, 0, 0};
    if (!pose.crop_given) return true;
    const double need_w = double(width) / double(pose.crop[2]);
    const double need_h = double(height) / double(pose.crop[3]);
    // Written as a negated <= so that a NaN is refused too, before the rounding and the casts
    // below.
    if (!(need_w <= kLookFrameLimit) || !(need_h <= kLookFrameLimit)) {
        const auto whole = [](double v) { return std::isfinite(v) && v < 1e18 ? std::to_string(uint64_t(v)) : "too many"; };
        refusal = "that crop needs a frame of " + whole(need_w) + " by " + whole(need_h) + ", past " +
                  std::to_string(kLookFrameLimit) + "; ask a smaller picture or a larger region";
        return false;
    }
    // Never smaller than the picture, or the unsigned side - picture in origin would wrap.
    frame.width = std::max<uint32_t>(width, uint32_t(std::llround(need_w)));
    frame.height = std::max<uint32_t>(height, uint32_t(std::llround(need_h)));
    const auto origin = [](uint32_t side, float fraction, uint32_t picture) {
        const long long at = std::llround(double(float(side) * fraction));
        return uint32_t(std::clamp<long long>(at, 0, (long long)(side - picture)));
    };
    frame.crop_x = origin(frame.width, pose.crop[0], width);
    frame.crop_y = origin(frame.height, pose.crop[1], height);
    return true;
}

// Five cameras give ceil(sqrt(5)) = 3 columns and (5 + 2) / 3 = 2 rows. Cameras past the eighth
// get no cell.
SheetLayout contact_sheet_layout(size_t cameras, uint32_t width, uint32_t height) {
    SheetLayout s;
    s.cells = uint32_t(std::min<size_t>(cameras, 8));
    if (s.cells == 0) return s;
    s.columns = uint32_t(std::ceil(std::sqrt(double(s.cells))));
    s.rows = (s.cells + s.columns - 1) / s.columns;
    const auto side = [](uint32_t whole, uint32_t parts, uint32_t& cell, uint32_t& sheet) {
        const uint32_t share = whole / parts;
        // Cells are at least 16 pixels, so the sheet can outgrow the request: 40 across 3 columns
        // gives 16 each and a sheet of 48. Otherwise the remainder is cut off, 1000 becoming 999.
        cell = share <= 16 ? 16 : share;
        sheet = share <= 16 ? parts * 16 : whole - whole % parts;
    };
    side(width, s.columns, s.cell_width, s.sheet_width);
    side(height, s.rows, s.cell_height, s.sheet_height);
    return s;
}

namespace {

void drop_lingered_looks(std::vector<KeptLook>& kept, uint64_t now_ms) {
    std::erase_if(kept, [now_ms](const KeptLook& k) {
        // The comparison before the subtraction keeps the unsigned difference from wrapping when
        // now_ms is earlier than the stamp.
        return k.caller_gone && now_ms >= k.used_ms && now_ms - k.used_ms > kKeptLookLingerMs;
    });
}

}  // namespace

// The look's own used_ms serves as the present time. At the limit the front goes first, the
// earliest kept whatever its last use. Pointers handed out by the two lookups do not survive this
// call.
void keep_look(std::vector<KeptLook>& kept, KeptLook look) {
    drop_lingered_looks(kept, look.used_ms);
    while (kept.size() >= kKeptLookLimit) kept.erase(kept.begin());
    kept.push_back(std::move(look));
}

const KeptLook* find_kept_look(const std::vector<KeptLook>& kept, uint64_t id) {
    for (const KeptLook& k : kept)
        if (k.id == id) return &k;
    return nullptr;
}

const KeptLook* use_kept_look(std::vector<KeptLook>& kept, uint64_t id, uint64_t now_ms) {
    // Expiry comes before the search, so a look whose linger has run out is not revived by asking
    // for it.
    drop_lingered_looks(kept, now_ms);
    for (KeptLook& k : kept) {
        if (k.id != id) continue;
        k.used_ms = std::max(k.used_ms, now_ms);
        return &k;
    }
    return nullptr;
}

void let_caller_looks_linger(std::vector<KeptLook>& kept, uint64_t caller, uint64_t now_ms) {
    for (KeptLook& k : kept) {
        // Looks already marked are passed over, so a second call does not restart their linger.
        if (k.caller != caller || k.caller_gone) continue;
        k.caller_gone = true;
        k.used_ms = std::max(k.used_ms, now_ms);
    }
}

// Finds the hit's barycentric weights in the posed triangle and applies them to the rest triangle:
// a hit halfway from posed[0] to posed[1] gives w1 = 0.5, w2 = 0 and the middle of that rest edge.
// The weights are not clamped.
Vec3 rest_point_of_hit(const Vec3 posed[3], const Vec3 rest[3], const Vec3& hit) {
    const auto sub = [](const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    const auto dot = [](const Vec3& a, const Vec3& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; };
    const Vec3 e1 = sub(posed[2], posed[0]), e2 = sub(posed[1], posed[0]), d = sub(hit, posed[0]);
    const double a = dot(e1, e1), c = dot(e2, e2), b = dot(e1, e2), q = a * c - b * b;
    double w1 = 0, w2 = 0;
    // A triangle with almost no area has no usable weights; both stay 0, and the answer is
    // rest[0].
    if (std::fabs(q) > 1e-20) {
        w1 = (dot(d, e2) * a - dot(d, e1) * b) / q;
        w2 = (dot(d, e1) * c - dot(d, e2) * b) / q;
    }
    const double w0 = 1 - w1 - w2;
    return {float(w0 * rest[0].x + w1 * rest[1].x + w2 * rest[2].x), float(w0 * rest[0].y + w1 * rest[1].y + w2 * rest[2].y),
            float(w0 * rest[0].z + w1 * rest[1].z + w2 * rest[2].z)};
}

}  // namespace tarnwick::script
