// The XML reader and its number-list readers over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnwick/base/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarnwick::XmlDocument doc;
    std::string error = doc.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<float> floats;
    std::vector<uint32_t> uints;
    for (const tarnwick::XmlElement& e : doc.elements) {
        floats.clear();
        uints.clear();
        tarnwick::parse_float_list(e.text, floats, 64);
        tarnwick::parse_uint_list(e.text, uints, 64);
        if (e.parent >= 0 && size_t(e.parent) >= doc.elements.size()) __builtin_trap();
    }
    return 0;
}
