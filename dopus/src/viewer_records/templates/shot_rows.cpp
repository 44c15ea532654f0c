/*
 * Turns a template's shots into display rows and passes presses on the rows' move buttons to the
 * card.
 */
#include "tarnwick/viewer_records/templates/shot_rows.h"

#include <string>
#include <utility>

#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/viewer_records/templates/shots_card.h"

namespace tarnwick::dopus {

// Makes one row per shot, including those switched off, so row and shot indices agree.
std::vector<ShotRowEntry> shot_row_entries(const ShotTemplate& t) {
    std::vector<ShotRowEntry> rows;
    rows.reserve(t.shots.size());
    for (const TemplateShot& shot : t.shots) {
        ShotRowEntry r;
        r.name.assign(shot.role.begin(), shot.role.end());
        r.on = shot.on;
        r.width = shot.width;
        r.height = shot.height;
        const std::string output = shot_format_label(shot);
        // Copying char by char is enough here because the format labels are plain ASCII.
        r.output.assign(output.begin(), output.end());
        r.still = !is_movie_format(shot.encoding);
        rows.push_back(std::move(r));
    }
    return rows;
}

bool shot_row_press(ShotsCard& card, int32_t id) {
    const bool up = id >= kShotUpBase && id < kShotUpBase + int32_t(kMaxShotRows);
    const bool down = id >= kShotDownBase && id < kShotDownBase + int32_t(kMaxShotRows);
    // The card moves the shot in its working copy and refreshes the rows.
    return (up || down) && card.on_templates_click(id);
}

}  // namespace tarnwick::dopus
