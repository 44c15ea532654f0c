/*
 * Gives tests their fixture paths, temporary folders, whole-file reads and writes, and small zip
 * archives built in memory. Failures throw std::runtime_error, so a test stops at the cause. The
 * exception is the removal of a TempDir, which first runs the program-wide wait and then ignores
 * errors.
 */
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tw_test {

// An empty variable counts as unset. An absolute `relative` would replace the root, as path's
// operator/ does.
std::filesystem::path testdata(const std::string& relative) {
    const char* root = std::getenv("TW_TESTDATA");
    if (!root || !*root) throw std::runtime_error("TW_TESTDATA is not set");
    return std::filesystem::path(root) / relative;
}

namespace {
// Atomic, so it can be set while another thread is removing a folder.
std::atomic<void (*)()> g_folder_removal_wait{nullptr};
}  // namespace

void set_folder_removal_wait(void (*wait)()) { g_folder_removal_wait.store(wait); }

void wait_for_folder_writes() {
    // Loaded once, so the pointer tested is the pointer called.
    if (void (*wait)() = g_folder_removal_wait.load()) wait();
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("tw-test-" + std::to_string(random()) + "-" + std::to_string(stamp) + "-" +
                          std::to_string(counter++));
        std::error_code error;
        // True only when this call made the folder. A name already taken gives false without an
        // error, and the loop tries the next random number and counter value.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    wait_for_folder_writes();
    // The error_code overload keeps the destructor from throwing; a folder that can't be removed
    // stays behind.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

// An empty file gives an empty vector; only a failed open throws.
std::vector<uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file. The parent folder must exist, since ofstream creates none.
void write_all(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Local headers and data go to `out` while the matching central directory grows beside it, to be
// appended at the end. One entry "a" holding "hi" takes 30 + 1 + 2 bytes, then 46 + 1 for the
// directory and 22 for the end record, 102 in all. No entries gives the end record alone.
std::vector<uint8_t> stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<uint8_t> out, directory;
    // Zip numbers are little-endian: 0x1234 is stored as 34 12.
    auto put16 = [](std::vector<uint8_t>& b, size_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](std::vector<uint8_t>& b, size_t v) {
        put16(b, v & 0xFFFF);
        put16(b, (v >> 16) & 0xFFFF);
    };
    for (const auto& [name, data] : entries) {
        // Taken before the local header is written, because the directory entry must point at that
        // header.
        const size_t offset = out.size();
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
        put32(out, 0), put32(out, data.size()), put32(out, data.size());
        put16(out, name.size()), put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        put32(directory, 0x02014b50);
        put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, 0);
        put16(directory, 0), put16(directory, 0);
        put32(directory, 0), put32(directory, data.size()), put32(directory, data.size());
        put16(directory, name.size()), put16(directory, 0), put16(directory, 0), put16(directory, 0);
        put16(directory, 0), put32(directory, 0), put32(directory, offset);
        directory.insert(directory.end(), name.begin(), name.end());
    }
    const size_t directory_offset = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0), put16(out, entries.size()), put16(out, entries.size());
    put32(out, directory.size()), put32(out, directory_offset), put16(out, 0);
    return out;
}

}  // namespace tw_test
