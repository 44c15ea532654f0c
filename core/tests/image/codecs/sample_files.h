// Real sample pictures from Debian source packages, fetched at test time by
// tools/fetch-image-samples.sh into ~/.cache/tarnwick/src. Tests that need
// them skip with a message when the folder is absent (no network, or a
// Windows run that cannot see the cache).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tw_samples {

inline std::filesystem::path cache_folder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg) return std::filesystem::path(xdg) / "tarnwick" / "src";
    if (home && *home) return std::filesystem::path(home) / ".cache" / "tarnwick" / "src";
    return {};
}

// "pillow", "libtiff" or "giflib"; empty when the samples are not at hand.
inline std::filesystem::path folder(const char* package) {
    const std::filesystem::path root = cache_folder();
    if (root.empty()) return {};
    const std::filesystem::path dir = root / (std::string("samples-") + package);
    std::error_code ec;
#ifndef _WIN32
    if (!std::filesystem::is_directory(dir, ec)) {
        const char* testdata = std::getenv("TW_TESTDATA");
        if (testdata) {
            const std::string script = std::string(testdata) + "/../tools/fetch-image-samples.sh";
            if (std::filesystem::exists(script, ec))
                (void)std::system(("bash '" + script + "' >/dev/null 2>&1").c_str());
        }
    }
#endif
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

inline std::vector<uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tw_samples

#define TW_NEED_SAMPLES(var, package)                                                        \
    const std::filesystem::path var = tw_samples::folder(package);                           \
    if (var.empty())                                                                          \
        GTEST_SKIP() << "sample pictures of " package " not found under ~/.cache/tarnwick/src " \
                        "(run tools/fetch-image-samples.sh)"
