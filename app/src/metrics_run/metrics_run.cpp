/*
 * Refuses every measured run: both paths are ignored and 3 comes back.
 */
#include "metrics_run/metrics_run.h"

#include "tarnwick/base/log.h"

namespace tarnwick::app {

int run_metrics_scenario(const std::wstring&, const std::wstring&) {
    TW_WARN("--metrics-run needs a metrics build");
    return 3;
}

}  // namespace tarnwick::app
