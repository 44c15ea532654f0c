// The saved script templates: one ".twtemplate" file per template in the
// folder TARNWICK_TEMPLATE_DIR names, else the export folder's Templates.
// A file name made from a client's template name never leaves that folder.
#pragma once

#include <string>

#include "tarnwick/script/templates.h"

namespace tarnwick::dopus {

// The templates folder; empty when none is available.
std::wstring template_folder();
// The file a template of that name is kept in; empty when the name makes no
// file name (a device name such as CON, or nothing left once cleaned).
std::wstring template_file_path(std::string_view name);
// Writes the template's text to "<file>.part", made new (a stale one is
// removed first, never written through), then moves it over the old file.
// False, with no file changed, when any step fails.
bool save_template_file(const script::ScriptTemplate& tpl);

}  // namespace tarnwick::dopus
