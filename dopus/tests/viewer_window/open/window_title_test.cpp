// The host's title follows the file shown: the Khronos Duck opened, then an
// OpenEXR picture chosen with the toolbar's Open, each names itself; while
// the next file is read the title names none.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/viewer/host_registry.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/support/plain_test_host.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

// A host with a frame of its own: it keeps each title it is handed, and
// its open dialog answers `chosen`.
class TitledHost : public PlainTestHost {
public:
    std::vector<std::wstring> titles;
    std::wstring chosen;
    bool offers_open_file() override { return true; }
    bool ask_open_file(std::wstring& path) override {
        path = chosen;
        return !chosen.empty();
    }
    void set_title(HWND, const wchar_t* file_name, bool demo) override {
        titles.push_back(demo ? L"(demo)" : file_name ? file_name : L"(none)");
    }
};

TEST(WindowTitle, FollowsEachFileOpened) {
    const fs::path duck = [] {
        const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
        return dir.empty() ? fs::path() : dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
    }();
    const fs::path exr_dir = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    if (duck.empty() || !fs::exists(duck) || exr_dir.empty()) GTEST_SKIP() << "the sample files are not at hand";
    const fs::path picture = exr_dir / "comp_piz.exr";
    tw_test::Profile profile;
    TitledHost host;
    dopus::ui::Host* before = dopus::ui::current_host();
    dopus::ui::install_host(&host);
    struct Restore {
        dopus::ui::Host* host;
        ~Restore() { dopus::ui::install_host(host); }
    } restore{before};

    HWND w = window_showing(duck);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(host.titles.empty()) << "the model was shown with no title";
    EXPECT_EQ(host.titles.back(), s.file_path);
    EXPECT_EQ(fs::path(host.titles.back()).filename(), duck.filename());

    host.titles.clear();
    host.chosen = picture.wstring();
    EXPECT_EQ(apply_panel_press(s, w, toolbar_ids::kOpen), 2);
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::picture; }, 60000));
    ASSERT_GE(host.titles.size(), 2u);
    EXPECT_EQ(host.titles.front(), L"") << "the model's name stayed while the picture was read";
    EXPECT_EQ(fs::path(host.titles.back()).filename(), picture.filename()) << "the title kept the model's name";
    DestroyWindow(w);
}

}  // namespace
