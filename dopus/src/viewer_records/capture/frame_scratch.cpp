#include "tarnwick/viewer_records/capture/frame_scratch.h"

#include "tarnwick/base/log.h"

namespace tarnwick::dopus {

bool FrameScratch::open(const std::filesystem::path& base, uint32_t width, uint32_t height) {
    close();
    if (base.empty() || base.filename().empty() || width == 0 || height == 0) return false;
    for (uint32_t i = 0; i <= 999; ++i) {
        const std::filesystem::path name =
            i == 0 ? std::filesystem::path(base.wstring() + L".tarnwick_frames.tmp")
                   : std::filesystem::path(base.wstring() + L"_" + std::to_wstring(i) + L".tarnwick_frames.tmp");
        if (file_.create(name)) {
            path_ = name;
            frame_bytes_ = uint64_t(width) * height * 4;
            count_ = 0;
            return true;
        }
        // Only a taken name is worth another try; a refusing folder ends it.
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) break;
    }
    TW_WARN("record: no scratch file could be created beside the output");
    return false;
}

bool FrameScratch::append(std::span<const uint8_t> frame) {
    if (!file_.is_open() || frame.size() < frame_bytes_) return false;
    if (!file_.write_at(count_ * frame_bytes_, frame.first(size_t(frame_bytes_)))) {
        TW_WARN("record: the scratch file could not be extended - the disc is likely full");
        return false;
    }
    ++count_;
    return true;
}

bool FrameScratch::read(uint64_t index, std::vector<uint8_t>& out) {
    if (!file_.is_open() || index >= count_) return false;
    out.assign(size_t(frame_bytes_), 0);
    return file_.read_at(index * frame_bytes_, out);
}

void FrameScratch::close() {
    file_.close();
    path_.clear();
    frame_bytes_ = 0;
    count_ = 0;
}

}  // namespace tarnwick::dopus
