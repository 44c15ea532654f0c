// The console entry: the process's UTF-16 command line as UTF-8 arguments.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "probe.h"
#include "tarnwick/base/program_end.h"
#include "tarnwick/base/utf16.h"

namespace {

int guarded_main(int argc, wchar_t** argv) {
    SetConsoleOutputCP(65001);
    // Lines end in a line feed alone, on a console and in a file alike.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    std::vector<std::string> texts;
    texts.reserve(size_t(argc));
    for (int i = 0; i < argc; ++i) texts.push_back(tarnwick::narrow(argv[i]));
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return tarnwick::probe::run(argc, pointers.data());
}

}  // namespace

// wmain (the C runtime's split of the command line) rather than
// CommandLineToArgvW: SHELL32 brings USER32 with it, whose load a thumbnail
// run, which makes no window, need not pay.
int wmain(int argc, wchar_t** argv) {
    int code = 1;
    try {
        code = guarded_main(argc, argv);
    } catch (...) {
        std::fputs("tarnwick_probe: stopped by an unexpected error while reading the command line\n", stderr);
    }
    // The mode's threads end here, before the process's exit would cut them
    // off wherever they are.
    if (!tarnwick::end_program_threads()) std::fputs("tarnwick_probe: some threads were still running at exit\n", stderr);
    return code;
}
