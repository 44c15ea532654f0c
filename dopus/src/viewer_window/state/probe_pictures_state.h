// The records the window state keeps for viewer_window/pane/probe_pictures.h
// (the functions that act on them are declared there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/viewer/probe_job.h"

namespace tarnwick::dopus {

// What the environment library says of the shown file, read again only
// when the path changes or a caller forces it (the library's folders are
// scanned for it).
struct ShownFileFacts {
    std::wstring path;  // the path the facts were read for
    bool read = false;
    int32_t environment_id = 0;  // 1 = first gallery entry; 0 when the file is not one of them
    std::string library_path;    // the gallery entry's path, empty when none
    std::string name;            // the gallery entry's shown name, empty when none
};

// The image panel's Probes card as the window keeps it: the job, the key
// the probes on show were made for (the defaults while none are), the shown
// file's facts the key's id comes from, and the pixels the card borrows.
struct ProbePictures {
    ProbeJob job;
    ProbeKey shown;
    ShownFileFacts facts;
    std::vector<uint8_t> pixels;
};

}  // namespace tarnwick::dopus
