// Environment variables set for a test and put back as they were (unset
// when they were unset) when the guard goes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace tw_test {

class ScopedVariables {
public:
    ScopedVariables() = default;
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;
    ~ScopedVariables() {
        wait_for_folder_writes();
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
    // Sets `name` to `value`, or unsets it for a null value.
    void set(const wchar_t* name, const wchar_t* value) {
        wchar_t buffer[4096];
        const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
        saved_.emplace_back(name, n > 0 && n < 4096 ? std::optional<std::wstring>(std::wstring(buffer, n))
                                                    : std::nullopt);
        SetEnvironmentVariableW(name, value);
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

}  // namespace tw_test
