// Which printer file the seed's list comes from: the named file when it is
// a small regular file on a disk, else the shipped one.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/printer_files.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

// Binary mode keeps each "\n" as one byte, so a file is exactly as long as its string; the case at
// the size limit depends on that. The temporary stream closes at the end of the statement, so the
// file is complete before a reader opens it.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Puts ";" after each name, so one string comparison checks the number of printers and their order
// as well as the names; an empty list gives "". Each UTF-16 unit is cut to one char, which loses
// nothing for the ASCII names used here.
std::string names_of(const std::vector<PrinterVolume>& list) {
    std::string out;
    for (const PrinterVolume& p : list) out += std::string(p.name.begin(), p.name.end()) + ";";
    return out;
}

TEST(PrinterFiles, TheNamedFileIsReadOnlyWhenSmallAndOnADisk) {
    tw_test::TempDir dir;
    // These 20 bytes are one complete printer. The at-limit text pads them with kPrinterFileLimit
    // - 20 "#" characters, a last line that adds no printer, so "Named;" still comes back from a
    // file of exactly the limit.
    const std::string one = "[Named]\nx=1\ny=1\nz=1\n";
    write_text(dir / "named.ini", one);
    write_text(dir / "shipped.ini", "[Shipped]\nx=1\ny=1\nz=1\n");
    write_text(dir / "empty.ini", "");
    // Exactly at the limit is read; one byte more is refused.
    std::string at_limit = one + std::string(kPrinterFileLimit - one.size(), '#');
    write_text(dir / "at_limit.ini", at_limit);
    write_text(dir / "past_limit.ini", at_limit + "#");
    const std::wstring shipped = (dir / "shipped.ini").wstring();
    // Two outcomes are kept apart here. A named file that is missing or empty gives no printers at
    // all, while one that is too long, a folder or a device is passed over and the shipped list is
    // used.
    const struct {
        const char* what;
        std::wstring named;
        std::string names;
    } cases[] = {
        {"no variable", L"", "Shipped;"},
        {"a named file", (dir / "named.ini").wstring(), "Named;"},
        {"a named file at the limit", (dir / "at_limit.ini").wstring(), "Named;"},
        {"a named file past the limit", (dir / "past_limit.ini").wstring(), "Shipped;"},
        {"a missing named file", (dir / "none.ini").wstring(), ""},
        {"an empty named file", (dir / "empty.ini").wstring(), ""},
        {"a folder", dir.path().wstring(), "Shipped;"},
        {"a device", L"\\\\.\\pipe\\tw-printers", "Shipped;"},
    };
    for (const auto& c : cases) EXPECT_EQ(names_of(read_base_printers(c.named, shipped)), c.names) << c.what;
    // With no shipped path to fall back on, a refused named file leaves the list empty.
    EXPECT_EQ(names_of(read_base_printers((dir / "past_limit.ini").wstring(), L"")), "");
}

// Every window's printer list reaches its build-volume card, the unusable
// entries left out.
TEST(PrinterFiles, EveryWindowGetsTheUsablePrinters) {
    tw_test::TempDir dir;
    // Three sections, two usable printers: Round gives no y but is a circle, so x=180 is enough,
    // while Broken has neither y nor z and is left out.
    write_text(dir / "named.ini", "[Desk]\nx=220\ny=220\nz=250\n[Round]\nx=180\nz=200\nshape = circle\n[Broken]\nx=1\n");
    // The variable belongs to the whole process and has to be set before a window is made, since
    // the window starts reading the list by itself.
    ASSERT_TRUE(SetEnvironmentVariableW(L"TARNWICK_PRINTERS_INI", (dir / "named.ini").wstring().c_str()));
    for (int window = 0; window < 2; ++window) {
        HWND w = testing::make_viewer_window(0, 400, 300, false);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        // The list arrives while messages are pumped, so the panel's printers mean nothing until
        // this flag is set.
        ASSERT_TRUE(testing::pump_until([&] { return s.opening.printers_arrived; }, 20000)) << window;
        const std::vector<PrinterEntry>& printers = s.display_panel.printers;
        ASSERT_EQ(printers.size(), 2u) << window;
        EXPECT_EQ(printers[0].name, u"Desk");
        EXPECT_EQ(printers[0].height, 250);
        EXPECT_EQ(printers[1].name, u"Round");
        EXPECT_TRUE(printers[1].circular);
        DestroyWindow(w);
    }
    // A null value deletes the variable, so later tests in this process do not look for a file in
    // a folder that goes away with this test.
    SetEnvironmentVariableW(L"TARNWICK_PRINTERS_INI", nullptr);
}

// The window reads the list once it is ready and offers it on the print
// card, choosing again the printer its settings remember by its exact name.
TEST(PrinterFiles, AReadyWindowOffersTheListAndTheRememberedPrinter) {
    tw_test::TempDir dir;
    write_text(dir / "named.ini", "[Alpha]\nx=200\ny=200\nz=180\n[Beta]\nx=250\ny=210\nz=200\n");
    const std::wstring named = (dir / "named.ini").wstring();
    SetEnvironmentVariableW(L"TARNWICK_PRINTERS_INI", named.c_str());
    HWND w = testing::make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(testing::pump_until([&] { return s.opening.printers_arrived; }, 10000));
    ASSERT_GE(s.display_panel.printers.size(), 2u);
    EXPECT_EQ(s.display_panel.printers[0].name, u"Alpha");
    EXPECT_EQ(s.display_panel.printers[1].name, u"Beta");

    PrinterVolume a{u"Alpha", 200, 200, 180, false}, b{u"Beta", 250, 210, 200, false};
    // The machine value is an index into the adopted list, with -1 for no choice: "Beta" is second
    // in {a, b}, hence 1, while "beta" differs in case and gives -1.
    const struct {
        const char* what;
        std::string remembered;
        std::vector<PrinterVolume> list;
        int32_t machine;
    } cases[] = {
        {"the remembered printer", "Beta", {a, b}, 1},
        {"names are compared exactly", "beta", {a, b}, -1},
        {"no longer listed", "Gamma", {a, b}, -1},
        {"an empty list", "Beta", {}, -1},
    };
    for (const auto& c : cases) {
        // The first case ends with machine 1. Clearing the choice before each adoption keeps that
        // from carrying over, so the result comes from the remembered name and the new list alone.
        s.display_panel.select_printer(u"");
        s.settings.printer = c.remembered;
        adopt_printers(s, c.list);
        EXPECT_EQ(s.display_panel.machine, c.machine) << c.what;
        EXPECT_EQ(s.display_panel.printers.size(), c.list.size()) << c.what;
    }
    DestroyWindow(w);
    SetEnvironmentVariableW(L"TARNWICK_PRINTERS_INI", nullptr);
}

}  // namespace
}  // namespace tarnwick::dopus
