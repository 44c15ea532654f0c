// The printer list a window's settings seed carries: the shipped
// printers.ini (or the one TARNWICK_PRINTERS_INI names) with the user's own
// printers.ini merged over it. Reads files: run it off the UI thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tarnwick/viewer/printer_list.h"

namespace tarnwick::dopus {

// A printer file is small; a bigger one is refused unread.
inline constexpr uint64_t kPrinterFileLimit = 256 * 1024;
// Each copy of the user's printers.ini is read up to this size.
inline constexpr uint64_t kUserPrinterFileLimit = 4 * 1024 * 1024;

// The base list from `named` (the variable's value; empty when unset or
// 260 characters or longer) or else from `shipped` (the file beside the
// render helper; empty for none): a regular file on a disk of at most
// kPrinterFileLimit bytes. A named file that is bigger, or no disk file, is
// refused with a warning and the shipped list is read instead.
std::vector<PrinterVolume> read_base_printers(const std::wstring& named, const std::wstring& shipped);

// The base list of TARNWICK_PRINTERS_INI or the render helper's folder,
// then the roaming and the LocalLow copy of the user's printers.ini merged
// over it, in that order.
std::vector<PrinterVolume> read_printers();

class DisplayPanel;
struct OpenRecords;
struct ViewerState;

// The printer list on its way to a window (VWM_PRINTERS).
struct PrinterList {
    std::vector<PrinterVolume> printers;
};

// Reads the printer list on a detached job that posts VWM_PRINTERS; false
// when no job could be had (the print card then offers no printers).
bool start_printer_read(HWND window);

// The list arrived: marked arrived, "printers: N build volumes offered"
// logged, handed to the print card, and the printer the settings remember
// chosen again by its exact name (none when it is no longer listed).
// It writes the window's open records and panel.
void adopt_printers(ViewerState& state, std::vector<PrinterVolume> printers);

// A press of the print card's printer tile `id` (kPrinterTileBase + index):
// that printer is chosen and remembered in the settings; of its "Fit": the
// model scaled down to the chosen printer's volume, to the nearest
// thousandth (nothing without a printer or a model); of its "Actual size":
// the print scale back to 1; of a unit chip of the size card (kUnitTileBase
// + 0..3: mm, cm, in, m): the model's lengths read in that unit as the
// user's choice, while a model is open whose file states no unit. The pane
// is asked to repaint only where the bed's labels stood and stand now, with
// the places of the panel that changed (the press marks itself repainted,
// so the panel's whole-window repaint after an edit is left out). False for
// any other id.
bool print_card_press(ViewerState& state, HWND window, uint32_t id);

}  // namespace tarnwick::dopus
