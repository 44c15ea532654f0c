// Test faults of the window's life cycle: each set bit makes that step fail
// as if the system had refused it.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

enum StateFault : uint32_t {
    state_fault_allocation = 1,  // the record cannot be allocated: WM_NCCREATE answers 0
};
void set_state_faults(uint32_t faults);

}  // namespace tarnwick::dopus
