// Feeds arbitrary bytes to the animation test and the strip loader: the
// cheap test never reads past the bytes, and a strip, when one comes out,
// agrees with its frame size and count.
#include <cstdlib>

#include "tarnwick/base/log.h"
#include "tarnwick/image/analysis/animated_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (tarnwick::set_log_threshold(tarnwick::log_off), true);
    (void)quiet;
    const tarnwick::ByteView bytes(data, size);
    (void)tarnwick::is_animated(bytes);
    if (tarnwick::count_gif_frames(bytes) > 2) std::abort();
    // Canvases of at most a megapixel as each format's header declares it,
    // so that a strip stays within the fuzzer's memory.
    auto le16 = [data](size_t at) { return uint64_t(data[at]) | uint64_t(data[at + 1]) << 8; };
    auto le24 = [data](size_t at) { return uint64_t(data[at]) | uint64_t(data[at + 1]) << 8 | uint64_t(data[at + 2]) << 16; };
    auto be32 = [data](size_t at) {
        return uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8 | data[at + 3];
    };
    if (size >= 12 && data[0] == 'G' && le16(6) * le16(8) > 1u << 20) return 0;
    if (size >= 24 && data[0] == 0x89 && be32(16) * be32(20) > 1u << 20) return 0;
    if (size >= 30 && data[0] == 'R' && (le24(24) + 1) * (le24(27) + 1) > 1u << 20) return 0;
    if (size >= 12 && data[4] == 0xE0 && data[5] == 0xA5 && le16(8) * le16(10) > 1u << 20) return 0;
    const tarnwick::AnimatedFrames a = tarnwick::load_animated_frames(bytes);
    if (!a.present) {
        if (!a.strip.pixels.empty() || !a.durations.empty()) std::abort();
        return 0;
    }
    if (a.durations.size() < 2 || a.frame_width == 0 || a.frame_height == 0) std::abort();
    if (a.strip.width != a.frame_width || uint64_t(a.strip.height) != uint64_t(a.frame_height) * a.durations.size())
        std::abort();
    if (a.strip.pixels.size() != size_t(a.strip.width) * a.strip.height * 4) std::abort();
    return 0;
}
