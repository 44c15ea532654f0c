/*
 * Renders the probe pictures of an environment map on a job of its own and lends the finished
 * pixels to the image panel. start_probe_pictures turns the map into a key, starts the job and
 * arms the timer; take_probe_pictures answers that timer until the job is done and moves its
 * pixels into probes.pixels. The panel is given a pointer into that buffer, so it is emptied
 * before the buffer changes. A map's id is its place in the gallery list, so an id means something
 * only against the list it was counted in.
 */
#include "viewer_window/pane/probe_pictures.h"

#include <filesystem>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/env_library.h"
#include "tarnwick/viewer/probe_job.h"
#include "viewer_window/state/probe_pictures_state.h"
#include "viewer_window/timers/viewer_timers.h"
// After the window's headers: the host's names live in a namespace `ui` of
// their own, which would hide the toolkit's from those headers.
#include "tarnwick/viewer/host.h"
#include "tarnwick/viewer/host_registry.h"

namespace tarnwick::dopus {
namespace {

// Letter case and the two slashes are folded, so "Maps/Sky.HDR" equals "maps\sky.hdr". Bytes
// outside ASCII must match exactly.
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

// The write time takes part so that a map saved again under the same path is rendered anew.
bool same_probes(const ProbeKey& a, const ProbeKey& b) {
    return a.path == b.path && a.write_time == b.write_time && a.raster_effects == b.raster_effects;
}

void show_no_probes(ProbePictures& probes, image::ImagePanel& panel, std::u16string note) {
    // The panel lets go of the pixels before they are cleared. probes.shown keeps its old key
    // here, which is why a start also checks that the pixels are not empty.
    panel.set_probes({}, std::move(note));
    probes.pixels.clear();
}

// The 1-based position of `path` among the gallery's maps, 0 when absent.
size_t gallery_position(const std::vector<std::string>& maps, std::wstring_view path) {
    if (path.empty()) return 0;
    const std::string wanted = narrow(path);
    // The first match wins, so a path listed twice gets the lower position. Index 0 gives 1, which
    // leaves 0 free for "absent".
    for (size_t i = 0; i < maps.size(); ++i)
        if (same_ascii_no_case(maps[i], wanted)) return i + 1;
    return 0;
}

}  // namespace

int32_t environment_id_of(std::wstring_view path) {
    if (path.empty()) return 0;
    return int32_t(gallery_position(environment_files(), path));
}

void refresh_file_facts(ShownFileFacts& facts, const std::wstring& file_path, bool force) {
    // `read` tells facts never read from facts read for an empty path, which would otherwise
    // compare equal.
    if (!force && facts.read && facts.path == file_path) return;
    // Starting from blank facts keeps the previous file's id and name from staying on a file the
    // gallery does not hold. Such a file still counts as read, so a later addition to the gallery
    // shows up only when forced.
    facts = ShownFileFacts{};
    facts.path = file_path;
    facts.read = true;
    if (file_path.empty()) return;
    // One copy of the list serves both the search and the lookup, so n - 1 indexes the very list
    // it was found in.
    const std::vector<std::string> maps = environment_files();
    const size_t n = gallery_position(maps, file_path);
    if (n == 0) return;
    facts.environment_id = int32_t(n);
    facts.library_path = maps[n - 1];
    facts.name = environment_name_from_path(facts.library_path);
}

std::u16string gallery_import_refusal(const std::wstring& file_path) {
    if (file_path.empty()) return u"No file is open";
    const EnvImportPlan plan = plan_environment_import(narrow(file_path));
    switch (plan.kind) {
    case EnvImportKind::importable: return {};
    case EnvImportKind::present:
        // The stem drops folder and extension: "C:\maps\dawn.hdr" is named as "dawn".
        return u"Your gallery already has a map named " +
               utf8_to_utf16(narrow(std::filesystem::path(file_path).stem().wstring()));
    default: return utf8_to_utf16(plan.reason);
    }
}

bool host_offers_probes() { return ui::current_host()->offers_probes(); }

ProbeStart start_probe_pictures(ProbePictures& probes, image::ImagePanel& panel, HWND window, bool probes_offered,
                                const std::wstring& file_path, const ProbeMap& map) {
    // A request made while a job is running is dropped, not queued; the running job keeps its own
    // key.
    if (!probes.job.idle()) return ProbeStart::not_needed;
    if (!probes_offered) {
        show_no_probes(probes, panel, u"Probes are not offered in the preview pane");
        return ProbeStart::not_offered;
    }
    int32_t id = 0;
    // The shown file's id comes from the cached facts, so repeated starts for it do not scan the
    // folders; another path is looked up afresh.
    if (map.path == file_path) {
        refresh_file_facts(probes.facts, file_path, false);
        id = probes.facts.environment_id;
    } else {
        id = environment_id_of(map.path);
    }
    const ProbeKey key = make_probe_key(map.path, id, map.raster_effects);
    if (!key.usable()) {
        // The card's own note asks for the map to join the gallery.
        show_no_probes(probes, panel, u"");
        probes.shown = ProbeKey{};
        return ProbeStart::not_needed;
    }
    // A matching key is not enough: show_no_probes clears the pixels and may leave the key behind.
    if (!probes.pixels.empty() && same_probes(key, probes.shown)) return ProbeStart::not_needed;
    if (!probes.job.start(key)) {
        show_no_probes(probes, panel, u"A thread could not be started for them");
        return ProbeStart::refused;
    }
    panel.set_probes_busy(true);
    SetTimer(window, kProbeMapTimer, 60, nullptr);
    return ProbeStart::started;
}

bool take_probe_pictures(ProbePictures& probes, image::ImagePanel& panel, HWND window) {
    if (probes.job.idle()) {
        KillTimer(window, kProbeMapTimer);
        return false;
    }
    // Still rendering: the timer stays armed and asks again at its next tick.
    if (!probes.job.done()) return false;
    KillTimer(window, kProbeMapTimer);
    // Copied before take(), so the pixels are filed under the key they were rendered for.
    const ProbeKey key = probes.job.key;
    // The card lets go of the old pixels before the buffer changes.
    panel.set_probes({}, u"");
    probes.pixels = probes.job.take();
    panel.set_probes_busy(false);
    if (probes.pixels.empty()) {
        // With no pixels and a blank key, the next start for the same map tries again.
        probes.shown = ProbeKey{};
        panel.set_probes({}, u"This map could not be rendered");
        return true;
    }
    probes.shown = key;
    // The panel gets a pointer into probes.pixels, valid until that vector next changes.
    panel.set_probes({probes.pixels.data(), probes.pixels.size(), key.width, key.height}, u"");
    return true;
}

}  // namespace tarnwick::dopus
