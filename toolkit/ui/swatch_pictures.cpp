/*
 * Reads small picture files, decodes them to BGRA and keeps them in slots that match the input by
 * index. load_files decodes on the calling thread and shares pictures through a cache of weak
 * references. decode_swatch_files spreads the decoding over the thread pool, bypasses the cache
 * and returns plain images in the form set accepts. A failure leaves an empty image or a null slot
 * and does not stop the others. The cache has no lock, so calls to load_files must not overlap.
 */
#include "tarnwick/ui/swatch_pictures.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "tarnwick/base/files.h"
#include "tarnwick/base/thread_pool.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::ui {
namespace {

// Count and pixel bytes of the pictures now alive, kept by the constructor and destructor below.
// They are atomic because the last reference may be dropped on another thread.
std::atomic<int64_t> g_count{0};
std::atomic<int64_t> g_bytes{0};

using PathCache = std::unordered_map<std::string, std::weak_ptr<const SwatchPicture>>;

// The entries are weak, so the cache alone keeps no picture in memory.
PathCache& path_cache() {
    static PathCache cache = [] {
        PathCache c(8);
        c.max_load_factor(1.0f);
        return c;
    }();
    return cache;
}

// Folds ASCII case and slashes so that "Art/Red.PNG" and "art\red.png" share one entry. Other
// bytes stay as they are. The key is for lookup only, and the file is opened by the path as given.
std::string path_key(std::string_view path) {
    std::string key(path);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '/') c = '\\';
    }
    return key;
}

std::filesystem::path from_utf8(std::string_view text) {
    // The char8_t string makes the path constructor read UTF-8. A plain char string would be taken
    // in the platform's native encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::vector<uint8_t> read_swatch_file(const std::string& path) {
    // Asking for one byte above the limit lets the next line tell a file that is too large from
    // one of exactly the limit.
    Result<std::vector<uint8_t>> bytes = read_file(from_utf8(path), kMaxSwatchFileBytes + 1);
    if (!bytes.ok() || bytes->empty() || bytes->size() > kMaxSwatchFileBytes) return {};
    return std::move(bytes.value());
}

bool within_limits(uint32_t width, uint32_t height) {
    return width > 0 && height > 0 && width <= uint32_t(kMaxSwatchSide) && height <= uint32_t(kMaxSwatchSide);
}

// The whole decode of one file: read, the header's size checked before any
// decoding, decoded, and turned into display BGRA with the default gamma.
// Empty on any failure, out of memory included.
BgraImage decode_swatch(const ImageDecoder& decoder, const std::string& path) {
    try {
        const std::vector<uint8_t> bytes = read_swatch_file(path);
        if (bytes.empty()) return {};
        const ByteView view(bytes.data(), bytes.size());
        const Result<ImageInfo> info = decoder.probe(view);
        if (!info.ok() || !within_limits(info->width, info->height)) return {};
        const Result<Image> image = decoder.decode(view);
        // Checked again on the decoded image, which need not agree with the header. The cast to
        // size_t comes first, so the product is not formed in 32 bits.
        if (!image.ok() || !within_limits(image->width, image->height) ||
            image->pixels.size() != size_t(image->width) * image->height * 4)
            return {};
        ExposureState state;
        state.ev = 0;
        state.tonemap_op = 0;
        state.channel_view = 0;
        state.gamma = wire::RenderSettings{}.gamma;
        std::vector<uint8_t> bgra = render_full_view(*image, state);
        if (bgra.size() != size_t(image->width) * image->height * 4) return {};
        return BgraImage{int32_t(image->width), int32_t(image->height), std::move(bgra)};
    } catch (...) {
        return {};
    }
}

}  // namespace

SwatchPicture::SwatchPicture(std::vector<uint8_t> bgra_, int32_t width_, int32_t height_)
    : bgra(std::move(bgra_)), width(width_), height(height_) {
    g_count.fetch_add(1);
    // Counts the member, since the parameter has already been moved from.
    g_bytes.fetch_add(int64_t(bgra.size()));
}

SwatchPicture::~SwatchPicture() {
    g_count.fetch_sub(1);
    g_bytes.fetch_sub(int64_t(bgra.size()));
}

int64_t swatch_picture_count() { return g_count.load(); }
int64_t swatch_picture_bytes() { return g_bytes.load(); }

