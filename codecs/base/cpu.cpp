#include "base/cpu.h"

namespace tarnwick::codecs {

#if TW_CODECS_BMI2
bool has_bmi2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return yes;
}
#endif

}  // namespace tarnwick::codecs
