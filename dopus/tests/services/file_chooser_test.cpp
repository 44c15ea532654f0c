// The file chooser: answers from the environment, the shell stub, the
// pattern lists and messages, document saving, and real dialogs raised
// through COM and cancelled by a watcher that finds them by their titles.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "log_capture.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/shell_open.h"
#include "test_support.h"

using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

const wchar_t* const kAnswers[] = {L"TARNWICK_OPEN_CHOICE", L"TARNWICK_SAVE_CHOICE", L"TARNWICK_FOLDER_CHOICE"};

struct Quiet {
    Quiet() {
        for (const wchar_t* name : kAnswers) SetEnvironmentVariableW(name, nullptr);
        set_shell_stub(false);
    }
    ~Quiet() {
        for (const wchar_t* name : kAnswers) SetEnvironmentVariableW(name, nullptr);
        set_shell_stub(false);
    }
};

const ChooserFilter kModels{L"Pick a model", L"Models", L"*.glb;*.fbx"};

// Each kind of dialog, raised the way a caller raises it.
ChoiceResult raise(int kind, std::wstring& path, const std::wstring& title = L"Pick a model") {
    ChooserFilter filter = kModels;
    filter.title = title;
    if (kind == 0) return choose_file_to_open(nullptr, filter, path);
    if (kind == 1) return choose_file_to_save(nullptr, filter, L"suggested", L".glb", path);
    return choose_folder(nullptr, title, path);
}

bool accepts_rig(std::span<const uint8_t> text) {
    const std::string_view magic = "TWRIG\n";
    return text.size() >= magic.size() && std::equal(magic.begin(), magic.end(), text.begin());
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

TEST(FileChooser, AnswerVariablesDecideAndSayWhy) {
    Quiet quiet;
    const char* words[] = {"chooser: TARNWICK_OPEN_CHOICE answers this open dialog; no dialog is shown",
                           "chooser: TARNWICK_SAVE_CHOICE answers this save dialog; no dialog is shown",
                           "chooser: TARNWICK_FOLDER_CHOICE answers this folder dialog; no dialog is shown"};
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        tw_test::WarnLines::get().take();
        // The path need not exist; every call decides again and says so again.
        SetEnvironmentVariableW(kAnswers[kind], L"Q:\\no such\\model.glb");
        for (int again = 0; again < 2; ++again) {
            std::wstring path = L"stale";
            EXPECT_EQ(raise(kind, path), ChoiceResult::chosen);
            EXPECT_EQ(path, L"Q:\\no such\\model.glb");
        }
        EXPECT_EQ(tw_test::WarnLines::get().take(), (std::vector<std::string>{words[kind], words[kind]}));

        // 260 units cannot be a path: a failure, not a choice of nothing.
        SetEnvironmentVariableW(kAnswers[kind], std::wstring(260, L'p').c_str());
        std::wstring path = L"stale";
        EXPECT_EQ(raise(kind, path), ChoiceResult::failed);
        EXPECT_TRUE(path.empty());
        EXPECT_EQ(tw_test::WarnLines::get().matching("is too long to be a path").size(), 1u);
        SetEnvironmentVariableW(kAnswers[kind], nullptr);
    }
    SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", L"C:\\models\\a.obj");
    std::wstring path;
    EXPECT_EQ(choose_scene_to_open(path), ChoiceResult::chosen);
    EXPECT_EQ(path, L"C:\\models\\a.obj");
    EXPECT_EQ(choose_model_to_add(path), ChoiceResult::chosen);
    EXPECT_EQ(path, L"C:\\models\\a.obj");
}

TEST(FileChooser, ShellStubCancelsEveryDialogUnseenAndCountsIt) {
    Quiet quiet;
    set_shell_stub(true);
    SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", L"");  // empty: as if unset
    tw_test::WarnLines::get().take();
    const int32_t before = shell_stub_open_count();
    std::wstring path = L"stale";
    for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(raise(kind, path), ChoiceResult::cancelled);
    EXPECT_EQ(choose_scene_to_open(path), ChoiceResult::cancelled);
    EXPECT_EQ(choose_model_to_add(path), ChoiceResult::cancelled);
    std::wstring message = L"stale";
    EXPECT_FALSE(choose_document_path(document_rig, path, message));
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(shell_stub_open_count(), before + 6);
    EXPECT_EQ(tw_test::WarnLines::get().matching("chooser: the shell stub is on, so this").size(), 6u);

    EXPECT_EQ(shell_open(L"C:\\somewhere"), 42);
    EXPECT_EQ(shell_stub_open_count(), before + 7);
    EXPECT_EQ(tw_test::WarnLines::get().matching("shell: the shell stub is on").size(), 1u);
    set_shell_stub(false);
    EXPECT_FALSE(shell_stub_enabled());
}

