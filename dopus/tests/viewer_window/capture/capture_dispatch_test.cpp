// A finished capture lands by what it was for. The captures here are fake
// jobs on a real viewer window's capture job (no render), so each purpose
// can be given the product it must handle: a clipboard copy reaches the
// real clipboard, a still waited on by an export job whose kind is exactly
// "still" goes to that job, any other still is saved as a PNG, an empty
// product says why and leaves the clipboard alone, and the capture timer
// lands a capture whose message was lost (the late message then does
// nothing).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/plain_test_host.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;

// A viewer window with Documents\Tarnwick under a private profile.
struct DispatchWindow {
    tw_test::TempDir profile;
    std::wstring old_profile;
    HWND w = nullptr;
    ViewerState* s = nullptr;
    fs::path documents;

    explicit DispatchWindow(int32_t width = 160, int32_t height = 120) {
        wchar_t buffer[512];
        const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buffer, 512);
        if (n > 0 && n < 512) old_profile.assign(buffer, n);
        documents = profile.path() / "Documents" / "Tarnwick";
        fs::create_directories(documents);
        SetEnvironmentVariableW(L"USERPROFILE", profile.path().wstring().c_str());
        w = make_viewer_window(0, width, height);
        s = w ? viewer_state_of(w) : nullptr;
    }
    ~DispatchWindow() {
        if (w) DestroyWindow(w);
        SetEnvironmentVariableW(L"USERPROFILE", old_profile.empty() ? nullptr : old_profile.c_str());
    }
    // Starts a fake capture for `dest` that hands back `product`.
    bool start(CaptureDest dest, const CaptureProduct& product) {
        if (!s->capture_job.start([product](const std::atomic<bool>&) { return product; })) return false;
        s->captures.dest = dest;
        s->captures.note_fit.width = 3;
        s->captures.note_fit.height = 2;
        return true;
    }
    bool landed() const { return !s->capture_job.state; }
};

// 3 x 2 BGRA pixels: blue, green, red; white, black, half grey.
CaptureProduct pixels_product() {
    CaptureProduct p;
    p.width = 3;
    p.height = 2;
    p.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255};
    p.status = CaptureStatus::Done;
    return p;
}

// The PNG signature and a few bytes: enough to be written, never decoded.
CaptureProduct encoded_product() {
    CaptureProduct p;
    p.width = 3;
    p.height = 2;
    p.encoded = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
    p.status = CaptureStatus::Done;
    return p;
}

CaptureProduct empty_product(CaptureStatus status, std::string message = {}) {
    CaptureProduct p;
    p.status = status;
    p.message = std::move(message);
    return p;
}

std::string note_of(const ViewerState& s) { return utf16_to_utf8(s.captures.note); }

// What became of a landed capture.
enum class Outcome { Clipboard, ExportJob, SavedPng, Note, Nothing };

struct DispatchCase {
    const char* name;
    CaptureDest dest;
    const char* export_kind;  // the waiting export job's kind; null: none waits
    CaptureProduct product;
    Outcome outcome;
    const char* note;  // the note when the outcome is Note
};

