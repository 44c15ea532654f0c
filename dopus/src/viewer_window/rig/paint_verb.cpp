/*
 * Turns the words of paint lines into plans and runs the plans in order. Checking (plan_line, then
 * paint_line_refusal on the plan's numbers) takes the state as const, and a single refusal keeps
 * the whole batch from running. Plans are made before the first line runs, so run_line tests again
 * what can differ by then: whether painting is on, the bone count, the bone in hand, the stroke
 * history and the brush's surface. The lines share the session in the state: "bone", "lock" and
 * "brush" set up the hand that later strokes paint with.
 */
#include "viewer_window/rig/paint_verb.h"

#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/script/look_requests.h"
#include "tarnwick/viewer_records/rig/weight_painting.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/rig/bone_keys.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/look_pixels.h"
#include "viewer_window/tasks/paint_workers.h"

namespace tarnwick::dopus {

namespace {

using platform::ControlAnswer;
using platform::ControlStatus;

constexpr const char* kPaintForm =
    "paint begin [bone <name>] | bone <name> | brush ... | at x y z; ... [radius r] | look <id> x y; ... | "
    "fill x y z | fill look <id> x y | lock <bone> | unlock <bone> | undo | redo | end keep|draft|discard";
constexpr const char* kBrushForm =
    "paint brush [draw|add|subtract|smooth|fill] [weight w] [strength s] [smoothing m] [radius <px>] "
    "[surface on|off] [mirror on|off]";
constexpr const char* kAtForm = "paint at x y z; x y z ... [radius r]";
constexpr const char* kLookForm = "paint look <id> x y; x y ...";
constexpr const char* kRadiusRefusal = "radius is a size in world units, last on the line";
// A pixel of a look is far inside this; beyond it a number cannot be one.
constexpr float kPixelLimit = 1e9f;

// A word read whole as a finite number; NaN and the infinities do not read.
std::optional<float> number_word(std::string_view word) {
    // The word is copied because strtof needs a terminated string, which a string_view does not
    // promise; the length cap keeps that copy small.
    if (word.empty() || word.size() > 64) return std::nullopt;
    const std::string text(word);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // Both tests are needed: "12abc" stops strtof after 12, short of the end, while "1e50" reads
    // whole but overflows to infinity.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// An empty optional means the word is neither switch, so callers test the optional itself; testing
// its value would mix up "off" with an unreadable word.
std::optional<bool> switch_word(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

// The position in the list is cast straight to BrushMode, so the words must stay in the enum's
// order: "smooth" is at index 3 and becomes BrushMode(3).
std::optional<BrushMode> mode_word(std::string_view word) {
    static constexpr std::string_view kModes[] = {"draw", "add", "subtract", "smooth", "fill"};
    for (size_t i = 0; i < std::size(kModes); ++i)
        if (word == kModes[i]) return BrushMode(i);
    return std::nullopt;
}

// Painting needs one influence per vertex, so a model with bones but a skin of another length does
// not qualify.
bool has_skin_to_paint(const ViewerState& s) {
    return s.content_kind == ContentKind::model && !s.scene.bones.empty() && !s.scene.positions.empty() &&
           s.scene.skin.size() == s.scene.positions.size();
}

// The "paint brush" options, each applied as it is read.
std::string read_brush(const std::vector<std::string>& w, PaintLinePlan& out) {
    // The first two words are the verb and "brush". A mode word stands alone and each other option
    // takes the word after it; a repeated option keeps its last value.
    for (size_t i = 2; i < w.size(); ++i) {
        if (auto m = mode_word(w[i])) {
            out.mode = m;
            continue;
        }
        // An option at the end of the line has no value; refusing it here keeps the step to the
        // next word inside the list.
        if (i + 1 >= w.size()) return kBrushForm;
        const std::string& key = w[i];
        const std::string& value = w[++i];
        if (key == "surface" || key == "mirror") {
            const auto on = switch_word(value);
            if (!on) return kBrushForm;
            (key == "surface" ? out.surface : out.mirror) = on;
            continue;
        }
        const auto v = number_word(value);
        if (!v) return kBrushForm;
        if (key == "radius") {
            // Written as a negated comparison, this turns away zero as well as negative sizes. The
            // size is in pixels, unlike the world-unit radius of "at" and "fill", and so has its
            // own field.
            if (!(*v > 0)) return kBrushForm;
            out.values.size_px = v;
            continue;
        }
        // The range is tested before the option's name; an unknown name gets the same refusal
        // either way. 0 and 1 themselves are allowed.
        if (*v < 0 || *v > 1) return kBrushForm;
        if (key == "weight") out.values.weight = v;
        else if (key == "strength") out.values.strength = v;
        else if (key == "smoothing") out.values.smoothing = v;
        else return kBrushForm;
    }
    return {};
}

// Empty when the line is sound (`out` filled); else its refusal. Changes
// nothing.
std::string plan_line(const ViewerState& s, const std::vector<std::string>& w, PaintLinePlan& out) {
    const size_t n = w.size();
    if (n < 2) return kPaintForm;
    out.sub = w[1];
    // This is a reference to the plan's own word, so the look branch changes it too when it
    // rewrites out.sub; that branch returns straight after.
    const std::string& sub = out.sub;
    std::string why;
    if (sub == "begin") {
        if (!has_skin_to_paint(s)) return "the model has no skin to paint";
        // A plain begin leaves the planned bone at -1, which run_line takes as "keep the bone in
        // hand".
        if (n == 2) return {};
        if (n != 4 || w[2] != "bone") return kPaintForm;
        // bone_by_key reports through `why`, which stays empty when the bone is found, so
        // returning it serves both outcomes.
        out.bone = bone_by_key(s.scene, w[3], &why);
        return why;
    }
    if (sub == "bone" || sub == "lock" || sub == "unlock") {
        if (n != 3) return "paint " + sub + " <bone>";
        out.bone = bone_by_key(s.scene, w[2], &why);
        return why;
    }
    if (sub == "undo" || sub == "redo") return n == 2 ? std::string() : kPaintForm;
    if (sub == "end") {
        if (n != 3 || (w[2] != "keep" && w[2] != "draft" && w[2] != "discard")) return "paint end keep|draft|discard";
        out.argument = w[2];
        return {};
    }
    if (sub == "brush") return read_brush(w, out);
    // "fill" has two forms, told apart by the third word: "look" there means a pixel follows,
    // otherwise a point.
    const bool fill_look = sub == "fill" && n > 2 && w[2] == "look";
    if (sub == "look" || fill_look) {
        // The id's place decides the shortest sound line: "paint look 7 120 80" has 2 + 3 = 5
        // words, "paint fill look 7 120 80" has 3 + 3 = 6.
        const size_t id_at = fill_look ? 3 : 2;
        if (n < id_at + 3) return fill_look ? "paint fill look <id> x y" : kLookForm;
        const auto id = number_word(w[id_at]);
        // Ids start at 1, and the upper bound keeps the cast below within 64 bits.
        if (!id || *id < 1 || *id >= 1.8e19f) return "a look is named by its id";
        out.look_id = uint64_t(*id);
        std::vector<std::vector<float>> groups;
        if (!parse_number_groups(w, id_at + 1, 2, groups)) return kLookForm;
        if (fill_look && groups.size() != 1) return "paint fill look takes one pixel";
        for (const std::vector<float>& g : groups) {
            // The limit also keeps the casts to int32_t in range. Negative pixels pass here;
            // whether a pixel belongs to the look is settled when the line runs.
            if (std::fabs(g[0]) > kPixelLimit || std::fabs(g[1]) > kPixelLimit) return kLookForm;
            out.pixels.push_back({int32_t(g[0]), int32_t(g[1])});
        }
        // paint_line_refusal is given only the plan's values, not its pixel list, so the count has
        // to be put there for it to see.
        out.values.pixel_points = out.pixels.size();
        // The applier sees a stroke or a fill whose dabs are pixels.
        out.sub = fill_look ? "fill" : "at";
        return {};
    }
    if (sub == "at" || sub == "fill") {
        std::vector<std::vector<float>> groups;
        if (!parse_number_groups(w, 2, 3, groups)) return sub == "fill" ? "paint fill x y z" : kAtForm;
        if (sub == "fill" && groups.size() > 1) return "paint fill takes one point";
        for (const std::vector<float>& g : groups) out.values.points.push_back({g[0], g[1], g[2]});
        // The group reader stops at this same word, so the radius is read apart from the points.
        // It must be the last word but one: in "paint at 1 2 3 radius 0.5" it is at index 5 of 7
        // words, and 5 + 2 = 7.
        const auto radius_word = std::find(w.begin(), w.end(), "radius");
        if (radius_word != w.end()) {
            if (size_t(radius_word - w.begin()) + 2 != n) return kRadiusRefusal;
            const auto r = number_word(w[n - 1]);
            if (!r || !(*r > 0)) return kRadiusRefusal;
            // A given radius is above 0, which is how run_line tells it from a line without one,
            // sized by the pointer's brush.
            out.values.radius = *r;
        }
        return {};
    }
    return kPaintForm;
}

// Why a line could not run. The status is kept apart from the text because a surface still being
// built answers Busy, which a client can retry.
struct Refusal {
    ControlStatus status = ControlStatus::Refused;
    std::string text;
};

// The fallback is worded to follow "painting", as in "painting with no bone".
std::string bone_label(const ViewerState& s, int32_t bone) {
    return bone >= 0 && size_t(bone) < s.scene.bones.size() ? s.scene.bones[size_t(bone)].name : "with no bone";
}

// Runs one parsed line; the refusal when it cannot.
std::optional<Refusal> run_line(ViewerState& s, HWND window, const PaintLinePlan& line, std::string& out) {
    PaintSession& p = s.painting;
    // The check does not ask whether painting is on, so a "paint undo" outside painting passes it
    // and is refused here.
    if (line.sub != "begin" && !s.weight_painting) return Refusal{ControlStatus::Refused, "painting is not on; paint begin starts it"};
    // The plan's bone was looked up before the batch began; this keeps it from indexing past the
    // bones the scene has now. A plan without a bone holds -1 and passes.
    if (line.bone >= int32_t(s.scene.bones.size())) return Refusal{ControlStatus::Refused, "the model has no skeleton"};
    if (line.sub == "begin") {
        if (s.rig.fitting)
            return Refusal{ControlStatus::Refused,
                           "the skeleton is being fitted; Done or Discard on its chip ends fitting first"};
        // Entering is skipped when painting is already on, so a second begin keeps the session
        // with its strokes and can only change the bone.
        if (!s.weight_painting && !enter_weight_paint(s, window))
            return Refusal{ControlStatus::Refused, "this model has no skin to paint"};
        if (line.bone >= 0) p.hand.bone = line.bone;
        request_weight_view(weight_view_ask(s, window, false), s.painting, s.paint_workers.get());
        out += "painting " + bone_label(s, p.hand.bone) + "\n";
        return std::nullopt;
    }
    if (line.sub == "bone") {
        p.hand.bone = line.bone;
        request_weight_view(weight_view_ask(s, window, false), s.painting, s.paint_workers.get());
        return std::nullopt;
    }
    if (line.sub == "lock" || line.sub == "unlock") {
        // The list may be shorter than the skeleton; growing it with zeros keeps the locks already
        // set and makes the write below land inside it.
        p.hand.locks.resize(s.scene.bones.size(), 0);
        p.hand.locks[size_t(line.bone)] = line.sub == "lock" ? 1 : 0;
        return std::nullopt;
    }
    if (line.sub == "brush") {
        // What the line leaves out stays as the brush card has it; the card
        // then shows the line's brush, and the pointer paints with it.
        BrushSettings b = pointer_brush(s);
        // Only the options the line named are filled in, so "paint brush radius 20" changes the
        // size and nothing else.
        if (line.mode) b.mode = *line.mode;
        if (line.values.weight) b.weight = *line.values.weight;
        if (line.values.strength) b.strength = *line.values.strength;
        if (line.values.smoothing) b.smoothing = *line.values.smoothing;
        if (line.values.size_px) b.radius = *line.values.size_px;
        if (line.surface) b.over_surface = *line.surface;
        if (line.mirror) b.mirror = *line.mirror;
        // The card keeps the brush within its sliders' ranges, and the hand
        // holds what the card then shows (the line's brush without a card).
        s.display_panel.set_brush(b, b.radius);
        p.hand.brush = b;
        p.hand.brush = pointer_brush(s);
        return std::nullopt;
    }
    if (line.sub == "undo" || line.sub == "redo") {
        // The depth is read before the call, so an empty history ends the batch with a refusal
        // instead of reporting a stroke.
        const size_t before = line.sub == "undo" ? p.painter.undo_depth() : p.painter.redo_depth();
        if (before == 0) return Refusal{ControlStatus::Refused, "nothing to " + line.sub};
        if (line.sub == "undo") undo_paint_stroke(s);
        else redo_paint_stroke(s);
        out += (line.sub == "undo" ? "took back a stroke, " : "put back a stroke, ") +
               std::to_string(p.painter.changed().size()) + " vertices\n";
        return std::nullopt;
    }
    if (line.sub == "end") {
        // The check let through only the three end words, so the last branch is "discard".
        if (line.argument == "keep") commit_painted_weights(s, window);
        else if (line.argument == "draft") end_paint_with_draft(s, window);
        else discard_painting(s, window);
        return std::nullopt;
    }
    // A stroke.
    if (!take_ready_paint_surface(s))
        return Refusal{ControlStatus::Busy, "the brush's surface is still being built; ask again"};
    // The hand can be empty even after a begin that named no bone, or when a composition removed
    // the bone being painted.
    if (p.hand.bone < 0) return Refusal{ControlStatus::Refused, "no bone is in hand; paint bone <name> picks one"};
    const bool fill = line.sub == "fill";
    StrokeLineReport report;
    // A stroke's dabs get their size in one of three ways: through the look's camera for pixels,
    // from the line's own radius, or through the live view's camera.
    if (!line.pixels.empty()) {
        // Each pixel is turned into the point at rest under it before
        // anything paints; a pixel that is not the look's or meets nothing
        // refuses the line.
        std::vector<Vec3> points;
        for (const auto& px : line.pixels) {
            Vec3 at;
            std::string error;
            // The casts turn a negative coordinate into a huge one, -1 into 4294967295, so it
            // cannot pass for a pixel near the edge.
            const LookPixel pixel{line.look_id, uint32_t(px[0]), uint32_t(px[1])};
            if (!rest_point_under_look_pixel(s.control.get(), s.scene, pixel, at, error))
                return Refusal{ControlStatus::Refused, error};
            points.push_back(at);
        }
        // Reached once each pixel has resolved against this look. Its camera and frame height are
        // copied out, and the radius function below uses those copies.
        const script::KeptLook* look = script::use_kept_look(s.control->kept_looks, line.look_id, GetTickCount64());
        const float size = pointer_brush(s).radius;
        const Camera camera = look->camera;
        const uint32_t height = look->frame_height;
        // The brush size is in pixels, so the radius is worked out at each dab from the camera the
        // look was taken with, not from where the view stands now.
        report = paint_stroke_at(s, points, fill,
                                 [&](const Vec3& at) { return brush_radius_at(camera, height, size, at); });
    } else if (line.values.radius > 0) {
        // A radius given in world units holds for the whole stroke, whatever the camera.
        report = paint_stroke(s, line.values.points, line.values.radius, fill);
    } else {
        // Points without a radius take the pointer's brush size as seen in the pane at this
        // moment, so the same line can paint a different area after the view moves or the pane is
        // resized.
        uint32_t width = 0, height = 0;
        pane_size(window, width, height);
        const Camera camera = view_camera_for(s, width, height);
        const float size = pointer_brush(s).radius;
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
    // Only a refusal becomes partial; Busy stays Busy however many lines ran, and the count tells
    // the client where to resume. A third line refused after two ran answers Partial with aux0 = 2
    // and aux1 = 1.
    if (status == ControlStatus::Refused && applied > 0) status = ControlStatus::Partial;
    ControlAnswer a =
        platform::make_control_answer(status, earlier + "line " + std::to_string(line) + ": " + message + "\n");
    a.aux0 = applied;
    a.aux1 = 1;
    // The earlier lines stay applied, so the card and the pane are refreshed on this path as well.
    sync_rig_binding(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return a;
}

}  // namespace

// With n = 3, "1 2 3; 4 5 6" gives two groups: the first closes at "3;", the second because "6"
// fills it. The semicolon has to sit on the last number: in "1 2 3 ; 4 5 6" the group is already
// closed at 3, and the lone ";" finds an empty one and fails. After a failure `groups` may still
// hold those read so far.
bool parse_number_groups(const std::vector<std::string>& words, size_t first, size_t n,
                         std::vector<std::vector<float>>& groups) {
    groups.clear();
    if (n == 0) return false;
    std::vector<float> open;
    for (size_t i = first; i < words.size() && words[i] != "radius"; ++i) {
        std::string_view w = words[i];
        const bool closes = !w.empty() && w.back() == ';';
        if (closes) w.remove_suffix(1);
        if (!w.empty()) {
            const auto v = number_word(w);
            if (!v) return false;
            open.push_back(*v);
        }
        if (closes) {
            if (open.size() != n) return false;
        } else if (open.size() < n) {
            continue;
        }
        groups.push_back(std::move(open));
        // A moved-from vector is in no promised state; clearing it makes it a known empty group
        // for the next numbers.
        open.clear();
    }
    // Numbers left over mean an unfinished group, as in "1 2 3 4" with n = 3.
    return open.empty() && !groups.empty();
}

std::string check_paint_line(const ViewerState& s, const script::EditLine& line, PaintLinePlan& plan) {
    // Starting from a fresh plan keeps settings of an earlier check out of this one, since
    // plan_line fills in only what its line names.
    plan = PaintLinePlan{};
    std::string why = plan_line(s, line.words, plan);
    // The limits on the values are looked at only when the words read soundly, so a misread line
    // is answered with its form first.
    return why.empty() ? paint_line_refusal(plan.values) : why;
}

std::string check_paint_line(const ViewerState& s, const script::EditLine& line) {
    PaintLinePlan planned;
    return check_paint_line(s, line, planned);
}

ControlAnswer control_paint(ViewerState& s, HWND window, std::span<const script::EditLine> lines) {
    // Every line is checked before any paints; each refusal by its line.
    std::string refusals;
    uint32_t refused = 0;
    std::vector<PaintLinePlan> planned(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each line is checked against the state as it stands before the batch, so a check cannot
        // count on what an earlier line will do.
        const std::string why = check_paint_line(s, lines[i], planned[i]);
        if (why.empty()) continue;
        // The number comes from the line itself, not from its index here, so it can differ from
        // the position in the batch.
        refusals += "line " + std::to_string(lines[i].line) + ": " + why + "\n";
        ++refused;
    }
    if (refused > 0) {
        ControlAnswer a = platform::make_control_answer(ControlStatus::Refused, refusals);
        a.aux1 = refused;
        return a;
    }
    return control_paint(s, window, lines, planned);
}

ControlAnswer control_paint(ViewerState& s, HWND window, std::span<const script::EditLine> lines,
                            std::span<const PaintLinePlan> plans) {
    std::string out;
    uint32_t done = 0;
    // Cleared at the start so that, at the end, the flag speaks only of redraw requests made by
    // this batch.
    s.painting.window_invalidated = false;
    for (size_t i = 0; i < lines.size() && i < plans.size(); ++i) {
        // The text of the lines already run goes along, so a batch that stops still reports what
        // it did before the line that failed.
        if (std::optional<Refusal> r = run_line(s, window, plans[i], out))
            return answer_at_line(s, window, r->status, lines[i].line, r->text, out, done);
        ++done;
    }
    sync_rig_binding(s);
    // Nothing here paints or takes messages, so a request made by a line is
    // still pending and covers the rig card's change too.
    if (!s.painting.window_invalidated || window != s.hwnd) InvalidateRect(window, nullptr, FALSE);
    ControlAnswer a = platform::make_control_answer(ControlStatus::Ok, out);
    // On success aux0 counts the lines run, the same meaning it has when a batch stops partway.
    a.aux0 = done;
    return a;
}

}  // namespace tarnwick::dopus
