#include "viewer_window/rig/paint_verb.h"

#include "viewer_window/state/viewer_state.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/look_requests.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_records/rig/weight_painting.h"
#include "viewer_window/control/control_session.h"
#include "viewer_window/input/view_glide.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/tasks/paint_workers.h"

namespace tarnwick::dopus {

namespace {

using platform::ControlAnswer;
using platform::ControlStatus;

// A parsed paint line: the sub-verb, its argument and its numbers.
struct PaintLine {
    std::string sub, argument;
    std::string bone_name;  // "bone <name>", "begin bone <name>", "lock <name>"
    std::optional<BrushMode> mode;
    std::optional<bool> surface, mirror;
    PaintLineValues values;
    // "look <id> x y; ...": the dabs at pixels of a kept look.
    uint64_t look_id = 0;
    std::vector<std::array<int32_t, 2>> pixels;
};

// A number word; NaN and infinities parse (and are refused afterwards), any
// other text does not.
std::optional<float> number_word(std::string_view word) {
    if (word.empty() || word.size() > 64) return std::nullopt;
    const std::string text(word);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

std::optional<bool> switch_word(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

std::optional<BrushMode> mode_word(std::string_view word) {
    static constexpr std::string_view kModes[] = {"draw", "add", "subtract", "smooth", "fill"};
    for (size_t i = 0; i < std::size(kModes); ++i)
        if (word == kModes[i]) return BrushMode(i);
    return std::nullopt;
}

// The words after the sub-verb with the ";" between points taken off.
std::vector<std::string_view> argument_words(const control::EditLine& line) {
    std::vector<std::string_view> out;
    for (size_t i = 2; i < line.words.size(); ++i) {
        std::string_view w = line.words[i];
        while (!w.empty() && w.back() == ';') w.remove_suffix(1);
        if (!w.empty()) out.push_back(w);
    }
    return out;
}

// Empty when the line parses; else the refusal.
std::string parse_line(const control::EditLine& line, PaintLine& out) {
    if (line.words.size() < 2) return "paint wants a word after it: begin, bone, brush, at, fill, lock, undo or end";
    out.sub = line.words[1];
    const std::vector<std::string_view> w = argument_words(line);
    const std::string& sub = out.sub;
    if (sub == "begin") {
        if (w.size() == 2 && w[0] == "bone") out.bone_name = w[1];
        else if (!w.empty()) return "paint begin [bone <name>]";
        return {};
    }
    if (sub == "bone" || sub == "lock" || sub == "unlock") {
        if (w.size() != 1) return "paint " + sub + " <bone>";
        out.bone_name = w[0];
        return {};
    }
    if (sub == "undo" || sub == "redo") return w.empty() ? std::string() : "paint " + sub + " takes nothing after it";
    if (sub == "end") {
        if (w.size() != 1 || (w[0] != "keep" && w[0] != "draft" && w[0] != "discard"))
            return "paint end keep|draft|discard";
        out.argument = w[0];
        return {};
    }
    if (sub == "brush") {
        for (size_t i = 0; i < w.size(); ++i) {
            if (auto m = mode_word(w[i])) {
                out.mode = m;
                continue;
            }
            if (i + 1 >= w.size()) return "paint brush: " + std::string(w[i]) + " wants a value";
            const std::string_view key = w[i], value = w[++i];
            if (key == "surface" || key == "mirror") {
                const auto on = switch_word(value);
                if (!on) return "paint brush: " + std::string(key) + " is on or off";
                (key == "surface" ? out.surface : out.mirror) = on;
                continue;
            }
            const auto v = number_word(value);
            if (!v) return "paint brush: " + std::string(key) + " wants a number";
            if (key == "weight") out.values.weight = v;
            else if (key == "strength") out.values.strength = v;
            else if (key == "smoothing") out.values.smoothing = v;
            else if (key == "radius") out.values.size_px = v;
            else return "paint brush: no setting is named " + std::string(key);
        }
        return {};
    }
    const bool fill_look = sub == "fill" && line.words.size() > 2 && line.words[2] == "look";
    if (sub == "look" || fill_look) {
        const std::string form = fill_look ? "paint fill look <id> x y" : "paint look <id> x y; x y ...";
        const size_t first = fill_look ? 3 : 2;  // the look's id
        if (line.words.size() < first + 3) return form;
        const auto id = number_word(line.words[first]);
        if (!id || !std::isfinite(*id) || *id < 1 || *id >= 1.8e19f) return "a look is named by its id";
        out.look_id = uint64_t(*id);
        // Pixels in pairs to the end of the line or to a "radius", which
        // ends them.
        std::vector<float> numbers;
        for (size_t i = first + 1; i < line.words.size() && line.words[i] != "radius"; ++i) {
            std::string_view w = line.words[i];
            while (!w.empty() && w.back() == ';') w.remove_suffix(1);
            if (w.empty()) continue;
            const auto v = number_word(w);
            if (!v || !std::isfinite(*v) || std::fabs(*v) > 1e9f) return form;
            numbers.push_back(*v);
            if (numbers.size() >= 2 * (kPaintLineDabLimit + 1)) break;
        }
        if (numbers.empty() || numbers.size() % 2 != 0) return form;
        if (fill_look && numbers.size() != 2) return "paint fill look takes one pixel";
        for (size_t i = 0; i + 1 < numbers.size(); i += 2)
            out.pixels.push_back({int32_t(numbers[i]), int32_t(numbers[i + 1])});
        out.values.pixel_points = out.pixels.size();
        // The applier sees a stroke or a fill whose dabs are pixels.
        out.sub = fill_look ? "fill" : "at";
        return {};
    }
    if (sub == "at" || sub == "fill") {
        std::vector<float> numbers;
        for (size_t i = 0; i < w.size(); ++i) {
            if (w[i] == "radius" && sub == "at") {
                if (i + 2 != w.size()) return "paint at x y z; ... [radius r]";
                const auto r = number_word(w[i + 1]);
                if (!r) return "paint at: the radius wants a number";
                out.values.radius = *r;
                break;
            }
            const auto v = number_word(w[i]);
            if (!v) return "paint " + sub + ": " + std::string(w[i]) + " is not a number";
            numbers.push_back(*v);
            // Counted as they come, so a long line is refused before it is
            // all held.
            if (numbers.size() >= 3 * (kPaintLineDabLimit + 1)) break;
        }
        if (numbers.empty() || numbers.size() % 3 != 0) return "paint " + sub + " wants points of three numbers";
        if (sub == "fill" && numbers.size() != 3) return "paint fill x y z";
        for (size_t i = 0; i + 2 < numbers.size(); i += 3)
            out.values.points.push_back({numbers[i], numbers[i + 1], numbers[i + 2]});
        return {};
    }
    return "paint does not know " + sub;
}

struct Refusal {
    ControlStatus status = ControlStatus::Refused;
    std::string text;
};

int32_t bone_named(const ViewerState& s, const std::string& name) { return s.scene.bone_index(name); }

std::string bone_label(const ViewerState& s, int32_t bone) {
    return bone >= 0 && size_t(bone) < s.scene.bones.size() ? s.scene.bones[size_t(bone)].name : "with no bone";
}

// Runs one parsed line; the refusal when it cannot.
std::optional<Refusal> run_line(ViewerState& s, HWND window, const PaintLine& line, std::string& out) {
    PaintSession& p = s.painting;
    if (line.sub != "begin" && !s.weight_painting) return Refusal{ControlStatus::Refused, "painting is not on; paint begin starts it"};
    if (!line.bone_name.empty() && bone_named(s, line.bone_name) < 0)
        return Refusal{ControlStatus::Refused, "the model has no bone named " + line.bone_name};
    if (line.sub == "begin") {
        if (s.rig.fitting)
            return Refusal{ControlStatus::Refused,
                           "the skeleton is being fitted; Done or Discard on its chip ends fitting first"};
        if (!s.weight_painting && !enter_weight_paint(s, window))
            return Refusal{ControlStatus::Refused, "this model has no skin to paint"};
        if (!line.bone_name.empty()) p.hand.bone = bone_named(s, line.bone_name);
        request_weight_view(s, window, false);
        out += "painting " + bone_label(s, p.hand.bone) + "\n";
        return std::nullopt;
    }
    if (line.sub == "bone") {
        p.hand.bone = bone_named(s, line.bone_name);
        request_weight_view(s, window, false);
        return std::nullopt;
    }
    if (line.sub == "lock" || line.sub == "unlock") {
        p.hand.locks.resize(s.scene.bones.size(), 0);
        p.hand.locks[size_t(bone_named(s, line.bone_name))] = line.sub == "lock" ? 1 : 0;
        return std::nullopt;
    }
    if (line.sub == "brush") {
        BrushSettings& b = p.hand.brush;
        if (line.mode) b.mode = *line.mode;
        if (line.values.weight) b.weight = *line.values.weight;
        if (line.values.strength) b.strength = *line.values.strength;
        if (line.values.smoothing) b.smoothing = *line.values.smoothing;
        if (line.values.size_px) b.radius = *line.values.size_px;
        if (line.surface) b.over_surface = *line.surface;
        if (line.mirror) b.mirror = *line.mirror;
        return std::nullopt;
    }
    if (line.sub == "undo" || line.sub == "redo") {
        const size_t before = line.sub == "undo" ? p.painter.undo_depth() : p.painter.redo_depth();
        if (before == 0) return Refusal{ControlStatus::Refused, "nothing to " + line.sub};
        if (line.sub == "undo") undo_paint_stroke(s);
        else redo_paint_stroke(s);
        out += (line.sub == "undo" ? "took back a stroke, " : "put back a stroke, ") +
               std::to_string(p.painter.changed().size()) + " vertices\n";
        return std::nullopt;
    }
    if (line.sub == "end") {
        if (line.argument == "keep") commit_painted_weights(s, window);
        else if (line.argument == "draft") end_paint_with_draft(s, window);
        else discard_painting(s, window);
        return std::nullopt;
    }
    // A stroke.
    if (!take_ready_paint_surface(s))
        return Refusal{ControlStatus::Busy, "the brush's surface is still being built; ask again"};
    if (p.hand.bone < 0) return Refusal{ControlStatus::Refused, "no bone is in hand; paint bone <name> picks one"};
    const bool fill = line.sub == "fill";
    StrokeLineReport report;
    if (!line.pixels.empty()) {
        // Each pixel cast through the look's camera onto the model; pixels
        // that meet nothing paint nothing.
        const control::KeptLook* look = s.control ? control::find_kept_look(s.control->kept_looks, line.look_id) : nullptr;
        if (!look)
            return Refusal{ControlStatus::Refused, "no look " + std::to_string(line.look_id) + " is kept; look makes one"};
        if (look->contact_sheet)
            return Refusal{ControlStatus::Refused, "look " + std::to_string(line.look_id) +
                                                       " is a contact sheet; paint in a look through one camera"};
        std::vector<Vec3> points;
        for (const auto& px : line.pixels) {
            if (px[0] < 0 || px[1] < 0 || uint32_t(px[0]) >= look->picture_width || uint32_t(px[1]) >= look->picture_height)
                continue;
            const Ray ray = camera_ray_through_pixel(look->camera, look->frame_width, look->frame_height,
                                                     float(uint32_t(px[0]) + look->crop_x) + 0.5f,
                                                     float(uint32_t(px[1]) + look->crop_y) + 0.5f);
            PickHit hit;
            if (pick_scene(s.scene, ray, hit)) points.push_back(hit.point);
        }
        const float size = p.hand.brush.radius;
        const Camera camera = look->camera;
        const uint32_t height = look->frame_height;
        report = paint_stroke_at(s, points, fill, [&](const Vec3& at) { return brush_radius_at(camera, height, size, at); });
    } else if (line.values.radius > 0) {
        report = paint_stroke(s, line.values.points, line.values.radius, fill);
    } else {
        uint32_t width = 0, height = 0;
        pane_size(window, width, height);
        const Camera camera = view_camera_for(s, width, height);
        const float size = p.hand.brush.radius;
        report = paint_stroke_at(s, line.values.points, fill,
                                 [&](const Vec3& at) { return brush_radius_at(camera, height, size, at); });
    }
    out += stroke_line_text(fill, bone_label(s, p.hand.bone), report);
    return std::nullopt;
}

// The answer of a batch that stopped at `line`: the earlier lines' text, then
// "line N: message"; a refusal after applied lines is partial. The rig card
// shows what the applied lines changed.
ControlAnswer answer_at_line(ViewerState& s, HWND window, ControlStatus status, int32_t line,
                             const std::string& message, const std::string& earlier, uint32_t applied) {
    if (status == ControlStatus::Refused && applied > 0) status = ControlStatus::Partial;
    ControlAnswer a =
        platform::make_control_answer(status, earlier + "line " + std::to_string(line) + ": " + message + "\n");
    a.aux0 = applied;
    a.aux1 = 1;
    sync_rig_binding(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return a;
}

}  // namespace

ControlAnswer control_paint(ViewerState& s, HWND window, std::span<const control::EditLine> lines) {
    std::string out;
    uint32_t done = 0;
    for (const control::EditLine& l : lines) {
        PaintLine line;
        std::string why = parse_line(l, line);
        if (why.empty()) why = paint_line_refusal(line.values);
        std::optional<Refusal> refused;
        if (!why.empty()) refused = Refusal{ControlStatus::Refused, why};
        else refused = run_line(s, window, line, out);
        if (refused) return answer_at_line(s, window, refused->status, l.line, refused->text, out, done);
        ++done;
    }
    sync_rig_binding(s);
    InvalidateRect(window, nullptr, FALSE);
    ControlAnswer a = platform::make_control_answer(ControlStatus::Ok, out);
    a.aux0 = done;
    return a;
}

}  // namespace tarnwick::dopus
