// Whether the code running is linked into the program itself rather than a
// library it loaded (Windows: the module of this code is the process's
// image; elsewhere always, the core being linked into programs only).
#pragma once

namespace tarnwick {

bool linked_into_program();

}  // namespace tarnwick
