#include "shell_log/shell_log.h"

#include <mutex>

#include "crash_capture/crash_capture.h"
#include "tarnwick/base/log.h"
#include "tarnwick/viewer/log_sinks.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::explorer {
namespace {

void start_shell_log(const char* host_label) {
    // The sinks first, so that the crash capture's notice reaches them.
    try {
        add_log_sink(dopus::make_rotating_file_sink());
        add_log_sink(dopus::make_debug_string_sink());
    } catch (...) {
    }
    int32_t level = log_info;
    dopus::log_level_from_environment(level);
    set_log_threshold(level);
    arm_crash_capture(host_label);
    TW_NOTICE("Tarnwick {} {} loaded ({} build, log level {})", wire::version(), host_label, dopus::build_kind(),
              dopus::log_level_name(level));
    TW_NOTICE("shell: this module is {}", shell_module_path());
}

}  // namespace

void ensure_shell_log(const char* host_label) {
    static std::once_flag once;
    try {
        std::call_once(once, [host_label] { start_shell_log(host_label ? host_label : "shell host"); });
    } catch (...) {
    }
}

}  // namespace tarnwick::explorer
