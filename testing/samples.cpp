#include "samples.h"

#include <cstdlib>
#include <sstream>

#include "run_program.h"
#include "test_support.h"

namespace tw_test {

std::filesystem::path sample_cache() {
    // Under wine neither variable leads to the Linux user's cache (the
    // program sees the wine user's home), so the test command names the
    // folder in the form this program opens.
    if (const char* given = std::getenv("TW_SAMPLE_CACHE"); given && *given) return std::filesystem::path(given);
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg) return std::filesystem::path(xdg) / "tarnwick" / "src";
    if (home && *home) return std::filesystem::path(home) / ".cache" / "tarnwick" / "src";
    return {};
}

bool run_sample_script(const std::string& script) {
    const char* testdata = std::getenv("TW_TESTDATA");
    if (!testdata || !*testdata) return false;
    const std::filesystem::path path = std::filesystem::path(testdata) / ".." / "tools" / script;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    // Tests run side by side, and two runs of one script at once would
    // each see the other's download or folder half made (a half-downloaded
    // package unpacked, one folder moved into the other): the scripts run
    // one at a time, each finding what the one before it left complete.
    const std::filesystem::path cache = sample_cache();
    if (cache.empty()) return false;
    std::filesystem::create_directories(cache, ec);
    return run_program({"flock", (cache / ".scripts.lock").string(), "bash", path.string()}) == 0;
}

std::filesystem::path sample_folder(const std::string& name, const std::string& fetch_script) {
    const std::filesystem::path root = sample_cache();
    if (root.empty()) return {};
    const std::filesystem::path dir = root / name;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) run_sample_script(fetch_script);
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::vector<uint8_t> read_sample(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? read_all(path) : std::vector<uint8_t>();
}

std::vector<TiledReferencePixel> tiled_reference_pixels() {
    const std::vector<uint8_t> table = read_all(testdata("images/tiled_reference_pixels.txt"));
    std::istringstream lines(std::string(table.begin(), table.end()));
    std::vector<TiledReferencePixel> rows;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        TiledReferencePixel row;
        if (fields >> row.map >> row.x >> row.y >> row.rgb[0] >> row.rgb[1] >> row.rgb[2]) rows.push_back(row);
    }
    return rows;
}

}  // namespace tw_test
