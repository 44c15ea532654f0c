// A picture file's thumbnail PNG, natively, one file per process:
//
//   thumbnail_native IN OUT.png [SIZE]   (SIZE default 256)
//
// It makes the Windows probe's picture thumbnail (tarnwick_probe IN OUT.png
// --size SIZE) through the same core calls: the image registry's scaled
// decode with the pages read behind let go, the CPU view at exposure 0 with
// ACES and gamma 2.2, and the PNG encoder. Only the file access is this
// system's own: the probe maps the file through the Windows platform layer,
// this maps it with mmap and lets the pages go with madvise; the probe
// writes through the portable replace_file, as this does. probe/timing/
// thumbnail_timing.sh times it beside vipsthumbnail and ImageMagick, all as
// native processes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/base/files.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/import/mesh_registry.h"

using namespace tarnwick;

namespace {

// A read-only mapping of a whole file whose pages before an offset can be
// let go, as the probe's mapped file does on Windows.
class FileMap {
public:
    ~FileMap() {
        if (data_) munmap(data_, size_);
    }

    bool open(const char* path, std::string& why) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            why = std::strerror(errno);
            return false;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_size <= 0) {
            why = st.st_size == 0 ? "the file is empty" : std::strerror(errno);
            ::close(fd);
            return false;
        }
        size_ = size_t(st.st_size);
        void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (data == MAP_FAILED) {
            why = std::strerror(errno);
            size_ = 0;
            return false;
        }
        data_ = static_cast<uint8_t*>(data);
        return true;
    }

    ByteView bytes() const { return {data_, size_}; }

    // In steps of at least a megabyte, so it may be told after every row.
    void drop_pages_before(uint64_t offset) {
        const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
        const uint64_t end = std::min<uint64_t>(offset, size_) / page * page;
        if (end < dropped_ + (1u << 20)) return;
        madvise(data_ + dropped_, size_t(end - dropped_), MADV_DONTNEED);
        dropped_ = end;
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: thumbnail_native IN OUT.png [SIZE]\n", stderr);
        return 2;
    }
    const char* input = argv[1];
    const char* output = argv[2];
    uint32_t size = 256;
    if (argc == 4) {
        char* end = nullptr;
        const long v = std::strtol(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || v <= 0 || v > 65535) {
            std::fprintf(stderr, "invalid size: %s\n", argv[3]);
            return 2;
        }
        size = uint32_t(v);
    }

    FileMap file;
    std::string why;
    if (!file.open(input, why)) {
        std::fprintf(stderr, "cannot read %s: %s\n", input, why.c_str());
        return 1;
    }
    const ByteView bytes = file.bytes();

    // The probe's test of what the file is: a picture unless only a model
    // decoder knows it.
    const ImageDecoderRegistry& registry = image_decoders();
    const bool is_picture = registry.find(bytes.first(std::min<size_t>(bytes.size(), 64))) != nullptr;
    const std::string extension = std::filesystem::path(input).extension().string();
    const bool is_model =
        mesh_decoders().find(make_mesh_probe(bytes)) != nullptr || mesh_decoders().listing(extension) != nullptr;
    if (!is_picture && is_model) {
        std::fprintf(stderr, "%s is a model; only pictures are made here\n", input);
        return 1;
    }
    const TileMapSourceScope map_source(std::filesystem::absolute(input).parent_path().string());

    const BytesDone let_go{[](void* f, uint64_t offset) { static_cast<FileMap*>(f)->drop_pages_before(offset); },
                           &file};
    Result<Image> decoded =
        registry.decode_scaled(bytes, size, size, nullptr, nullptr, DecodePurpose::background, "", let_go);
    if (!decoded.ok()) {
        std::fprintf(stderr, "decode failed: %.*s\n", int(decoded.error().size()), decoded.error().data());
        return 1;
    }
    const Image& image = decoded.value();
    if (!image.valid()) {
        std::fputs("decoder returned an invalid image\n", stderr);
        return 1;
    }
    if (!image.note.empty()) std::fprintf(stderr, "warning: %s\n", image.note.c_str());

    const std::vector<uint8_t> pixels = render_full_view(image, kThumbnailExposure);
    if (pixels.empty()) {
        std::fputs("tonemap failed\n", stderr);
        return 1;
    }
    const std::vector<uint8_t> png = encode_png(pixels, int32_t(image.width), int32_t(image.height), 0);
    if (png.empty() || png.size() > saved_file_ceiling) {
        std::fprintf(stderr, "failed to encode %s\n", output);
        return 1;
    }
    const ReplaceOutcome outcome = replace_file(std::filesystem::path(output), png);
    if (!outcome.ok()) {
        std::fprintf(stderr, "failed to write %s: %s\n", output, replace_failure_text(outcome, png.size()).c_str());
        return 1;
    }
    std::printf("%s: %ux%u -> %s\n", input, image.width, image.height, output);
    return 0;
}
