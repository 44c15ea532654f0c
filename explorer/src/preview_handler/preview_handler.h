// The preview handler: the COM object behind the two preview class ids.
// The preview host gives it the file (a path, a shell item or a stream), a
// parent window and a rectangle; it shows the file by making the shared
// viewer window a child of that parent and handing it the file's path. It
// owns the order of the host's calls, the pane's creation and sizing, the
// wait for a parent that does not exist yet, the refusal of destroyed
// parents, the staging of stream input into a file and the registry
// switches under the preview class key that reproduce host failures
// (PreviewAbort, PreviewDeadParentHr, PreviewDeadParentSetWindowHr,
// PreviewProbe, PreviewRefuseStream). Host thread only, but for the staging
// job.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace tarnwick::explorer {

// A new handler with one reference (IUnknown of its primary interface);
// null when it could not be made.
IUnknown* new_preview_handler();

}  // namespace tarnwick::explorer
