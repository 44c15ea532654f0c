// Helpers for tests: fixture paths and per-test temporary folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tw_test {

// testdata/<relative>, from the TW_TESTDATA variable that ctest sets.
std::filesystem::path testdata(const std::string& relative);

// A fresh folder unique to this process and call; removed by the destructor,
// after the program's removal wait (below) has run.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A wait that every TempDir runs before it removes its folder. A program
// whose code goes on writing after the test's last call (records handed to
// background writers that outlive the window that posted them) sets one that
// lets those writes land, so the removal never races a write into the folder.
// Null (the default) removes at once.
void set_folder_removal_wait(void (*wait)());
// Runs that wait, when one is set. Helpers that point the program at a test
// folder (a profile's variables) run it before they point it back, so that
// a late write neither lands in the real profile nor races the removal.
void wait_for_folder_writes();

std::vector<uint8_t> read_all(const std::filesystem::path& path);
void write_all(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A zip archive of stored (uncompressed) entries, name and contents each, in
// order; the CRC fields are left 0 (the readers under test do not check them).
std::vector<uint8_t> stored_zip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace tw_test
