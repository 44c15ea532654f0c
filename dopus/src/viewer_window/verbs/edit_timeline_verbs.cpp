// "time", "play", "stop", "range" and "layer" lines: checked against the
// window's timeline settings and the animation's layers, then applied
// through the playback's own operations.
#include "viewer_window/verbs/edit_timeline_verbs.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/script/grammar.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_files.h"

namespace tarnwick::dopus {
namespace {

using script::EditVerb;

constexpr const char* kLayerForm = "layer add <name> [additive] | layer <name> on|off|remove | layer <name> weight <w>";

// Reads the single number at word `at`. Each caller here tests the word count first, so `at` lies
// inside `w`.
bool number_at(const std::vector<std::string>& w, size_t at, float& out) { return take_numbers(w, at, 1, &out); }

bool has_layer(const ViewerState& s, std::string_view name) {
    return std::any_of(s.animation.tracks.begin(), s.animation.tracks.end(),
                       [&](const Track& t) { return t.name == name; });
}

// Starts from the playback's present timing, so a line that gives no rate or loop keeps the ones
// in force. Only the plan is written.
std::string plan_range(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    plan.timeline = s.ticks.playback.timing;
    float start = 0, end = 0;
    // Written as !(start < end) so that equal frames are refused, and so is a NaN, which compares
    // false with everything.
    if (w.size() < 3 || !number_at(w, 1, start) || !number_at(w, 2, end) || start < 0 || !(start < end))
        return std::string(kRangeForm);
    // Frames are whole numbers within the timeline's limit; a float past
    // 32 bits is held there before it is cut.
    const auto frame = [](float f) {
        // The cast cuts toward zero, so 12.7 becomes frame 12. The order test above saw the uncut
        // numbers: 1.2 and 1.8 pass it and both arrive as frame 1 at the sanitising step.
        return int32_t(std::clamp(double(f), -double(kTimelineFrameLimit) * 2, double(kTimelineFrameLimit) * 2));
    };
    plan.timeline.start = frame(start);
    plan.timeline.end = frame(end);
    // Options come as a word and its value, in either order. A repeated option takes its last
    // value, so "rate 24 rate 30" gives 30, and a word left without a value refuses the whole
    // line.
    for (size_t i = 3; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) return std::string(kRangeForm);
        if (w[i] == "rate") {
            float rate = 0;
            if (!number_at(w, i + 1, rate) || !(rate > 0)) return std::string(kRangeForm);
            // The ceiling is applied before the cast, which keeps a huge rate inside int32_t. The
            // fraction is dropped: 29.97 becomes 29.
            plan.timeline.fps = int32_t(std::min(rate, 1000.0f));
        } else if (w[i] == "loop") {
            const std::string& m = w[i + 1];
            if (m == "once") plan.timeline.loop_mode = LoopMode::Once;
            else if (m == "loop") plan.timeline.loop_mode = LoopMode::Loop;
            else if (m == "pingpong") plan.timeline.loop_mode = LoopMode::PingPong;
            else return std::string(kRangeForm);
        } else {
            return std::string(kRangeForm);
        }
    }
    // Runs after the options so that it sees the frames, rate and loop mode together. The applier
    // takes the result as it stands.
    plan.timeline = sanitise_timeline_settings(plan.timeline);
    return {};
}

std::string plan_layer(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    if (w.size() < 3) return kLayerForm;
    // "add" is tested before word 1 is read as a layer's name, so "layer add on" adds a layer
    // called "on" and does not switch one called "add".
    if (w[1] == "add") {
        if (!(w.size() == 3 || (w.size() == 4 && w[3] == "additive"))) return "layer add <name> [additive]";
        plan.action = "add";
        plan.layer = w[2];
        plan.flag = w.size() == 4;
        // The plan is already filled when this refuses. The returned text, not the state of the
        // plan, tells whether the line passed.
        if (has_layer(s, plan.layer)) return "a layer is called " + plan.layer + " already";
        return {};
    }
    plan.layer = w[1];
    plan.action = w[2];
    // Comes before the action is looked at, so an unknown layer is reported even when the action
    // word is wrong too.
    if (!has_layer(s, plan.layer)) return "no layer is called " + plan.layer + "; list layers names them";
    if (plan.action == "weight") {
        if (w.size() != 4 || !number_at(w, 3, plan.amount) || plan.amount < 0 || plan.amount > 1)
            return "layer <name> weight <0 to 1>";
        return {};
    }
    if (w.size() != 3 || (plan.action != "on" && plan.action != "off" && plan.action != "remove"))
        return "layer <name> on|off | layer <name> weight <w> | layer <name> remove";
    return {};
}

void apply_layer(ViewerState& s, const VerbPlan& plan) {
    ::tarnwick::Timeline& layers = s.animation.tracks;
    if (plan.action == "add") {
        // A new layer goes to the end of the list, so the indices of the layers already there do
        // not move.
        layers.push_back(make_track(plan.layer, plan.flag ? kTrackAdditive : kTrackNormal));
    } else {
        // The name is looked up again in the layers as they are now, because the plan carries a
        // name and no position. If the layer is gone, the function leaves before the save and the
        // refresh.
        const auto it = std::find_if(layers.begin(), layers.end(), [&](const Track& t) { return t.name == plan.layer; });
        if (it == layers.end()) return;
        if (plan.action == "on") it->enabled = true;
        else if (plan.action == "off") it->enabled = false;
        else if (plan.action == "weight") it->weight = plan.amount;
        else layers.erase(it);
    }
    save_animation(s);
    // The keyed nodes take what the layers give now.
    set_anim_time(s, s.anim_time);
}

}  // namespace

