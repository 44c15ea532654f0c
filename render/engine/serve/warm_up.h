// A warm-up request: the client knows which scene it will ask for next and
// asks the helper to get it ready (its geometry and textures uploaded, the
// pipelines its materials need compiled) while the frame itself cannot be
// asked yet. Nothing is drawn and the accumulation is left alone; the next
// request of the same geometry finds its upload in place.
#pragma once

#include "gpu/device.h"
#include "gpu/vk_error.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// True for a request whose interaction word carries the warm-up bit.
bool warm_up_asked(const Request_View& request);

// Uploads the request's scene and makes its pipelines on the process's
// render target; an error is what the upload met.
Vk_Error warm_up_scene(const Device& device, Request_View& request);

}  // namespace tarnwick::render
