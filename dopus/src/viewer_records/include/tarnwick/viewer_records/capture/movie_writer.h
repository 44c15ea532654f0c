// One recording's movie file: an animated PNG, an animated GIF or an H.264
// MP4 behind one small interface. APNG frames are compressed at once on
// the encoder's pool and kept compressed; GIF frames go raw to a scratch
// file while a colour histogram is counted, and finishing fits one palette
// and encodes them all; MP4 frames go to the MP4 writer's worker. The
// finished bytes are written to a part file beside the output and moved
// onto the first free name (output, output_1 ...), never over a file; a
// failure leaves no part of the movie behind.
//
// Error texts (the first failure of a recording is kept): "no room for the
// frames", "a frame could not be stored", "the movie could not be encoded",
// "the movie could not be written", or the MP4 writer's. Log line (INFO):
// "record: gif palette fitted, {:.2f} codes apart, dither {}".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "tarnwick/image/codecs/apng_encoder.h"
#include "tarnwick/image/codecs/gif_encoder.h"
#include "tarnwick/viewer_records/capture/frame_scratch.h"
#include "tarnwick/viewer_records/capture/mp4_writer.h"

namespace tarnwick::dopus {

// The record formats of the recording settings; a writer takes 1 to 3.
enum class RecordFormat : int32_t { png_sequence = 0, apng = 1, gif = 2, mp4 = 3 };

class MovieWriter {
public:
    // fps 0 records at 1, anything above 120 at 120. alpha_mode is a
    // PngAlphaMode. The MP4 writer takes `sinks` (none: Media Foundation);
    // the APNG encoder holds at most `apng_byte_limit` compressed bytes (0:
    // its default).
    MovieWriter(RecordFormat kind, uint32_t width, uint32_t height, uint32_t fps, int32_t alpha_mode,
                VideoSinkFactory sinks = {}, uint64_t apng_byte_limit = 0);
    // An abandoned writer aborts; the scratch file and an MP4 part file that
    // was never moved are deleted in every case.
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Prepares the encoder; the GIF scratch file is scratch_base +
    // ".tarnwick_frames.tmp". False (no error text) for a zero side or an
    // empty output.
    bool start(const std::filesystem::path& output, const std::filesystem::path& scratch_base);
    // Feeds one frame (the first width x height x 4 bytes of the span).
    bool add_frame(std::span<const uint8_t> frame);
    // Finishes the movie. A set cancel flag stops a GIF or MP4 finish (false,
    // no error text); `progress` is raised once per GIF frame encoded.
    bool finish(const std::atomic<bool>& cancel, std::atomic<int32_t>* progress = nullptr);
    // The frames a GIF finish encodes; 0 for the other kinds.
    uint32_t frames_to_encode() const;
    // Deletes the scratch file and aborts the MP4 writer.
    void abort();

    const wchar_t* error() const { return error_; }
    // The file the movie was written to (the output or its next free name);
    // empty until a finish succeeded.
    const std::filesystem::path& written_path() const { return written_; }
    uint32_t frame_count() const { return frame_count_; }
    uint32_t fps() const { return fps_; }
    const FrameScratch& scratch() const { return scratch_; }

    std::atomic<bool> abandoned{false};

private:
    void fail(const wchar_t* text);
    bool write_bytes(const std::vector<uint8_t>& bytes);

    RecordFormat kind_;
    uint32_t width_ = 0, height_ = 0, fps_ = 1;
    int32_t alpha_mode_ = 0;
    uint32_t frame_count_ = 0;
    const wchar_t* error_ = nullptr;
    std::filesystem::path output_, written_;
    VideoSinkFactory sinks_;
    uint64_t apng_byte_limit_ = 0;
    std::unique_ptr<ApngEncoder> apng_;
    std::unique_ptr<GifEncoder> gif_;
    std::unique_ptr<Mp4Writer> mp4_;
    FrameScratch scratch_;
};

}  // namespace tarnwick::dopus
