/*
 * Sorts a captured exception into a text by rethrowing it; a null pointer keeps the default text.
 */
#include "tarnwick/viewer_base/job_failure.h"

#include <new>

namespace tarnwick::dopus {

std::string job_failure_text(std::exception_ptr error) noexcept {
    const char* text = "the work stopped on an unexpected error";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        text = "not enough memory to open this file";
    } catch (const std::exception& e) {
        // `error` keeps the exception, and so its text, alive.
        if (e.what() && *e.what()) text = e.what();
    } catch (...) {
    }
    // Copying the text may itself run out of memory, while an empty string needs no allocation.
    try {
        return std::string(text);
    } catch (...) {
        return std::string();
    }
}

}  // namespace tarnwick::dopus
