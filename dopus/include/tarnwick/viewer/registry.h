// The process-wide services of every viewer host: the image and mesh
// decoder registries and the render service, each built once per process,
// and the load count on this module that the render service holds.
#pragma once

#include "tarnwick/image/image_registry.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/platform/render_service.h"

namespace tarnwick::dopus {

// The process-wide decoder registries (built on first use, shared read-only).
const ImageDecoderRegistry& image_decoders();
const MeshDecoderRegistry& mesh_decoders();

// The process-wide render service, made on the first call (an exception
// from making it reaches that caller, and the next call tries again). Pins
// this module; the service is never destroyed, not even at process exit
// (its threads may still be running then, or already be gone).
platform::RenderService& render_service();
// At plug-in unload: shuts the service down and unpins the module; when a
// render is still in flight after the shutdown wait it logs a WARN line and
// keeps the module pinned.
void shutdown_render_service();
bool render_service_created();

// One extra load count on the module holding this code, taken at most once
// (concurrent first calls release their surplus) and given back by unpin.
void pin_own_module();
void unpin_own_module();
bool own_module_pinned();

}  // namespace tarnwick::dopus