TEST(FileChooser, PatternsMessagesAndDocumentKinds) {
    EXPECT_EQ(extension_filter_spec({}), L"");
    EXPECT_EQ(extension_filter_spec({".obj", ".ply"}), L"*.obj;*.ply");
    EXPECT_EQ(extension_filter_spec({"bvh", "fbx"}), L"*bvh;*fbx");
    EXPECT_EQ(extension_filter_spec({"\xe9"}), std::wstring(L"*") + wchar_t(0xe9));

    EXPECT_STREQ(choice_message(0), L"");
    EXPECT_STREQ(choice_message(1), L"Nothing was added.");
    EXPECT_STREQ(choice_message(2), L"A file chooser could not be opened here.");
    EXPECT_STREQ(choice_message(7), L"That model could not be added.");

    EXPECT_STREQ(document_extension(document_animation), L".twanim");
    EXPECT_STREQ(document_extension(document_rig), L".twrig");
    EXPECT_STREQ(document_extension(5), L".twrig");
    EXPECT_STREQ(document_dialog_spec(5).save_title, L"Save the rig");
    EXPECT_STREQ(document_dialog_spec(document_animation).load_title, L"Load an animation");
    EXPECT_TRUE(file_chooser_available());
}

TEST(FileChooser, SavingDocuments) {
    Quiet quiet;
    tw_test::TempDir temp;
    std::wstring path, message;

    // Without a parser nothing parses: nothing is asked or written.
    set_document_parser(document_rig, nullptr);
    tw_test::WarnLines::get().take();
    EXPECT_EQ(save_document_as(document_rig, bytes_of("TWRIG\nbones 0\n"), L"rig", path), document_not_written);
    EXPECT_FALSE(save_document(document_animation, bytes_of("not a timeline"), L"walk", path, message));
    EXPECT_EQ(message, L"The animation could not be written");
    EXPECT_EQ(tw_test::WarnLines::get().matching("save: the file could not be written where it was saved").size(),
              1u);

    set_document_parser(document_rig, &accepts_rig);
    const std::string text = "TWRIG\nbones 0\n";
    struct Case {
        const char* chosen;
        const char* written;
    };
    const Case cases[] = {{"upper.TWRIG", "upper.TWRIG"}, {"plain", "plain.twrig"}, {"other.txt", "other.txt.twrig"}};
    for (const Case& c : cases) {
        const fs::path chosen = temp / c.chosen;
        SetEnvironmentVariableW(L"TARNWICK_SAVE_CHOICE", chosen.c_str());
        EXPECT_TRUE(save_document(document_rig, bytes_of(text), L"rig", path, message)) << c.chosen;
        EXPECT_EQ(path, (temp / c.written).wstring());
        EXPECT_TRUE(message.empty());
        const std::vector<uint8_t> on_disk = tw_test::read_all(temp / c.written);
        EXPECT_EQ(std::string(on_disk.begin(), on_disk.end()), text);
    }
    // Not a rig: no dialog is answered and nothing is written.
    SetEnvironmentVariableW(L"TARNWICK_SAVE_CHOICE", (temp / "bad").c_str());
    EXPECT_EQ(save_document_as(document_rig, bytes_of("TWANIM\n"), L"rig", path), document_not_written);
    EXPECT_FALSE(fs::exists(temp / "bad.twrig"));
    // A cancelled save: false with no message.
    SetEnvironmentVariableW(L"TARNWICK_SAVE_CHOICE", nullptr);
    set_shell_stub(true);
    EXPECT_FALSE(save_document(document_rig, bytes_of(text), L"rig", path, message));
    EXPECT_TRUE(message.empty());
    set_document_parser(document_rig, nullptr);
}

// Real dialogs under wine's desktop: each is found by its title from another
// thread and cancelled there; the chooser reports the cancel.
TEST(FileChooserDialogs, RaisedAndCancelledFromAWatcher) {
    Quiet quiet;
    const DWORD dialog_thread = GetCurrentThreadId();
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        const std::wstring title = L"Tarnwick dialog test " + std::to_wstring(kind);
        std::atomic<bool> found{false}, done{false};
        std::thread watcher([&] {
            for (int i = 0; i < 600 && !done; ++i) {
                const HWND dialog = FindWindowW(nullptr, title.c_str());
                if (dialog) {
                    found = true;
                    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                    return;
                }
                Sleep(50);
            }
            // Nothing titled so: close whatever the thread shows so the test ends.
            EnumThreadWindows(
                dialog_thread,
                [](HWND w, LPARAM) -> BOOL {
                    PostMessageW(w, WM_CLOSE, 0, 0);
                    return TRUE;
                },
                0);
        });
        std::wstring path = L"stale";
        const ChoiceResult result = raise(kind, path, title);
        done = true;
        watcher.join();
        EXPECT_TRUE(found.load()) << "no window had the dialog's title";
        EXPECT_EQ(result, ChoiceResult::cancelled);
        EXPECT_TRUE(path.empty());
    }
}