TEST(CaptureDispatch, EachPurposeGoesToItsHandler) {
    const std::vector<DispatchCase> cases = {
        {"clipboard copy", CaptureDest::Clipboard, nullptr, pixels_product(), Outcome::Clipboard, nullptr},
        {"still for a still job", CaptureDest::Still, "still", encoded_product(), Outcome::ExportJob, nullptr},
        {"kind in capitals", CaptureDest::Still, "Still", encoded_product(), Outcome::SavedPng, nullptr},
        {"kind one letter short", CaptureDest::Still, "stil", encoded_product(), Outcome::SavedPng, nullptr},
        {"kind one letter long", CaptureDest::Still, "stills", encoded_product(), Outcome::SavedPng, nullptr},
        {"kind a screenshot", CaptureDest::Still, "screenshot", encoded_product(), Outcome::SavedPng, nullptr},
        {"still, no job waits", CaptureDest::Still, nullptr, encoded_product(), Outcome::SavedPng, nullptr},
        {"clipboard copy that failed to render", CaptureDest::Clipboard, nullptr,
         empty_product(CaptureStatus::Render_Failed, "the helper went away"), Outcome::Note, "the helper went away"},
        {"still that failed to encode", CaptureDest::Still, nullptr, empty_product(CaptureStatus::Encode_Failed),
         Outcome::Note, "The picture could not be encoded."},
        {"region outside the picture", CaptureDest::Clipboard, nullptr, empty_product(CaptureStatus::Crop_Failed),
         Outcome::Note, "The picture could not be encoded."},
        {"nothing rendered", CaptureDest::Clipboard, nullptr, empty_product(CaptureStatus::Nothing), Outcome::Note,
         "The capture was cancelled."},
        {"a run's frame", CaptureDest::RunFrame, nullptr, encoded_product(), Outcome::Nothing, nullptr},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchWindow dw;
        ASSERT_NE(dw.s, nullptr);
        ViewerState& s = *dw.s;
        ExportJob& job = s.captures.export_job;
        if (c.export_kind) {
            job.id = 7;
            job.kind = c.export_kind;
            job.phase = 2;
            job.stem = L"front";
        }
        s.captures.note = u"before";
        ASSERT_TRUE(dw.start(c.dest, c.product));
        ASSERT_TRUE(pump_until([&] { return dw.landed(); }, 10000));
        if (c.outcome == Outcome::SavedPng)
            pump_until([&] { return s.captures.note.rfind(u"Saved ", 0) == 0; }, 10000);
        else if (c.outcome == Outcome::ExportJob)
            pump_until([&] { return job.id == 0; }, 10000);
        else
            pump_until([] { return false; }, 200);
        // The clipboard is the desktop's, shared with other tests: the copy
        // is told by its owner, the window.
        const bool clipboard_written = GetClipboardOwner() == dw.w;

        EXPECT_EQ(clipboard_written, c.outcome == Outcome::Clipboard);
        // The still job writes its picture into the export folder and ends.
        EXPECT_EQ(fs::exists(dw.documents / "front.png"), c.outcome == Outcome::ExportJob);
        EXPECT_EQ(fs::exists(dw.documents / "capture.png"), c.outcome == Outcome::SavedPng) << note_of(s);
        switch (c.outcome) {
        case Outcome::Clipboard: EXPECT_EQ(s.captures.note, u"Copied at 3 \u00d7 2") << note_of(s); break;
        case Outcome::SavedPng: EXPECT_EQ(s.captures.note, u"Saved capture.png at 3 \u00d7 2") << note_of(s); break;
        case Outcome::Note: EXPECT_EQ(note_of(s), c.note); break;
        case Outcome::ExportJob:
        case Outcome::Nothing: EXPECT_EQ(note_of(s), "before"); break;
        }
        // The capture card shows what this capture came to (its hint when
        // it came to no note), and the folder link once a file was written.
        const DisplayPanel& panel = s.display_panel;
        ASSERT_NE(panel.cc.hint, nullptr);
        ASSERT_NE(panel.cc.open_folder, nullptr);
        const bool noted = c.outcome == Outcome::Clipboard || c.outcome == Outcome::SavedPng || c.outcome == Outcome::Note;
        EXPECT_EQ(panel.cc.hint->text, noted ? s.captures.note : u"This view, without the toolbar.");
        EXPECT_EQ(panel.cc.open_folder->visible, c.outcome == Outcome::SavedPng);
        if (c.export_kind) {
            // A job that did not take the still still waits for one.
            if (c.outcome != Outcome::ExportJob) { EXPECT_EQ(job.id, 7u); }
            job.id = 0;  // nothing of the test's making is left to finish
        }
    }
}

class FolderHost final : public tarnwick::dopus::testing::PlainTestHost {
public:
    bool shell = false;
    int asked = 0;
    bool can_start_programs() override { return shell; }
    bool open_known_target(dopus::ui::OpenTargetId) override {
        ++asked;
        return true;
    }
};

