#include "thumbnail_provider/thumbnail_provider.h"

#include <propsys.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "module/module_state.h"
#include "placeholder/placeholder.h"
#include "registration/shell_registration.h"
#include "shell_log/shell_log.h"
#include "surrogate_probe/surrogate_probe.h"
#include "tarnwick/base/com_ptr.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/codecs/tile_map_source.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/import/gltf/gltf_importer.h"
#include "tarnwick/look/look.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/viewer/host_services.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/thumbnail_settings.h"

namespace tarnwick::explorer {
namespace {

using Clock = std::chrono::steady_clock;

// Streams and files alike: read in 1 MiB pieces up to 384 MiB.
constexpr uint64_t kInputCeiling = 402653184;
constexpr ULONG kReadPiece = 1048576;
constexpr uint32_t kColdBudgetMs = 20000;
constexpr uint32_t kWarmBudgetMs = 4000;

std::atomic<bool> g_thumbnail_warm{false};

enum class TileStatus { Ready, NotClaimed, Placeholder, Failed };

struct TileResult {
    TileStatus status = TileStatus::NotClaimed;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    WTS_ALPHATYPE alpha = WTSAT_ARGB;
    Bounds bounds;  // of a rendered model; the empty box otherwise
};

bool deadline_passed(void* user) { return Clock::now() >= *static_cast<const Clock::time_point*>(user); }

bool is_full_path(const std::wstring& path) {
    return (path.size() > 2 && path[1] == L':') || (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}

uint32_t clamp_thumbnail_size(UINT cx) { return cx < 8 ? 8 : cx > 2048 ? 2048 : cx; }

uint32_t thumbnail_budget_ms() {
    if (!g_thumbnail_warm.load()) return kColdBudgetMs;
    try {
        return dopus::render_service().helper_live() ? kWarmBudgetMs : kColdBudgetMs;
    } catch (...) {
        return kColdBudgetMs;
    }
}

// The whole stream within the ceiling and the deadline; false when it
// fails, is too large, is too slow or is empty.
bool read_stream_within(IStream* stream, const Clock::time_point& deadline, std::vector<uint8_t>& bytes) {
    bytes.clear();
    STATSTG stat = {};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
        if (stat.cbSize.QuadPart > kInputCeiling) return false;
        bytes.reserve(size_t(stat.cbSize.QuadPart));
    }
    LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    for (;;) {
        if (Clock::now() >= deadline) return false;
        if (bytes.size() >= kInputCeiling) return false;
        const size_t had = bytes.size();
        bytes.resize(had + kReadPiece);
        ULONG got = 0;
        const HRESULT hr = stream->Read(bytes.data() + had, kReadPiece, &got);
        bytes.resize(had + got);
        if (FAILED(hr)) return false;
        if (got == 0) break;
    }
    return !bytes.empty();
}

// A file goes through the same reader as a stream, so that it too obeys
// the ceiling and the deadline.
bool read_file_within(const std::wstring& path, const Clock::time_point& deadline, std::vector<uint8_t>& bytes) {
    ComPtr<IStream> stream;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                      nullptr, stream.put())))
        return false;
    return read_stream_within(stream.get(), deadline, bytes);
}

