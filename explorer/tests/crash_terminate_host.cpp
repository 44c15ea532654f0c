// crash_terminate_host: the shell library's crash capture armed in this
// program, which is built from the library's units (so its code is "this
// module"), then std::terminate:
//
//   crash_terminate_host FOLDER throw|none
//                               with LOCALAPPDATA at FOLDER: starts the shell
//                               log (which arms crash capture), then ends in
//                               std::terminate with a std::runtime_error
//                               active (throw) or with none (none)
#include <windows.h>

#include <cwchar>
#include <exception>
#include <stdexcept>

#include "shell_log/shell_log.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    SetEnvironmentVariableW(L"LOCALAPPDATA", argv[1]);
    tarnwick::explorer::ensure_shell_log("Explorer preview handler");
    if (std::wcscmp(argv[2], L"throw") == 0) {
        try {
            throw std::runtime_error("the stage of the pane was lost");
        } catch (...) {
            std::terminate();
        }
    }
    std::terminate();
}