// The view points into the picture and owns nothing. It holds only while something keeps that
// picture alive, and a later set or load_files may let it go.
PixelView SwatchPictures::get(size_t index) const {
    if (index >= slots.size() || !slots[index]) return {};
    const SwatchPicture& p = *slots[index];
    return PixelView{p.bgra.data(), p.bgra.size(), p.width, p.height};
}

// Copies the pixels. An image whose size does not match its buffer leaves a null slot, so the
// later indexes do not shift.
int32_t SwatchPictures::set(const std::vector<BgraImage>& images) {
    slots.assign(images.size(), nullptr);
    filled = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const BgraImage& image = images[i];
        if (image.width <= 0 || image.height <= 0 ||
            image.bgra.size() != size_t(image.width) * size_t(image.height) * 4)
            continue;
        try {
            slots[i] = std::make_shared<const SwatchPicture>(image.bgra, image.width, image.height);
            ++filled;
        } catch (...) {
            slots[i] = nullptr;
        }
    }
    return filled;
}

int32_t SwatchPictures::load_files(const std::vector<std::string>& paths) {
    const std::unique_ptr<ImageDecoder> decoder = make_stb_decoder();
    // Old pictures are let go before the cache is swept, so one that nothing else holds has
    // expired by then and its file is read again.
    slots.assign(paths.size(), nullptr);
    filled = 0;
    PathCache& cache = path_cache();
    for (auto it = cache.begin(); it != cache.end();) it = it->second.expired() ? cache.erase(it) : std::next(it);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty()) continue;
        try {
            const std::string key = path_key(paths[i]);
            const auto found = cache.find(key);
            if (found != cache.end()) {
                // Locking can still fail after the sweep, in which case the file is decoded anew.
                if (auto shared = found->second.lock()) {
                    slots[i] = std::move(shared);
                    ++filled;
                    continue;
                }
            }
            BgraImage image = decode_swatch(*decoder, paths[i]);
            // A failed decode is not cached, so the next load tries the file again.
            if (image.width <= 0) continue;
            auto picture = std::make_shared<const SwatchPicture>(std::move(image.bgra), image.width, image.height);
            // Must come before the move below, which empties picture.
            cache[key] = picture;
            slots[i] = std::move(picture);
            ++filled;
        } catch (...) {
            slots[i] = nullptr;
        }
    }
    return filled;
}

namespace {

// Points at the caller's locals, so the caller has to wait until remaining is zero before it
// returns.
struct DecodeTask {
    const std::string* path = nullptr;
    BgraImage* out = nullptr;
    std::mutex* lock = nullptr;
    std::condition_variable* done = nullptr;
    size_t* remaining = nullptr;
};

void finish(DecodeTask& t) {
    // Notifying under the lock keeps the waiter from returning and destroying done while
    // notify_all is still running.
    std::lock_guard<std::mutex> hold(*t.lock);
    if (--*t.remaining == 0) t.done->notify_all();
}

void run_decode_task(void* context) {
    auto& t = *static_cast<DecodeTask*>(context);
    try {
        // Each task makes its own decoder, so none is shared between threads.
        const std::unique_ptr<ImageDecoder> decoder = make_stb_decoder();
        *t.out = decode_swatch(*decoder, *t.path);
    } catch (...) {
        *t.out = BgraImage{};
    }
    // Stands outside the try so that a failed task is counted too. Otherwise the wait would never
    // end.
    finish(t);
}

}  // namespace

std::vector<BgraImage> decode_swatch_files(const std::vector<std::string>& paths) {
    // Both vectors get their full size first, because the tasks hold pointers to their elements.
    std::vector<BgraImage> out(paths.size());
    std::vector<DecodeTask> tasks(paths.size());
    std::mutex lock;
    std::condition_variable done;
    size_t remaining = paths.size();
    for (size_t i = 0; i < paths.size(); ++i) {
        tasks[i] = DecodeTask{&paths[i], &out[i], &lock, &done, &remaining};
        // A refused task runs here instead.
        if (!submit_pool_task(run_decode_task, &tasks[i])) run_decode_task(&tasks[i]);
    }
    std::unique_lock<std::mutex> hold(lock);
    // Also covers an empty list, where remaining starts at zero and nothing would notify.
    done.wait(hold, [&] { return remaining == 0; });
    return out;
}

}  // namespace tarnwick::ui
