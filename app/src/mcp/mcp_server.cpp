/*
 * Turns a JSON-RPC request line into the text of its reply. LineFramer cuts incoming bytes into
 * lines; handle_line parses a line, settles its id and then branches on the method. A tools/call
 * has its argument types checked, becomes a ToolCall, goes through runner_, and the RouteResult
 * comes back as content items. Replies are joined by hand, so whatever is spliced in must already
 * be JSON text, and strings from outside pass through put_string first. handle_line remembers
 * nothing of earlier requests, so initialize need not come first.
 */
#include "mcp_server.h"

#include <cmath>
#include <cstdio>

#include "tarnwick/base/base64.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/script/grammar.h"

namespace tarnwick::app {

namespace {

constexpr const char* INSTRUCTIONS =
    "Drives a running Tarnwick viewer. apply edits the scene, get and list read it, look shows it. Call list with "
    "what=grammar once for the full command reference.";
constexpr const char* DEFAULT_PROTOCOL = "2025-06-18";

// Repair comes before escaping, so a stray byte in a tool's text or a client's method name cannot
// spoil the reply. The quotes are written too; callers add none.
void put_string(std::string_view text, std::string& out) { write_json_string(repaired_utf8(text), out); }

// True when `text` is a number as JSON spells it: an optional minus, 0 or a
// digit run not starting with 0, an optional fraction and exponent.
bool is_json_number_text(std::string_view text) {
    // The index only moves forward: -12.5e+3 passes as minus, 12, .5 and e+3, while 01 stops after
    // the 0 and fails the length test at the end.
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    // A leading 0 ends the integer part at once; the digit run is tried only when there is none.
    if (i < text.size() && text[i] == '0') ++i;
    else if (digits() == 0) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

// A request's id: absent, one the reply can carry (its JSON text in `text`),
// or of a type JSON-RPC does not allow (a boolean, an array, an object).
enum class IdForm { Absent, Usable, Invalid };

// A number keeps the digits it was sent with (a 20-digit id would not
// survive a double); a number JSON cannot spell (nan, inf) is null. A
// string is written anew, bytes that are not UTF-8 replaced, so that the
// reply stays valid JSON.
IdForm read_id(const JsonValue* id, std::string_view line, std::string& text) {
    // Starting from null means an absent id, or a number that fails the spelling test, still
    // leaves text that can be spliced into a reply.
    text = "null";
    if (!id) return IdForm::Absent;
    switch (id->kind) {
    case JsonKind::Null: return IdForm::Usable;
    case JsonKind::Number:
        // The digits are taken from the line itself, so `line` must be the same text the id was
        // parsed from.
        if (const std::string_view spelled = json_source(*id, line); is_json_number_text(spelled))
            text = std::string(spelled);
        return IdForm::Usable;
    case JsonKind::String:
        text.clear();
        put_string(id->text, text);
        return IdForm::Usable;
    default: return IdForm::Invalid;
    }
}

// Both arguments go in unescaped: `id` is what read_id wrote, and `result` must be complete JSON.
std::string result_reply(const std::string& id, std::string_view result) {
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":";
    out += result;
    out += "}";
    return out;
}

// Only `message` is escaped here, so it may hold raw client text; `id` must already be JSON.
std::string error_reply(const std::string& id, int code, std::string_view message) {
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"error\":{\"code\":" + std::to_string(code) +
                      ",\"message\":";
    put_string(message, out);
    out += "}}";
    return out;
}

// A missing argument and one of another type both read as empty, so the type check has to run
// before this to tell them apart.
std::string string_arg(const JsonValue& args, std::string_view key) {
    const JsonValue* v = json_find_member(args, key);
    return v && v->kind == JsonKind::String ? v->text : std::string();
}

double number_arg(const JsonValue& args, std::string_view key, double fallback) {
    const JsonValue* v = json_find_member(args, key);
    return v && v->kind == JsonKind::Number ? v->number : fallback;
}

// Truncated toward zero into [low, high]; NaN gives `low`.
int64_t clamped(double value, int64_t low, int64_t high) {
    // The test is a negated >= because every comparison with NaN is false; NaN leaves here and
    // never reaches the cast.
    if (!(value >= double(low))) return low;
    // double(INT64_MAX) rounds up to 2^63, so >= is needed: whatever gets past it fits an int64_t.
    if (value >= double(high)) return high;
    return int64_t(value);
}

// Below 1 becomes 0; the rest is truncated into the field's range.
uint32_t positive_u32(double value) { return value < 1 ? 0 : uint32_t(clamped(value, 0, UINT32_MAX)); }
// 2.9 gives 2 and -3 gives 0. NaN is not below 1, but clamped then turns it into 0.
uint64_t positive_u64(double value) { return value < 1 ? 0 : uint64_t(clamped(value, 0, INT64_MAX)); }

// The JSON type each tool argument is read as. A value of another type
// would read as missing and go out as a request the viewer cannot take, so
// it is refused here, naming the argument.
struct ArgumentType {
    const char* name;
    JsonKind kind;
};
// These are the names tool_call_from_arguments reads; an argument added there needs a row here as
// well. Rows are not tied to a tool, so a string for x is refused in a get call too.
constexpr ArgumentType ARGUMENT_TYPES[] = {
    {"what", JsonKind::String},         {"page", JsonKind::String},      {"lines", JsonKind::String},
    {"dry_run", JsonKind::Bool},        {"base_revision", JsonKind::Number}, {"width", JsonKind::Number},
    {"height", JsonKind::Number},       {"camera", JsonKind::Number},    {"format", JsonKind::String},
    {"quality", JsonKind::Number},      {"samples", JsonKind::Number},   {"overlay", JsonKind::String},
    {"bone", JsonKind::String},         {"eye", JsonKind::String},       {"aim", JsonKind::String},
    {"lens", JsonKind::Number},         {"crop", JsonKind::String},      {"look", JsonKind::Number},
    {"x", JsonKind::Number},            {"y", JsonKind::Number},         {"op", JsonKind::String},
    {"id", JsonKind::Number},           {"timeout_ms", JsonKind::Number},
};

// "<tool>: <argument> must be a string" (or a number, true or false) for
// the first argument of the wrong type; empty when every one reads.
std::string argument_type_refusal(std::string_view tool, const JsonValue* arguments) {
    // Arguments that are missing or not an object pass here and are later read as no arguments.
    if (!arguments || arguments->kind != JsonKind::Object) return {};
    for (const ArgumentType& type : ARGUMENT_TYPES) {
        const JsonValue* v = json_find_member(*arguments, type.name);
        // A JSON null is present with a kind of its own, so it is refused like any other wrong
        // type. Names outside the table are not looked at.
        if (!v || v->kind == type.kind) continue;
        // Every kind but String and Bool is worded as a number; a row of a new kind needs its own
        // wording.
        const char* wanted = type.kind == JsonKind::String ? "a string"
                             : type.kind == JsonKind::Bool ? "true or false"
                                                           : "a number";
        return std::string(tool) + ": " + type.name + " must be " + wanted;
    }
    return {};
}

}  // namespace

std::string repaired_utf8(std::string_view text) {
    // The one conversion pair replaces every bad sequence on the way in.
    return utf16_to_utf8(utf8_to_utf16(text));
}

// Fills the fields whatever the tool is. An absent argument leaves a fixed default: -1 for
// base_revision and camera, 0 for sizes and ids, false for dry_run.
ToolCall tool_call_from_arguments(std::string_view name, const JsonValue& arguments) {
    static const JsonValue none;
    const JsonValue& args = arguments.kind == JsonKind::Object ? arguments : none;
    ToolCall call;
    call.tool = std::string(name);
    call.what = string_arg(args, "what");
    if (name == "list") {
        // The page travels inside `what`: controls with page tone becomes "controls tone".
        const std::string page = string_arg(args, "page");
        if (!page.empty()) call.what += " " + page;
    }
    call.lines = string_arg(args, "lines");
    const JsonValue* dry = json_find_member(args, "dry_run");
    call.dry_run = dry && dry->kind == JsonKind::Bool && dry->boolean;
    call.base_revision = clamped(number_arg(args, "base_revision", -1), -1, INT64_MAX);
    call.width = positive_u32(number_arg(args, "width", 0));
    call.height = positive_u32(number_arg(args, "height", 0));
    call.camera = int32_t(clamped(number_arg(args, "camera", -1), INT32_MIN, INT32_MAX));
    call.png = string_arg(args, "format") == "png";
    call.quality = uint32_t(clamped(number_arg(args, "quality", 0), 0, 100));
    call.samples = positive_u32(number_arg(args, "samples", 0));
    const std::string overlay = string_arg(args, "overlay");
    // An absent overlay, none and an unknown word all give 0.
    call.overlay = overlay == "chrome" ? 1 : overlay == "weights" ? 2 : overlay == "skeleton" ? 3 : 0;
    // look_lines collects newline-ended lines in the order bone, eye, aim, lens, crop.
    if (call.overlay == 2) call.look_lines += "bone " + string_arg(args, "bone") + "\n";
    const std::string eye = string_arg(args, "eye");
    if (!eye.empty()) {
        // An eye replaces whatever camera was asked for. Without an eye, aim and lens are not read
        // at all.
        call.camera = -2;
        call.look_lines += "eye " + eye + "\n";
        call.look_lines += "aim " + string_arg(args, "aim") + "\n";
        if (const JsonValue* lens = json_find_member(args, "lens"); lens && lens->kind == JsonKind::Number) {
            char buffer[64];
            // %f writes six decimals, so 35 goes out as "lens 35.000000". With no lens the line is
            // left out.
            std::snprintf(buffer, sizeof buffer, "lens %f\n", lens->number);
            call.look_lines += buffer;
        }
    }
    const std::string crop = string_arg(args, "crop");
    if (!crop.empty()) call.look_lines += "crop " + crop + "\n";
    call.look_id = positive_u64(number_arg(args, "look", 0));
    call.x = positive_u32(number_arg(args, "x", 0));
    call.y = positive_u32(number_arg(args, "y", 0));
    call.job_op = string_arg(args, "op");
    call.job_id = positive_u64(number_arg(args, "id", 0));
    // A longer wait is cut to JOB_WAIT_LIMIT_MS, and a negative one becomes 0.
    call.timeout_ms = uint32_t(clamped(number_arg(args, "timeout_ms", 0), 0, JOB_WAIT_LIMIT_MS));
    return call;
}

ToolContent tool_content(const RouteResult& result) {
    ToolContent out;
    out.is_error = result.is_error();
    std::string& c = out.content;
    if (!result.has_picture()) {
        c = "[{\"type\":\"text\",\"text\":";
        put_string(route_result_text(result), c);
        c += "}]";
        return out;
    }
    c = "[{\"type\":\"text\",\"text\":";
    put_string(route_result_summary(result), c);
    c += "},{\"type\":\"image\",\"data\":\"";
    // Base64 text holds no character that JSON must escape, so it goes straight between the
    // quotes.
    c += base64_encode(result.body);
    // Any picture that is not BODY_PNG is labelled JPEG; a third format would need its own case
    // here.
    c += result.body_kind == BODY_PNG ? "\",\"mimeType\":\"image/png\"}]" : "\",\"mimeType\":\"image/jpeg\"}]";
    return out;
}

const std::string& mcp_tool_list() {
    // Built on the first call. A local static is initialised once even when threads race, and the
    // returned reference stays good until the program exits.
    static const std::string list = [] {
        std::string text = R"([
{"name":"status","description":"The viewer's revision, what is busy, running jobs, object count, selection, camera and clock.",
"inputSchema":{"type":"object","properties":{}}},
{"name":"get","description":"Scene lines in the scene file's own format. what: patterns such as \"light.* floor.on obj.#7.*\", or \"changed\" for the lines that moved since this connection's last read.",
"inputSchema":{"type":"object","properties":{"what":{"type":"string"}},"required":["what"]}},
{"name":"list","description":"One short line per item. what: objects, boxes (each node's box in the world), keys (every track as its key line), bones, cameras, clips, controls (a card's controls with page, or the pages without one), digests (a word per part of the scene that moves when it does), paint (the weight painting and the skin's word), or grammar (the whole command reference; read it once).",
"inputSchema":{"type":"object","properties":{"what":{"type":"string","enum":[@LIST_KINDS@]},"page":{"type":"string"}},"required":["what"]}},
{"name":"apply","description":"Edit lines, all or nothing, as one undo step: scene keys as the scene file writes them (light.0.intensity = 1.4), node leaves (obj.#7.t = 0 1 0), card controls (set tone.Contrast = 1.2, press rendering.Bloom) and verbs (undo, group #7 #8 as Set, add light spot aim #7, key #9 intensity 0 1; 2 0.2; list grammar names them all). Refusals come back by line number.",
"inputSchema":{"type":"object","properties":{"lines":{"type":"string"},"dry_run":{"type":"boolean"},"base_revision":{"type":"integer"}},"required":["lines"]}},
{"name":"look","description":"A picture of the scene: JPEG unless format is png, 768 px on the long side unless width and height are given (at most 2048). camera: -1 the pane's, 0 to 7 a scene camera, -2 the pose in eye, aim and lens, -3 every scene camera in one picture. overlay: chrome (the pane as a person sees it), weights (bone's heat map) or skeleton. crop: \"x y w h\", a region of the frame as fractions, at the picture's whole size. A look already held at this revision comes back as same as look N.",
"inputSchema":{"type":"object","properties":{"crop":{"type":"string"},"width":{"type":"integer"},"height":{"type":"integer"},"camera":{"type":"integer"},"format":{"type":"string","enum":["jpeg","png"]},"quality":{"type":"integer"},"samples":{"type":"integer"},"overlay":{"type":"string","enum":["none","chrome","weights","skeleton"]},"bone":{"type":"string"},"eye":{"type":"string"},"aim":{"type":"string"},"lens":{"type":"number"}}}},
{"name":"pick","description":"What is under pixel x, y of an earlier look.",
"inputSchema":{"type":"object","properties":{"look":{"type":"integer"},"x":{"type":"integer"},"y":{"type":"integer"}},"required":["look","x","y"]}},
{"name":"job","description":"Slow work a call started: op list, wait (until it ends, or timeout_ms) or cancel, with its id.",
"inputSchema":{"type":"object","properties":{"op":{"type":"string","enum":["list","wait","cancel"]},"id":{"type":"integer"},"timeout_ms":{"type":"integer"}},"required":["op"]}}
])";
        // A reply has to be one line, so the breaks that lay out the literal are removed. They all
        // stand between JSON tokens, so the meaning does not change.
        std::erase(text, '\n');
        // The kinds the list verb answers, as its grammar names them.
        std::string kinds;
        // The marker stands bare inside an enum array, so each kind is quoted here: kinds a and b
        // become "a","b".
        for (const script::ListKind& k : script::list_kinds()) {
            if (!kinds.empty()) kinds += ',';
            put_string(k.kind, kinds);
        }
        // The marker must stay in the literal: without it find gives npos and replace throws
        // out_of_range.
        text.replace(text.find("@LIST_KINDS@"), std::string_view("@LIST_KINDS@").size(), kinds);
        return text;
    }();
    return list;
}

