// The answer text of "list controls": a summary line per page of the
// panel's control table, or one line per control of a named page.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/script/controls.h"

namespace tarnwick::dopus {

// Rows are the panel's controls ordered by page (rows of one page stand
// together). With `page` empty: one line per run of rows of one page key,
// `<key> "<title>" <n> controls`, with " hidden" when no row of the run is
// visible; `found` is true. With a page: the control line of every row
// whose page matches, in table order; `found` tells whether any did.
std::string list_controls_text(const std::vector<script::ControlDesc>& rows, const std::string& page, bool& found);

}  // namespace tarnwick::dopus
