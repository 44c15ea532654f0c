// The render helper's command line: the two stripping passes (capability
// overrides, VRAM budget), the usage text and the mode dispatch. Portable:
// the Windows entry point only gathers the arguments and runs `run_main`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A signed decimal integer with an optional sign, the base prefixes 0b, 0o,
// 0d, 0z and 0x (bases 2, 8, 10, 12, 16) and "_" separators; the whole text
// must parse.
std::optional<int64_t> parse_integer(std::string_view text);
// A floating-point number as strtod reads it; the whole text must parse.
std::optional<double> parse_float(const std::string& text);
// The text in double quotes with quotes, backslashes and control characters
// escaped, as option errors show a value.
std::string quote_text(std::string_view text);

void print_usage(const Helper_Io& io);
void print_fixture_usage(const Helper_Io& io);

// Runs the helper on its arguments (without the program name); returns the
// exit code.
int run_main(const std::vector<std::string>& args, const Helper_Io& io);

}  // namespace tarnwick::render
