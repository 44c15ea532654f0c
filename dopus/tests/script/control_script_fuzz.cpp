// The twd readers on arbitrary text: parse_script, parse_edit_line,
// instantiate_template and ink_script must never crash or hang, and an
// accepted script's steps must expand again with the checking rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/line_expansion.h"
#include "tarnwick/script/scene_script.h"
#include "tarnwick/script/script.h"
#include "tarnwick/script/script_inker.h"
#include "tarnwick/script/templates.h"

using namespace tarnwick::script;

// The same bytes go through three separate passes, so a text refused as a script is still read as
// edit lines and as a template. A broken rule ends in std::abort, which the fuzzer reports as a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptStep> steps;
    std::string errors;
    const bool ok = parse_script(text, steps, errors);
    // Success and an empty error text must go together. The count may pass the limit by one step,
    // but no further.
    if (ok != errors.empty() || steps.size() > script_step_limit + 1) std::abort();
    if (ok) {
        Evaluator ev;
        ev.checking = true;
        // Any name stands for one node here, so an accepted script can't fail to expand merely
        // because a name is unset.
        ev.value = [](std::string_view) -> std::optional<NameValue> { return NameValue{NameValue::Node, "#1"}; };
        ev.point = [](std::string_view, std::string_view anchor, Vec3& out, std::string&) {
            out = {1, 1, 1};
            return is_anchor_name(anchor);
        };
        // As the check does: each line once (a loop's later rounds are
        // judged by its first).
        std::vector<int32_t> seen;
        for (const ScriptStep& step : steps) {
            if (step.kind != Statement || std::find(seen.begin(), seen.end(), step.line) != seen.end()) continue;
            seen.push_back(step.line);
            std::string out, error;
            bool pending = false;
            if (!expand_line(step.text, ev, out, error, pending)) std::abort();
        }
    }
    for (const Line& line : split_lines(text.substr(0, 4096))) {
        EditLine edit;
        std::string error;
        parse_edit_line(line, edit, error);
        std::u16string wide(line.text.begin(), line.text.end());
        std::vector<tarnwick::ui::TextArea::InkSpan> spans;
        ink_script(wide, spans);
        // Spans must be non-empty, lie inside the line and run in order; two may touch but not
        // overlap.
        for (size_t i = 0; i < spans.size(); ++i)
            if (spans[i].start >= spans[i].end || spans[i].end > wide.size() || (i && spans[i - 1].end > spans[i].start))
                std::abort();
    }
    ScriptTemplate tpl;
    std::string error;
    const size_t cut = text.find('\n');
    // Without a newline, cut is npos: the header reader gets the whole text and the body is
    // skipped. When the newline is the last byte, cut + 1 equals the size, which substr accepts as
    // an empty body.
    if (parse_template_header(text.substr(0, cut), tpl, error) && cut != std::string_view::npos) {
        for (const Line& line : split_lines(text.substr(cut + 1, 4096))) tpl.lines.push_back(line.text);
        std::vector<std::string> args = {"#4", "x=1", "Oak Table"}, out;
        instantiate_template(tpl, args, out, error);
        ScriptTemplate back;
        // The round trip is judged only when the written text reads back; then the lines must be
        // identical.
        if (!tpl.lines.empty() && read_template_text(write_template_text(tpl), back) && back.lines != tpl.lines) std::abort();
    }
    return 0;
}
