// The image panel's Probes card as the window drives it: a probe job
// started for the open map while the card is open, and timer 12's poll that
// takes its pixels into the window's buffer and lends them to the card.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

struct ProbePictures;
struct ShownFileFacts;
namespace image {
class ImagePanel;
}

// The renderer's id of a map: its 1-based position among the gallery's maps
// (the install's, the gallery folder's, then the user's), compared without
// ASCII case; 0 when the gallery does not hold it.
int32_t environment_id_of(std::wstring_view path);

// Reads the environment library's facts of the shown file `file_path` into
// `facts` (its id, gallery path and shown name) when forced or when the
// path differs from the one they were read for; the library's folders are
// scanned only then.
void refresh_file_facts(ShownFileFacts& facts, const std::wstring& file_path, bool force);

// Why "Use this HDRI" cannot take the shown file `file_path` into the
// user's gallery, in the card's words: a file of another kind, no folder to
// keep maps in, or a map of the same name already there. Empty when it can.
// Looks at the user's folder on the calling thread.
std::u16string gallery_import_refusal(const std::wstring& file_path);

// What a start did.
enum class ProbeStart : int32_t { not_needed = 0, started = 1, refused = 2, not_offered = 3 };

// A map the probes are asked for: its path and the raster effects they
// are rendered with.
struct ProbeMap {
    std::wstring_view path;
    int32_t raster_effects = 0;
};

// With the Probes card open and no job running: in a host that does not
// offer probes the card says so; otherwise a job starts for the map unless
// the probes on show were made for the same path, write time and raster
// effects. The shown file's id (`file_path`, the window's) comes from its
// file facts. A job that cannot start leaves "A thread could not be started
// for them". Starting sets the card busy and arms timer 12 (60 ms).
// `probes` and `panel` are the window's.
ProbeStart start_probe_pictures(ProbePictures& probes, image::ImagePanel& panel, HWND window, bool probes_offered,
                                const std::wstring& file_path, const ProbeMap& map);

// Whether the current host offers probes where it shows the window: not in
// Explorer's sandboxed preview pane, though a lister's viewer pane, a
// preview pane too, does.
bool host_offers_probes();

// Timer 12: stops the timer when the job is idle or done; a finished job's
// pixels go to the card (or "This map could not be rendered"). True when
// the card changed.
bool take_probe_pictures(ProbePictures& probes, image::ImagePanel& panel, HWND window);

}  // namespace tarnwick::dopus
