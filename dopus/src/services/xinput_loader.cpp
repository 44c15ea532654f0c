/*
 * Loads XInput from the system directory, trying the newer DLL first, and owns the module until
 * destruction.
 */
#include "tarnwick/viewer/xinput_loader.h"

namespace tarnwick::dopus {

std::unique_ptr<XInputLibrary> XInputLibrary::load() {
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput9_1_0.dll"}) {
        HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) continue;
        const auto get_state = reinterpret_cast<XInputGetStateFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "XInputGetState")));
        // A DLL without the export ends the search; the next name is not tried.
        if (!get_state) {
            FreeLibrary(module);
            return nullptr;
        }
        return std::unique_ptr<XInputLibrary>(new XInputLibrary(module, get_state));
    }
    return nullptr;
}

XInputLibrary::~XInputLibrary() {
    if (module_) FreeLibrary(module_);
}

}  // namespace tarnwick::dopus
