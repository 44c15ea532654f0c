// Feeds arbitrary bytes to the PLY header parser, the value reader and the
// PLY importer in viewer and background mode: a scene must keep its indices
// within its vertices.
#include "import/ply_reader.h"
#include "mesh_decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    const MeshDecoder& decoder = fuzz::quiet_mesh_decoder<make_ply_decoder>();
    PlyHeader header;
    std::string error;
    if (parse_ply_header(data, size, header, error) && header.body_offset <= size) {
        PlyReader reader(data + header.body_offset, size - header.body_offset, header.format);
        double v;
        for (int i = 0; i < 64 && reader.read(PlyType(1 + i % 8), v); ++i) {
        }
    }
    MeshBudget budget((size & 1) == 0, 1);
    (void)fuzz::decode_checked(decoder, data, size, budget);
    return 0;
}
