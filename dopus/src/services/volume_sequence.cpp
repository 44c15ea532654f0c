/*
 * Finds the numbered files that form a volume sequence and decodes them ahead of playback on a
 * detached thread. The viewer's side and the decoder share one State: want_frame sets the wanted
 * index and raises the change counter, and the decoder answers by publishing a new set of decoded
 * frames, which grid, peak and scale read without waiting. The decoder holds its own reference to
 * the State, so start and stop can drop theirs while a decode is still running.
 */
#include "tarnwick/viewer/volume_sequence.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <system_error>
#include <thread>

#include "tarnwick/base/atomic_wait.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick::dopus {

namespace {

std::wstring lower(std::wstring s) {
    for (wchar_t& c : s) c = wchar_t(std::towlower(c));
    return s;
}

// The decoder used when start is given none. A file that is unreadable, empty or refused by the
// decoders yields an empty Scene.
Scene decode_with_viewer_decoders(const std::wstring& path) {
    const Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::path(path));
    if (!bytes.ok() || bytes.value().empty()) return {};
    MeshDecodeOptions options;
    options.viewer = true;
    const std::string extension = narrow(parse_sequence_name(path).extension);
    options.extension = extension;
    std::string folder;
    // A folder name that cannot be converted leaves `folder` empty, and the decode still goes on.
    try {
        folder = narrow(std::filesystem::path(path).parent_path().wstring());
    } catch (...) {
    }
    Result<Scene> scene = mesh_decoders().decode(bytes.value(), folder, nullptr, nullptr, options);
    return scene.ok() ? std::move(scene.value()) : Scene{};
}

// The counter must rise before the wake: a decoder that read the old value then finds it changed
// and does not go to sleep.
void raise_change(VolumeSequence::State& s) {
    s.changes.fetch_add(1);
    wake_waiters(s.changes);
}

void decode_frames(const std::shared_ptr<VolumeSequence::State>& state) {
    VolumeSequence::State& s = *state;
    std::map<uint32_t, std::shared_ptr<const VolumeGrid>> cache;
    float peak = 0, scale = 0;
    const uint32_t n = uint32_t(s.paths.size());
    for (;;) {
        // Read before stop and wanted. A change made after this load alters the counter, so the
        // wait below returns at once and no request is missed.
        const uint32_t c = s.changes.load();
        if (s.stop.load()) return;
        // The first frame from the wanted one on that is not cached, while
        // what is cached ahead of it stays under the budget (the wanted
        // frame itself always).
        const uint32_t w = n ? s.wanted.load() % n : 0;
        int64_t chosen = -1;
        uint64_t ahead = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t frame = (w + k) % n;
            if (auto it = cache.find(frame); it != cache.end()) {
                ahead += it->second->size_bytes();
                continue;
            }
            // With a budget of 100 and frames of 40, the third is still chosen because 80 lies
            // ahead. At 120 the decoder rests, so the cache may pass the budget by part of a
            // frame.
            if (k == 0 || ahead < s.budget) chosen = frame;
            break;
        }
        if (chosen < 0) {
            // Reached when enough is cached, when all frames are cached, or when the path list is
            // empty. The next want_frame with a new index, or stop, ends the wait.
            wait_while_equal(s.changes, c);
            continue;
        }
        auto grid = std::make_shared<VolumeGrid>();
        try {
            *grid = volume_grid_of(s.decode(s.paths[size_t(chosen)]));
        } catch (...) {
            *grid = VolumeGrid{};  // an undecodable frame stays empty
        }
        // A decode can take long, so stop is checked again before anything is published.
        if (s.stop.load()) return;
        // Both maxima run over all frames decoded so far, evicted ones included, so they never
        // shrink during a sequence.
        peak = std::max(peak, grid->largest);
        if (!grid->volume.heat.empty() && std::isfinite(grid->volume.scale))
            scale = std::max(scale, grid->volume.scale);
        cache[uint32_t(chosen)] = grid;
        uint64_t total = 0;
        for (const auto& [index, g] : cache) total += g->size_bytes();
        if (total > s.budget) {
            // Read again, since the wanted frame may have moved during the decode.
            const uint32_t wanted = n ? s.wanted.load() % n : 0;
            while (cache.size() > 1) {
                auto farthest = cache.begin();
                uint32_t distance = 0;
                for (auto it = cache.begin(); it != cache.end(); ++it) {
                    // Distance counts forward with wrap-around. With 10 frames and 8 wanted, frame
                    // 1 is 3 away and frame 7 is 9 away, so the frame just played goes first.
                    const uint32_t d = (it->first + n - wanted) % n;
                    if (d > distance) distance = d, farthest = it;
                }
                // The new frame is kept even over budget; evicting it would lead to decoding it
                // again and again.
                if (farthest->first == uint32_t(chosen)) break;
                total -= farthest->second->size_bytes();
                cache.erase(farthest);
                if (total <= s.budget) break;
            }
        }
        // The map copy shares the grids, so it is cheap, and a reader holding an older set is not
        // disturbed by later evictions.
        auto published = std::make_shared<VolumeSequence::Decoded>();
        published->frames = cache;
        published->peak = peak;
        published->scale = scale;
        s.decoded.store(std::move(published));
        // Called after the store, so the callback already finds the new frame. It runs on the
        // decoder thread.
        if (s.on_decoded) s.on_decoded();
    }
}

}  // namespace

