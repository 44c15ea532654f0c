// The window test program keeps its user store of its own: the roaming
// store (APPDATA) and the store's fallback root point at a folder made fresh
// when its tests start and removed when they end, as a fresh user has. The
// windows write their settings there (viewer.ini: the projection, the lens,
// the docks), with the recent files and layouts; on the run's shared profile
// a test that left the parallel view or an open time dock there made a
// later test's new window open with it, and a test running beside it in
// another process read it halfway through. LOCALAPPDATA stays the run's:
// the render helper keeps its caches there (pipelines, environments, the
// multisample record), which are the machine's, not a user's choices.
// Tests that want a profile to look at make their own (tw_test::Profile) on
// top of this one. Included by one test file of the program.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tarnwick/viewer/store_roots.h"
#include "test_support.h"
#include "viewer_window/support/detached_drain.h"

namespace tarnwick::dopus::testing {

class OwnUserStore : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<tw_test::TempDir>();
        std::filesystem::create_directories(folder_->path() / "Roaming");
        std::filesystem::create_directories(folder_->path() / "LocalLow");
        SetEnvironmentVariableW(L"APPDATA", (folder_->path() / "Roaming").c_str());
        set_fallback_store_root((folder_->path() / "LocalLow").wstring());
    }
    // The windows and jobs still running would write into the folder as it
    // goes: they are ended first (the drain's own turn then finds nothing
    // left), and the folder's removal waits for the records in flight.
    void TearDown() override {
        DetachedJobsDrained().TearDown();
        folder_.reset();
    }

private:
    std::unique_ptr<tw_test::TempDir> folder_;
};

inline ::testing::Environment* const own_user_store = ::testing::AddGlobalTestEnvironment(new OwnUserStore);

}  // namespace tarnwick::dopus::testing