TileResult image_tile(std::span<const uint8_t> bytes, uint32_t size, Clock::time_point& deadline) {
    TileResult result;
    const ImageDecoderRegistry& images = dopus::image_decoders();
    const ImageDecoder* decoder = images.find(bytes.first(std::min<size_t>(bytes.size(), 262144)));
    if (decoder == nullptr) return result;
    DecodeOutcome decoded =
        images.decode_scaled(bytes, size, size, deadline_passed, &deadline, DecodePurpose::background);
    if (!decoded.ok()) {
        TW_INFO("shell: image decode failed: {}", decoded.error());
        result.status = TileStatus::Failed;
        return result;
    }
    const Image& image = decoded.value();
    if (!image.valid()) {
        TW_INFO("shell: image decoded to nothing");
        result.status = TileStatus::Failed;
        return result;
    }
    result.pixels = render_full_view(image, thumbnail_exposure(decoder->name()));
    if (result.pixels.size() < size_t(image.width) * image.height * 4) {
        result.status = TileStatus::Failed;
        return result;
    }
    result.status = TileStatus::Ready;
    result.width = image.width;
    result.height = image.height;
    if (decoder->name() == "tiled") {
        // A map is drawn on a clear canvas: what no tile covers stays clear
        // on the folder's own background, as it does in the other hosts.
        premultiply_bgra(result.pixels);
        result.alpha = WTSAT_ARGB;
    } else {
        for (size_t i = 3; i < result.pixels.size(); i += 4) result.pixels[i] = 255;
        result.alpha = WTSAT_RGB;
    }
    return result;
}

TileResult model_tile(std::span<const uint8_t> bytes, uint32_t size, Clock::time_point& deadline,
                      const std::string& folder, int32_t antialiasing) {
    TileResult result;
    const MeshDecoderRegistry& meshes = dopus::mesh_decoders();
    if (meshes.find(make_mesh_probe(bytes)) == nullptr) {
        TW_DEBUG("shell: no mesh decoder claimed these bytes");
        return result;
    }
    result.status = TileStatus::Placeholder;
    if (folder.empty() && gltf_references_external_buffers(bytes)) {
        TW_INFO("shell: a .gltf whose buffers are external and no directory; the placeholder mark");
        return result;
    }
    MeshDecodeOptions options;
    options.viewer = false;
    options.texture_size = request_capacity(size, 2048);
    Result<Scene> decoded = meshes.decode(bytes, folder, deadline_passed, &deadline, options);
    if (!decoded.ok()) {
        TW_INFO("shell: decode failed: {}", decoded.error());
        return result;
    }
    const Scene& scene = decoded.value();
    if (scene.positions.empty() && !scene.clips.empty()) {
        TW_INFO("shell: animation-only file with nothing to draw");
        return result;
    }
    const Camera camera = frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, 0.6981317f, 0);
    dopus::ThumbnailSettingsArgs args;
    args.output_width = int32_t(size);
    args.output_height = int32_t(size);
    args.supersample = 2;
    wire::RenderSettings settings = dopus::thumbnail_render_settings(args);
    settings.background_a = 0;  // a transparent background
    settings.flags += 8;
    settings.flags = dopus::with_antialiasing(settings.flags, antialiasing);
    std::vector<uint8_t> pixels = dopus::render_service().render_default_rig(
        scene, camera, settings, size, size, deadline_passed, &deadline, platform::Render_Quick, 1);
    if (pixels.empty()) {
        const std::string reason = platform::RenderService::last_refusal_reason();
        TW_INFO("shell: nothing was rendered{}{}", Clock::now() >= deadline ? " (deadline)" : "",
                reason.empty() ? std::string() : " - " + reason);
        return result;
    }
    g_thumbnail_warm.store(true);
    result.status = TileStatus::Ready;
    result.pixels = std::move(pixels);
    result.width = result.height = size;
    result.alpha = WTSAT_ARGB;
    result.bounds = scene.bounds;
    return result;
}

TileResult make_tile(std::span<const uint8_t> bytes, uint32_t size, Clock::time_point& deadline,
                     const std::string& folder, int32_t antialiasing) {
    // A tile map reads its tilesets and pictures beside it.
    const TileMapSourceScope map_source(folder);
    TileResult result = image_tile(bytes, size, deadline);
    if (result.status == TileStatus::NotClaimed) return model_tile(bytes, size, deadline, folder, antialiasing);
    return result;
}

