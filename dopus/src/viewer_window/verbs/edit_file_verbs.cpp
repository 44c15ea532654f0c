// The check of the file-writing lines: where the stem stands, the options of
// each kind, and the tests of the window's state, in that order; the first
// that fails gives the line's one refusal.
#include "viewer_window/verbs/edit_file_verbs.h"

#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/wire/text.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/state/pointer_side.h"

namespace tarnwick::dopus {
namespace {

using script::EditVerb;

constexpr uint32_t kStillSide = 16384;
constexpr uint32_t kStillSamples = 512;
constexpr uint32_t kRecordFps = 120;
constexpr uint32_t kTurnFrames = 100000;

constexpr const char* kStillForm = "still <stem> [<width>x<height>] [samples <n>]";
constexpr const char* kScreenshotForm = "screenshot <stem> [card <page>] [png]";
constexpr const char* kSpriteForm = "sprite <stem>; the sheet's cells, directions and maps are the Sprites card's";
constexpr const char* kExportForm = "export model <stem> [glb|fbx]";
constexpr const char* kSaveForm = "save scene <stem>";
constexpr const char* kScriptForm = "script save <stem>";
constexpr const char* kRecordForm =
    "record <stem> turntable|clip [png|apng|gif|mp4] [pane|512|720p|1080p] [fps <n>] [frames <n>]";

// The whole word read as a decimal integer from `low` to `high` (the C
// library's reading: "12" reads, "12px", "1e3" and "" do not).
bool whole_integer(std::string_view word, uint32_t low, uint32_t high, uint32_t& out) {
    if (word.empty() || word.size() > 32) return false;
    const std::string text(word);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    if (v < (long long)low || v > (long long)high) return false;
    out = uint32_t(v);
    return true;
}

std::string range_text(const char* before, uint32_t low, uint32_t high, const char* after) {
    return std::string(before) + std::to_string(low) + " to " + std::to_string(high) + after;
}

// A model is shown and something in it moves: a clip of its own or keys
// on the timeline.
bool shown_model_moves(const ViewerState& s) {
    if (s.content_kind != ContentKind::model) return false;
    return !s.anim_clips.names.empty() || key_time_range(s.animation.tracks).has_value();
}

bool is_card_page(std::string_view page) {
    const auto cards = card_table();
    return std::any_of(cards.begin(), cards.end(), [&](const CardInfo& c) { return c.key && page == c.key; });
}

std::string still_options(const std::vector<std::string>& w, size_t from, ExportPlan& plan) {
    for (size_t i = from; i < w.size(); ++i) {
        const std::string& word = w[i];
        const size_t x = word.size() > 1 ? word.find('x', 1) : std::string::npos;
        if (x != std::string::npos) {
            if (!whole_integer(std::string_view(word).substr(0, x), 1, kStillSide, plan.width) ||
                !whole_integer(std::string_view(word).substr(x + 1), 1, kStillSide, plan.height))
                return range_text("a still is ", 1, kStillSide, " pixels each way");
        } else if (word == "samples" && i + 1 < w.size() && whole_integer(w[i + 1], 1, kStillSamples, plan.samples)) {
            ++i;
        } else {
            return kStillForm;
        }
    }
    return {};
}

std::string screenshot_options(const std::vector<std::string>& w, size_t from, ExportPlan& plan) {
    for (size_t i = from; i < w.size(); ++i) {
        if (w[i] == "png") {
            plan.png = true;
        } else if (w[i] == "card" && i + 1 < w.size()) {
            plan.card_page = w[++i];
        } else {
            return kScreenshotForm;
        }
    }
    if (!plan.card_page.empty() && !is_card_page(plan.card_page)) return "no card's page is called " + plan.card_page;
    return {};
}

std::string record_options(const ViewerState& s, const std::vector<std::string>& w, size_t from, ExportPlan& plan) {
    if (from >= w.size() || (w[from] != "turntable" && w[from] != "clip")) return kRecordForm;
    plan.clip = w[from] == "clip" ? 1 : 0;
    static constexpr std::string_view formats[] = {"png", "apng", "gif", "mp4"};
    static constexpr std::string_view sizes[] = {"pane", "512", "720p", "1080p"};
    for (size_t i = from + 1; i < w.size(); ++i) {
        const std::string& word = w[i];
        const auto format = std::find(std::begin(formats), std::end(formats), word);
        const auto size = std::find(std::begin(sizes), std::end(sizes), word);
        if (format != std::end(formats)) {
            plan.record_format = int32_t(format - std::begin(formats));
        } else if (size != std::end(sizes)) {
            plan.record_size = int32_t(size - std::begin(sizes));
        } else if (word == "fps" && i + 1 < w.size()) {
            uint32_t fps = 0;
            if (!whole_integer(w[++i], 1, kRecordFps, fps)) return range_text("fps is ", 1, kRecordFps, "");
            plan.fps = int32_t(fps);
        } else if (word == "frames" && i + 1 < w.size() && !plan.clip) {
            uint32_t frames = 0;
            if (!whole_integer(w[++i], 1, kTurnFrames, frames)) return range_text("a turn is ", 1, kTurnFrames, " frames");
            plan.frames = int32_t(frames);
        } else {
            return kRecordForm;
        }
    }
    if (plan.clip && !shown_model_moves(s)) return "nothing moves: the model has no clip and no keys";
    if (!plan.clip && free_camera_on(s)) return "a free camera has no turn to record";
    return {};
}

}  // namespace

std::string plan_export_line(const ViewerState& s, const std::vector<std::string>& w, ExportPlan& plan) {
    const std::optional<EditVerb> verb = script::edit_verb_named(w[0]);
    const bool save = verb == EditVerb::save, exported = verb == EditVerb::export_;
    size_t stem_at = 1;
    if (save || exported || verb == EditVerb::script) {
        const char* second = save ? "scene" : exported ? "model" : "save";
        if (w.size() < 3 || w[1] != second) return save ? kSaveForm : exported ? kExportForm : kScriptForm;
        stem_at = 2;
    }
    if (w.size() <= stem_at) return w[0] + " names the file's stem";
    const std::string& stem = w[stem_at];
    if (!wire::is_plain_name(stem)) return stem + " is not a file name: no folder, drive, colon, wildcard or leading dot";
    plan.stem = widen(stem);
    plan.kind = save ? "scene" : exported ? "model" : w[0];
    if (verb == EditVerb::script) {
        if (w.size() != 3) return kScriptForm;
        if (s.content_kind != ContentKind::model) return "no model is open to write as a script";
    }

    const size_t options = stem_at + 1;
    std::string why;
    if (verb == EditVerb::still) {
        why = still_options(w, options, plan);
    } else if (verb == EditVerb::screenshot) {
        why = screenshot_options(w, options, plan);
    } else if (verb == EditVerb::sprite) {
        if (w.size() > options) return kSpriteForm;
        if (free_camera_on(s)) return "a free camera has no directions to turn through";
    } else if (exported) {
        if (w.size() > options + 1 || (w.size() == options + 1 && w[options] != "glb" && w[options] != "fbx"))
            return kExportForm;
        plan.fbx = w.size() == options + 1 && w[options] == "fbx";
    } else if (save) {
        if (w.size() > options) return kSaveForm;
    } else if (verb == EditVerb::record) {
        why = record_options(s, w, options, plan);
    }
    if (!why.empty()) return why;

    if (s.captures.export_job.id != 0)
        return "job " + std::to_string(s.captures.export_job.id) + " is still writing its file";
    if (verb == EditVerb::still || verb == EditVerb::record || verb == EditVerb::sprite) {
        if (const char* busy = capture_slot_busy_text(s)) return busy;
        if (!capture_slot_free(s)) return "a capture or a recording holds the capture slot";
    }
    if (s.in_preview_pane || !ui::current_host()->writes_own_files()) return "this host writes no files of its own";
    return {};
}

}  // namespace tarnwick::dopus