// "Open the folder" under a saved capture, clicked: the viewer shows the
// folder the picture went into when it may start the shell itself, else
// the host is asked for its export place.
TEST(CaptureDispatch, TheFolderLinkUnderASavedCaptureOpensItsFolder) {
    DispatchWindow dw(900, 700);
    ASSERT_NE(dw.s, nullptr);
    ViewerState& s = *dw.s;
    ASSERT_TRUE(dw.start(CaptureDest::Still, encoded_product()));
    ASSERT_TRUE(pump_until([&] { return s.captures.note.rfind(u"Saved ", 0) == 0; }, 10000)) << note_of(s);
    ASSERT_TRUE(fs::exists(fs::path(s.captures.last_capture_folder) / "capture.png"));
    // Hidden, the model pane paints nothing (no render helper starts).
    ShowWindow(dw.w, SW_HIDE);
    s.scene = tarnwick::dopus::testing::tetrahedron();
    s.content_kind = ContentKind::model;

    FolderHost host;
    dopus::ui::Host* const before = dopus::ui::current_host();
    dopus::ui::install_host(&host);
    set_shell_stub(true);
    for (const bool shell : {false, true}) {
        SCOPED_TRACE(shell ? "the viewer's own shell" : "the host's export place");
        host.shell = shell;
        const int asked = host.asked;
        const int32_t opened = shell_stub_open_count();
        const tarnwick::ui::Rect r = tarnwick::dopus::testing::card_control_rect(dw.w, s.display_panel, 643);
        ASSERT_FALSE(r.empty()) << "the link is not shown";
        const int32_t x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        SendMessageW(dw.w, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        SendMessageW(dw.w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(dw.w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        EXPECT_TRUE(pump_until([&] { return host.asked > asked || shell_stub_open_count() > opened; }, 5000));
        EXPECT_EQ(host.asked, shell ? asked : asked + 1);
        EXPECT_EQ(shell_stub_open_count(), shell ? opened + 1 : opened);
    }
    set_shell_stub(false);
    dopus::ui::install_host(before);
}

// The capture timer lands a finished capture whose message never came; the
// message arriving afterwards finds nothing to land.
TEST(CaptureDispatch, TheTimerLandsACaptureWhoseMessageWasLost) {
    DispatchWindow dw;
    ASSERT_NE(dw.s, nullptr);
    ViewerState& s = *dw.s;
    s.capture_job.on_done = nullptr;  // the message is lost
    ASSERT_TRUE(dw.start(CaptureDest::Still, empty_product(CaptureStatus::Encode_Failed)));
    ASSERT_TRUE(pump_until([&] { return s.capture_job.finished(); }, 10000));
    pump_until([] { return false; }, 100);
    EXPECT_FALSE(dw.landed()) << "nothing but the timer lands it";
    EXPECT_TRUE(run_capture_timer(s, dw.w, kCaptureTimer));
    EXPECT_TRUE(dw.landed());
    EXPECT_EQ(note_of(s), "The picture could not be encoded.");

    s.captures.note = u"kept";
    PostMessageW(dw.w, VWM_CAPTURE_READY, 0, 0);
    pump_until([] { return false; }, 200);
    EXPECT_EQ(note_of(s), "kept");
}

// Run only by capture_clipboard_x_test.sh, which sets TW_X_CLIPBOARD_DIR: a 3 x 2
// clipboard capture lands on the real clipboard, "ready" is written into
// that folder, and the window stays until the script writes "done" there
// (having read the picture through the X clipboard).
TEST(CaptureDispatch, DISABLED_ClipboardCopyForTheXClipboard) {
    wchar_t folder[512];
    const DWORD n = GetEnvironmentVariableW(L"TW_X_CLIPBOARD_DIR", folder, 512);
    ASSERT_TRUE(n > 0 && n < 512) << "TW_X_CLIPBOARD_DIR names no folder";
    const fs::path dir(std::wstring(folder, n));
    DispatchWindow dw;
    ASSERT_NE(dw.s, nullptr);
    ASSERT_TRUE(dw.start(CaptureDest::Clipboard, pixels_product()));
    ASSERT_TRUE(pump_until([&] { return dw.landed(); }, 10000));
    ASSERT_EQ(note_of(*dw.s).rfind("Copied", 0), 0u) << note_of(*dw.s);
    std::ofstream(dir / "ready") << "ready\n";
    EXPECT_TRUE(pump_until([&] { return fs::exists(dir / "done"); }, 100000));
}

}  // namespace