// The line was dropped unparsed, so its id is not known.
std::string McpServer::line_too_long_reply() { return error_reply("null", -32700, "the line is too long"); }

std::string McpServer::handle_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // A line of nothing but spaces and carriage returns ends up empty and is passed over instead
    // of being answered with a parse error.
    if (line.empty()) return {};
    const std::optional<JsonValue> parsed = parse_json(line);
    // A JSON array is refused here too, so batches of requests are not taken.
    if (!parsed || parsed->kind != JsonKind::Object)
        return error_reply("null", -32700, "the line is not a JSON object");
    const JsonValue& request = *parsed;
    const JsonValue* id_value = json_find_member(request, "id");
    std::string id;
    // The id is settled before the method is looked at, so that the later errors can carry it.
    if (read_id(id_value, line, id) == IdForm::Invalid)
        return error_reply("null", -32600, "the id is not a string, a number or null");
    const std::string method = json_string_member(request, "method");
    const JsonValue* params = json_find_member(request, "params");

    if (method == "initialize") {
        // The client's version is sent back as it came; the default serves only when it is missing
        // or empty.
        std::string version = params ? json_string_member(*params, "protocolVersion") : std::string();
        if (version.empty()) version = DEFAULT_PROTOCOL;
        std::string result = "{\"protocolVersion\":";
        put_string(version, result);
        result += ",\"capabilities\":{\"tools\":{\"listChanged\":false}},\"serverInfo\":{\"name\":\"tarnwick\","
                  "\"version\":\"1\"},\"instructions\":";
        put_string(INSTRUCTIONS, result);
        result += "}";
        return result_reply(id, result);
    }
    // Without an id nothing below runs, so a tools/call sent that way never reaches the runner. An
    // explicit null id counts as present and is answered.
    if (!id_value) return {};
    if (method.empty()) return error_reply(id, -32600, "no method");
    if (method == "ping") return result_reply(id, "{}");
    if (method == "tools/list") return result_reply(id, "{\"tools\":" + mcp_tool_list() + "}");
    if (method == "tools/call") {
        if (!params) return error_reply(id, -32602, "tools/call has no params");
        const std::string name = json_string_member(*params, "name");
        static const JsonValue none;
        const JsonValue* arguments = json_find_member(*params, "arguments");
        // The refusal goes back as a tool result with isError set, not as a JSON-RPC error, and
        // returns before runner_ is called.
        if (std::string refusal = argument_type_refusal(name, arguments); !refusal.empty()) {
            RouteResult refused;
            refused.error = std::move(refusal);
            const ToolContent content = tool_content(refused);
            return result_reply(id, "{\"content\":" + content.content + ",\"isError\":true}");
        }
        // The runner works inside this call, so the reply waits for the tool. A tool that fails
        // still gives a JSON-RPC result; only its isError flag tells.
        const ToolContent content = tool_content(runner_(tool_call_from_arguments(name, arguments ? *arguments : none)));
        return result_reply(id, "{\"content\":" + content.content + ",\"isError\":" +
                                    (content.is_error ? "true" : "false") + "}");
    }
    return error_reply(id, -32601, "no method is called " + method);
}

