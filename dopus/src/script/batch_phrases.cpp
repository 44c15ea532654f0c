/*
 * Turns a batch of script lines into plain sentences about what was done or refused.
 * read_batch_lines splits and parses the text, and phrase_batch then takes one of two paths. A
 * refused batch is phrased from the lines of the answer, while an applied one is phrased line by
 * line by kind: key and node lines compare the values before and after, verb lines go through
 * verb_phrase, and control lines are matched to the listed controls. The answer is also read for
 * applied batches, where fill strokes take their bone names from it in order.
 */
#include "tarnwick/script/batch_phrases.h"

#include <algorithm>

#include "script/line_phrases.h"
#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/sentences.h"

namespace tarnwick::script {

namespace {

// A view of one verb line that borrows the words and nodes, so both must outlive it. Positions
// count from 1, with the verb itself as word 1, and a position past the end reads as empty, so
// rows may ask for words that were not written.
struct Words {
    const std::vector<std::string>& w;
    std::span<const ControlNode> nodes;
    size_t n() const { return w.size(); }
    // 1-based, empty past the end.
    std::string W(size_t k) const { return k >= 1 && k <= w.size() ? w[k - 1] : std::string(); }
    std::string N(size_t k) const { return node_label(nodes, W(k)); }
    std::string L(size_t k) const { return path_leaf(W(k)); }
    // Joins the words from..to, both ends included, with single spaces; an end past the last word
    // is cut short.
    std::string joined(size_t from, size_t to) const {
        std::string out;
        for (size_t k = from; k <= to && k <= w.size(); ++k) {
            if (!out.empty()) out += ' ';
            out += W(k);
        }
        return out;
    }
    // Semicolons part the entries of a list, so callers add 1 to get the number of entries: \"0 1;
    // 2 3\" holds one semicolon and so two keys.
    size_t semicolons(size_t from) const {
        size_t count = 0;
        for (size_t k = from; k <= w.size(); ++k) count += size_t(std::count(w[k - 1].begin(), w[k - 1].end(), ';'));
        return count;
    }
};

std::string R(std::string_view text) { return number_list_text(text); }

// The rows are tried in order and the first that fits returns, so a narrow row must stand before a
// wider one for the same verb. A verb whose word count suits no row drops through to the general
// sentence at the end. fill_position is carried from line to line by the caller and is moved only
// by fill lines.
std::string verb_phrase(const Words& x, std::string_view answer, size_t& fill_position) {
    const std::string word = x.W(1);
    const std::optional<EditVerb> verb = edit_verb_named(word);
    const size_t n = x.n();
    const auto S = [](EditVerb v, std::string_view subject) { return step_sentence(v, subject); };
    if (verb == EditVerb::group) {
        std::vector<std::string> labels;
        // The words up to \"as\" are the members and the word after it is the group's name. With
        // three members A, B and C and the name props, the loop gives \"Grouped A, B and C as
        // props.\"
        size_t k = 2;
        for (; k <= n && x.W(k) != "as"; ++k) labels.push_back(x.N(k));
        std::string out = "Grouped ";
        for (size_t i = 0; i < labels.size(); ++i) {
            if (i) out += i + 1 == labels.size() ? " and " : ", ";
            out += labels[i];
        }
        // k stops on \"as\", or at n + 1 when there is none, so the name is added only when a word
        // follows.
        if (k < n) out += " as " + x.W(k + 1);
        return out + ".";
    }
    // Word 3 is passed over, as word 4 holds the target. A line of six words or more also names a
    // part of that target in word 6.
    if (verb == EditVerb::attach && n >= 4) return "Attached " + x.N(2) + " to " + x.N(4) + (n >= 6 ? "'s " + x.W(6) : "") + ".";
    if (verb == EditVerb::on && n == 3) return S(EditVerb::on, x.N(3));
    if (verb == EditVerb::journal && n >= 2) {
        if (x.W(2) == "stop") return "Stopped the journal and finished writing the file.";
        return "Started a journal of every step taken, written as script lines to " + (n >= 3 ? x.W(3) : "journal") +
               ".twds.";
    }
    if (verb == EditVerb::script && n >= 3) {
        if (x.W(2) == "save") return "Started saving the scene as a script to " + x.W(3) + ".";
        if (x.W(2) == "run") return "Started running the script " + x.W(3) + ".";
        if (x.W(2) == "open") return "Opened the script " + x.W(3) + " in the Scripts card.";
    }
    if (verb == EditVerb::place && n == 6) return "Placed " + x.N(2) + " at " + x.W(4) + " " + x.W(5) + " " + x.W(6) + ".";
    if (verb == EditVerb::turn && n == 5) return "Turned " + x.N(2) + " by " + x.W(3) + " " + x.W(4) + " " + x.W(5) + " degrees.";
    // Must stay ahead of the general add row below, which would take the word after \"light\" for
    // a path and name only its last part.
    if (verb == EditVerb::add && n >= 3 && x.W(2) == "light") {
        std::string out = "Added a " + x.W(3) + " light";
        // Walks the options one word at a time and stops one short of the end, so x.W(i + 1) is
        // always a written word.
        for (size_t i = 4; i + 1 <= n; ++i) {
            // An aim may be a point or a node. It is read as a point when its first word holds
            // only digits, signs and dots and three words are there, as in \"aim 0 1.5 -2\";
            // otherwise the next word is taken as a node.
            if (x.W(i) == "as") out += ", " + x.W(i + 1);
            else if (x.W(i) == "aim" && i + 3 <= n && x.W(i + 1).find_first_not_of("-0123456789.") == std::string::npos)
                out += ", aimed at " + R(x.joined(i + 1, i + 3));
            else if (x.W(i) == "aim") out += ", aimed at " + x.N(i + 1);
        }
        return out + ".";
    }
    if (verb == EditVerb::add && n >= 3) return S(EditVerb::add, x.L(3));
    if (verb == EditVerb::open && n >= 2) return S(EditVerb::open, x.L(2));
    // Six words mean that words 4 to 6 are a point; any other length names a node in word 4.
    if (verb == EditVerb::aim && n >= 4) return "Aimed " + x.N(2) + " at " + (n == 6 ? R(x.joined(4, 6)) : x.N(4)) + ".";
    if (verb == EditVerb::light && n >= 3) {
        // The shadow form is known by its second last word, so the light's name may run over
        // several words: in a line of six, words 2 to 4 are the name. It has to be tested before
        // the plain switch, which would take \"shadow\" as part of the name.
        if (n >= 4 && x.W(n - 1) == "shadow") {
            const std::string subject = x.joined(2, n - 2);
            return x.W(n) == "on" ? "Gave " + subject + " its shadow." : "Took " + subject + "'s shadow away.";
        }
        return "Switched " + x.joined(2, n - 1) + " " + x.W(n) + ".";
    }
    if (verb == EditVerb::promote && n >= 2) return S(EditVerb::promote, x.joined(2, n));
    if ((verb == EditVerb::key || verb == EditVerb::unkey) && n >= 2) {
        // A word starting with \"light.\" already names what is keyed, so it is used as written.
        // Otherwise word 2 is a node and word 3 the part of it that is keyed.
        const std::string subject = x.W(2).rfind("light.", 0) == 0 || n < 3 ? x.W(2) : x.N(2) + "'s " + x.W(3);
        if (verb == EditVerb::unkey) return S(EditVerb::unkey, subject);
        const size_t count = 1 + x.semicolons(3);
        return "Keyed " + subject + ", " + std::to_string(count) + (count == 1 ? " key." : " keys.");
    }
    if (verb == EditVerb::time && n == 2) return S(EditVerb::time, R(x.W(2)) + " s");
    if (verb == EditVerb::camera && n >= 3) {
        const std::string w2 = x.W(2);
        if (w2 == "add") return "Added the camera " + x.W(3) + ".";
        if (w2 == "set") return "Moved the camera " + x.W(3) + ".";
        if (w2 == "look") {
            if (x.W(3) == "off") return "Looked through the pane's own view.";
            if (x.W(3) == "on") return "Looked through the camera the timeline cuts to.";
            return "Looked through " + x.W(3) + ".";
        }
        // The time is word 5, so a cut with fewer words goes on to the general camera sentence.
        if (w2 == "cut" && n >= 5) return "Cut to " + x.W(3) + " at " + R(x.W(5)) + " s.";
        if (w2 == "aim" && n >= 5)
            return "Aimed the camera " + x.W(3) + " at " + (n == 7 ? R(x.joined(5, 7)) : x.N(5)) + ".";
        if (w2 == "drop") return "Took the camera " + x.W(3) + " away.";
        return S(EditVerb::camera, x.W(3));
    }
    if (verb == EditVerb::frame && n == 2) return S(EditVerb::frame, x.N(2));
    if (verb == EditVerb::motion && n >= 3) return "Started putting " + x.L(3) + " on " + x.N(2) + ".";
    if (verb == EditVerb::actor && n >= 2) {
        std::string parts;
        // Options come in pairs from word 3, and a last word without a value is left out. \"speed
        // 2 loop on\" gives \"at 2 times its speed, looping\".
        for (size_t k = 3; k + 1 <= n; k += 2) {
            const std::string option = x.W(k), value = x.W(k + 1);
            if (!parts.empty()) parts += ", ";
            if (option == "start") parts += "starting at " + R(value) + " s";
            else if (option == "speed") parts += "at " + R(value) + " times its speed";
            else if (option == "loop") parts += value == "on" ? "looping" : "holding its end";
            else if (option == "clip") parts += "on clip " + value;
        }
        if (!parts.empty()) return "Set " + x.N(2) + " " + parts + ".";
        return S(EditVerb::actor, x.N(2));
    }
    if (verb == EditVerb::play || verb == EditVerb::stop) return S(*verb, "");
    if (verb == EditVerb::range && n >= 3) return "Set the timeline to frames " + x.W(2) + " to " + x.W(3) + ".";
    if (verb == EditVerb::layer && n >= 3) {
        // Here word 2 is the action and word 3 the name; in the rows below it is the other way
        // round. Adding therefore has to be tested first.
        if (x.W(2) == "add") return "Added the layer " + x.W(3) + (n == 4 ? ", additive." : ".");
        if (x.W(3) == "on" || x.W(3) == "off") return "Switched the layer " + x.W(2) + " " + x.W(3) + ".";
        if (x.W(3) == "weight" && n == 4) return "Set the layer " + x.W(2) + "'s weight to " + R(x.W(4)) + ".";
        if (x.W(3) == "remove") return "Removed the layer " + x.W(2) + ".";
        return S(EditVerb::layer, x.W(2));
    }
    if (verb == EditVerb::drive && n >= 3) {
        if (x.W(3) == "off") return "Stopped driving " + x.W(2) + ".";
        if (n == 3) return S(EditVerb::drive, x.W(2));
        return "Drove " + x.W(2) + "'s intensity by its distance to " + x.N(4) + ".";
    }
    if (verb == EditVerb::autorig) {
        // The word may stand anywhere on the line, so all words are searched rather than one
        // position.
        if (std::find(x.w.begin(), x.w.end(), "guides") != x.w.end())
            return "Started fitting a skeleton to the guide joints given.";
        return S(EditVerb::autorig, "");
    }
    if (verb == EditVerb::joint && n >= 3) {
        const std::string w3 = x.W(3);
        if (w3 == "at" && n >= 6) return "Moved the joint " + x.W(2) + " to " + R(x.joined(4, 6)) + ".";
        if (w3 == "centre") return "Centred the joint " + x.W(2) + " in its limb.";
        if (w3 == "refit") return "Fitted the joint " + x.W(2) + " again.";
        if (w3 == "mirror") return "Mirrored the joint " + x.W(2) + " to its other side.";
        return S(EditVerb::joint, x.W(2));
    }
    if (verb == EditVerb::bone && n >= 3)
        return x.W(2) == "add" ? "Added a bone under " + x.W(3) + "." : "Removed the bone " + x.W(3) + ".";
    if (verb == EditVerb::rig && n >= 2) {
        const std::string w2 = x.W(2);
        if ((w2 == "reach" || w2 == "falloff") && n == 4) return "Set " + x.W(3) + "'s " + w2 + " to " + R(x.W(4)) + ".";
        if (w2 == "rigid" && n == 3) return x.W(3) == "on" ? "Bound the skin rigidly." : "Bound the skin smoothly.";
        if (w2 == "remove") return "Took the fitted skeleton off.";
        if (w2 == "character") return "Kept the model as a character.";
        return S(EditVerb::rig, "");
    }
    if (verb == EditVerb::paint && n >= 2) {
        const std::string w2 = x.W(2), bone = n >= 3 ? x.W(3) : std::string();
        if (w2 == "begin") return "Started painting skin weights.";
        if (w2 == "bone") return "The brush now paints the influence of " + bone + ".";
        if (w2 == "brush") return "Set the brush size and strength.";
        // Each dab is parted from the next by a semicolon, so a stroke without one is a single
        // dab.
        if (w2 == "at" || w2 == "look") {
            const size_t count = 1 + x.semicolons(3);
            return "Painted a stroke of " + std::to_string(count) + (count == 1 ? " dab." : " dabs.");
        }
        if (w2 == "fill") {
            // The line itself doesn't say which bone was used, so it is read from the answer. The
            // search starts where the last fill line stopped, which gives a second fill its own
            // note.
            const std::string b = fill_note_bone(answer, fill_position);
            return b.empty() ? "Filled the surface under the brush."
                             : "Filled the surface under the brush with the influence of " + b + ".";
        }
        if (w2 == "lock") return "Locked " + bone + " so painting cannot change it.";
        if (w2 == "unlock") return "Unlocked " + bone + ".";
        if (w2 == "undo") return "Undid the last stroke.";
        if (w2 == "redo") return "Put the undone stroke back.";
        if (w2 == "end") {
            if (bone == "keep") return "Kept the painted weights on the model.";
            if (bone == "draft") return "Kept the painting as a draft to continue later.";
            return "Discarded the strokes.";
        }
        return S(EditVerb::paint, "");
    }
    if (verb == EditVerb::run && n >= 2) {
        std::string target, arguments;
        // The first word starting with # becomes the target, and the rest become arguments in
        // their written order. With nodes labelled A and B, \"#2 3 #5\" reads as \"on A with 3,
        // B\".
        for (size_t k = 3; k <= n; ++k) {
            const std::string w = x.W(k);
            if (target.empty() && !w.empty() && w[0] == '#') {
                target = x.N(k);
                continue;
            }
            if (!arguments.empty()) arguments += ", ";
            arguments += !w.empty() && w[0] == '#' ? x.N(k) : w;
        }
        return "Ran the template " + x.W(2) + (target.empty() ? "" : " on " + target) +
               (arguments.empty() ? "" : " with " + arguments) + ".";
    }
    if (verb == EditVerb::template_ && n >= 2) {
        const std::string t = n >= 3 ? " " + x.W(3) : std::string();
        if (x.W(2) == "save") return "Saved the template" + t + ".";
        if (x.W(2) == "show") return "Showed the steps of the template" + t + ".";
        if (x.W(2) == "drop") return "Deleted the template" + t + ".";
        return "Listed the saved templates.";
    }
    if ((verb == EditVerb::still || verb == EditVerb::sprite) && n >= 2) return S(*verb, x.W(2));
    if (verb == EditVerb::record && n >= 3)
        return x.W(3) == "clip" ? "Started recording the animation " + x.W(2) + "."
                                : "Started recording the turntable " + x.W(2) + ".";
    if ((verb == EditVerb::save || verb == EditVerb::export_) && n >= 3) {
        // The extension is added here, as the line gives only the bare name in word 3. An export
        // is .glb unless word 4 is fbx.
        const std::string ext = verb == EditVerb::save ? ".twscene" : (n >= 4 && x.W(4) == "fbx" ? ".fbx" : ".glb");
        return S(*verb, x.W(3) + ext);
    }
    if (verb == EditVerb::select && n == 2 && x.W(2) == "none") return S(EditVerb::select, "");
    if (n == 1) return step_sentence(word, "");
    // Two words, or a longer line no row took: the second word names what
    // the verb acted on, so the sentence is never left with a gap.
    return step_sentence(word, x.N(2));
}

}  // namespace

// Falls back in steps: a word that is no node reference comes back as it was, a reference that
// resolves gives the display name, and one that doesn't gives the reference's own text. The reason
// for a failed lookup is dropped, since a label is wanted either way.
std::string node_label(std::span<const ControlNode> nodes, std::string_view word) {
    NodeRef ref;
    if (!parse_node_ref(word, ref)) return std::string(word);
    std::string error;
    const int32_t i = resolve_node_ref(nodes, ref, error);
    if (i >= 0) return nodes[size_t(i)].display_name;
    return node_ref_text(ref);
}

// Both slash kinds count, so \"a/b\\c.glb\" gives \"c.glb\". A word without either comes back
// whole, and one that ends in a slash gives an empty text.
std::string path_leaf(std::string_view word) {
    const size_t cut = word.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? word : word.substr(cut + 1));
}

