// --metrics-run: the entry of measured runs. The runner that plays a
// scenario belongs to the measurement build; this program refuses.
#pragma once

#include <string>

namespace tarnwick::app {

// Logs at WARN "--metrics-run needs a metrics build" and returns 3 without
// reading the scenario or writing the report.
int run_metrics_scenario(const std::wstring& scenario_path, const std::wstring& report_path);

}  // namespace tarnwick::app
