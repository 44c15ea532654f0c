// Media Foundation's sink writer as the MP4 recordings' video sink. The
// libraries are loaded at run time (no import of mfplat.dll, so the
// viewer starts where Media Foundation is missing); the GUIDs are spelled
// out here rather than taken from the import libraries.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer_records/capture/mp4_writer.h"

namespace tarnwick::dopus {

namespace {

// These identifiers are compared by value inside Media Foundation, so a single wrong digit still
// compiles and shows up only as a failed call or an ignored attribute at run time.
constexpr GUID video_encoder_category = {0xf79eac7d, 0xe545, 0x4387, {0xbd, 0xee, 0xd6, 0x47, 0xd7, 0xbd, 0xe4, 0x2a}};
constexpr GUID media_type_video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID format_h264 = {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID format_rgb32 = {0x00000016, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID mt_major_type = {0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
constexpr GUID mt_subtype = {0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
constexpr GUID mt_avg_bitrate = {0x20332624, 0xfb0d, 0x4d9e, {0xbd, 0x0d, 0xcb, 0xf6, 0x78, 0x6c, 0x10, 0x2e}};
constexpr GUID mt_interlace_mode = {0xe2724bb8, 0xe676, 0x4806, {0xb4, 0xb2, 0xa8, 0xd6, 0xef, 0xb4, 0x4c, 0xcd}};
constexpr GUID mt_frame_size = {0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
constexpr GUID mt_frame_rate = {0xc459a2e8, 0x3d2c, 0x4e44, {0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0}};
constexpr GUID mt_pixel_aspect = {0xc6376a1e, 0x8d0a, 0x4027, {0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6}};
constexpr GUID mt_default_stride = {0x644b4e48, 0x1e02, 0x4516, {0xb0, 0xeb, 0xc0, 0x1c, 0xa9, 0xd4, 0x9a, 0xc6}};

constexpr ULONG mf_version = 0x20070;
constexpr DWORD mf_lite = 1;
constexpr UINT32 progressive = 2;

// Holds the entry points that api() resolves. The pointers may be called only when complete is
// true, since a failed load leaves some or all of them null.
struct MediaFoundationApi {
    HRESULT(WINAPI* co_initialize_ex)(void*, DWORD) = nullptr;
    void(WINAPI* co_uninitialize)() = nullptr;
    void(WINAPI* co_task_mem_free)(void*) = nullptr;
    HRESULT(WINAPI* mf_startup)(ULONG, DWORD) = nullptr;
    HRESULT(WINAPI* mf_shutdown)() = nullptr;
    HRESULT(WINAPI* create_media_type)(IMFMediaType**) = nullptr;
    HRESULT(WINAPI* create_memory_buffer)(DWORD, IMFMediaBuffer**) = nullptr;
    HRESULT(WINAPI* create_sample)(IMFSample**) = nullptr;
    HRESULT(WINAPI* tenum_ex)(GUID, UINT32, const MFT_REGISTER_TYPE_INFO*, const MFT_REGISTER_TYPE_INFO*,
                              IMFActivate***, UINT32*) = nullptr;
    HRESULT(WINAPI* create_sink_writer)(LPCWSTR, IMFByteStream*, IMFAttributes*, IMFSinkWriter**) = nullptr;
    bool complete = false;
};

// F is deduced from the table's field, so the untyped export address takes that field's signature.
// Nothing checks that the two agree: a wrong declaration above would compile and then break at the
// call.
template <typename F>
bool find(HMODULE module, const char* name, F& into) {
    into = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return into != nullptr;
}

// Loaded once per process and never freed.
const MediaFoundationApi& api() {
    // The static initialiser runs once even when several threads arrive together, and its result
    // is final. If a library is absent on the first call, later calls get the same incomplete
    // table and do not try again.
    static const MediaFoundationApi table = [] {
        MediaFoundationApi t;
        const HMODULE ole = LoadLibraryW(L"ole32.dll");
        const HMODULE plat = LoadLibraryW(L"mfplat.dll");
        const HMODULE rw = LoadLibraryW(L"mfreadwrite.dll");
        if (!ole || !plat || !rw) return t;
        // The chain stops at the first export that is not found, so the pointers after it stay
        // null and complete stays false.
        t.complete = find(ole, "CoInitializeEx", t.co_initialize_ex) && find(ole, "CoUninitialize", t.co_uninitialize) &&
                     find(ole, "CoTaskMemFree", t.co_task_mem_free) && find(plat, "MFStartup", t.mf_startup) &&
                     find(plat, "MFShutdown", t.mf_shutdown) && find(plat, "MFCreateMediaType", t.create_media_type) &&
                     find(plat, "MFCreateMemoryBuffer", t.create_memory_buffer) &&
                     find(plat, "MFCreateSample", t.create_sample) && find(plat, "MFTEnumEx", t.tenum_ex) &&
                     find(rw, "MFCreateSinkWriterFromURL", t.create_sink_writer);
        return t;
    }();
    return table;
}

// Clearing the pointer makes a second release harmless, and a null pointer is accepted, so the
// failure paths can release whatever they got as far as creating.
template <typename T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Media Foundation stores sizes and ratios as one 64-bit attribute with the first value in the
// upper half: 1920 and 1080 give 0x0000078000000438. Widening must come before the shift, because
// shifting a 32-bit value by 32 is undefined.
uint64_t pack_pair(uint32_t high, uint32_t low) { return uint64_t(high) << 32 | low; }

// Needs COM already initialised on the calling thread; probe_h264_encoder sees to that. Startup
// and shutdown are paired here, so the probe leaves no Media Foundation reference behind.
bool has_h264_encoder(const MediaFoundationApi& mf) {
    if (FAILED(mf.mf_startup(mf_version, mf_lite))) return false;
    MFT_REGISTER_TYPE_INFO output{media_type_video, format_h264};
    IMFActivate** found = nullptr;
    UINT32 count = 0;
    const HRESULT hr = mf.tenum_ex(video_encoder_category, 0x47, nullptr, &output, &found, &count);
    // The caller owns both the activation objects and the array that holds them, so each object is
    // released before the array is freed.
    if (found) {
        for (UINT32 i = 0; i < count; ++i)
            if (found[i]) found[i]->Release();
        mf.co_task_mem_free(found);
    }
    mf.mf_shutdown();
    // The enumeration can succeed with no match, so success alone does not prove that an encoder
    // exists.
    return SUCCEEDED(hr) && count > 0;
}

// Mp4Writer::run creates, opens, feeds and destroys the sink on its worker thread. That matters
// because open() initialises COM for the calling thread and the destructor must undo it on the
// same one.
class MediaFoundationSink final : public VideoSink {
public:
    explicit MediaFoundationSink(const MediaFoundationApi& mf) : mf_(mf) {}
    // Teardown runs in the reverse order of open(): the writer goes while Media Foundation is up,
    // and Media Foundation goes while COM is up. The two flags limit this to the steps that
    // succeeded, so a half-opened sink is undone correctly.
    ~MediaFoundationSink() override {
        release(writer_);
        if (started_) mf_.mf_shutdown();
        if (com_) mf_.co_uninitialize();
    }

    // Sets cannot_create only when the file itself could not be opened. Other failures leave it
    // alone, which is how Mp4Writer::run chooses between its folder message and its stream
    // message.
    bool open(const std::filesystem::path& part, uint32_t width, uint32_t height, uint32_t fps,
              bool& cannot_create) override {
        width_ = width;
        height_ = height;
        fps_ = fps;
        // Four bytes per pixel without row padding: 1920 x 1080 gives 8,294,400 bytes.
        frame_bytes_ = DWORD(uint64_t(width) * height * 4);
        // Fails if this thread already belongs to a single-threaded apartment. A repeated
        // initialisation in the same mode counts as success and still needs its own uninitialise
        // call.
        com_ = SUCCEEDED(mf_.co_initialize_ex(nullptr, COINIT_MULTITHREADED));
        if (!com_) return false;
        started_ = SUCCEEDED(mf_.mf_startup(mf_version, mf_lite));
        if (!started_) return false;
        HRESULT hr = mf_.create_sink_writer(part.c_str(), nullptr, nullptr, &writer_);
        if (FAILED(hr) || !writer_) {
            cannot_create = true;
            TW_WARN("mp4: {} could not be opened for writing (0x{:08x})", narrow(part.wstring()),
                    uint32_t(hr));
            release(writer_);
            return false;
        }
        IMFMediaType* out = nullptr;
        IMFMediaType* in = nullptr;
        hr = mf_.create_media_type(&out);
        // The output type describes what is stored in the file and the input type below what
        // write() supplies; the sink writer puts the encoder between them.
        if (SUCCEEDED(hr)) {
            out->SetGUID(mt_major_type, media_type_video);
            out->SetGUID(mt_subtype, format_h264);
            out->SetUINT32(mt_avg_bitrate, mp4_bitrate(width, height, fps));
            out->SetUINT32(mt_interlace_mode, progressive);
            out->SetUINT64(mt_frame_size, pack_pair(width, height));
            out->SetUINT64(mt_frame_rate, pack_pair(fps, 1));
            out->SetUINT64(mt_pixel_aspect, pack_pair(1, 1));
            // AddStream must come before SetInputMediaType, because it supplies the stream index
            // that the latter and every WriteSample call use.
            hr = writer_->AddStream(out, &stream_);
        }
        if (SUCCEEDED(hr)) hr = mf_.create_media_type(&in);
        if (SUCCEEDED(hr)) {
            in->SetGUID(mt_major_type, media_type_video);
            in->SetGUID(mt_subtype, format_rgb32);
            in->SetUINT32(mt_interlace_mode, progressive);
            // A positive stride tells Media Foundation that the rows run from top to bottom; RGB
            // frames may otherwise be taken as bottom-up.
            in->SetUINT32(mt_default_stride, width * 4);
            in->SetUINT64(mt_frame_size, pack_pair(width, height));
            in->SetUINT64(mt_frame_rate, pack_pair(fps, 1));
            in->SetUINT64(mt_pixel_aspect, pack_pair(1, 1));
            hr = writer_->SetInputMediaType(stream_, in, nullptr);
        }
        // Samples are accepted only after this call, and the streams must be fully described
        // before it.
        if (SUCCEEDED(hr)) hr = writer_->BeginWriting();
        // Reached on success and failure alike, so neither media type leaks; in may still be null
        // here.
        release(out);
        release(in);
        if (FAILED(hr)) {
            TW_WARN("mp4: the sink writer refused the stream (0x{:08x})", uint32_t(hr));
            release(writer_);
            return false;
        }
        return true;
    }

    // Frame n gets its time from its index, not from a clock, so the recording's speed does not
    // depend on how fast frames arrive.
    bool write(std::span<const uint8_t> frame, uint64_t n) override {
        // A short frame would make the copy below read past its end. Bytes beyond frame_bytes_ are
        // ignored.
        if (frame.size() < frame_bytes_) return false;
        IMFMediaBuffer* buffer = nullptr;
        // Each frame gets a new buffer, since the sink writer may still hold the previous sample
        // after WriteSample returns.
        if (FAILED(mf_.create_memory_buffer(frame_bytes_, &buffer)) || !buffer) return false;
        IMFSample* sample = nullptr;
        BYTE* into = nullptr;
        HRESULT hr = buffer->Lock(&into, nullptr, nullptr);
        if (SUCCEEDED(hr)) {
            std::memcpy(into, frame.data(), frame_bytes_);
            buffer->Unlock();
            // A new buffer reports a length of zero whatever was copied into it, so the length has
            // to be set for the encoder to see the pixels.
            hr = buffer->SetCurrentLength(frame_bytes_);
        }
        if (SUCCEEDED(hr)) hr = mf_.create_sample(&sample);
        if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer);
        if (SUCCEEDED(hr)) hr = sample->SetSampleTime(mp4_sample_time(n, fps_));
        if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(mp4_sample_duration(n, fps_));
        if (SUCCEEDED(hr)) hr = writer_->WriteSample(stream_, sample);
        // Drops only the references held here; the sink writer keeps its own for as long as it
        // needs them.
        release(sample);
        release(buffer);
        if (FAILED(hr)) {
            TW_WARN("mp4: frame {} was refused (0x{:08x})", n, uint32_t(hr));
            return false;
        }
        return true;
    }

    // Finalize completes the MP4 container. Releasing the writer without it, as happens after a
    // cancelled or failed recording, leaves no playable file.
    bool finalize() override { return writer_ && SUCCEEDED(writer_->Finalize()); }

private:
    // Refers to the static table in api(), which lasts for the whole process and so outlives the
    // sink.
    const MediaFoundationApi& mf_;
    IMFSinkWriter* writer_ = nullptr;
    DWORD stream_ = 0;
    DWORD frame_bytes_ = 0;
    uint32_t width_ = 0, height_ = 0, fps_ = 0;
    bool com_ = false, started_ = false;
};

}  // namespace

std::unique_ptr<VideoSink> make_media_foundation_sink() {
    const MediaFoundationApi& mf = api();
    if (!mf.complete) return nullptr;
    return std::make_unique<MediaFoundationSink>(mf);
}

// Blocks until the probe thread has finished. The separate thread also means that the caller's own
// COM mode cannot make the probe fail.
bool probe_h264_encoder() {
    const MediaFoundationApi& mf = api();
    if (!mf.complete) return false;
    // On a thread of its own, with its own COM apartment.
    bool answer = false;
    try {
        std::thread probe([&] {
            // An exception that leaves a thread's function ends the process, so it has to be
            // caught in here; the outer handler covers a thread that could not be created.
            try {
                if (FAILED(mf.co_initialize_ex(nullptr, COINIT_MULTITHREADED))) return;
                answer = has_h264_encoder(mf);
                mf.co_uninitialize();
            } catch (...) {
                note_boundary_exception("mp4 encoder probe", "graceful failure");
                answer = false;
            }
        });
        // After the join the probe thread can no longer write to answer, so it is read without a
        // lock.
        probe.join();
    } catch (...) {
        return false;
    }
    return answer;
}

}  // namespace tarnwick::dopus