// One call may bring several lines or a part of one: "ab" and then "c\nd\n" gives line("abc") and
// line("d"). A piece with no newline waits in pending_ for the next call.
bool LineFramer::feed(std::string_view bytes, const std::function<bool(std::string_view)>& line,
                      const std::function<bool()>& too_long) {
    while (!bytes.empty()) {
        const size_t newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
        if (!skipping_) {
            // The newline is not counted. With a limit of 8, 6 bytes held and 3 more make 9 and
            // the line is dropped, while exactly 8 is kept.
            if (pending_.size() + piece.size() > limit_) {
                // Told once, when the limit is passed; the rest of the line is
                // dropped as it comes.
                pending_.clear();
                // clear alone keeps the capacity; this asks for the memory back.
                pending_.shrink_to_fit();
                skipping_ = true;
                if (!too_long()) return false;
            } else {
                pending_.append(piece);
            }
        }
        if (newline == std::string_view::npos) break;
        // The newline of a dropped line only ends the skipping, even when the limit was passed in
        // this same piece.
        if (skipping_) {
            skipping_ = false;
        } else {
            // The line is moved out before the handler runs, so the framer is ready for the next
            // line whatever the handler returns. A moved-from string has unspecified content,
            // hence the clear.
            const std::string whole = std::move(pending_);
            pending_.clear();
            if (!line(whole)) return false;
        }
    }
    return true;
}

}  // namespace tarnwick::app
