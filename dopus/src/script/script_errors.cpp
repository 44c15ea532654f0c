/*
 * Keeps the wording of script faults and the list of script forms in two constant tables. A caller
 * names a fault by its code, and the text is found by a linear search and filled in with up to two
 * details. The form table is also read by the script colouring, which draws its words from it.
 */
#include "tarnwick/script/script_errors.h"

namespace tarnwick::script {

namespace {

// The codes are matched as text against those the callers pass, and nothing checks at compile time
// that a caller's code has a row. {1} and {2} mark where the details go, and a row may use one,
// both or neither.
constexpr ScriptErrorRow ERRORS[] = {
    {"version", "this viewer speaks twd {1}, not twd {2}"},
    {"version-place", "twd {1} opens a script, before its first line"},
    {"unset", "${1} was never set"},
    {"set-twice", "${1} is set already, on line {2}"},
    {"indent", "an indented line belongs to an each"},
    {"nested", "an each's lines hold no each"},
    {"empty-each", "an each needs indented lines under it"},
    {"each-form", "each <name> in <query> [where name ~|= <text>]: or each <name> in <a>..<b> [step <s>]:"},
    {"each-query", "each goes over objects, models, lights, groups, cameras or bones"},
    {"each-sets", "a name is set once; an each would set ${1} each time round"},
    {"step-zero", "a step of zero never ends"},
    {"step-way", "a step of {1} never reaches {2}"},
    {"empty-set", "${1} = <statement>"},
    {"stray", "\"{1}\" has no meaning here"},
    {"not-number", "{1} is not a number"},
    {"cap", "the script unrolls past {1} lines"},
    {"name-form", "a name is $ and a letter, then letters, digits or _"},
    {"point-form", "{ } is a point: three numbers, or points added and taken away"},
    {"number-form", "( ) is a number: {1}"},
    {"not-node", "${1} is a number and has no .{2}"},
    {"anchor", "{1} has no anchor .{2}; a node's anchors are top bottom centre front back left right pivot size"},
    {"axis", ".{1} is a point; its parts are .x .y and .z"},
    {"divide-zero", "a division by zero"},
    {"mixed", "a point and a number do not add"},
    {"unclosed", "a {1} opened is not closed"},
    {"made-nothing", "${1}: the line made nothing to name"},
    {"job-failed", "job {1}: {2}"},
    {"template-save", "a script runs templates; it saves none"},
    {"template-deep", "templates run more than {1} deep"},
    {"cancelled", "cancelled"},
    {"caller-gone", "its caller went away"},
    {"empty-line", "the line is empty once its names are put in"},
    {"run-form", "run \"<name>\" [<argument> ...] [<param>=<value> ...]"},
    {"no-template", "no template is called {1}; template list names them"},
    {"inside", "inside the template {1}: {2}"},
    {"busy", "a script is running; job wait on it, or cancel it"},
    {"checked", "checked {1} steps; nothing was applied"},
    {"no-model", "no model is open"},
    {"not-a-node", "{1} is not a node"},
    {"no-box", "{1} has no box to place by"},
    {"missed", "{1}"},
    {"replaces", "{1} replaces the scene, which a script cannot undo; it stands in a batch of its own"},
    {"replaced", "the scene was replaced while the script ran"},
};
// Adding or dropping a row stops the build until this number is changed with it.
static_assert(std::size(ERRORS) == 43);

// The first column is more than help text: the colouring takes the lower-case words outside angle
// brackets as known words, and the first word of a form that starts with a lower-case letter as a
// word that can open a statement. Rewording a form therefore changes what is coloured.
constexpr ScriptFormRow FORMS[] = {
    {"twd <version>", "twd 1.0"},
    {"$<name> = <statement>", "$floor = add model \"kit/floor.glb\" as \"Floor\""},
    {"$<name>[.<anchor>[.x|.y|.z]]", "turn $left 0 90 0"},
    {"{<point>}", "place $roof at {$front.top + 0 0 -2}"},
    {"(<arithmetic>)", "turn $door 0 ($i * 15) 0"},
    {"random(<low>, <high>, <seed>)", "turn $tree 0 (random(0, 360, $i)) 0"},
    {"ground(<terrain>, <x>, <z>)", "place $tree at {$x (ground($g, $x, $z)) $z}"},
    {"each <name> in <query> [where name ~|= <text>]:", "each l in lights where name ~ \"lamp*\":"},
    {"each <name> in <a>..<b> [step <s>]:", "each i in 0..4:"},
    {"wait", "wait"},
};
static_assert(std::size(FORMS) == 10);

}  // namespace

// Finds the row and copies its message, putting the details in as it goes. "{1} is not a number"
// with the detail abc becomes "abc is not a number". Details are not scanned again, so braces
// inside one come out unchanged.
std::string describe_script_error(std::string_view code, std::string_view detail1, std::string_view detail2) {
    for (const ScriptErrorRow& row : ERRORS) {
        if (row.code != code) continue;
        std::string out;
        const std::string_view m = row.message;
        for (size_t i = 0; i < m.size(); ++i) {
            // Exactly {1} and {2} are replaced. Other braces, like the "{ }" in the "point-form"
            // message, are copied as they stand.
            if (m[i] == '{' && i + 2 < m.size() && m[i + 2] == '}' && (m[i + 1] == '1' || m[i + 1] == '2')) {
                out += m[i + 1] == '1' ? detail1 : detail2;
                // The loop's own step passes the closing brace.
                i += 2;
            } else {
                out += m[i];
            }
        }
        return out;
    }
    // A code without a row becomes the message itself, so a misspelt one shows up in the output
    // and is not lost.
    return std::string(code);
}

// The spans point at static arrays and stay valid for the whole run.
std::span<const ScriptErrorRow> script_error_table() { return ERRORS; }
std::span<const ScriptFormRow> script_form_table() { return FORMS; }

}  // namespace tarnwick::script
