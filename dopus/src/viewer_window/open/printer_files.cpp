#include "viewer_window/open/printer_files.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/panels/display/measure_texts.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/paint/print_bed.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

constexpr size_t kPrinterPathLimit = 260;

void free_printers(WPARAM, LPARAM lparam) { delete reinterpret_cast<PrinterList*>(lparam); }

// A list that reaches a window without state (or the teardown drain) is
// freed through the table; installed before any window exists.
const bool g_printers_freer_installed = [] {
    set_payload_freer(VWM_PRINTERS, &free_printers);
    return true;
}();

enum class PrinterFile { read, missing, refused };

// The file's printers when it is a regular disk file of at most
// kPrinterFileLimit bytes.
PrinterFile read_printer_file(const std::wstring& path, std::vector<PrinterVolume>& out) {
    if (!is_device_path(path.c_str()) && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return PrinterFile::missing;
    const DiskFileRead read = read_disk_file(path.c_str(), kPrinterFileLimit);
    if (read.outcome == DiskFileRead::too_large) {
        TW_WARN("printers: {} is {} bytes; a printer list is at most {} bytes, so it is not read", narrow(path),
                read.size, kPrinterFileLimit);
        return PrinterFile::refused;
    }
    if (read.outcome != DiskFileRead::read) {
        // An empty file is a list without printers.
        if (read.reason == "empty") return PrinterFile::missing;
        TW_WARN("printers: {} is not read as a printer list: {}", narrow(path), read.reason);
        return PrinterFile::refused;
    }
    out = parse_printers_ini(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
    return PrinterFile::read;
}

std::wstring env_path(const wchar_t* name) {
    wchar_t buffer[kPrinterPathLimit + 1];
    const DWORD n = GetEnvironmentVariableW(name, buffer, DWORD(std::size(buffer)));
    if (n == 0 || n >= kPrinterPathLimit) return {};
    return std::wstring(buffer, n);
}

}  // namespace

std::vector<PrinterVolume> read_base_printers(const std::wstring& named, const std::wstring& shipped) {
    std::vector<PrinterVolume> list;
    // A named file that is missing or empty gives no printers; one that is
    // refused leaves the shipped list in its place.
    if (!named.empty() && read_printer_file(named, list) != PrinterFile::refused) return list;
    if (!shipped.empty()) read_printer_file(shipped, list);
    return list;
}

std::vector<PrinterVolume> read_printers() {
    const std::string helper_dir = install_dir();
    const std::wstring shipped = helper_dir.empty() ? std::wstring() : widen(helper_dir) + L"\\printers.ini";
    std::vector<PrinterVolume> list = read_base_printers(env_path(L"TARNWICK_PRINTERS_INI"), shipped);
    const UserStoreText user = read_user_store(L"printers.ini", kUserPrinterFileLimit);
    for (const std::string* copy : {&user.roaming, &user.fallback})
        if (!copy->empty()) list = merge_printer_volumes(std::move(list), parse_printers_ini(*copy));
    return list;
}

}  // namespace tarnwick::dopus

namespace tarnwick::dopus {

bool start_printer_read(HWND window) {
    (void)g_printers_freer_installed;
    const bool started = run_detached([window] {
        std::unique_ptr<PrinterList> list;
        try {
            list = std::make_unique<PrinterList>();
            list->printers = read_printers();
        } catch (...) {
            return;  // nothing to offer; the card stays without printers
        }
        post_record(window, VWM_PRINTERS, std::move(list));
    });
    if (!started) TW_WARN("printers: no thread to read the printer list");
    return started;
}

void adopt_printers(ViewerState& s, std::vector<PrinterVolume> printers) {
    DisplayPanel& panel = s.display_panel;
    s.opening.printers_arrived = true;
    TW_INFO("printers: {} build volumes offered", printers.size());
    std::vector<PrinterEntry> entries;
    entries.reserve(printers.size());
    for (const PrinterVolume& p : printers) {
        if (!p.usable()) continue;
        entries.push_back(PrinterEntry{p.name, double(p.width), double(p.depth), double(p.height), p.circular});
        if (entries.size() == kMaxPrinters) break;
    }
    const PrintBedRepaint bed(s, s.hwnd);
    panel.set_printers(std::move(entries));
    if (!s.settings.printer.empty()) panel.select_printer(utf8_to_utf16(s.settings.printer));
    bed.repaint(s);
}

namespace {

// The print scale "Fit" gives: the model scaled down to the chosen printer's
// volume, to the nearest thousandth (a model a thousand times too big still
// gets the smallest scale, not the actual size); none without a printer or
// a model.
std::optional<float> fitting_print_scale(const DisplayPanel& p) {
    if (p.machine < 0 || size_t(p.machine) >= p.printers.size() || !p.model_open) return std::nullopt;
    const PrinterEntry& printer = p.printers[size_t(p.machine)];
    const FitResult fit = fit_on_bed(p.print_size, printer.width, printer.depth, printer.height, printer.circular);
    return float(std::max(std::round(double(p.print_scale) * fit.scale * 1000) / 1000, 0.001));
}

}  // namespace

bool print_card_press(ViewerState& s, HWND window, uint32_t id) {
    constexpr uint32_t kFit = kPrintBlockBase, kActualSize = kPrintBlockBase + 1;
    DisplayPanel& p = s.display_panel;
    // A unit chip of the size card: the model's lengths are read in that
    // unit, while the file does not state one (the chips are hidden then).
    const int64_t unit = int64_t(id) - kUnitTileBase;
    if (unit >= 0 && unit < 4) {
        if (!p.model_open || p.units_from_file) return true;
        record_panel_before_change(hosted_panel(s), s.display_panel);
        const PrintBedRepaint bed(s, window);
        p.choose_units(int32_t(unit));
        bed.repaint(s);
        mark_panel_changes(s.display_panel, s.captures.sprite, panel_layout_facts(s), window);
        s.repaint.press_repainted = true;
        return true;
    }
    const int64_t index = int64_t(id) - kPrinterTileBase;
    const bool tile = index >= 0 && uint64_t(index) < p.printers.size();
    if (!tile && id != kFit && id != kActualSize) return false;
    std::optional<float> scale = 1.0f;
    if (id == kFit) scale = fitting_print_scale(p);
    if (!tile && !scale) return true;
    record_panel_before_change(hosted_panel(s), s.display_panel);
    const PrintBedRepaint bed(s, window);
    if (tile) {
        const std::u16string name = p.printers[size_t(index)].name;
        p.select_printer(name);
        s.settings.printer = utf16_to_utf8(name);
        mark_settings_dirty(s.settings_write_pending, window);
    } else {
        p.set_print_scale(*scale);
    }
    bed.repaint(s);
    mark_panel_changes(s.display_panel, s.captures.sprite, panel_layout_facts(s), window);
    s.repaint.press_repainted = true;
    return true;
}

}  // namespace tarnwick::dopus