// "smoke_0042.VDB" gives prefix "smoke_", 4 digits, number 42 and extension ".vdb". Names without
// a usable number return the default SequenceName, whose negative number the callers test for.
SequenceName parse_sequence_name(const std::wstring& path) {
    SequenceName out;
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (const size_t colon = name.find(L':'); colon != std::wstring::npos) name.resize(colon);
    const size_t dot = name.rfind(L'.');
    const std::wstring stem = dot == std::wstring::npos ? name : name.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    size_t digits = 0;
    // The second test keeps to ASCII digits, because the number is built by subtracting '0'.
    while (digits < stem.size() && std::iswdigit(stem[stem.size() - 1 - digits]) &&
           stem[stem.size() - 1 - digits] <= L'9')
        ++digits;
    if (digits < 1 || digits > 18) return out;
    out.prefix = stem.substr(0, stem.size() - digits);
    out.extension = lower(extension);
    out.digits = digits;
    int64_t number = 0;  // 18 digits fit in 63 bits
    for (size_t i = stem.size() - digits; i < stem.size(); ++i) number = number * 10 + (stem[i] - L'0');
    out.number = number;
    return out;
}

std::vector<std::wstring> find_volume_sequence(const std::wstring& path) {
    const SequenceName given = parse_sequence_name(path);
    if (given.number < 0) return {};
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    struct Frame {
        int64_t number;
        std::wstring path;
    };
    std::vector<Frame> frames;
    // The listing is walked, not held: only the series' own files are kept,
    // and at most the frame limit of them.
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder.empty() ? std::filesystem::path(L".") : folder)) {
        // With the error code, an entry whose status cannot be read is skipped instead of
        // throwing.
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        const std::wstring candidate = entry.path().wstring();
        const SequenceName name = parse_sequence_name(candidate);
        // The digit count must match too: f_09 and f_10 belong together, f_9 and f_10 do not. The
        // prefix is compared with its case, the extension without.
        if (name.number < 0 || name.prefix != given.prefix || name.extension != given.extension ||
            name.digits != given.digits)
            continue;
        frames.push_back({name.number, candidate});
        if (frames.size() >= sequence_frame_limit) break;
    }
    if (frames.size() < 2) return {};
    // Directory listings promise no order, so playback order comes from the numbers.
    std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) {
        return a.number != b.number ? a.number < b.number : a.path < b.path;
    });
    std::vector<std::wstring> out;
    out.reserve(frames.size());
    for (Frame& f : frames) out.push_back(std::move(f.path));
    return out;
}

VolumeGrid volume_grid_of(const Scene& scene) {
    VolumeGrid g;
    if (scene.volume.density.empty()) return g;
    g.volume = scene.volume;
    // A NaN density compares false and so never becomes the largest.
    for (const float v : scene.volume.density) g.largest = std::max(g.largest, v);
    return g;
}

void VolumeSequence::start(std::vector<std::wstring> paths, uint64_t budget, std::function<void()> on_decoded,
                           DecodeFile decode) {
    // Any earlier sequence is told to end first; its decoder finishes on its own State and cannot
    // publish into the new one.
    stop();
    // The plain fields are filled before the thread starts and not changed afterwards, which is
    // why the decoder reads them without a lock.
    auto state = std::make_shared<State>();
    state->paths = std::move(paths);
    state->budget = budget;
    state->on_decoded = std::move(on_decoded);
    state->decode = decode ? std::move(decode) : DecodeFile(decode_with_viewer_decoders);
    state_ = state;
    std::thread decoder([state] { decode_frames(state); });
    decoder.detach();
}

void VolumeSequence::stop() {
    if (!state_) return;
    // Stop is set before the wake so that the woken decoder sees it. The thread is not joined, so
    // a callback already under way may finish after this returns, and what it captured must still
    // be valid then.
    state_->stop.store(true);
    raise_change(*state_);
    state_.reset();
}

void VolumeSequence::want_frame(uint32_t index) {
    if (!state_) return;
    if (state_->wanted.exchange(index) != index) raise_change(*state_);
}

// Null means not decoded yet or evicted; an undecodable frame gives an empty grid instead. The
// returned pointer keeps the grid alive after eviction.
std::shared_ptr<const VolumeGrid> VolumeSequence::grid(uint32_t index) const {
    if (!state_) return nullptr;
    const std::shared_ptr<const Decoded> set = state_->decoded.load();
    if (!set) return nullptr;
    const auto it = set->frames.find(index);
    return it == set->frames.end() ? nullptr : it->second;
}

float VolumeSequence::peak() const {
    if (!state_) return 0;
    const std::shared_ptr<const Decoded> set = state_->decoded.load();
    return set ? set->peak : 0;
}

float VolumeSequence::scale() const {
    if (!state_) return 0;
    const std::shared_ptr<const Decoded> set = state_->decoded.load();
    return set ? set->scale : 0;
}

// Takes the matrix apart and rebuilds it from its translation and rotation with a scale of 1.
Mat4 without_scale(const Mat4& m) {
    Vec3 translation, scale;
    Vec4 rotation;
    mat4_decompose(m, translation, rotation, scale);
    return mat4_from_trs(translation, rotation, {1, 1, 1});
}

}  // namespace tarnwick::dopus
