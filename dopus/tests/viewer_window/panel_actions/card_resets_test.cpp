// A card's "Back to this card's defaults" pressed by a control line on the
// Khronos Duck: after tiles and switches of the card were pressed, the
// reset gives back the scene state the view had before (every key line of
// `get *`: the tone operator and channel, the line style, antialiasing and
// blades, the floor) and the card shows its first choices again.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/panels/cards/id_families.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/script/controls.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace sc = tarnwick::script;
namespace tp = tarnwick::platform;

fs::path duck() {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty()) return {};
    const fs::path file = dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
    return fs::exists(file) ? file : fs::path();
}

// The press line of control `id` as the catalogue names it, its page into
// `page`; empty when no usable control has the id.
std::string press_line(const std::vector<sc::ControlDesc>& all, int32_t id, std::string& page) {
    for (const sc::ControlDesc& c : all) {
        if (c.id != id || (c.kind != sc::ControlKind::toggle && c.kind != sc::ControlKind::cell)) continue;
        if (!sc::control_unavailable_reason(c).empty()) return {};
        std::vector<sc::ControlDesc> same_page;
        for (const sc::ControlDesc& d : all)
            if (d.page == c.page) same_page.push_back(d);
        page = c.page;
        return "press " + sc::control_path_of(same_page, c) + "\n";
    }
    return {};
}

// What one page of the catalogue shows: each control's value.
std::vector<float> page_values(const std::vector<sc::ControlDesc>& all, const std::string& page) {
    std::vector<float> out;
    for (const sc::ControlDesc& c : all)
        if (c.page == page) out.push_back(c.value);
    return out;
}

TEST(CardResets, AResetLineGivesBackTheViewAndTheCardsChoices) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);

    // Each card's presses in order (a switch first where it enables the
    // tiles after it), each a batch of its own.
    struct Case {
        const char* name;
        std::vector<int32_t> presses;
    };
    const Case cases[] = {
        {"tone: Reinhard and the green channel", {kOperatorTileBase + 1, kChannelTileBase + 2}},
        {"effects: dashed silhouettes, 4x antialiasing, depth of field with 5 blades",
         {136, kLineStyleTileBase + 1, kAntialiasTileBase + 3, 47, kApertureTileBase + 3}},
        {"floor: its switch and marble", {floor_ids::kFloor, kFloorTileBase + 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = scene_text(s, w);
        std::string page;
        std::vector<float> shown;
        for (const int32_t id : c.presses) {
            const std::vector<sc::ControlDesc> listed = control_pages(s);
            std::string its_page;
            const std::string line = press_line(listed, id, its_page);
            ASSERT_FALSE(line.empty()) << "control " << id << " cannot be pressed here";
            if (page.empty()) {
                page = its_page;
                shown = page_values(listed, page);
            }
            ASSERT_EQ(its_page, page) << "the case's controls are on two cards";
            const Edited pressed = apply_batch(s, w, line);
            ASSERT_EQ(pressed.status, uint32_t(tp::ControlStatus::Ok)) << line << pressed.text;
        }
        ASSERT_NE(scene_text(s, w), before) << "the presses changed nothing";
        const Edited reset = apply_batch(s, w, "press " + page + ".Reset\n");
        ASSERT_EQ(reset.status, uint32_t(tp::ControlStatus::Ok)) << reset.text;
        EXPECT_EQ(scene_text(s, w), before) << "the view kept what the presses chose";
        EXPECT_EQ(page_values(control_pages(s), page), shown) << "the card shows other choices";
    }
    DestroyWindow(w);
}

}  // namespace
