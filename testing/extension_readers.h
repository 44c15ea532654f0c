// What reads a file of a given extension in this build: the image decoder
// or model decoder registered for it, or one of the kinds of file the viewer
// opens without a decoder. The extension lists the host modules announce are
// held against it, so that none offers a file nothing reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/import/mesh_registry.h"

namespace tw_test {

struct ExtensionReader {
    std::string extension;  // lower case with its dot
    std::string reader;     // the decoder's name
};

// Every extension the registered image decoders and then the model decoders
// list, in registry order, with the name of the decoder that lists it.
inline std::vector<ExtensionReader> decoder_extensions() {
    std::vector<ExtensionReader> out;
    const tarnwick::ImageDecoderRegistry& images = tarnwick::image_decoders();
    for (size_t i = 0; i < images.size(); ++i)
        for (const std::string_view e : images.at(i).extensions())
            out.push_back({std::string(e), std::string(images.at(i).name())});
    const tarnwick::MeshDecoderRegistry& models = tarnwick::mesh_decoders();
    for (size_t i = 0; i < models.size(); ++i)
        for (const std::string_view e : models.at(i).extensions())
            out.push_back({std::string(e), std::string(models.at(i).name())});
    return out;
}

// The name of the first registered decoder that lists `extension` (lower
// case with its dot); empty when none does.
inline std::string decoder_of(std::wstring_view extension) {
    const std::string narrow = tarnwick::narrow(extension);
    for (const ExtensionReader& known : decoder_extensions())
        if (known.extension == narrow) return known.reader;
    return {};
}

// The reader of `extension`: its decoder, else the viewer's own reader of
// headerless grids (".raw", decoded through the layout remembered for the
// file), of scene scripts (".twds") or of saved scenes (".twscene"); empty
// when nothing reads it.
inline std::string reader_of(std::wstring_view extension) {
    if (std::string decoder = decoder_of(extension); !decoder.empty()) return decoder;
    if (extension == L".raw") return "grid layout";
    if (extension == L".twds") return "scene script";
    if (extension == L".twscene") return "saved scene";
    return {};
}

}  // namespace tw_test