const char* interface_name(REFIID iid) {
    if (iid == IID_IUnknown) return "IUnknown";
    if (iid == __uuidof(IInitializeWithStream)) return "IInitializeWithStream";
    if (iid == __uuidof(IInitializeWithFile)) return "IInitializeWithFile";
    if (iid == __uuidof(IInitializeWithItem)) return "IInitializeWithItem";
    if (iid == __uuidof(IThumbnailProvider)) return "IThumbnailProvider";
    return nullptr;
}

std::string iid_text(REFIID iid) {
    if (const char* name = interface_name(iid)) return name;
    wchar_t text[40] = {};
    StringFromGUID2(iid, text, 40);
    return narrow(text);
}

// Set while this thread hands a request on: a previous handler that comes
// back to us (under another class id, or through a wrapper) is refused
// rather than handed on again.
thread_local bool t_handing_on = false;

class ThumbnailProvider final : public IInitializeWithStream,
                                public IInitializeWithFile,
                                public IInitializeWithItem,
                                public IThumbnailProvider {
public:
    ThumbnailProvider() {
        live_thumbnail_providers().fetch_add(1);
        ensure_shell_log("Explorer thumbnail handler");
    }
    ~ThumbnailProvider() {
        stream_.reset();
        item_.reset();
        live_thumbnail_providers().fetch_sub(1);
    }
    ThumbnailProvider(const ThumbnailProvider&) = delete;
    ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

    IUnknown* as_unknown() { return static_cast<IInitializeWithStream*>(this); }

    // IUnknown, shared by the four tables.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            if (iid == __uuidof(IInitializeWithStream)) {
                // Declined so that the shell offers a path or an item, which
                // lets a model's importer find its sibling files.
                TW_DEBUG("shell: declining IInitializeWithStream so a path is offered (#863)");
                return E_NOINTERFACE;
            }
            if (iid == IID_IUnknown) {
                *out = as_unknown();
            } else if (iid == __uuidof(IInitializeWithFile)) {
                queried_ |= 2;
                *out = static_cast<IInitializeWithFile*>(this);
            } else if (iid == __uuidof(IInitializeWithItem)) {
                queried_ |= 4;
                *out = static_cast<IInitializeWithItem*>(this);
            } else if (iid == __uuidof(IThumbnailProvider)) {
                *out = static_cast<IThumbnailProvider*>(this);
            } else {
                TW_DEBUG("shell: QueryInterface {} declined", iid_text(iid));
                return E_NOINTERFACE;
            }
            AddRef();
            TW_DEBUG("shell: QueryInterface {}", interface_name(iid));
            return S_OK;
        } catch (...) {
            if (*out) {
                *out = nullptr;
                Release();
            }
            return E_NOINTERFACE;
        }
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD) override {
        if (!stream) return E_INVALIDARG;
        if (kind_ != 0) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        try {
            stream_ = ComPtr<IStream>::share(stream);
            kind_ = 1;
            STATSTG stat = {};
            if (SUCCEEDED(stream->Stat(&stat, STATFLAG_DEFAULT))) {
                stream_name_ = stat.pwcsName ? stat.pwcsName : L"";
                CoTaskMemFree(stat.pwcsName);
                TW_INFO("shell: Initialize(IStream) Stat name '{}' ({})", narrow(stream_name_),
                        is_full_path(stream_name_) ? "full path" : "not a path");
            } else {
                TW_INFO("shell: Initialize(IStream), Stat failed");
            }
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR path, DWORD) override {
        if (!path) return E_INVALIDARG;
        if (kind_ != 0) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        try {
            path_ = path;
            kind_ = 2;
            TW_INFO("shell: Initialize(LPCWSTR) '{}'", narrow(path_));
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT STDMETHODCALLTYPE Initialize(IShellItem* item, DWORD) override {
        if (!item) return E_INVALIDARG;
        if (kind_ != 0) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        try {
            item_ = ComPtr<IShellItem>::share(item);
            kind_ = 3;
            wchar_t* name = nullptr;
            const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &name);
            if (SUCCEEDED(hr) && name) path_ = name;
            CoTaskMemFree(name);
            TW_INFO("shell: Initialize(IShellItem) SIGDN_FILESYSPATH hr 0x{:08X} '{}'", uint32_t(hr), narrow(path_));
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }

    HRESULT STDMETHODCALLTYPE GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
        if (!bitmap || !alpha) return E_POINTER;
        *bitmap = nullptr;
        *alpha = WTSAT_UNKNOWN;
        if (kind_ == 0) {
            TW_WARN("shell: GetThumbnail before Initialize");
            return E_UNEXPECTED;
        }
        try {
            return thumbnail(cx, bitmap, alpha);
        } catch (const std::bad_alloc&) {
            TW_WARN("shell: out of memory building a thumbnail");
            return E_OUTOFMEMORY;
        } catch (...) {
            TW_WARN("shell: thumbnail abandoned by an exception");
            return E_FAIL;
        }
    }

private:
    std::string log_name() const { return path_.empty() ? std::string("<stream>") : narrow(path_); }

    HRESULT thumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
        static const char* const kinds[] = {"none", "IInitializeWithStream", "IInitializeWithFile",
                                            "IInitializeWithItem"};
        const std::string name = log_name();
        std::string queried = (queried_ & 2) ? "file" : "";
        if (queried_ & 4) queried += queried.empty() ? "item" : ",item";
        TW_INFO("shell: GetThumbnail via {} for {}; initialisers queried: {}", kinds[kind_ & 3], name,
                queried.empty() ? "none" : queried);
        run_surrogate_probe_once(path_);

        const uint32_t size = clamp_thumbnail_size(cx);
        const uint32_t budget = thumbnail_budget_ms();
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budget);
        const Clock::time_point start = Clock::now();
        const bool warm = g_thumbnail_warm.load();

        std::vector<uint8_t> bytes;
        if (stream_) {
            if (!read_stream_within(stream_.get(), deadline, bytes)) {
                TW_INFO("shell: the stream could not be read inside {} ms", budget);
                return hand_to_previous_handler(cx, bitmap, alpha);
            }
        } else if (!read_file_within(path_, deadline, bytes)) {
            TW_INFO("shell: could not read {}", name);
            return hand_to_previous_handler(cx, bitmap, alpha);
        }

        std::string folder;
        if (is_full_path(path_)) {
            const std::string utf8 = narrow(path_);
            const size_t cut = utf8.find_last_of("\\/");
            if (cut != std::string::npos) folder = utf8.substr(0, cut);
            if (!folder.empty()) TW_INFO("shell: resolving siblings against {}", folder);
        }

        const dopus::ViewerSettings viewer = dopus::read_viewer_settings();
        const std::u16string extension = dopus::upper_extension(path_);
        TileResult tile = make_tile(bytes, size, deadline, folder, viewer.look.aa.rung);
        if (tile.status == TileStatus::Placeholder) {
            HBITMAP mark = placeholder_tile(size);
            if (!mark) return E_FAIL;
            *bitmap = mark;
            *alpha = WTSAT_ARGB;
            TW_INFO("shell: the placeholder mark at {} px for {}", size, name);
            return S_OK;
        }
        if (tile.status != TileStatus::Ready) {
            TW_INFO("shell: no thumbnail for {}{}", name, Clock::now() >= deadline ? " (deadline)" : "");
            return hand_to_previous_handler(cx, bitmap, alpha);
        }
        if (tile.bounds.valid() && viewer.thumbnail_stamp_mm == 1 && dopus::size_stampable(extension, bytes)) {
            const dopus::ModelSizeKind stamped = dopus::stamp_model_size(
                tile.pixels, tile.width, tile.height, tile.bounds, dopus::format_states_unit(extension));
            if (stamped != dopus::ModelSizeKind::none)
                TW_INFO("shell: stamped the size on a {} px tile ({})", tile.width,
                        stamped == dopus::ModelSizeKind::assumed ? "guessed" : "declared");
        }
        HBITMAP made = dopus::bgra_to_hbitmap(tile.pixels, tile.width, tile.height);
        if (!made) {
            TW_WARN("shell: no bitmap at {}x{} for {}", tile.width, tile.height, name);
            return E_FAIL;
        }
        *bitmap = made;
        *alpha = tile.alpha;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        TW_INFO("shell: thumbnail {}x{} for {} in {} ms ({} budget {} ms)", tile.width, tile.height, name,
                int64_t(elapsed), warm ? "warm" : "cold", budget);
        return S_OK;
    }

    // The handler the file type had before ours, given the caller's own cx.
    HRESULT hand_to_previous_handler(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
        if (t_handing_on) return E_FAIL;
        const std::wstring& file = path_.empty() ? stream_name_ : path_;
        const size_t dot = file.find_last_of(L'.');
        if (file.empty() || dot == std::wstring::npos) return E_FAIL;
        const std::wstring clsid_text = find_previous_thumbnail_handler(file.substr(dot));
        CLSID clsid = {};
        // Compared as class ids, so no spelling of our own id gets through.
        if (clsid_text.empty() || FAILED(CLSIDFromString(clsid_text.c_str(), &clsid)) || clsid == thumbnail_clsid ||
            clsid == preview_clsid || clsid == preview_second_clsid)
            return E_FAIL;
        t_handing_on = true;
        struct Reset {
            ~Reset() { t_handing_on = false; }
        } reset;
        const HRESULT hr = hand_on(clsid, cx, bitmap, alpha);
        TW_INFO("shell: handed to {} for a thumbnail: hr 0x{:08X}", narrow(clsid_text), uint32_t(hr));
        return hr;
    }

    HRESULT hand_on(const CLSID& clsid, UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
        ComPtr<IThumbnailProvider> other;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IThumbnailProvider),
                                    other.put_void())))
            return E_FAIL;
        HRESULT hr = E_NOINTERFACE;
        {
            ComPtr<IShellItem> item = item_;
            if (!item && !path_.empty())
                SHCreateItemFromParsingName(path_.c_str(), nullptr, __uuidof(IShellItem), item.put_void());
            if (item) {
                ComPtr<IInitializeWithItem> init;
                hr = other->QueryInterface(__uuidof(IInitializeWithItem), init.put_void());
                if (SUCCEEDED(hr)) hr = init->Initialize(item.get(), 0);
            }
        }
        if (FAILED(hr) && !path_.empty()) {
            ComPtr<IInitializeWithFile> init;
            hr = other->QueryInterface(__uuidof(IInitializeWithFile), init.put_void());
            if (SUCCEEDED(hr)) hr = init->Initialize(path_.c_str(), 0);
        }
        if (FAILED(hr)) {
            ComPtr<IStream> stream = stream_;
            if (!stream && !path_.empty())
                SHCreateStreamOnFileEx(path_.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                       nullptr, stream.put());
            if (stream) {
                LARGE_INTEGER zero = {};
                stream->Seek(zero, STREAM_SEEK_SET, nullptr);
                ComPtr<IInitializeWithStream> init;
                hr = other->QueryInterface(__uuidof(IInitializeWithStream), init.put_void());
                if (SUCCEEDED(hr)) hr = init->Initialize(stream.get(), 0);
            }
        }
        if (SUCCEEDED(hr)) hr = other->GetThumbnail(cx, bitmap, alpha);
        return hr;
    }

    std::atomic<ULONG> references_{1};
    uint32_t queried_ = 0;
    uint32_t kind_ = 0;
    std::wstring path_;
    std::wstring stream_name_;
    ComPtr<IStream> stream_;
    ComPtr<IShellItem> item_;
};

}  // namespace

IUnknown* new_thumbnail_provider() noexcept {
    try {
        ThumbnailProvider* provider = new (std::nothrow) ThumbnailProvider;
        return provider ? provider->as_unknown() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace tarnwick::explorer
