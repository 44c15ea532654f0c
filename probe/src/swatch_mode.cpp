// --env-swatch IN OUT.png and --floor-swatch IN OUT.png: the preview
// pictures of the environment and floor pickers, made by the libraries' own
// swatch routines and written as opaque PNG.
#include <cstdio>
#include <string>

#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/library_pictures.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/platform/mapped_file.h"

namespace tarnwick::probe {

// Makes one preview PNG from an input file: it checks the paths, maps the input, lets a library
// routine build the pixels and writes them out. Two thin entry points share this function and
// differ only in the floor flag. A step runs only if the one before it succeeded; too few
// arguments return 2, later failures 1.
int swatch_mode(int argc, char** argv, bool floor) {
    if (argc < 4) {
        std::fputs("usage: tarnwick_probe --env-swatch <in.hdr> <out.png>\n"
                   "       tarnwick_probe --floor-swatch <albedo.png> <out.png>\n",
                   stderr);
        return 2;
    }
    const char* input = argv[2];
    const char* output = argv[3];
    // Checked before the input is opened, so a refused pair of paths ends with nothing decoded or
    // written.
    const std::string refusal = check_output_path(input, output);
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }
    const std::wstring wide = widen(input);
    // An empty wide path becomes a failed Result here, so both causes of failure go through the
    // one report below.
    Result<platform::MappedFile> file = wide.empty()
                                            ? Result<platform::MappedFile>::failure("the path is not valid UTF-8")
                                            : platform::MappedFile::open(wide.c_str());
    if (!file.ok()) {
        // The error text is printed by length, so it needs no terminating null.
        std::fprintf(stderr, "cannot read %s: %.*s\n", input, int(file.error().size()), file.error().data());
        return 1;
    }
    const ImageDecoderRegistry& registry = image_decoders();
    // Only the environment routine is given a size; the floor routine gets none, so the code below
    // takes width and height from the result.
    Result<SwatchPixels> swatch = floor ? make_floor_swatch(registry, file.value().bytes())
                                        : make_env_swatch(registry, file.value().bytes(), 256, 128);
    if (!swatch.ok()) {
        std::fprintf(stderr, "cannot make a swatch of %s: %.*s\n", input, int(swatch.error().size()),
                     swatch.error().data());
        return 1;
    }
    const SwatchPixels& s = swatch.value();
    std::string why;
    if (!write_png_file(output, s.pixels, s.width, s.height, 0, why)) {
        std::fprintf(stderr, "cannot write %s\n", output);
        return 1;
    }
    std::printf("%s: %ux%u -> %s\n", input, unsigned(s.width), unsigned(s.height), output);
    return 0;
}

int env_swatch_mode(int argc, char** argv) { return swatch_mode(argc, argv, false); }
int floor_swatch_mode(int argc, char** argv) { return swatch_mode(argc, argv, true); }

}  // namespace tarnwick::probe
