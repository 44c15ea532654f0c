/*
 * Writes a run of scene states as a script that can be appended piece by piece: first the whole
 * scene, then just the steps between neighbouring states. JournalFile carries the names, last
 * state and step count from one call to the next.
 */
#include "tarnwick/viewer_records/templates/journal_text.h"

namespace tarnwick::dopus {
namespace {

// Saves the node names along with the state, because later step scripts are written against them.
std::string whole_scene(JournalFile& journal, const script::SceneScript& state) {
    std::string text = script::write_scene_script(state);
    if (!text.empty() && text.back() != '\n') text += '\n';
    journal.names = script::name_nodes(state);
    journal.last_state = state;
    journal.started = true;
    return text;
}

}  // namespace

// Prefers the first node marked as opening a file, else the first node; an empty scene gives an
// empty path.
std::string journal_model_of(const script::SceneScript& state) {
    for (const script::SceneScript::Node& n : state.nodes)
        if (n.opens) return n.path;
    return state.nodes.empty() ? std::string() : state.nodes.front().path;
}

std::string journal_text(JournalFile& journal, std::span<const script::SceneScript> states, bool ends) {
    std::string text;
    for (const script::SceneScript& state : states) {
        if (!journal.started) {
            text += whole_scene(journal, state);
            text += "\n# the journal: each step taken since\n";
            continue;
        }
        if (journal_model_of(state) != journal_model_of(journal.last_state)) {
            // A comment line: the model's name is cut at the first line end.
            std::string name = state.name;
            for (char& c : name)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
            text += "\n# " + name + " opened: the journal starts again from it\n";
            text += whole_scene(journal, state);
            continue;
        }
        const std::string lines = script::write_step_script(journal.last_state, state, journal.names);
        journal.last_state = state;
        // A state without changes uses up no step number. The count also runs on when another
        // model opens.
        if (lines.empty()) continue;
        ++journal.step_count;
        text += "# step " + std::to_string(journal.step_count) + "\n" + lines;
        if (text.back() != '\n') text += '\n';
    }
    if (ends) text += "# the journal ends\n";
    return text;
}

}  // namespace tarnwick::dopus
