// The console entry: the process's UTF-16 command line as UTF-8 arguments.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "probe.h"
#include "tarnwick/base/utf16.h"

namespace {

int guarded_main(int argc, char** argv) {
    SetConsoleOutputCP(65001);
    // Lines end in a line feed alone, on a console and in a file alike.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split || count <= 0) {
        if (split) LocalFree(split);
        return tarnwick::probe::run(argc, argv);
    }
    std::vector<std::string> texts;
    texts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) texts.push_back(tarnwick::narrow(split[i]));
    LocalFree(split);
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return tarnwick::probe::run(count, pointers.data());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return guarded_main(argc, argv);
    } catch (...) {
        std::fputs("tarnwick_probe: stopped by an unexpected error while reading the command line\n", stderr);
        return 1;
    }
}
