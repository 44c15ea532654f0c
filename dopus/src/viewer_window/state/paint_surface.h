// The weight-paint surface task: when weight painting starts, the surface of
// the shown model is built by one asynchronous task (never deferred) from a
// read-only snapshot of the model; the window takes the result later with a
// zero time-out and never blocks on the build. A newer start, leaving weight
// painting or closing the window abandons an older task: its future is handed
// to a release job, whose thread does the wait that destroying the future of
// an asynchronous task implies. When no job can be started the future is
// parked in a process-wide list, which the next release job (or
// drain_parked_paint_surfaces on any worker thread) empties. The UI thread
// never waits for a build.
//
// The functions are templates over the surface record, held as a shared
// read-only pointer; the builder is given by the caller (the welded-topology
// builder in the window, a stand-in in tests).
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

template <typename Surface>
using PaintSurfaceFuture = std::future<std::shared_ptr<const Surface>>;

// The window's surface of the shown model: the task building it, and the
// surface once taken from the task (take_ready_paint_surface).
template <typename Surface>
struct PaintSurfaceSlot {
    std::shared_ptr<const Surface> taken;
    PaintSurfaceFuture<Surface> building;
};

// The only data the surface task reads: the model's positions and triangle
// list shared (not copied), its bounds and a copy of its bones. Every other
// member keeps its default.
std::shared_ptr<const Scene> make_paint_snapshot(const Scene& model);

// Hands `holder` (the last owner but one of an abandoned task's future) to a
// release job; parks it when no job can be had. Never waits.
void release_detached(std::shared_ptr<void> holder);

// Destroys the parked futures on the calling thread (which waits for their
// tasks). Returns how many were parked.
size_t drain_parked_paint_surfaces();
size_t parked_paint_surface_count();

// Starts the build of a surface from `snapshot` on a task of its own. The
// task holds the only other owner of the snapshot.
template <typename Surface, typename Build>
PaintSurfaceFuture<Surface> start_paint_surface(std::shared_ptr<const Scene> snapshot, Build build) {
    return std::async(std::launch::async,
                      [snapshot = std::move(snapshot), build = std::move(build)]() -> std::shared_ptr<const Surface> {
                          return std::make_shared<const Surface>(build(*snapshot));
                      });
}

// Abandons the task `building` refers to (when valid) without waiting for it:
// `building` is empty afterwards, and the result, when it comes, is dropped
// unseen with any error it carries.
template <typename Surface>
void abandon_paint_surface(PaintSurfaceFuture<Surface>& building) {
    if (!building.valid()) return;
    release_detached(std::make_shared<PaintSurfaceFuture<Surface>>(std::move(building)));
}

// The surface once built: `taken` when set; else, when the task has finished,
// its result moved into `taken`; null while it still builds. A build that
// failed is reported at warn ("rig: the weight-paint surface could not be
// built: ...") and gives null, never an exception on the UI thread; the
// failed task is not asked again.
template <typename Surface>
std::shared_ptr<const Surface> take_ready_paint_surface(PaintSurfaceFuture<Surface>& building,
                                                        std::shared_ptr<const Surface>& taken) {
    if (taken || !building.valid()) return taken;
    if (building.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
    try {
        taken = building.get();
    } catch (const std::exception& e) {
        TW_WARN("rig: the weight-paint surface could not be built: {}", std::string(e.what()));
    } catch (...) {
        TW_WARN("rig: the weight-paint surface could not be built: {}", std::string("unknown failure"));
    }
    return taken;
}

// The control answer's status word of the task: "building" before it ends,
// "ready" after; null without a task.
template <typename Surface>
const char* paint_surface_status(const PaintSurfaceFuture<Surface>& building) {
    if (!building.valid()) return nullptr;
    return building.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? "ready" : "building";
}

}  // namespace tarnwick::dopus
