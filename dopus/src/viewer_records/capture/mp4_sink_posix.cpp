#include "tarnwick/viewer_records/capture/mp4_writer.h"

namespace tarnwick::dopus {

// No Media Foundation here: MP4 is not available.
std::unique_ptr<VideoSink> make_media_foundation_sink() { return nullptr; }
bool probe_h264_encoder() { return false; }

}  // namespace tarnwick::dopus
