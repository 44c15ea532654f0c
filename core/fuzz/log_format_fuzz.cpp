// The logger must survive any format string a caller might pass.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnwick/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view format(reinterpret_cast<const char*>(data), size);
    tarnwick::log_line(tarnwick::log_error, "fuzz", 1, format, 42, "text", 1.5);
    return 0;
}
