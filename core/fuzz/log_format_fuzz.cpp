// Text that reaches the log from outside (file names, decoder messages) is
// passed as an argument, never as the format: any bytes must format safely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnwick/base/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tarnwick::log_line(tarnwick::log_error, "fuzz", 1, "dopus: cannot open {}: {}", text, text.substr(size / 2));
    tarnwick::log_line(tarnwick::log_error, "fuzz", 2, "{:>8} {:.3}", text, text);
    return 0;
}
