// A temporary user profile for the store tests: APPDATA and LOCALAPPDATA
// pointed at folders of a fresh temporary folder (with the LocalLow folder
// beside Local), the fallback override cleared, and everything put back
// afterwards.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tarnwick/viewer/user_store.h"
#include "test_support.h"

namespace tw_test {

class Profile {
public:
    Profile() {
        for (int i = 0; i < 2; ++i) {
            wchar_t value[4096];
            const DWORD n = GetEnvironmentVariableW(kNames[i], value, 4096);
            had_[i] = n > 0 && n < 4096;
            saved_[i] = had_[i] ? std::wstring(value, n) : std::wstring();
        }
        std::filesystem::create_directories(dir_.path() / "Roaming");
        std::filesystem::create_directories(dir_.path() / "Local");
        std::filesystem::create_directories(dir_.path() / "LocalLow");
        SetEnvironmentVariableW(L"APPDATA", (dir_.path() / "Roaming").c_str());
        SetEnvironmentVariableW(L"LOCALAPPDATA", (dir_.path() / "Local").c_str());
        tarnwick::dopus::set_fallback_store_root(L"");
    }
    ~Profile() {
        tw_test::wait_for_folder_writes();
        for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(kNames[i], had_[i] ? saved_[i].c_str() : nullptr);
        tarnwick::dopus::set_fallback_store_root(L"");
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    std::filesystem::path roaming() const { return dir_.path() / "Roaming" / "Tarnwick"; }
    std::filesystem::path fallback() const { return dir_.path() / "LocalLow" / "Tarnwick"; }
    const std::filesystem::path& base() const { return dir_.path(); }

    // Makes the roaming store root a plain file, so nothing can be created
    // in it: the way a root that refuses writes looks to the stores.
    void refuse_roaming() const { put(dir_.path() / "Roaming" / "Tarnwick", "not a folder"); }
    void refuse_fallback() const { put(dir_.path() / "LocalLow" / "Tarnwick", "not a folder"); }

    static void put(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string get(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static constexpr const wchar_t* kNames[2] = {L"APPDATA", L"LOCALAPPDATA"};
    TempDir dir_;
    std::wstring saved_[2];
    bool had_[2] = {false, false};
};

}  // namespace tw_test
