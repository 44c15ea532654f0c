// The render helper's process entry: the library search limited to the
// system and the helper's folders, arguments as UTF-8, the console in UTF-8,
// log lines on standard error, the environment read into the options record,
// the start-up device check, then the portable dispatcher.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/main/device_check.h"
#include "engine/main/run_main.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/program_end.h"
#include "tarnwick/base/utf16.h"

namespace {

// The helper's log stream: each line as it is, on standard error.
class Stderr_Sink : public tarnwick::LogSink {
public:
    void write(const tarnwick::LogRecord& record) override {
        std::fwrite(record.text.data(), 1, record.text.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
};

}  // namespace

// wmain (the C runtime's split of the command line) rather than
// CommandLineToArgvW: SHELL32 brings USER32 with it, whose load a helper
// that never makes a window need not pay.
int wmain(int argc, wchar_t** argv) {
    // Vulkan and everything it pulls in come from the system folder or the
    // helper's own, never from the current directory or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(tarnwick::narrow(argv[i]));
    const UINT previous = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    tarnwick::add_log_sink(std::make_unique<Stderr_Sink>());
    int code = tarnwick::render::Exit_Failure;
    try {
        // The environment is read once, here; everything below is handed
        // the record.
        const tarnwick::render::Helper_Options options = tarnwick::render::read_helper_options();
        // Whatever the check meets, the mode runs after it.
        try {
            tarnwick::render::device_check_at_start(options);
        } catch (...) {
        }
        code = tarnwick::render::run_main(args, options, tarnwick::render::standard_io());
    } catch (...) {
        std::fputs("tarnwick_render: unexpected failure\n", stderr);
    }
    if (previous) SetConsoleOutputCP(previous);
    // The threads of the helper's own end here, before the process's exit
    // would cut them off wherever they are.
    if (!tarnwick::end_program_threads()) std::fputs("tarnwick_render: some threads were still running at exit\n", stderr);
    return code;
}
