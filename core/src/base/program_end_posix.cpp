/*
 * Answers yes unconditionally, so arm_net registers its exit handler here.
 */
#include "base/program_end_platform.h"

namespace tarnwick {

bool linked_into_program() { return true; }

}  // namespace tarnwick
