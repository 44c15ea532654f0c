// The JSON reader over arbitrary bytes: no crash, no unbounded recursion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnwick/base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = tarnwick::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (value) {
        (void)tarnwick::json_number_member(*value, "a", 0);
        (void)tarnwick::json_string_member(*value, "b");
    }
    return 0;
}
