// Feeds arbitrary bytes to the request validator, the delta validator (the
// input split into front and tail), the layout dump and the frame parsers.
// None may read outside the input or crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarnwick/wire/dump.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/validate.h"

using namespace tarnwick::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy so that any read past the end hits the sanitizer.
    const std::vector<uint8_t> bytes(data, data + size);
    const CheckResult r = validate_request(bytes.data(), bytes.size());
    if (r == CheckResult::None) (void)dump_request(bytes.data(), bytes.size());
    (void)describe_refusal(bytes);
    if (size >= REQUEST_HEADER_BYTES) {
        const size_t front = size / 2 < REQUEST_HEADER_BYTES ? REQUEST_HEADER_BYTES : size / 2;
        const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(front));
        const std::vector<uint8_t> tail(bytes.begin() + static_cast<std::ptrdiff_t>(front), bytes.end());
        (void)validate_request_delta(head.data(), head.size(), front, tail.data(), tail.size());
    }
    DoneFrame done;
    (void)parse_done(bytes, done);
    LookFrame look;
    (void)parse_look(bytes, look);
    ControlAnswerHeader reply;
    (void)parse_reply(bytes, reply);
    return 0;
}
