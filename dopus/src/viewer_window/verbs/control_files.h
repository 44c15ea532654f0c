// The control verbs that stand in a batch of their own and work on files:
// `destination FILE` (the file's shot templates become the window's shot
// list) and `journal start [stem]` / `journal stop` (every step taken in
// the window recorded as a replayable twd script in the export folder, or in
// the file --journal names). UI thread only, but for the destination read
// and the journal writer, which run on their own threads.
//
// Answers: "line 1: destination stands in a batch of its own", "line 1:
// destination <file>", "job <id> destination <name>"; "line 1: journal
// stands in a batch of its own", "line 1: a journal is running; journal stop
// ends it", "line 1: <stem> is not a file name: no folder, drive, colon,
// wildcard or leading dot", "line 1: this host writes no files of its own",
// "journal <stem>.twds in the export folder", "job <id> journal", "line 1:
// no journal is running; journal start begins one", "line 1: journal start
// [<stem>] | journal stop". Job messages: "the file could not be read", "the
// file holds no shot template", "no thread was free to read the file",
// "wrote <file>", "no free name beside <path>", "no free name for <stem> in
// the export folder", "the journal could not be written to <file>".
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer_records/templates/shot_template.h"

namespace tarnwick::dopus {

struct ViewerState;

// The largest destination file read: 64 templates of 32 shots, each shot
// a few dozen short lines, fit well inside it.
inline constexpr uint64_t kDestinationFileLimit = 512 * 1024;

// VWM_DESTINATION's record.
struct DestinationBox {
    uint64_t job = 0;
    std::vector<ShotTemplate> templates;
    std::string error;
};

// VWM_JOURNAL_WRITTEN's record.
struct JournalWritten {
    uint64_t job = 0;
    std::string message;
    bool ok = false;
};

// The answer of a batch whose first line is a destination or journal line,
// or none for any other batch. A dry run checks the line and reads, starts
// and stops nothing.
std::optional<platform::ControlAnswer> control_file_verbs(ViewerState& state, HWND window, const std::string& lines,
                                                          bool dry_run);

platform::ControlAnswer control_destination(ViewerState& state, HWND window, size_t line_count,
                                            const std::vector<std::string>& words, bool dry_run);
platform::ControlAnswer control_journal(ViewerState& state, HWND window, size_t line_count,
                                        const std::vector<std::string>& words, bool dry_run);

// The destination job's body: the file read through one disk handle (at
// most kDestinationFileLimit bytes) and parsed as shot templates.
DestinationBox read_destination(const std::wstring& path, uint64_t job);
// The file the destination line names: a relative name (no root, or a
// drive letter not followed by a slash) is taken in the shown file's folder.
std::wstring destination_path(const std::string& word, const std::wstring& shown_file);

// Starts a journal into `given_path` (empty: a free name of `stem` in the
// export folder); the current state is its first append. False when one
// runs already.
bool start_journal(ViewerState& state, HWND window, const std::wstring& given_path, const std::wstring& stem);
// Posts the current state (when a model is shown and, unless forced, no
// composition is in flight) to the journal's writer.
void journal_current_step(ViewerState& state, bool forced);
// Ends the journal: the current state, then the end line; the writer
// reports to `window` and `job` when both are given. The window forgets the
// journal at once.
void close_journal(ViewerState& state, HWND window, uint64_t job);

// The handlers of VWM_DESTINATION and VWM_JOURNAL_WRITTEN.
void destination_landed(ViewerState& state, HWND window, LPARAM lparam);
void journal_written(ViewerState& state, LPARAM lparam);

}  // namespace tarnwick::dopus
