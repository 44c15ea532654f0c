// What the helper's modes share of its command line: the exit codes, where
// they write, and the two stripping passes (capability overrides, VRAM
// budget). The usage text and the mode dispatch are engine/main/run_main.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_values.h"
#include "gpu/device.h"

namespace tarnwick::render {

// Exit codes of the helper. None of them is what Windows gives a process
// that crashes or aborts (3 for abort and an uncaught exception,
// 0xC0000005, 0xC0000409, 0xC00000FD and the other exception codes, whose
// low bytes 5, 9 and 253 are what a POSIX parent of wine sees), so a client
// can tell an answer from a crash. The serve loop's endings therefore start
// at 10.
enum Exit_Code : int {
    Exit_Ok = 0,
    Exit_Failure = 1,
    Exit_Usage = 2,
    Exit_Device_Lost = 10,
    Exit_Handshake = 11,
    Exit_Transport = 12,
    Exit_Fault_Injected = 13,
};

// Where the helper writes: reports to `out`, errors and the usage to `err`.
struct Helper_Io {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
};
// Standard output and standard error.
Helper_Io standard_io();

struct Force_Parse {
    Capability_Overrides overrides;
    std::vector<std::string> remaining;
    std::string error;  // empty on success
};
Force_Parse force_from_args(const std::vector<std::string>& args);

struct Budget_Parse {
    std::vector<std::string> remaining;
    uint64_t budget_bytes = 0;  // 0: none given
    std::string error;          // empty on success
};
Budget_Parse vram_budget_from_args(const std::vector<std::string>& args);

}  // namespace tarnwick::render
