/*
 * Holds the tables of edit verbs, read verbs and list kinds, and builds from them the verb lookup,
 * the usage texts and the full grammar text. The parser and the help thus share one source:
 * parse_edit_line recognises a verb through edit_verb_named, and script_grammar_text prints the
 * same rows. Compile-time checks hold the edit verbs to the order of their enumeration. Texts that
 * need joining are built on first use and kept in function statics, so the references handed out
 * stay valid while the program runs.
 */
#include "tarnwick/script/grammar.h"

#include <unordered_map>

#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/script_errors.h"

namespace tarnwick::script {

namespace {

// A row has the verb's id, its word, its form and an example. A verb with several forms, such as
// add or camera, has several rows in a run with the same id and word. A new verb needs its rows at
// the place its enumerator has. The underscore in export_ and template_ is there because the bare
// words are C++ keywords; the typed word has none.
constexpr VerbRow EDIT_VERBS[] = {
    {EditVerb::undo, "undo", "undo", "undo"},
    {EditVerb::redo, "redo", "redo", "redo"},
    {EditVerb::remove, "remove", "remove <node>", "remove #4"},
    {EditVerb::duplicate, "duplicate", "duplicate <node> [as <name>]", "duplicate $front as \"Back wall\""},
    {EditVerb::group, "group", "group <node> <node> ... [as <name>]", "group $floor $front $roof as \"House\""},
    {EditVerb::ungroup, "ungroup", "ungroup <node>", "ungroup \"House\""},
    {EditVerb::attach, "attach", "attach <node> to <node> [joint <name>]", "attach \"Lamp\" to \"Desk\""},
    {EditVerb::detach, "detach", "detach <node>", "detach \"Lamp\""},
    {EditVerb::place, "place", "place <node> at {point}", "place $front at {$floor.top + 0 0 4}"},
    {EditVerb::turn, "turn", "turn <node> x y z", "turn $left 0 90 0"},
    {EditVerb::on, "on", "on floor <node>", "on floor $chair"},
    {EditVerb::lay, "lay", "lay flat", "lay flat"},
    {EditVerb::select, "select", "select <node> | none", "select \"Chair\""},
    {EditVerb::add, "add", "add model <path> [as <name>] [at x y z]", "$floor = add model \"kit/floor.glb\" as \"Floor\""},
    {EditVerb::add, "add", "add light point|spot|sun|area [as <name>] [at x y z] [aim x y z | aim <node>]",
     "add light spot as Key at 2 3 2 aim $subject"},
    {EditVerb::add, "add",
     "add terrain [as <name>] [at x y z] [size w d] [height h] [seed n] [rough 0-1] [cells n] [shape "
     "fbm|ridged|billow] [octaves n] [lacunarity f] [warp f] [features f] [erode n] [inertia f] [capacity f] "
     "[dissolve f] [settle f] [dry f] [weather n] [talus deg] [slide f] [colour r g b] [bare | surface "
     "<floor|#rrggbb> [heights lo hi] [slopes lo hi] [soft h s] [breakup b] [tile m] [strength s] [flow f] "
     "[deposit d] ...] [image <path>]",
     "$ground = add terrain size 40 40 height 3 seed 7 erode 200"},
    {EditVerb::scatter, "scatter", "scatter <node> [count n] [over <terrain> | size w d] [seed n] [turn a b] [scale a b] [as <name>] [at x y z]",
     "$trees = scatter $tree count 300 over $ground seed 4 scale 0.8 1.3"},
    {EditVerb::aim, "aim", "aim <light> at x y z | aim <light> at <node>", "aim \"Key\" at \"Chair\""},
    {EditVerb::promote, "promote", "promote [rig|file] <name> [<index>]", "promote rig \"Key\""},
    {EditVerb::light, "light", "light [rig|file|glowing] <name> [<index>] on|off | ... shadow on|off", "light rig \"Fill\" off"},
    {EditVerb::key, "key",
     "key <property> [on <layer>] <seconds> <value> [<shape>] [ease in|out|inout] [tangent <mode>] [in dt dv] [out "
     "dt dv] [breakdown|hold|extreme]; ...",
     "key \"Chair\" ty 0 0; 2 1"},
    {EditVerb::unkey, "unkey", "unkey <property> [<seconds>]", "unkey \"Chair\" ty 2"},
    {EditVerb::time, "time", "time <seconds>", "time 1.5"},
    {EditVerb::play, "play", "play", "play"},
    {EditVerb::stop, "stop", "stop", "stop"},
    {EditVerb::range, "range", "range <start frame> <end frame> [rate <fps>] [loop once|loop|pingpong]", "range 0 120 rate 30 loop pingpong"},
    {EditVerb::layer, "layer", "layer add <name> [additive] | layer <name> on|off|remove | layer <name> weight <w>",
     "layer add Bounce additive"},
    {EditVerb::drive, "drive", "drive light.<n> by <node> [near d] [far d] [at-near v] [at-far v] | drive light.<n> off",
     "drive light.0 by \"Chair\" near 1 far 5"},
    {EditVerb::camera, "camera", "camera add <name> eye x y z aim x y z [follow <node>]|<node> [lens mm] [parallel] [unkeyed]",
     "camera add Hero eye 3 2 3 aim $chair lens 50"},
    {EditVerb::camera, "camera", "camera set <name> [eye x y z] [aim x y z|<node>] [lens mm] [parallel|perspective] [at <seconds>]",
     "camera set Hero eye 4 2 3 at 2"},
    {EditVerb::camera, "camera", "camera look <name> | camera look on | camera look off", "camera look Hero"},
    {EditVerb::camera, "camera", "camera cut <name> at <seconds>", "camera cut Hero at 0"},
    {EditVerb::camera, "camera", "camera aim <name> at x y z|<node>", "camera aim Hero at \"Chair\""},
    {EditVerb::camera, "camera", "camera drop <name>", "camera drop Hero"},
    {EditVerb::frame, "frame", "frame <node>", "frame $house"},
    {EditVerb::autorig, "autorig", "autorig [shape] [guides <Name> x y z, ...] [landmarks x y z; ...]", "autorig"},
    {EditVerb::joint, "joint", "joint <bone> at x y z [alone] | joint <bone> centre|refit|mirror", "joint head at 0 1.7 0"},
    {EditVerb::bone, "bone", "bone add <bone> [as <name>] [at x y z] | bone remove <bone>", "bone add pelvis as tail at 0 0.9 -0.4"},
    {EditVerb::motion, "motion", "motion <node> <library name | path> [clip <n>] [as <label>]", "motion $hero \"Walk\""},
    {EditVerb::actor, "actor", "actor <node> [clip <n>] [start <seconds>] [speed <x>] [loop on|off]", "actor $hero start 1 speed 1.2"},
    {EditVerb::rig, "rig", "rig reach|falloff <bone> <amount> | rig rigid on|off | rig remove | rig character", "rig reach spine_01 0.8"},
    {EditVerb::open, "open", "open <path> [replace]", "open \"scenes/room.twscene\" replace"},
    {EditVerb::still, "still", "still <stem> [<width>x<height>] [samples <n>]", "still front 1920x1080"},
    {EditVerb::screenshot, "screenshot", "screenshot <stem> [card <page>] [png]", "screenshot lighting card lighting"},
    {EditVerb::record, "record", "record <stem> turntable|clip [png|apng|gif|mp4] [pane|512|720p|1080p] [fps <n>] [frames <n>]",
     "record spin turntable mp4 720p"},
    {EditVerb::sprite, "sprite", "sprite <stem>", "sprite walker"},
    {EditVerb::save, "save", "save scene <stem>", "save scene house"},
    {EditVerb::destination, "destination", "destination <file>", "destination \"redode edited.ini\""},
    {EditVerb::journal, "journal", "journal start [<stem>] | journal stop", "journal start session"},
    {EditVerb::script, "script", "script save <stem>", "script save house"},
    {EditVerb::script, "script", "script run <file> | script open <file>", "script run \"house.twds\""},
    {EditVerb::export_, "export", "export model <stem> [glb|fbx]", "export model house glb"},
    {EditVerb::paint, "paint",
     "paint begin [bone <name>] | paint bone <name> | paint brush [draw|add|subtract|smooth|fill] [weight w] "
     "[strength s] [smoothing m] [radius <px>] [surface on|off] [mirror on|off] | paint at x y z; ... [radius r] | "
     "paint look <id> x y; ... | paint fill x y z | paint fill look <id> x y | paint lock|unlock <bone> | paint "
     "undo|redo | paint end keep|draft|discard",
     "paint at 0 1 0 radius 0.1"},
    {EditVerb::template_, "template",
     "template save \"<name>\" (<param>, <param>=<default>, ...) <lines> end | template list | template show "
     "\"<name>\" | template drop \"<name>\"",
     "template show \"Three-point lighting\""},
    {EditVerb::run, "run", "run \"<name>\" [<argument> ...] [<param>=<value> ...]", "run \"Three-point lighting\" $chair reach=3"},
    {EditVerb::set, "set", "set <page>.[<section>.]<words> = <value>", "set lighting.Shadow.Softness = 0.04"},
    {EditVerb::press, "press", "press <page>.[<section>.]<words>", "press lighting.rembrandt"},
};
// Pins the size of the table, so a row added or lost stops the build until this number is changed
// too.
static_assert(std::size(EDIT_VERBS) == 57);

// Each verb's first row, by the verb: every verb has its rows together, in
// the order of the enumeration.
constexpr bool rows_follow_the_verbs() {
    // next is the id expected at the start of the next run. The first add row must match it, and
    // the other two are skipped once their word agrees. If another add row stood after scatter,
    // its id would be lower than next and the check would fail.
    size_t next = 0;
    for (size_t i = 0; i < std::size(EDIT_VERBS); ++i) {
        if (i > 0 && EDIT_VERBS[i].id == EDIT_VERBS[i - 1].id) {
            if (EDIT_VERBS[i].verb != EDIT_VERBS[i - 1].verb) return false;
            continue;
        }
        if (size_t(EDIT_VERBS[i].id) != next++) return false;
    }
    // Catches verbs at the end of the enumeration that have no row, which the loop alone would not
    // notice.
    return next == edit_verb_count;
}
static_assert(rows_follow_the_verbs());

// The second text is the argument a kind takes, or empty. list_form prints it, while
// list_usage_text leaves it out.
constexpr ListKind LIST_KINDS[] = {
    {"objects", ""}, {"boxes", ""},    {"keys", ""},     {"animation", ""}, {"bones", ""},       {"cameras", ""},
    {"clips", ""},   {"lights", ""},   {"layers", ""},   {"drivers", ""},   {"motions", ""},     {"actors", ""},
    {"envs", ""},    {"floors", ""},   {"variants", ""}, {"modes", ""},     {"controls", "[<page>]"},
    {"digests", ""}, {"paint", ""},    {"weights", "x y z"}, {"grammar", ""},
};
static_assert(std::size(LIST_KINDS) == 21);

// "list objects | boxes | ... | controls [<page>] | ... | grammar".
const std::string& list_form() {
    // The lambda runs once, on the first call, and the language makes that first run safe between
    // threads. Later calls return the same string.
    static const std::string form = [] {
        std::string out = "list";
        for (size_t i = 0; i < std::size(LIST_KINDS); ++i) {
            out += i == 0 ? " " : " | ";
            out += LIST_KINDS[i].kind;
            if (!LIST_KINDS[i].more.empty()) {
                out += ' ';
                out += LIST_KINDS[i].more;
            }
        }
        return out;
    }();
    return form;
}

const ReadVerbRow* read_verb_rows() {
    // Built at run time, unlike the edit table, because the list row takes its form from
    // list_form. That call finishes first, so its string is destroyed after these rows.
    static const ReadVerbRow rows[] = {
        {"get", "get <pattern> [<pattern> ...] | get keys <target>", "get obj.#7.*"},
        {"list", list_form(), "list objects"},
        {"changed", "changed", "changed"},
        {"status", "status", "status"},
    };
    return rows;
}
// read_verb_rows returns a bare pointer without a length, so this count must equal its number of
// rows. With a larger one, the span from read_verbs would run past the array.
constexpr size_t READ_VERB_COUNT = 4;

// Two lines for each entry: the form indented by two blanks, and its example below, indented by
// six.
void help_row(std::string& out, std::string_view first, std::string_view second) {
    out += "  ";
    out += first;
    out += "\n      ";
    out += second;
    out += '\n';
}

}  // namespace

std::span<const VerbRow> edit_verbs() { return EDIT_VERBS; }
std::span<const ReadVerbRow> read_verbs() { return {read_verb_rows(), READ_VERB_COUNT}; }

std::optional<EditVerb> edit_verb_named(std::string_view word) {
    // Every line of a batch or script asks; the table's verbs, hashed once.
    static const std::unordered_map<std::string_view, EditVerb> verbs = [] {
        std::unordered_map<std::string_view, EditVerb> map;
        // emplace keeps the first entry for a word, so the three add rows leave one. The keys are
        // views of the table's words, which outlive the map.
        for (const VerbRow& row : EDIT_VERBS) map.emplace(row.verb, row.id);
        return map;
    }();
    // The match is exact, including case: undo is found, Undo is not. is_edit_verb rests on this
    // same lookup.
    const auto found = verbs.find(word);
    if (found == verbs.end()) return std::nullopt;
    return found->second;
}

// The first row with the id is enough, since rows_follow_the_verbs has proved that all rows of a
// verb carry the same word. An id without a row gives an empty view.
std::string_view edit_verb_word(EditVerb verb) {
    for (const VerbRow& row : EDIT_VERBS)
        if (row.id == verb) return row.verb;
    return {};
}

std::span<const ListKind> list_kinds() { return LIST_KINDS; }

// The sentence form for messages, with commas and a final or: list objects, boxes, and so on to
// weights or grammar.
const std::string& list_usage_text() {
    static const std::string text = [] {
        std::string out = "list";
        for (size_t i = 0; i < std::size(LIST_KINDS); ++i) {
            // The last kind is found by i + 1, so a kind added at the end of the table takes over
            // the or by itself.
            out += i == 0 ? " " : i + 1 == std::size(LIST_KINDS) ? " or " : ", ";
            out += LIST_KINDS[i].kind;
        }
        return out;
    }();
    return text;
}

// Joins the script forms, the edit verbs and the read verbs into one text, built anew on each
// call. A row added to one of the tables appears here without further work.
std::string script_grammar_text() {
    std::string out = "Tarnwick script and control grammar, twd ";
    out += twd_version;
    out += ". One statement a line; # starts a comment; a script is checked, then applied as one undo step.\nSCRIPT\n";
    for (const ScriptFormRow& row : script_form_table()) help_row(out, row.form, row.example);
    out += "EDIT\n";
    // Key assignments begin with a key and not with a verb, so they have no row in the table and
    // are written out here.
    help_row(out, "<key> = <value>", "tone.gamma = 2.2");
    std::string leaves = "obj.#<id>.<leaf> = <value>   leaves";
    // The leaves come from the list that is_node_leaf tests, so the help names exactly the leaves
    // the parser accepts.
    for (std::string_view leaf : node_leaves()) {
        leaves += ' ';
        leaves += leaf;
    }
    help_row(out, leaves, "obj.#3.t = 0 1 0");
    // The table's set row covers controls on a page; this entry adds the use of set on a node,
    // which parse_edit_line turns into the obj. form.
    help_row(out, "set <node>.<leaf> = <value>", "set $lamp.intensity = 2");
    for (const VerbRow& row : EDIT_VERBS) help_row(out, row.form, row.example);
    out += "READ\n";
    for (const ReadVerbRow& row : read_verbs()) help_row(out, row.form, row.example);
    return out;
}

}  // namespace tarnwick::script
