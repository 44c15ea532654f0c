// The store "viewer.ini" (Windows): both copies read and combined, with the
// integrity rule for the LocalLow copy's guarded keys. The text is
// tarnwick/stores/viewer_ini_text.h (portable).
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/stores/viewer_ini_text.h"
#include "tarnwick/stores/viewer_settings.h"

namespace tarnwick::dopus {

// The integrity level of the process (a SECURITY_MANDATORY_*_RID value);
// replaceable for tests, null puts the token query back.
using IntegrityQuery = uint32_t (*)();
void set_integrity_query(IntegrityQuery query);
// Both copies combined; the LocalLow copy's guarded keys only count in a
// process below medium integrity.
std::string load_viewer_ini_text();
ViewerSettings load_viewer_settings();
// The same text with the later of the two copies' effective stamps (ticks),
// from one read of each copy. Saving a change is settings_changes.h's.
ViewerIniText load_viewer_ini();
// Ticks (100 ns) since 1970-01-01 UTC.
int64_t unix_ticks_now();
// The export folder when it may be used: an absolute local path (no UNC or
// device path) naming an existing directory; else empty.
std::wstring usable_export_dir(const ViewerSettings& settings);

}  // namespace tarnwick::dopus