// `w` must hold at least the verb, as w[0] is read untested. Whatever is not time, play, stop or
// range is checked as a layer line, so the caller has to choose which verbs come here.
std::string plan_timeline_line(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    const std::optional<EditVerb> verb = script::edit_verb_named(w[0]);
    if (verb == EditVerb::time) {
        if (w.size() != 2 || !number_at(w, 1, plan.time) || plan.time < 0) return "time <seconds>";
        plan.has_time = true;
        return {};
    }
    // The verb alone is the whole form, so it serves as the refusal too: "play now" is answered
    // "play".
    if (verb == EditVerb::play || verb == EditVerb::stop) return w.size() == 1 ? std::string() : w[0];
    if (verb == EditVerb::range) return plan_range(s, w, plan);
    return plan_layer(s, w, plan);
}

void apply_actor_line(ViewerState& s, HWND window, const VerbPlan& plan) {
    ActorClock& clock = actor_clock(s.anim.actor_clocks, plan.character);
    if (plan.clip_set) clock.clip = plan.clip;
    // The defaults are laid down only the first time a clock is set. On an unset clock "speed 2"
    // gives start 0, speed 2, loop on; a later "start 1.5" changes the start and keeps speed 2. A
    // line with only a clip leaves `set` as it was.
    if (plan.start_set || plan.speed_set || plan.loop_set) {
        if (!clock.set) {
            clock.set = true;
            clock.start = 0;
            clock.speed = 1;
            clock.loop = true;
        }
        if (plan.start_set) clock.start = plan.start;
        if (plan.speed_set) clock.speed = plan.speed;
        if (plan.loop_set) clock.loop = plan.loop;
    }
    s.anim.own_clocks = true;
    // The motions driven onto this character keep its clock in the
    // document; a motion's actor is its object's id, 0 for a model shown
    // alone (as the motion line records it).
    if (clock.set && !plan.nodes.empty()) {
        // This block depends on the clock being set, not on what the line gave, so a clip-only
        // line hands on the values an earlier line set.
        const uint32_t actor = s.objects.empty() ? 0 : plan.nodes[0];
        // Several motions may belong to one actor and each takes the clock. The save sits inside
        // the loop, so nothing is saved when no motion matches.
        for (::tarnwick::MotionEntry& m : s.animation.motions) {
            if (m.actor != actor) continue;
            m.timed = true;
            m.start = clock.start;
            m.speed = clock.speed;
            m.loop = clock.loop;
            save_animation(s);
        }
        // These bindings are matched by the character's first bone, not by the node id used above,
        // and they take speed and loop but no start.
        for (ObjectClipBinding& b : s.motions.object_clips) {
            if (b.first_bone != plan.character) continue;
            b.has_settings = true;
            b.speed = clock.speed;
            b.loop = clock.loop;
        }
    }
    set_anim_time(s, s.anim_time);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

// The plan does not name its verb, so it is read again from the line, which must be the one the
// plan was made from. The repaint at the end follows each verb, even one that changed nothing, and
// is skipped for a null window.
void apply_timeline_line(ViewerState& s, HWND window, const script::EditLine& line, const VerbPlan& plan) {
    const std::optional<EditVerb> verb = script::edit_verb_named(line.words[0]);
    if (verb == EditVerb::time) {
        // As a scrub of the timeline: playback stops, the clock goes there.
        set_clip_playing(s, window, false);
        // Cleared before the time is set, so that set_anim_time already runs with no pose held.
        s.anim.pose_held = false;
        set_anim_time(s, plan.time);
    } else if (verb == EditVerb::play) {
        if (s.content_kind == ContentKind::model && !s.ticks.playback.playing) set_clip_playing(s, window, true);
    } else if (verb == EditVerb::stop) {
        set_clip_playing(s, window, false);
    } else if (verb == EditVerb::range) {
        // The document's range is in force from now on, as one the user set.
        s.animation.settings = plan.timeline;
        s.animation.has_settings = true;
        s.anim.timeline_settings_kept = true;
        apply_timeline_settings(s.ticks, s.display_panel, plan.timeline, transport_facts(s));
        // Read back from the playback after the settings were applied, so the playhead is held to
        // the range in force there. A playhead outside goes to the nearer end. std::clamp needs
        // `first` no later than `last`, so the settings must keep start at or before end.
        const TimelineSettings& t = s.ticks.playback.timing;
        const double first = frame_to_seconds(t.start, t.fps), last = frame_to_seconds(t.end, t.fps);
        set_anim_time(s, std::clamp(s.anim_time, first, last));
        save_animation(s);
        journal_current_step(s, false);
    } else if (verb == EditVerb::layer) {
        apply_layer(s, plan);
    }
    if (window) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
