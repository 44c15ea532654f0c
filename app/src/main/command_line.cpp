/*
 * Turns the argument list into a CommandLine record, then picks the one Decision that record leads
 * to. parse_command_line walks the arguments once and only records what it sees; conflicts between
 * different kinds of switch are settled afterwards by the order of the tests in decide. The size
 * stays text in the record, and decide runs parse_size on it so that a bad one is refused before a
 * window is opened. The text functions build what is shown for help and for refused command lines.
 */
#include "main/command_line.h"

#include <cwchar>
#include <utility>

namespace tarnwick::app {
namespace {

struct ModeName {
    const wchar_t* text;
    ModeSwitch mode;
};
// Matched against the whole argument, so "--agent" does not catch "--agent-if-wanted" and the
// order of rows does not matter. A row here needs no branch of its own in parse_command_line.
constexpr ModeName kModeSwitches[] = {
    {L"--register", ModeSwitch::register_types},
    {L"--unregister", ModeSwitch::unregister_types},
    {L"--agent", ModeSwitch::agent},
    {L"--register-agent", ModeSwitch::register_agent},
    {L"--unregister-agent", ModeSwitch::unregister_agent},
    {L"--stop-agent", ModeSwitch::stop_agent},
    {L"--agent-task-status", ModeSwitch::agent_task_status},
    {L"--agent-if-wanted", ModeSwitch::agent_if_wanted},
};

// Leading decimal digits as an unsigned 32-bit number; 0 when the text does
// not start with a digit or the number does not fit.
uint32_t parse_process_id(const std::wstring& text) {
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + uint64_t(text[i] - L'0');
        // Tested after every digit, so value never exceeds 32 bits before the next multiplication
        // and the 64-bit sum cannot wrap, however long the text. "4294967295" is kept,
        // "4294967296" gives 0, and "12ab" gives 12.
        if (value > 0xFFFFFFFFull) return 0;
    }
    return uint32_t(value);
}

}  // namespace

// A value switch takes the next argument whatever it looks like: "--journal --hidden" sets journal
// to "--hidden" and leaves hidden false. When a value switch is repeated, the last value wins,
// whereas file and unrecognised keep their first.
CommandLine parse_command_line(const std::vector<std::wstring>& args) {
    CommandLine line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        const bool has_value = i + 1 < args.size();
        bool taken = false;
        for (const ModeName& m : kModeSwitches) {
            if (arg == m.text) {
                line.mode = m.mode;
                taken = true;
                break;
            }
        }
        // The break above leaves only the inner loop; without this a matched mode switch would
        // fall through and be recorded as unrecognised.
        if (taken) continue;
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            line.help = true;
        } else if (arg == L"--serve") {
            line.serve = true;
        } else if (arg == L"--mcp") {
            line.mcp = true;
        } else if (arg == L"--call") {
            line.call = true;
            // Everything after --call belongs to the call, even text that looks like a switch, so
            // switches for this program must come before it. "--hidden --call get --size" sets
            // hidden and leaves call_args as "get", "--size". With --call last, the range is
            // empty.
            line.call_args.assign(args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        } else if (arg == L"--watch") {
            line.watch = true;
        } else if (arg == L"--hidden") {
            line.hidden = true;
        } else if (has_value && arg == L"--size") {
            // Advancing i consumes the value, so the loop does not read it again as a switch or a
            // file; has_value has already shown that the index is in range.
            line.size_text = args[++i];
            line.size_given = true;
        } else if (has_value && arg == L"--serve-name") {
            line.serve_name = args[++i];
        } else if (has_value && arg == L"--journal") {
            line.journal = args[++i];
        } else if (has_value && arg == L"--parent") {
            line.parent = parse_process_id(args[++i]);
        } else if (has_value && arg == L"--metrics-run") {
            line.metrics_scenario = args[++i];
            line.metrics_given = true;
        } else if (has_value && arg == L"--metrics-out") {
            line.metrics_out = args[++i];
        } else if (arg.size() > 1 && arg[0] == L'-') {
            // A value switch without its value lands here too.
            if (line.unrecognised.empty()) line.unrecognised = arg;
        } else if (line.file.empty()) {
            // A lone "-" also arrives here, since the option test asks for more than one
            // character.
            line.file = arg;
        }
    }
    return line;
}

