#include "viewer_window/pane/probe_pictures.h"

#include <string>

#include "services/content_folders.h"
#include "services/probe_job.h"
#include "tarnwick/base/utf16.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/viewer_timers.h"

namespace tarnwick::dopus {
namespace {

bool same_ascii_no_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x == '/') x = '\\';
        if (y == '/') y = '\\';
        if (x != y) return false;
    }
    return true;
}

bool same_probes(const ProbeKey& a, const ProbeKey& b) {
    return a.path == b.path && a.write_time == b.write_time && a.raster_effects == b.raster_effects;
}

void show_no_probes(ViewerState& s, std::u16string note) {
    s.image_panel.set_probes({}, std::move(note));
    s.probe_pixels.clear();
}

}  // namespace

int32_t environment_id_of(std::wstring_view path) {
    if (path.empty()) return 0;
    const std::string wanted = narrow(path);
    const std::vector<std::string> maps = environment_files();
    for (size_t i = 0; i < maps.size(); ++i)
        if (same_ascii_no_case(maps[i], wanted)) return int32_t(i + 1);
    return 0;
}

ProbeStart start_probe_pictures(ViewerState& s, HWND window, bool probes_offered, std::wstring_view map_path,
                                int32_t raster_effects) {
    if (!s.probe_job.idle()) return ProbeStart::not_needed;
    if (!probes_offered) {
        show_no_probes(s, u"Probes are not offered in the preview pane");
        return ProbeStart::not_offered;
    }
    const ProbeKey key = make_probe_key(map_path, environment_id_of(map_path), raster_effects);
    if (!key.usable()) {
        // The card's own note asks for the map to join the gallery.
        show_no_probes(s, u"");
        s.probe_shown = ProbeKey{};
        return ProbeStart::not_needed;
    }
    if (!s.probe_pixels.empty() && same_probes(key, s.probe_shown)) return ProbeStart::not_needed;
    if (!s.probe_job.start(key)) {
        show_no_probes(s, u"A thread could not be started for them");
        return ProbeStart::refused;
    }
    s.image_panel.set_probes_busy(true);
    SetTimer(window, kProbeMapTimer, 60, nullptr);
    return ProbeStart::started;
}

bool take_probe_pictures(ViewerState& s, HWND window) {
    if (s.probe_job.idle()) {
        KillTimer(window, kProbeMapTimer);
        return false;
    }
    if (!s.probe_job.done()) return false;
    KillTimer(window, kProbeMapTimer);
    const ProbeKey key = s.probe_job.key;
    // The card lets go of the old pixels before the buffer changes.
    s.image_panel.set_probes({}, u"");
    s.probe_pixels = s.probe_job.take();
    s.image_panel.set_probes_busy(false);
    if (s.probe_pixels.empty()) {
        s.probe_shown = ProbeKey{};
        s.image_panel.set_probes({}, u"This map could not be rendered");
        return true;
    }
    s.probe_shown = key;
    s.image_panel.set_probes({s.probe_pixels.data(), s.probe_pixels.size(), key.width, key.height}, u"");
    return true;
}

}  // namespace tarnwick::dopus
