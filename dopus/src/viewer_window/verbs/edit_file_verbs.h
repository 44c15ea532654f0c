// The lines of an edit batch that write a file into the export folder:
// "still", "screenshot", "record", "sprite", "save scene", "script save" and
// "export model". Their check reads the stem and the options into an
// ExportPlan and tests what the window allows; the batch then hands the plan
// to start_export, whose job writes the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer_window/capture/export_requests.h"

namespace tarnwick::dopus {

struct ViewerState;

// The check of one file line: empty with `plan` filled, else the refusal,
// such as "save scene <stem>", "still names the file's stem", "<stem> is not
// a file name: no folder, drive, colon, wildcard or leading dot", "a still
// is 1 to 16384 pixels each way", "fps is 1 to 120", "a turn is 1 to 100000
// frames", "no card's page is called <page>", "nothing moves: the model has
// no clip and no keys", "a free camera has no turn to record", "job <id> is
// still writing its file", "a capture or a recording holds the capture
// slot" or "this host writes no files of its own". Changes nothing.
std::string plan_export_line(const ViewerState& state, const std::vector<std::string>& words, ExportPlan& plan);

}  // namespace tarnwick::dopus