// width and height are written only on success, so a caller's defaults survive a refused text.
bool parse_size(const std::wstring& text, int32_t& width, int32_t& height) {
    int w = 0, h = 0;
    // Both numbers must be converted: "1280" and "1280X720" each stop after one. %d reads decimal
    // only, so "0x720" is 0 by 720 and falls to the range test, not a hexadecimal number.
    if (std::swscanf(text.c_str(), L"%dx%d", &w, &h) != 2) return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    width = w;
    height = h;
    return true;
}

// The first test that holds wins, so the order is the precedence: help is shown even beside an
// unknown option, and "--register --watch" watches.
Decision decide(const CommandLine& line) {
    if (line.help) return Decision::help;
    if (!line.unrecognised.empty()) return Decision::unrecognised;
    if (line.call) return Decision::call;
    if (line.mcp) return Decision::mcp;
    // The size matters only to a serving viewer, so without --serve a bad one is ignored. Standing
    // below call and mcp, this test cannot stop either of them.
    if (line.serve && line.size_given) {
        // These only satisfy parse_size; the numbers are dropped and the viewer parses the text
        // again.
        int32_t w = 0, h = 0;
        if (!parse_size(line.size_text, w, h)) return Decision::bad_size;
    }
    if (line.watch) return Decision::watch;
    if (line.metrics_given) return Decision::metrics_run;
    if (line.mode != ModeSwitch::none) return Decision::mode_switch;
    return Decision::viewer;
}

const std::wstring& usage_text() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::wstring text =
        L"Tarnwick viewer\n"
        L"\n"
        L"  tarnwick_view.exe <file>        open a model or an image\n"
        L"  tarnwick_view.exe --register    offer this viewer for the formats it reads\n"
        L"  tarnwick_view.exe --unregister  withdraw that offer\n"
        L"  tarnwick_view.exe --help        this text\n"
        L"\n"
        L"  tarnwick_view.exe --metrics-run <scenario> --metrics-out <file.twmetrics>\n"
        L"      plays a scenario and writes a report; for measurement, needs a metrics build\n"
        L"\n"
        L"  tarnwick_view.exe --serve [--size WxH] [--hidden] [file]\n"
        L"      opens the viewer for a model to drive through the control pipe\n"
        L"  tarnwick_view.exe [--serve-name <name>] --call <verb> [args]\n"
        L"      one control call, the reply printed as text: status, get, list, apply, look, pick, job,\n"
        L"      run, script\n"
        L"  tarnwick_view.exe --mcp [--hidden]\n"
        L"      speaks MCP on stdin and stdout, starting a --serve viewer when none runs\n"
        L"  tarnwick_view.exe --watch [--hidden]\n"
        L"      shows what a model is doing to the serving viewer\n"
        L"  tarnwick_view.exe --journal <file.twds> [file]\n"
        L"      writes each step taken in the window into the file, as a script that replays them\n"
        L"\n"
        L"The export agent, which saves files on behalf of the Explorer preview pane:\n"
        L"\n"
        L"  tarnwick_view.exe --register-agent    start it now and at every logon\n"
        L"  tarnwick_view.exe --agent-if-wanted   start it if the logon task is registered\n"
        L"  tarnwick_view.exe --unregister-agent  stop it and stop doing that\n"
        L"  tarnwick_view.exe --stop-agent        end the running one, keep the task\n"
        L"  tarnwick_view.exe --agent            run it now, in this console\n"
        L"\n"
        L"The pane runs sandboxed and cannot write a file or open a browser. The agent\n"
        L"does both on its behalf, and stays up for the session: it is started by a\n"
        L"logon task, and an idle exit would leave nothing to start it again. Without\n"
        L"it the pane keeps working; only the four exports are unavailable there.\n"
        L"\n"
        L"Registering does not take a default association. That stays yours to give\n"
        L"in Windows Settings.\n";
    return text;
}

std::wstring unknown_option_text(const std::wstring& option) {
    return L"Unknown option " + option + L"\n\n" + usage_text();
}

std::wstring bad_size_text() {
    return L"--size takes WxH, such as 1280x720\n\n" + usage_text();
}

}  // namespace tarnwick::app
