// The start-up device check of the render helper.
#pragma once

#include "base/helper_options.h"

namespace tarnwick::render {

// Brings a device up and tears it down again, three times, under the
// overrides the options read from the environment. Nothing is printed beyond
// what bring-up writes itself (the override warning, once per process); the
// results are not kept, and the caller goes on whatever they were.
void device_check_at_start(const Helper_Options& options);

}  // namespace tarnwick::render
