// tarnwick_agent_task: starts the export agent (tarnwick_view.exe --agent)
// from its own folder without a console window and exits without waiting.
// It shows and writes nothing; the exit code says whether the agent started
// (0) or not (1). Its own arguments are ignored, and whether an agent runs
// already is the agent's own single-instance rule to decide.
#include <windows.h>

#include <string>

#include "path_beside_module.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring agent = tarnwick::app::path_beside_module(L"tarnwick_view.exe");
    if (agent.empty()) return 1;
    // The quoted first word keeps a folder with blanks in one piece.
    std::wstring line = L"\"" + agent + L"\" --agent";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(agent.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
