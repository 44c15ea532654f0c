// Feeds arbitrary bytes to the helper's request reader (twice, the second
// time through the geometry memo) and to the shader manifest parser. None
// may read outside the input or crash, and the reader must accept only
// requests the wire's own validator accepts (it is the stricter of the two:
// it also checks every index against the vertex count).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/spirv.h"
#include "tarnwick/wire/validate.h"
#include "wire/request_reader.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    render::Geometry_Memo memo;
    render::Request_View view;
    render::Request_Scratch scratch;
    const render::Parse_Error first = render::read_request(bytes, &memo, view, scratch);
    const wire::CheckResult reference = wire::validate_request(bytes.data(), bytes.size());
    if (first == render::Parse_Error::None && reference != wire::CheckResult::None) {
        std::fprintf(stderr, "reader %s, validator %s\n", render::parse_error_name(first),
                     wire::check_result_name(reference));
        std::abort();
    }
    if (first == render::Parse_Error::None) {
        // Touch every slice the renderer will read.
        uint64_t sum = 0;
        for (float f : view.positions) sum += uint64_t(f != 0);
        for (uint32_t i : view.indices) sum += i;
        for (const auto& l : view.lights) sum += l.type;
        (void)sum;
        if (render::read_request(bytes, &memo, view, scratch) != render::Parse_Error::None) std::abort();
    }
    const std::string text(bytes.begin(), bytes.end());
    (void)render::parse_shader_manifest(text, "fuzz");
    (void)render::check_spv(bytes, 0, "fuzz");
    return 0;
}
