/*
 * Tells the program's own image from a loaded library by comparing module base addresses.
 */
#include <windows.h>

#include "base/program_end_platform.h"

// The linker defines this symbol at the base of the module it links, and that address serves as
// the module's handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace tarnwick {

bool linked_into_program() { return GetModuleHandleW(nullptr) == reinterpret_cast<HMODULE>(&__ImageBase); }

}  // namespace tarnwick