// Returns the text between \"filled \" and the next colon. For \"filled hip: 20\" read from 0 it
// returns \"hip\" and leaves position at 10, on the colon, so the next call finds a later note.
// When nothing is found the result is empty and position stays put.
std::string fill_note_bone(std::string_view answer, size_t& position) {
    if (position > answer.size()) return {};
    const size_t at = answer.find("filled ", position);
    if (at == std::string_view::npos) return {};
    const size_t colon = answer.find(':', at + 7);
    if (colon == std::string_view::npos) return {};
    position = colon;
    return std::string(answer.substr(at + 7, colon - at - 7));
}

// lines, edits and read share one index and must keep the same length. A line that fails to parse
// keeps a 0 in read and its error is dropped; it does not stop the lines after it.
BatchLines read_batch_lines(std::string_view text) {
    BatchLines batch;
    batch.lines = split_lines(text);
    batch.edits.resize(batch.lines.size());
    batch.read.resize(batch.lines.size());
    for (size_t i = 0; i < batch.lines.size(); ++i) {
        std::string error;
        batch.read[i] = parse_edit_line(batch.lines[i], batch.edits[i], error) ? 1 : 0;
        // Only key and node lines are phrased from the values before and after, so this tells a
        // caller whether the batch has such lines.
        if (batch.read[i] && (batch.edits[i].kind == EditLineKind::key || batch.edits[i].kind == EditLineKind::node))
            batch.phrases_values = true;
    }
    return batch;
}

