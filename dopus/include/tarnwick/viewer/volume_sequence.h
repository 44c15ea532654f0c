// Numbered series of volume files (one name, a frame number of fixed width,
// the extension) played as frames: the series found beside a shown file, and
// a decoder thread per window that decodes frames ahead of the wanted one,
// keeps what a memory budget allows and publishes them as an immutable set.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct SequenceName {
    std::wstring prefix;     // the stem without its trailing digits
    std::wstring extension;  // with its dot, lower case
    uint64_t digits = 0;     // how many trailing digits
    int64_t number = -1;     // their value; -1 when not part of a series
};

// The parts of the file name of `path` (1 to 18 trailing digits make a
// number; more or none leave it -1).
SequenceName parse_sequence_name(const std::wstring& path);

// The most frames a series holds; the folder's listing stops there.
inline constexpr size_t sequence_frame_limit = 65536;

// The series that `path` belongs to, sorted by frame number then path;
// empty when the file is not numbered or fewer than two files belong to it.
// Files of the same prefix (exactly), extension (any case) and digit count
// belong. Throws std::filesystem::filesystem_error when the folder cannot be
// listed.
std::vector<std::wstring> find_volume_sequence(const std::wstring& path);

// One decoded frame: the volume block the file decoded to (with the scale
// its heat was divided by), and its largest value. A frame that failed to
// decode is an empty grid of size 0.
struct VolumeGrid {
    SceneVolume volume;
    float largest = 0;
    uint64_t size_bytes() const { return 4 * (uint64_t(volume.density.size()) + volume.heat.size()); }
};

// The volume block of a decoded scene as a frame (empty when it has none).
VolumeGrid volume_grid_of(const Scene& scene);

class VolumeSequence {
public:
    struct Decoded {
        std::map<uint32_t, std::shared_ptr<const VolumeGrid>> frames;
        float peak = 0;  // the largest value of any frame decoded so far
        float scale = 0;  // the largest heat scale of the frames decoded so far that carry heat
    };
    // How a frame's file becomes a scene; the default reads the file whole
    // and decodes it with the viewer's model decoders.
    using DecodeFile = std::function<Scene(const std::wstring& path)>;

    VolumeSequence() = default;
    ~VolumeSequence() { stop(); }
    VolumeSequence(const VolumeSequence&) = delete;
    VolumeSequence& operator=(const VolumeSequence&) = delete;

    // Stops a running decoder, then starts one over `paths` keeping at most
    // `budget` bytes of frames; `on_decoded` runs on the decoder's thread
    // after each published frame. Throws std::system_error when no thread
    // can be started (the new state is kept; stop clears it).
    void start(std::vector<std::wstring> paths, uint64_t budget, std::function<void()> on_decoded,
               DecodeFile decode = {});
    // Tells the decoder to end and lets it go without waiting.
    void stop();
    void want_frame(uint32_t index);
    // The frame from the newest published set, or null.
    std::shared_ptr<const VolumeGrid> grid(uint32_t index) const;
    float peak() const;
    // The scale the series' heat is shown on: `Decoded::scale` of the newest
    // published set, 0 while no frame with heat was decoded.
    float scale() const;
    bool running() const { return state_ != nullptr; }

    struct State {
        std::vector<std::wstring> paths;
        uint64_t budget = 0;
        std::function<void()> on_decoded;
        DecodeFile decode;
        std::atomic<std::shared_ptr<const Decoded>> decoded;
        std::atomic<uint32_t> wanted{0};
        std::atomic<bool> stop{false};
        std::atomic<uint32_t> changes{0};
    };

private:
    std::shared_ptr<State> state_;
};

// `m` with its scale removed (translation and rotation kept).
Mat4 without_scale(const Mat4& m);

}  // namespace tarnwick::dopus
