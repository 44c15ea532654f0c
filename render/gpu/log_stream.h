// The render helper's log stream. Lines go through the process logger
// (tarnwick/log.h); the helper's own program installs a sink that writes them
// to standard error as they are. Texts carry their own prefixes
// ("[INFO] tarnwick_render: ", "[vulkan] ").
#pragma once

#include <string>
#include <string_view>

#include "tarnwick/base/log.h"

namespace tarnwick::render {

// Writes one line (a trailing line feed is dropped) at `level`.
void log_stream(int32_t level, std::string text);

template <typename... Args>
void log_stream_fmt(int32_t level, fmt::format_string<Args...> format, Args&&... args) {
    std::string text;
    try {
        text = fmt::format(format, std::forward<Args>(args)...);
    } catch (...) {
        text = "<formatting failed>";
    }
    log_stream(level, std::move(text));
}

// Appends `text` to "helper.log" in LOCALAPPDATA/Tarnwick/logs (folders made
// as needed). Does nothing when LOCALAPPDATA is unset; failures are ignored.
void append_helper_log(std::string_view text);

}  // namespace tarnwick::render
