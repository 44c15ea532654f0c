// The client end of headless control: finds the serving viewer of one
// control endpoint, starts one when none answers, and turns one tool call
// into one control-channel request. Windows-only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "route_options.h"
#include "tarnwick/platform/control_channel.h"
#include "tool_call.h"

namespace tarnwick::app {

// The full path of a file named relative to this process's current folder
// (UTF-8); empty when it cannot be resolved.
std::string full_path_of(std::string_view file);

// "the batch is N bytes; a batch holds at most 1 MiB" for an apply whose
// lines do not fit the request section; empty for any call that fits.
std::string oversized_batch_text(const ToolCall& call);

class ControlRoute {
public:
    // Takes the options; an empty program path becomes this program's path.
    // Opens nothing.
    explicit ControlRoute(RouteOptions options);

    // One request, connecting (and starting a viewer) as needed. Errors:
    // "no tool is called <name>", "no Tarnwick viewer is serving, and none
    // could be started", "the viewer is busy with other clients" (every
    // instance stayed taken until the deadline), "the viewer did not answer; it may have closed. Ask
    // again to reconnect.", the oversized batch's text (nothing is sent)
    // (the client is closed, so the next call connects
    // afresh). A look's width and height are clamped to 2048.
    RouteResult call(const ToolCall& call);

    const RouteOptions& options() const { return options_; }

private:
    bool ensure_connected(std::string& error);
    platform::ControlResult send(const ToolCall& call, std::pair<std::string, uint64_t>*& remembered);
    bool start_viewer();

    RouteOptions options_;
    platform::ControlClient client_;
    // Request text and the revision its last Ok answer had, in first use.
    std::vector<std::pair<std::string, uint64_t>> revisions_;
};

}  // namespace tarnwick::app
