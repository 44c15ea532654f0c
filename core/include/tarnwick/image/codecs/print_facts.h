// The facts of a print that slicers write into their files, as texts ready
// to show: G-code (text and binary) and resin slice files. Values stay as the
// file writes them; a fact the file does not give is empty. Neither reader
// fails: a file of another kind gives the empty record.
#pragma once

#include <string>

#include "tarnwick/image/image.h"

namespace tarnwick {

struct GcodePrintFacts {
    std::string producer;  // the slicer that wrote the file
    std::string printer_model;
    std::string print_time;  // estimated
    std::string filament_used;
    std::string filament_type;
    std::string layer_height;
    std::string nozzle_diameter;
};

struct ResinPrintFacts {
    std::string printer;
    std::string producer;
    std::string layer_height;     // "0.05 mm"
    std::string exposure;         // "2.5 s"
    std::string bottom_exposure;  // "30 s"
    std::string layer_count;
    std::string print_time;  // "1h 2m 5s"
    std::string resin_use;   // "12.5 ml, 15 g, 0.8"
    std::string resolution;  // "1440x2560"
};

// The first value found for each fact wins. Text G-code: the comment lines of
// the first and last 256 KiB; binary G-code: its metadata blocks.
GcodePrintFacts read_gcode_print_facts(ByteView bytes);

// Chitu-family (.ctb, .cbddlp, .photon) and GOO (.goo) files.
ResinPrintFacts read_resin_print_facts(ByteView bytes);

}  // namespace tarnwick
