// --dump-wire --conformance [ROOT]: regenerates the committed layout digest
// and the conformance files under ROOT/testdata/wire from the fixed request.
// The render helper's copy of the digest goes with the writer's. Nothing is
// written until the request was built and validated; each file then
// replaces its old copy atomically, in a fixed order.
#include <cstdio>
#include <string>
#include <vector>

#include "conformance.h"
#include "probe_shared.h"
#include "tarnwick/wire/dump.h"
#include "tarnwick/wire/enums.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/manifest.h"
#include "tarnwick/wire/validate.h"
#include "tarnwick/wire/writer/writer.h"

namespace tarnwick::probe {

namespace {

// A view of the characters without a copy and without the terminating zero. The string must
// outlive the span, so this must not be given a temporary whose span is kept.
std::span<const uint8_t> text_bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

int write_conformance_files(const std::string& root) {
    const std::string dir = root + "/testdata/wire";
    const Scene scene = conformance_scene();
    // conformance_scene reports a refusal as a scene without positions.
    if (scene.positions.empty()) {
        std::fputs("--conformance: the fixed scene failed validation\n", stderr);
        return 1;
    }
    const std::vector<wire::LightRecord> lights = conformance_lights();
    const wire::RenderSettings settings = conformance_settings();
    const Camera camera = conformance_camera();

    // The request is built from constants throughout, so a change in its bytes points to the
    // writer or the layout, not to the input. An empty payload means the writer refused.
    const std::vector<uint8_t> payload =
        wire::write_request({.scene = scene,
                             .camera = camera,
                             .settings = settings,
                             .lights = lights,
                             .lights_dropped = conformance_lights_dropped,
                             .request_id = conformance_request_id,
                             .sample_budget = conformance_sample_budget});
    if (payload.empty()) {
        std::fputs("--conformance: write_request refused the fixed scene\n", stderr);
        return 1;
    }
    // The fresh bytes go through the request validator before a file is touched, so a writer and
    // validator that disagree leave the committed set as it was.
    const wire::CheckResult check = wire::validate_request(payload);
    if (check != wire::CheckResult::None) {
        std::fprintf(stderr, "--conformance: the payload this build wrote does not validate (%s)\n",
                     wire::check_result_name(check));
        return 1;
    }

    // Sixteen hex digits and the terminating zero. %016llX pads with zeros, so a digest with a
    // small leading part keeps its width.
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llX", static_cast<unsigned long long>(wire::layout_digest()));
    const wire::Bytes hello = wire::encode_hello(0, 165);
    const wire::Bytes hello_ack = wire::encode_hello_ack(true, 0);
    const wire::Bytes done = wire::encode_done(0, 0xDEADBEEF, 256, 256, 192, 0, {});
    // The description is read back from the finished payload, not from the inputs, so the JSON
    // records what the bytes hold.
    const wire::LayoutDump described = wire::dump_request(payload.data(), payload.size());
    // These texts are named variables because the table below keeps spans into them; they must
    // live until the last file is written.
    const std::string digest_file = wire::layout_digest_file_text();
    const std::string helper_digest_file = wire::helper_digest_file_text();
    const std::string expected = wire::dump_to_json(described);

    // Pairs a path with bytes it does not own; the payload, frames and texts above are the owners.
    struct Output {
        std::string path;
        std::span<const uint8_t> bytes;
    };
    // Digests come first, then the request with its description, then the frames.
    const Output outputs[] = {
        {root + "/core/include/tarnwick/wire/wire_digest.inc", text_bytes(digest_file)},
        {root + "/" + wire::helper_digest_file_path, text_bytes(helper_digest_file)},
        {dir + "/conformance.twire", payload},
        {dir + "/conformance.expected.json", text_bytes(expected)},
        {dir + "/hello.bin", hello},
        {dir + "/hello_ack.bin", hello_ack},
        {dir + "/done.bin", done},
    };
    for (const Output& out : outputs) {
        std::string why;
        // Replacement is atomic per file, not for the set: if the third write fails, the two
        // digest files are already new. After a failure the whole command has to be run again.
        if (!write_output_file(out.path, out.bytes, why)) {
            std::fprintf(stderr,
                         "--conformance: could not write into '%s' - run this from the repository root, or pass "
                         "the root as the next argument\n",
                         root.c_str());
            return 1;
        }
    }
    std::printf("wire_digest.inc = 0x%s\n", digest);
    std::printf("%s/conformance.twire: %zu bytes, %zu described fields\n", dir.c_str(), payload.size(),
                described.size());
    std::printf("%s/{hello,hello_ack,done}.bin: %zu bytes each\n", dir.c_str(), size_t(64));
    return 0;
}

}  // namespace tarnwick::probe
