// write_wire_digest PATH: writes layout_digest_file_text() (this build's wire
// layout digest) to PATH, replacing the file. The regenerate_wire_digest
// target runs it on core/include/tarnwick/wire/wire_digest.inc.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tarnwick/base/files.h"
#include "tarnwick/wire/manifest.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_wire_digest PATH\n", stderr);
        return 2;
    }
    const std::string text = tarnwick::wire::layout_digest_file_text();
    const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const tarnwick::ReplaceOutcome outcome = tarnwick::replace_file(std::filesystem::u8path(argv[1]), bytes);
    if (!outcome.ok()) {
        std::fprintf(stderr, "write_wire_digest: %s not written - %s\n", argv[1],
                     tarnwick::replace_failure_text(outcome, bytes.size()).c_str());
        return 1;
    }
    std::printf("wrote %s (digest 0x%016llx)\n", argv[1],
                static_cast<unsigned long long>(tarnwick::wire::layout_digest()));
    return 0;
}
