// The shot-template listing the window asks for on a detached job: the
// templates that ship with the program and the ".twtemplate" files of the
// templates folder (not its subfolders), a file template replacing a
// shipped one whose name has the same words, sorted by name, with a text of
// one header line and one line per template. A template file is read only
// when it is a regular file on a disk and at most the user stores' read cap
// (4 MiB), so a huge file or a pipe in the folder cannot exhaust memory or
// block the job; a file that cannot be read or parsed is left out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/templates.h"

namespace tarnwick::dopus {

struct TemplateListing {
    uint64_t request = 0;  // copied from the asking job
    bool listed = false;
    std::vector<script::ScriptTemplate> templates;
    std::string text;  // "<n> templates in <folder>", then a line per template
};

// Fills `listing` (its request already set) from the shipped templates'
// texts and the files of `folder` (empty: none). Runs on the job's thread.
void list_shot_templates(TemplateListing& listing, std::span<const std::string_view> shipped,
                         const std::wstring& folder);

}  // namespace tarnwick::dopus