// Parses the text for this one call; a caller that holds a BatchLines already can use the other
// overload and spare the second parse.
std::vector<PhraseLine> phrase_batch(std::string_view text, bool applied, std::string_view answer,
                                     std::span<const KeyValue> before, std::span<const ControlNode> nodes,
                                     std::span<const KeyValue> after, std::span<const ControlDesc> controls) {
    return phrase_batch(read_batch_lines(text), text, applied, answer, before, nodes, after, controls);
}

// The batch must have been read from the same text, which is quoted whole where a refusal belongs
// to no single line. For an applied batch the result may be shorter than the batch, as lines that
// were not read or name no known node are left out.
std::vector<PhraseLine> phrase_batch(const BatchLines& batch, std::string_view text, bool applied,
                                     std::string_view answer, std::span<const KeyValue> before,
                                     std::span<const ControlNode> nodes, std::span<const KeyValue> after,
                                     std::span<const ControlDesc> controls) {
    std::vector<PhraseLine> out;
    const std::vector<Line>& lines = batch.lines;
    if (!applied) {
        size_t start = 0;
        while (start < answer.size()) {
            const size_t end = answer.find('\n', start);
            const std::string_view a = answer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            start = end == std::string_view::npos ? answer.size() : end + 1;
            if (a.empty()) continue;
            if (a.size() > 4 && a.substr(0, 5) == "line ") {
                const size_t sep = a.find(": ");
                const std::string_view digits = a.substr(5, sep == std::string_view::npos ? std::string_view::npos : sep - 5);
                int64_t number = 0;
                for (char c : digits) {
                    if (c < '0' || c > '9' || number > 1'000'000'000) break;
                    number = number * 10 + (c - '0');
                }
                const std::string_view message = sep == std::string_view::npos ? a : a.substr(sep + 2);
                PhraseLine p{refused_sentence(message), {}, true};
                // The number is looked up among the lines' own numbers rather than used as an
                // index. When no line has it, the sentence is kept with an empty line text.
                for (const Line& l : lines)
                    if (l.number == number) {
                        p.line = l.text;
                        break;
                    }
                out.push_back(std::move(p));
            } else {
                out.push_back({refused_sentence(a), std::string(text), true});
            }
        }
        // A refused batch yields at least one sentence, even when the answer is empty or holds
        // only line breaks.
        if (out.empty()) out.push_back({refused_sentence("the batch"), std::string(text), true});
        return out;
    }
    // Lives outside the loop so that the fill lines take the answer's notes one after another.
    size_t fill_position = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
        if (!batch.read[li]) continue;
        const Line& l = lines[li];
        const EditLine& edit = batch.edits[li];
        std::string error;
        std::string phrase;
        switch (edit.kind) {
        case EditLineKind::key: {
            // Reduced to the canonical key first, so the names below and the lookups in before and
            // after all use one spelling.
            const std::string key(canonical_key(edit.key));
            std::vector<double> numbers;
            const char* noun = key == "env.id"                                      ? "the environment"
                               : key == "floor.material" || key == "floor.user_hash" ? "the floor"
                               : key == "scene.variant"                              ? "the material variant"
                               : key == "scene.display_mode"                         ? "the display mode"
                                                                                     : nullptr;
            // These keys accept a name as well as a number. A name is quoted as it was typed; a
            // number goes through the comparison of values like other keys.
            if (noun && !parse_number_list(edit.value, numbers))
                phrase = "Set " + std::string(noun) + " to " + edit.value + ".";
            else phrase = key_line_phrase(key, line_value(before, key), line_value(after, key));
            break;
        }
        case EditLineKind::node: {
            const int32_t i = resolve_node_ref(nodes, edit.node, error);
            if (i < 0) continue;
            // Node values are looked up under the node's id, not its name: key k of a node whose
            // id text is 7 is found at \"obj.7.k\".
            const std::string key = "obj." + node_id_text(nodes[size_t(i)].id) + "." + edit.key;
            phrase = node_line_phrase(nodes[size_t(i)].display_name, edit.key, line_value(before, key),
                                      line_value(after, key));
            break;
        }
        case EditLineKind::verb:
            if (edit.words.empty()) continue;
            phrase = verb_phrase(Words{edit.words, nodes}, answer, fill_position);
            break;
        case EditLineKind::control: {
            const int32_t i = resolve_control(controls, edit.path, edit.press, error);
            // An unresolved control still gets a sentence, built from the path as typed, so the
            // line is not lost from the list.
            phrase = i >= 0 ? control_line_phrase(controls[size_t(i)], edit.press, edit.value)
                            : path_line_phrase(edit.path, edit.press, edit.value);
            break;
        }
        }
        out.push_back({std::move(phrase), l.text, false});
    }
    return out;
}

}  // namespace tarnwick::script
