#include "tarnwick/panels/display/demo_scene_card.h"

#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/ids/demo_scene_ids.h"

namespace tarnwick::dopus {

DemoSceneCard::DemoSceneCard() {
    auto card = std::make_unique<ui::Card>();
    card->id = demo_scene_ids::kCard;
    ui::Label* title = card->content->add(make_label(u"DEMO SCENE", 2));
    title->fixed_height = 22;
    ui::Label* hint =
        card->content->add(make_label(u"Open a file of your own with the folder button, or drop one on this window."));
    hint->fixed_height = 22;
    root.set_root(std::move(card));
}

void DemoSceneCard::layout(int32_t w, int32_t h) {
    const int32_t c = root.root ? root.root->height(root.theme, 560) : 0;
    shown = c > 0 && w >= 592 && int64_t(h) >= int64_t(c) + 32;
    if (shown) root.layout({16, 16, 576, c + 16});
}

void DemoSceneCard::paint(ui::Canvas& canvas, ui::PaintOutput& output) const {
    if (shown) root.paint(canvas, output);
}

ui::Rect DemoSceneCard::shown_rect() const {
    if (!shown || !root.root) return {};
    return root.root->rect;
}

}  // namespace tarnwick::dopus
