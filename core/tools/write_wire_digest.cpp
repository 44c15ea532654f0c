// write_wire_digest PATH [HELPER_PATH]: writes layout_digest_file_text()
// (this build's wire layout digest) to PATH and, when given,
// helper_digest_file_text() to HELPER_PATH, replacing the files. The
// regenerate_wire_digest target runs it on
// core/include/tarnwick/wire/wire_digest.inc and render/wire/wire_digest.h.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tarnwick/base/files.h"
#include "tarnwick/wire/manifest.h"

namespace {

bool write(const char* path, const std::string& text) {
    const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const tarnwick::ReplaceOutcome outcome = tarnwick::replace_file(std::filesystem::u8path(path), bytes);
    if (!outcome.ok()) {
        std::fprintf(stderr, "write_wire_digest: %s not written - %s\n", path,
                     tarnwick::replace_failure_text(outcome, bytes.size()).c_str());
        return false;
    }
    std::printf("wrote %s (digest 0x%016llx)\n", path,
                static_cast<unsigned long long>(tarnwick::wire::layout_digest()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: write_wire_digest PATH [HELPER_PATH]\n", stderr);
        return 2;
    }
    if (!write(argv[1], tarnwick::wire::layout_digest_file_text())) return 1;
    if (argc == 3 && !write(argv[2], tarnwick::wire::helper_digest_file_text())) return 1;
    return 0;
}
