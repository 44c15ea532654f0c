// What a job that threw tells its window. A decode, composition or pane
// render that ends in an exception must still hand back a failed result, or
// the window shows its loading card for ever.
#pragma once

#include <exception>
#include <string>

namespace tarnwick::dopus {

// The text of a job's failure: "not enough memory to open this file" for
// std::bad_alloc, the exception's own text for any other std::exception,
// and "the work stopped on an unexpected error" for anything else (or an
// exception without a text). Never throws; empty only when even the text
// could not be made.
std::string job_failure_text(std::exception_ptr error) noexcept;

// Runs `body` () -> T; when it throws, returns `fail` (failure text) -> T
// instead. An exception from `fail` itself passes on.
template <typename Body, typename Fail>
auto run_or_fail(Body&& body, Fail&& fail) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return fail(job_failure_text(std::current_exception()));
    }
}

}  // namespace tarnwick::dopus
