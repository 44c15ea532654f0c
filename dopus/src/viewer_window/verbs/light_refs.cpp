/*
 * Finds one light from the words of a command, and builds a wrapper that notes a refusal on its
 * control job. The search narrows by an optional group, a name and an optional index, and gives a
 * row only when exactly one light fits. It works on its arguments alone, while the wrapper reaches
 * into the viewer's control session when it is called.
 */
#include "viewer_window/verbs/light_refs.h"

#include <charconv>
#include <string_view>

#include "tarnwick/script/controls.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

int32_t group_of_word(std::string_view word) {
    if (word == "rig") return 0;
    if (word == "file") return 1;
    if (word == "glowing") return 2;
    return -1;
}

// A whole decimal integer of at least 0, nothing left over.
bool whole_index(std::string_view text, int32_t& out) {
    // Refuses a sign, trailing text and a number too large for int32_t, so "-1", "+1" and "2x" all
    // fail.
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return error == std::errc() && end == text.data() + text.size() && out >= 0;
}

}  // namespace

int32_t find_light(std::span<const LightRef> lights, std::span<const std::string> words, std::string& message) {
    if (words.empty()) {
        message = "name the light as list lights does";
        return -1;
    }
    int32_t group = -1;
    size_t at = 0;
    // A group word counts as one only when another word follows, so "rig" alone looks for a light
    // of that name. "file lamp 2" means group 1, name "lamp", index 2.
    if (words.size() >= 2 && group_of_word(words[0]) >= 0) group = group_of_word(words[at++]);
    const std::string& name = words[at++];
    int32_t index = -1;
    if (at < words.size() && !whole_index(words[at], index)) {
        message = words[at] + " is not a light's index";
        return -1;
    }
    int32_t found = -1, matches = 0;
    for (size_t i = 0; i < lights.size(); ++i) {
        const LightRef& l = lights[i];
        if (!script::words_match(l.name, name) || (group >= 0 && light_group(l.kind) != group) || (index >= 0 && l.index != index))
            continue;
        // The first match is kept while the count runs on, because the refusal says how many
        // lights fit.
        if (matches++ == 0) found = int32_t(i);
    }
    if (matches == 1) return found;
    message = matches > 1 ? std::to_string(matches) + " lights are called " + name +
                                "; add rig, file or glowing, or the index"
                          : "no light is called " + name + "; list lights names them";
    return -1;
}

std::function<platform::ControlAnswer(platform::ControlAnswer)> refuse_script(ViewerState& s, uint64_t job_id) {
    // Holds a reference to the viewer state, which must outlive the returned function. The job is
    // kept by id and looked up at the call, so one that has gone by then is passed over.
    return [&s, job_id](platform::ControlAnswer answer) {
        if (job_id != 0 && s.control) {
            if (ControlJob* job = find_control_job(*s.control, job_id)) {
                const std::string body(answer.body.begin(), answer.body.end());
                // Only the first line is kept; without a newline, find gives npos and substr takes
                // the whole body.
                set_control_job_state(*job, 2, body.substr(0, body.find('\n')));
            }
        }
        return answer;
    };
}

}  // namespace tarnwick::dopus
