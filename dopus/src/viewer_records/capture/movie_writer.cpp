#include "tarnwick/viewer_records/capture/movie_writer.h"

#include <algorithm>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer_records/capture/movie_files.h"

namespace tarnwick::dopus {

namespace {

constexpr const wchar_t* no_room = L"no room for the frames";
constexpr const wchar_t* not_stored = L"a frame could not be stored";
constexpr const wchar_t* not_encoded = L"the movie could not be encoded";
constexpr const wchar_t* not_written = L"the movie could not be written";

const wchar_t* or_encoded(const wchar_t* text) { return text && *text ? text : not_encoded; }

}  // namespace

MovieWriter::MovieWriter(RecordFormat kind, uint32_t width, uint32_t height, uint32_t fps, int32_t alpha_mode,
                         VideoSinkFactory sinks, uint64_t apng_byte_limit)
    : kind_(kind),
      width_(width),
      height_(height),
      fps_(std::clamp<uint32_t>(fps, 1, 120)),
      alpha_mode_(alpha_mode),
      sinks_(std::move(sinks)),
      apng_byte_limit_(apng_byte_limit) {}

MovieWriter::~MovieWriter() {
    if (abandoned.load()) abort();
    scratch_.close();
    apng_.reset();
    gif_.reset();
    mp4_.reset();  // aborts: a part file never moved goes
}

void MovieWriter::fail(const wchar_t* text) {
    if (!error_) error_ = text;
}

bool MovieWriter::start(const std::filesystem::path& output, const std::filesystem::path& scratch_base) {
    if (width_ == 0 || height_ == 0 || output.empty()) return false;
    output_ = output;
    switch (kind_) {
        case RecordFormat::apng:
            apng_ = std::make_unique<ApngEncoder>(width_, height_, alpha_mode_, fps_, 0, apng_byte_limit_);
            return true;
        case RecordFormat::gif:
            gif_ = std::make_unique<GifEncoder>(width_, height_, fps_, alpha_mode_);
            if (!scratch_.open(scratch_base, width_, height_)) {
                fail(no_room);
                return false;
            }
            return true;
        case RecordFormat::mp4:
            mp4_ = std::make_unique<Mp4Writer>(sinks_);
            if (!mp4_->start(output, width_, height_, fps_)) {
                fail(or_encoded(mp4_->error()));
                mp4_.reset();
                return false;
            }
            return true;
        default:
            return false;
    }
}

bool MovieWriter::add_frame(std::span<const uint8_t> frame) {
    bool taken = false;
    const wchar_t* candidate = not_encoded;
    switch (kind_) {
        case RecordFormat::apng:
            taken = apng_ && apng_->add_frame(frame);
            break;
        case RecordFormat::gif:
            candidate = not_stored;
            if (gif_ && scratch_.append(frame)) {
                gif_->sample(frame);
                taken = true;
            }
            break;
        case RecordFormat::mp4:
            taken = mp4_ && mp4_->push(frame);
            if (!taken && mp4_) candidate = or_encoded(mp4_->error());
            break;
        default:
            break;
    }
    if (taken) {
        ++frame_count_;
        return true;
    }
    fail(candidate);
    return false;
}

bool MovieWriter::write_bytes(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        fail(not_encoded);
        return false;
    }
    written_ = write_movie_file(output_, bytes);
    if (written_.empty()) {
        fail(not_written);
        return false;
    }
    return true;
}

bool MovieWriter::finish(const std::atomic<bool>& cancel, std::atomic<int32_t>* progress) {
    if (frame_count_ == 0) return false;
    switch (kind_) {
        case RecordFormat::apng: {
            if (!apng_) return false;
            std::vector<uint8_t> bytes = apng_->finish();
            apng_.reset();
            return write_bytes(bytes);
        }
        case RecordFormat::mp4: {
            if (cancel.load() || !mp4_) return false;
            if (mp4_->finish()) {
                written_ = mp4_->written_path();
                return true;
            }
            fail(or_encoded(mp4_->error()));
            return false;
        }
        case RecordFormat::gif: {
            if (!gif_) return false;
            gif_->fit_palette();
            TW_INFO("record: gif palette fitted, {:.2f} codes apart, dither {}", gif_->codes_apart(),
                    gif_->dither() ? "on" : "off");
            bool complete = true;
            std::vector<uint8_t> frame;
            for (uint32_t i = 0; i < frame_count_; ++i) {
                if (cancel.load()) {
                    complete = false;
                    break;
                }
                if (!scratch_.read(i, frame) || !gif_->add_frame(frame)) {
                    fail(not_encoded);
                    complete = false;
                    break;
                }
                if (progress) progress->fetch_add(1);
            }
            scratch_.close();
            if (!complete) return false;
            std::vector<uint8_t> bytes = gif_->finish();
            gif_.reset();
            return write_bytes(bytes);
        }
        default:
            return false;
    }
}

uint32_t MovieWriter::frames_to_encode() const { return kind_ == RecordFormat::gif ? frame_count_ : 0; }

void MovieWriter::abort() {
    scratch_.close();
    if (mp4_) mp4_->abort();
}

}  // namespace tarnwick::dopus
