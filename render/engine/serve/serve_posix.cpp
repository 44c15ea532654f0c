// The serve mode talks to a Windows client through a named pipe and named
// sections; natively there is no such transport.
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include <fmt/format.h>

#include "engine/serve/serve.h"

namespace tarnwick::render {

bool open_helper_log() { return false; }

std::string serve_local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.000", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

uint32_t serve_process_id() { return uint32_t(getpid()); }

std::unique_ptr<Serve_Transport> open_serve_transport(const Serve_Options&, const Helper_Io& io, int& exit_code) {
    io.err("serve: --serve needs Windows: its pipe and sections are Windows objects\n");
    exit_code = Exit_Transport;
    return nullptr;
}

void end_process_now(int code) { std::_Exit(code); }

}  // namespace tarnwick::render
