// The scripts card and the notebook in a real viewer window under wine: the
// listing of the scripts folder, opened.txt and the shipped scripts; a tile
// running its script with the outcome on the status line; the question
// before unsaved text is replaced; section runs sharing their names; saving
// through the save dialog's answer; the text kept at close.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "samples.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/scripts_ids.h"
#include "tarnwick/ui/text_area.h"
#include "test_support.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/control/script_files.h"
#include "viewer_window/exports/export_jobs.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_test_support.h"
#include "viewer_window/verbs/control_verbs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;
namespace fs = std::filesystem;

void write_text(const fs::path& file, const std::string& text) {
    tw_test::write_all(file, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string text_of(const fs::path& file) {
    const std::vector<uint8_t> bytes = tw_test::read_all(file);
    return std::string(bytes.begin(), bytes.end());
}


std::string status_of(const ViewerState& s) {
    return s.display_panel.rec.script_status ? utf16_to_utf8(s.display_panel.rec.script_status->text) : std::string();
}

// Pumps until the status line shows something.
std::string wait_for_status(ViewerState& s, HWND w) {
    for (int i = 0; i < 2000 && status_of(s).empty(); ++i) pump_once(w);
    return status_of(s);
}


class Variable {
public:
    Variable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~Variable() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

void serve_boxes(ViewerState& s) {
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
}

std::string notebook_text(const ViewerState& s) { return utf16_to_utf8(s.display_panel.rec.script_text->shown_text()); }

void type_into_notebook(ViewerState& s, const std::string& text) {
    s.display_panel.rec.script_text->set_text(utf8_to_utf16(text));
}

}  // namespace

TEST(ScriptsCard, ListsTheFolderOpenedScriptsAndTheShippedOnes) {
    tw_test::TempDir dir;
    const fs::path folder = dir / "scripts";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    write_text(folder / "a.twds", "twd 1.0\n");
    write_text(folder / "B.TWDS", "twd 1.0\n");
    write_text(folder / "notes.txt", "not a script\n");
    write_text(elsewhere / "far.twds", "twd 1.0\n");
    // The same file as a.twds in another spelling, a file that is gone, and
    // one outside the folder.
    std::string a_again = (folder / "A.TWDS").string();
    for (char& c : a_again)
        if (c == '\\') c = '/';
    write_text(folder / "opened.txt",
               a_again + "\r\n\n" + (elsewhere / "gone.twds").string() + "\n" + (elsewhere / "far.twds").string() + "  \n");

    const ScriptsListed listed = list_scripts(folder.wstring(), 7);
    EXPECT_EQ(listed.generation, 7u);
    std::vector<std::string> names;
    for (const ScriptEntry& e : listed.entries) names.push_back(narrow(e.name) + (e.shipped ? " (shipped)" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "far", "On the floor (shipped)", "Quarter turn (shipped)"}));
    EXPECT_EQ(script_key(listed.entries[2]), (elsewhere / "far.twds").wstring());
    EXPECT_EQ(script_key(listed.entries[3]), L"shipped:On the floor");
    EXPECT_TRUE(listed.entries[3].path.empty());
    EXPECT_EQ(listed.entries[3].text.rfind("twd 1.0\n", 0), 0u);
    // Without a folder only the shipped ones.
    EXPECT_EQ(list_scripts(L"", 1).entries.size(), 2u);
}

TEST(ScriptsCard, OpenedTxtNamesAPathOnceAndIsCutBackAtFourHundred) {
    tw_test::TempDir dir;
    const fs::path folder = dir.path();
    const fs::path one = dir / "x" / "one.twds";
    EXPECT_TRUE(note_opened_script(folder.wstring(), one.wstring()));
    std::wstring other_spelling = one.wstring();
    for (wchar_t& c : other_spelling) c = c == L'\\' ? L'/' : wchar_t(towupper(c));
    EXPECT_FALSE(note_opened_script(folder.wstring(), other_spelling));
    EXPECT_EQ(text_of(folder / "opened.txt"), one.string() + "\n");

    std::string many;
    for (int i = 0; i < 399; ++i) many += (dir / ("s" + std::to_string(i) + ".twds")).string() + "\n";
    write_text(folder / "opened.txt", many);
    const fs::path last = dir / "last.twds";
    EXPECT_TRUE(note_opened_script(folder.wstring(), last.wstring()));
    const std::string cut = text_of(folder / "opened.txt");
    EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 200);
    EXPECT_EQ(cut.rfind((dir / "s200.twds").string() + "\n", 0), 0u) << cut.substr(0, 80);
    EXPECT_TRUE(cut.ends_with(last.string() + "\n"));
}

TEST(ScriptsCard, UnsavedTextIsKeptUnderAFreeName) {
    tw_test::TempDir dir;
    EXPECT_TRUE(keep_unsaved_text(dir.path().wstring(), L"Unsaved 2026-01-02 030405", "twd 1.0\nwait\n"));
    EXPECT_TRUE(keep_unsaved_text(dir.path().wstring(), L"Unsaved 2026-01-02 030405", "twd 1.0\n"));
    EXPECT_EQ(text_of(dir / "Unsaved 2026-01-02 030405.twds"), "twd 1.0\nwait\n");
    EXPECT_EQ(text_of(dir / "Unsaved 2026-01-02 030405 2.twds"), "twd 1.0\n");
    EXPECT_FALSE(keep_unsaved_text(L"", L"Unsaved", "twd 1.0\n"));
}

TEST(ScriptsCard, ATileRunsItsScriptAndTheCardSaysHowItWent) {
    tw_test::TempDir dir;
    const Variable scripts(L"TARNWICK_SCRIPT_DIR", (dir / "scripts").wstring());
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes(s);
    ASSERT_NE(s.display_panel.rec.script_status, nullptr);
    fs::create_directories(dir / "scripts");
    write_text(dir / "scripts" / "lift.twds", "twd 1.0\nobj.#2.t = 0 4 0\n");
    // Opening the card lists the scripts.
    EXPECT_TRUE(scripts_card_press(s, v.w, 820));
    EXPECT_EQ(s.display_panel.open_card, 820);
    for (int i = 0; i < 2000 && s.scripts.entries.empty(); ++i) pump_once(v.w);
    ASSERT_EQ(s.scripts.entries.size(), 3u);
    EXPECT_EQ(s.display_panel.motion.scripts.size(), 3u) << "one tile per script";

    // A file's tile: read, checked, run.
    EXPECT_TRUE(scripts_card_press(s, v.w, kScriptTileId));
    EXPECT_EQ(wait_for_status(s, v.w), "[1] Ran 1 line.");
    EXPECT_EQ(scene_value(s, v.w, "obj.#2.t"), "0 4 0");
    EXPECT_EQ(s.scripts.pressed_key, (dir / "scripts" / "lift.twds").wstring());

    // A shipped tile: quarter turn over both boxes.
    s.display_panel.rec.script_status->text.clear();
    EXPECT_TRUE(scripts_card_press(s, v.w, kScriptTileId + 2));
    EXPECT_EQ(wait_for_status(s, v.w), "[2] Ran 2 lines.");
    EXPECT_EQ(s.scripts.pressed_key, L"shipped:Quarter turn");
    ASSERT_EQ(s.display_panel.script_notes.size(), 2u) << "one note per script";
    EXPECT_EQ(s.display_panel.script_notes[0].text, u"[1] Ran 1 line.");
    EXPECT_FALSE(scripts_card_press(s, v.w, kScriptTileId + 3)) << "no tile past the listing";
    EXPECT_FALSE(scripts_card_press(s, v.w, 819));
    // Closing it drops the tiles and any listing still on its way.
    list_scripts_detached(s.scripts, v.w);
    EXPECT_TRUE(scripts_card_press(s, v.w, 820));
    EXPECT_NE(s.display_panel.open_card, 820);
    for (int i = 0; i < 100; ++i) pump_once(v.w);
    EXPECT_TRUE(s.scripts.entries.empty());
    for (int i = 0; i < 50; ++i) pump_once(v.w);
}

// A run reported on the card asks for the pane's next picture as the tile's
// thumbnail: a frame presented after the run writes it into ".thumbs" under
// the key's hash; timer 17 takes the last frame, or drops the wish when the
// pane has no picture; a failed run asks for nothing.
TEST(ScriptsCard, ARunsPictureBecomesItsTilesThumbnail) {
    tw_test::TempDir dir;
    const Variable scripts(L"TARNWICK_SCRIPT_DIR", (dir / "scripts").wstring());
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes(s);
    const std::wstring key = (dir / "scripts" / "lift.twds").wstring();
    const fs::path thumb = script_thumb_path((dir / "scripts").wstring(), key);
    EXPECT_EQ(thumb.parent_path(), dir / "scripts" / ".thumbs");
    EXPECT_EQ(thumb.filename().string().size(), 20u) << thumb;
    EXPECT_EQ(script_thumb_path(L"", key), L"");
    EXPECT_NE(script_thumb_path(L"x", L"shipped:Quarter turn"), script_thumb_path(L"x", key));

    const std::vector<uint8_t> frame(64 * 48 * 4, 180);
    report_script_run_on_card(s.display_panel, s.scripts, v.w, {"a line could not be read", false, key},
                              thumb_window_of(s));
    EXPECT_TRUE(s.scripts.pending_thumb_script.empty()) << "a failed run makes no picture";
    report_script_run_on_card(s.display_panel, s.scripts, v.w, {"1", true, key}, thumb_window_of(s));
    EXPECT_EQ(s.scripts.pending_thumb_script, key);
    // The frame shown when the run ended is not the run's picture.
    write_pending_script_thumb(s.scripts, v.w, thumb_window_of(s), {frame, 64, 48});
    EXPECT_EQ(s.scripts.pending_thumb_script, key);
    ++s.pane_frame.frame_count;
    write_pending_script_thumb(s.scripts, v.w, thumb_window_of(s), {frame, 64, 0});
    EXPECT_EQ(s.scripts.pending_thumb_script, key);
    write_pending_script_thumb(s.scripts, v.w, thumb_window_of(s), {frame, 64, 48});
    EXPECT_TRUE(s.scripts.pending_thumb_script.empty());
    for (int i = 0; i < 2000 && !fs::exists(thumb); ++i) pump_once(v.w);
    ASSERT_TRUE(fs::exists(thumb));
    EXPECT_EQ(text_of(thumb).substr(1, 3), "PNG");

    // Timer 17 without a pane picture drops the wish; with one it takes it.
    fs::remove(thumb);
    s.shown_frame.reset();
    report_script_run_on_card(s.display_panel, s.scripts, v.w, {"1", true, key}, thumb_window_of(s));
    SendMessageW(v.w, WM_TIMER, kScriptThumbTimer, 0);
    EXPECT_TRUE(s.scripts.pending_thumb_script.empty());
    s.shown_frame = std::make_shared<const std::vector<uint8_t>>(frame);
    s.frame_width = 64;
    s.frame_height = 48;
    report_script_run_on_card(s.display_panel, s.scripts, v.w, {"2", true, key}, thumb_window_of(s));
    SendMessageW(v.w, WM_TIMER, kScriptThumbTimer, 0);
    EXPECT_TRUE(s.scripts.pending_thumb_script.empty());
    for (int i = 0; i < 2000 && !fs::exists(thumb); ++i) pump_once(v.w);
    EXPECT_TRUE(fs::exists(thumb));
    for (int i = 0; i < 50; ++i) pump_once(v.w);

    // The listing carries the picture to the script's tile; the shipped
    // scripts' tiles keep their icon.
    { std::ofstream(dir / "scripts" / "lift.twds") << "twd 1.0\n"; }
    const ScriptsListed listed = list_scripts((dir / "scripts").wstring(), 0);
    ASSERT_GT(listed.entries.size(), 1u);
    EXPECT_EQ(listed.entries[0].path, key);
    ASSERT_EQ(listed.pictures.size(), listed.entries.size());
    EXPECT_EQ(listed.pictures[0].width, 256);
    EXPECT_EQ(listed.pictures[0].bgra.size(), size_t(256) * 256 * 4);
    for (size_t i = 1; i < listed.pictures.size(); ++i) EXPECT_EQ(listed.pictures[i].width, 0) << i;
    ASSERT_TRUE(scripts_card_press(s, v.w, 820));
    for (int i = 0; i < 2000 && s.scripts.entries.empty(); ++i) pump_once(v.w);
    ASSERT_NE(s.display_panel.rec.scripts, nullptr);
    ASSERT_GT(s.display_panel.rec.scripts->children.size(), 1u);
    const auto tile = [&](size_t i) { return dynamic_cast<tarnwick::ui::Tile*>(s.display_panel.rec.scripts->children[i].get()); };
    ASSERT_NE(tile(0), nullptr);
    EXPECT_TRUE(tile(0)->picture.valid_picture());
    EXPECT_EQ(tile(0)->picture.width, 256);
    EXPECT_FALSE(tile(1)->picture.valid_picture());
    ASSERT_TRUE(scripts_card_press(s, v.w, 820));
    EXPECT_EQ(s.display_panel.script_pictures, nullptr) << "a closed card lets its pictures go";
}

TEST(ScriptNotebook, TheQuestionGuardsUnsavedTextAndSectionsShareNames) {
    tw_test::TempDir dir;
    const Variable scripts(L"TARNWICK_SCRIPT_DIR", (dir / "scripts").wstring());
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes(s);
    ASSERT_NE(s.display_panel.rec.script_text, nullptr);

    EXPECT_TRUE(scripts_card_press(s, v.w, 822));
    EXPECT_TRUE(s.display_panel.notebook_open);
    EXPECT_EQ(notebook_text(s), "twd 1.0\n");
    EXPECT_FALSE(notebook_unsaved(s));
    type_into_notebook(s, "twd 1.0\n## one\n$c = duplicate #2\n## two\nobj.$c.t = 0 3 0\n");
    EXPECT_TRUE(notebook_unsaved(s));

    // New asks first; Keep it keeps the text, Discard goes ahead.
    scripts_card_press(s, v.w, 822);
    EXPECT_TRUE(s.scripts.question_showing);
    answer_notebook_question(s, v.w, false);
    EXPECT_FALSE(s.scripts.question_showing);
    EXPECT_NE(notebook_text(s).find("## two"), std::string::npos);

    // Two sections in a row: the second knows the name the first made.
    run_notebook(s, v.w, 1);
    EXPECT_EQ(wait_for_status(s, v.w), "Ran 1 line.");
    ASSERT_EQ(s.scripts.section_names.size(), 1u);
    EXPECT_EQ(s.scripts.section_names[0].name, "c");
    s.display_panel.rec.script_status->text.clear();
    run_notebook(s, v.w, 3);
    EXPECT_EQ(wait_for_status(s, v.w), "Ran 1 line.");
    EXPECT_EQ(scene_value(s, v.w, "obj.#3.t"), "0 3 0");

    // Saved through the dialog's answer: the notebook holds the file.
    const fs::path saved = dir / "elsewhere" / "sections.twds";
    fs::create_directories(saved.parent_path());
    {
        const Variable choice(L"TARNWICK_SAVE_CHOICE", saved.wstring());
        s.display_panel.rec.script_status->text.clear();
        EXPECT_TRUE(scripts_card_press(s, v.w, 828));
        EXPECT_EQ(wait_for_status(s, v.w), "Saved sections.twds.");
    }
    EXPECT_EQ(text_of(saved), notebook_text(s));
    EXPECT_EQ(s.scripts.notebook_path, saved.wstring());
    EXPECT_FALSE(notebook_unsaved(s));
    EXPECT_EQ(text_of(dir / "scripts" / "opened.txt"), saved.string() + "\n");

    // Discard replaces the text; Close with nothing unsaved asks nothing.
    type_into_notebook(s, "twd 1.0\nwait\n");
    scripts_card_press(s, v.w, 822);
    ASSERT_TRUE(s.scripts.question_showing);
    answer_notebook_question(s, v.w, true);
    EXPECT_EQ(notebook_text(s), "twd 1.0\n");
    EXPECT_TRUE(s.scripts.notebook_path.empty());
    scripts_card_press(s, v.w, 830);
    EXPECT_FALSE(s.scripts.question_showing);
    EXPECT_FALSE(s.display_panel.notebook_open);
    EXPECT_TRUE(s.scripts.section_names.empty());
    for (int i = 0; i < 50; ++i) pump_once(v.w);
}

// A script opened into the notebook of a window that shows nothing opens
// the demo model first (transient: no per-file records of it) and shows
// once that open ended; its job ends "opened NAME" then. With a model
// shown the script shows at once.
TEST(ScriptNotebook, AScriptOpenedIntoAnEmptyWindowShowsOverTheDemoModel) {
    const fs::path fbx = tw_test::sample_folder("samples-assimp-fbx", "fetch-model-samples.sh");
    if (fbx.empty() || !fs::exists(fbx / "box.fbx")) GTEST_SKIP() << "assimp's FBX samples are not at hand";
    tw_test::TempDir dir;
    const fs::path demo = dir / "demo" / "brass_vase_03" / "brass_vase_03_4k.fbx";
    fs::create_directories(demo.parent_path());
    fs::copy_file(fbx / "box.fbx", demo);
    const Variable demo_dir(L"TARNWICK_DEMO_DIR", (dir / "demo").wstring());
    const Variable scripts(L"TARNWICK_SCRIPT_DIR", (dir / "scripts").wstring());
    const fs::path lift = dir / "lift.twds", other = dir / "other.twds";
    write_text(lift, "twd 1.0\nobj.#1.t = 0 1 0\n");
    write_text(other, "twd 1.0\nwait\n");

    HiddenViewer v;
    ViewerState& s = v.s;
    for (int i = 0; i < 2000 && !window_ready(s); ++i) pump_once(v.w);
    ASSERT_TRUE(window_ready(s));
    ASSERT_NE(s.content_kind, ContentKind::model);
    open_control_session(s.control, nullptr, {});
    const uint64_t job = add_control_job(*s.control, "script").id;
    ASSERT_TRUE(read_script_file_detached(s, v.w, lift.wstring(), false, job, L""));
    for (int i = 0; i < 4000 && s.scripts.notebook_path != lift.wstring(); ++i) pump_once(v.w);
    EXPECT_EQ(s.scripts.notebook_path, lift.wstring());
    EXPECT_EQ(notebook_text(s), "twd 1.0\nobj.#1.t = 0 1 0\n");
    EXPECT_EQ(s.content_kind, ContentKind::model) << "the demo model is shown under the script";
    EXPECT_TRUE(fs::equivalent(fs::path(s.file_path), demo));
    EXPECT_FALSE(shows_users_file(s.opening));
    const ControlJob* ended = find_control_job(*s.control, job);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->state, 1);
    EXPECT_EQ(ended->message, "opened lift.twds");

    EXPECT_EQ(s.opened_script_path, lift.wstring()) << "the state query's script path";

    // A model shown: the next script shows without another open, and what
    // the first one left goes with it.
    const uint64_t ticket = s.decode_ticket;
    s.send.script_status = L"Sent";
    s.scripts.section_names = {ScriptName{"lift", kScriptNameNode, "#1"}};
    ASSERT_TRUE(read_script_file_detached(s, v.w, other.wstring(), false, 0, L""));
    for (int i = 0; i < 2000 && s.scripts.notebook_path != other.wstring(); ++i) pump_once(v.w);
    EXPECT_EQ(s.scripts.notebook_path, other.wstring());
    EXPECT_EQ(s.opened_script_path, other.wstring());
    EXPECT_TRUE(s.send.script_status.empty());
    EXPECT_TRUE(s.scripts.section_names.empty());
    EXPECT_EQ(s.decode_ticket, ticket);
    for (int i = 0; i < 50; ++i) pump_once(v.w);
}

// The scene written as a script into the export folder: under a free name
// beside an existing one, and the folder's problem when there is none.
TEST(SceneScriptExport, WritesUnderAFreeNameOrSaysWhyNot) {
    tw_test::TempDir dir;
    write_text(dir / "view.twds", "keep\n");
    const ExportFolder folder{dir.path().wstring(), ""};
    const ExportLanded first = export_scene_script(4, folder, L"view", "twd 1.0\n");
    EXPECT_TRUE(first.final);
    EXPECT_EQ(first.request, 4u);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.path, (dir / "view_1.twds").wstring());
    EXPECT_EQ(text_of(dir / "view_1.twds"), "twd 1.0\n");
    EXPECT_EQ(text_of(dir / "view.twds"), "keep\n");
    const ExportLanded none = export_scene_script(5, ExportFolder{L"", "there is no export folder"}, L"view", "twd 1.0\n");
    EXPECT_EQ(none.error, "there is no export folder");
    EXPECT_TRUE(none.path.empty());
}

// The notes of named runs: "[n] " counts every named run, a failing one
// too, and shows the first line of its error; one note per name; an
// unnamed run that went well clears them, one that failed shows nothing.
TEST(ScriptsCard, NamedRunsLeaveCountedNotesAndAnUnnamedRunClearsThem) {
    HiddenViewer v;
    ViewerState& s = v.s;
    DisplayPanel& p = s.display_panel;
    ASSERT_NE(p.rec.scripts_status, nullptr);
    const auto note = [&p](const std::u16string& name) -> const DisplayPanel::ScriptNote* {
        for (const DisplayPanel::ScriptNote& n : p.script_notes)
            if (n.name == name) return &n;
        return nullptr;
    };
    const struct {
        const wchar_t* name;
        bool ok;
        int32_t lines;
        const char* error;
        const char16_t* shown;
        int32_t kind;
    } runs[] = {
        {L"lift", true, 1, "", u"[1] Ran 1 line.", 2},
        {L"lift", false, 0, "line 2: no such object\nwhere: #9\n", u"line 2: no such object", 3},
        {L"lift", true, 1, "", u"[3] Ran 1 line.", 2},
        {L"turn", true, 4, "", u"[4] Ran 4 lines.", 2},
        {L"turn", false, 0, "the window is busy", u"the window is busy", 3},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(utf16_to_utf8(r.shown));
        note_script_outcome(s.display_panel, s.scripts, v.w, r.name, {r.ok, r.lines, r.error});
        const std::u16string name(r.name, r.name + wcslen(r.name));
        ASSERT_NE(note(name), nullptr);
        EXPECT_EQ(note(name)->text, r.shown);
        EXPECT_EQ(note(name)->kind, r.kind);
        EXPECT_EQ(p.rec.scripts_status->text, r.shown) << "the card shows the newest note";
    }
    EXPECT_EQ(p.script_notes.size(), 2u);
    note_script_outcome(s.display_panel, s.scripts, v.w, L"", {false, 0, "refused"});
    EXPECT_EQ(p.script_notes.size(), 2u) << "an unnamed failure shows nothing";
    EXPECT_EQ(p.rec.scripts_status->text, u"the window is busy");
    note_script_outcome(s.display_panel, s.scripts, v.w, L"", {true, 3, ""});
    EXPECT_TRUE(p.script_notes.empty()) << "an unnamed run that went well clears the notes";
    EXPECT_TRUE(p.rec.scripts_status->text.empty());
    EXPECT_EQ(s.scripts.run_counter, 5u);
}

// A section's names speak of the scene it ran on: once that scene is moved
// through the history or composed again they are forgotten with the card's
// run notes, and a later section naming them is refused instead of acting
// on whatever now holds the number. A run's own composition keeps them.
TEST(ScriptNotebook, ASectionsNamesAndTheRunNotesAreForgottenWhenTheSceneMovesOn) {
    struct Case {
        const char* what;
        bool (*move_on)(ViewerState& s, HWND w);
    } cases[] = {
        {"an undo", [](ViewerState& s, HWND w) { return undo_step(s, w); }},
        {"a composition", [](ViewerState& s, HWND w) { return compose_and_adopt(s, w, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tw_test::TempDir dir;
        const Variable scripts(L"TARNWICK_SCRIPT_DIR", (dir / "scripts").wstring());
        HiddenViewer v;
        ViewerState& s = v.s;
        serve_boxes(s);
        ASSERT_TRUE(scripts_card_press(s, v.w, 822));
        type_into_notebook(s, "twd 1.0\n## one\n$c = duplicate #2\n## two\nobj.$c.t = 0 3 0\n");
        run_notebook(s, v.w, 1);
        ASSERT_EQ(wait_for_status(s, v.w), "Ran 1 line.");
        for (int i = 0; i < 400 && composition_in_flight(s); ++i) pump_once(v.w);
        ASSERT_FALSE(composition_in_flight(s));
        ASSERT_EQ(s.scripts.section_names.size(), 1u) << "the run's own composition keeps its names";
        note_script_outcome(s.display_panel, s.scripts, v.w, L"tile.twds", {true, 2, std::string()});
        ASSERT_EQ(s.display_panel.script_notes.size(), 1u);

        ASSERT_TRUE(c.move_on(s, v.w));
        for (int i = 0; i < 400 && composition_in_flight(s); ++i) pump_once(v.w);
        EXPECT_TRUE(s.scripts.section_names.empty());
        EXPECT_TRUE(s.display_panel.script_notes.empty());

        s.display_panel.rec.script_status->text.clear();
        run_notebook(s, v.w, 3);
        EXPECT_NE(wait_for_status(s, v.w), "Ran 1 line.") << "the name is no longer defined";
        for (int i = 0; i < 50; ++i) pump_once(v.w);
    }
}

// A section run leaves its outcome on its own "##" line, the mark and the
// tip the editor draws there: green with the counted note when it ran, red
// with the reason when it failed or was refused before it began. A whole
// run starts the marks afresh.
TEST(ScriptNotebook, ASectionsOutcomeStandsOnItsTitleLine) {
    tw_test::TempDir dir;
    const Variable scripts(L"TARNWICK_SCRIPT_DIR", (dir / "scripts").wstring());
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes(s);
    ASSERT_TRUE(scripts_card_press(s, v.w, 822));
    type_into_notebook(s, "twd 1.0\n##  Lift \nobj.#1.t = 0 1 0\n## Missing\nobj.#99.t = 0 1 0\n"
                          "## Garbled\nnot a line at all\n");
    ui::TextArea& text = *s.display_panel.rec.script_text;
    ASSERT_TRUE(text.marker && text.annotator);
    const auto mark = [&](const char16_t* line) { return text.marker(line, 0); };
    const auto tip = [&](const char16_t* line) { return utf16_to_utf8(text.annotator(line, 0)); };
    const struct {
        int32_t line;
        const char16_t* title;
        ui::TextArea::Mark mark;
        const char* tip;  // its start
    } sections[] = {
        {1, u"##  Lift ", ui::TextArea::GreenMark, "[1] Ran 1 line."},
        {3, u"## Missing", ui::TextArea::RedMark, "line 5: "},
        {5, u"## Garbled", ui::TextArea::RedMark, "line 7: "},
    };
    for (const auto& c : sections) {
        SCOPED_TRACE(utf16_to_utf8(c.title));
        EXPECT_EQ(mark(c.title), ui::TextArea::AmberMark) << "a section not run yet";
        s.display_panel.rec.script_status->text.clear();
        s.display_panel.notebook_line = c.line;
        ASSERT_TRUE(scripts_card_press(s, v.w, scripts_ids::kRunLine));
        ASSERT_FALSE(wait_for_status(s, v.w).empty());
        EXPECT_EQ(mark(c.title), c.mark);
        EXPECT_EQ(tip(c.title).rfind(c.tip, 0), 0u) << tip(c.title);
    }
    EXPECT_EQ(scene_value(s, v.w, "obj.#1.t"), "0 1 0");
    EXPECT_EQ(mark(u"## Lift"), ui::TextArea::GreenMark) << "the first outcome stays while the others run";

    s.display_panel.rec.script_status->text.clear();
    ASSERT_TRUE(scripts_card_press(s, v.w, scripts_ids::kRun));
    wait_for_status(s, v.w);
    for (const auto& c : sections) EXPECT_EQ(mark(c.title), ui::TextArea::AmberMark) << utf16_to_utf8(c.title);
    for (int i = 0; i < 50; ++i) pump_once(v.w);
}

// A press and release on a line's number in the notebook's gutter runs the
// section that line begins, wherever the text is scrolled; the number of a
// line that begins no section runs nothing.
TEST(ScriptNotebook, AClickOnASectionsLineNumberRunsThatSection) {
    tw_test::TempDir dir;
    const Variable scripts(L"TARNWICK_SCRIPT_DIR", (dir / "scripts").wstring());
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes(s);
    ASSERT_TRUE(scripts_card_press(s, v.w, 822));
    std::string text = "twd 1.0\n";
    for (int i = 0; i < 30; ++i) text += "# a note\n";
    text += "## Lift\nobj.#1.t = 0 1 0\n";
    for (int i = 0; i < 6; ++i) text += "# more\n";
    constexpr int32_t kLift = 31;
    type_into_notebook(s, text);
    RECT client{};
    GetClientRect(v.w, &client);
    DisplayPanel& p = s.display_panel;
    p.layout(client.right, client.bottom);
    ASSERT_TRUE(p.notebook_laid_out);
    ui::TextArea& area = *p.rec.script_text;
    ASSERT_NE(area.layout_theme, nullptr);
    const ui::Rect words = area.text_rect(*area.layout_theme);
    ASSERT_GT(words.x0, area.rect.x0 + 8) << "the notebook shows no line numbers";
    const auto click = [&](int32_t x, int32_t y) {
        send_move(v.w, 0, x, y);
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(v.w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    };
    // Into the text, the caret down to the line after "## Lift": the text
    // scrolls with it.
    click(words.x0 + 20, words.y0 + 4);
    ASSERT_TRUE(area.shows_caret());
    for (int i = 0; i <= kLift; ++i) SendMessageW(v.w, WM_KEYDOWN, VK_DOWN, 1);
    ASSERT_TRUE(compose_pane_frame(s, v.w, client.right, client.bottom, GetTickCount64()));
    ASSERT_GT(area.first_line, 0) << "the text did not scroll";
    ASSERT_LT(area.first_line, kLift - 1);
    const int32_t lh = area.layout_theme->text_area_line;
    const auto gutter_of = [&](int32_t line) {
        const POINT at{(area.rect.x0 + words.x0) / 2, words.y0 + (line - area.first_line) * lh + lh / 2};
        EXPECT_LT(at.y, p.notebook_root.root->rect.y1) << "line " << line << " is out of sight";
        return at;
    };
    const POINT note = gutter_of(kLift - 1);
    click(note.x, note.y);
    for (int i = 0; i < 100; ++i) pump_once(v.w);
    EXPECT_EQ(status_of(s), "") << "a line that begins no section";
    const POINT lift = gutter_of(kLift);
    click(lift.x, lift.y);
    EXPECT_EQ(wait_for_status(s, v.w), "Ran 1 line.");
    EXPECT_EQ(scene_value(s, v.w, "obj.#1.t"), "0 1 0");
    EXPECT_EQ(area.marker(u"## Lift", kLift), ui::TextArea::GreenMark);
    for (int i = 0; i < 50; ++i) pump_once(v.w);
}

namespace {

// The painted runs of the notebook's text whose text is `word`, right of
// the line numbers.
std::vector<ui::TextRun> runs_of(const ui::PaintOutput& out, std::u16string_view word, const ui::TextArea& area) {
    const int32_t text_x = area.text_rect(*area.layout_theme).x0;
    std::vector<ui::TextRun> found;
    for (const ui::TextRun& r : out.runs)
        if (r.text == word && r.x0 >= text_x) found.push_back(r);
    return found;
}

}  // namespace

// The notebook colours twd text as the window made it: a statement word
// amber, its second word too, a $ name blue, a quoted text violet, a
// comment grey; a word the language does not know keeps the plain colour.
TEST(ScriptNotebook, TheEditorColoursScriptTextByTheLanguage) {
    tw_test::TempDir dir;
    const Variable scripts(L"TARNWICK_SCRIPT_DIR", (dir / "scripts").wstring());
    HiddenViewer v;
    ViewerState& s = v.s;
    serve_boxes(s);
    ASSERT_TRUE(scripts_card_press(s, v.w, 822));
    ASSERT_TRUE(s.display_panel.notebook_open);
    type_into_notebook(s, "$floor = add model \"kit/floor.glb\"\n# a note\nblorp 2\n");
    DisplayPanel& p = s.display_panel;
    p.layout(1280, 720);
    ASSERT_TRUE(p.notebook_laid_out);
    std::vector<uint8_t> pixels(1280 * 720 * 4, 0);
    ui::Canvas canvas = ui::Canvas::over(pixels.data(), 1280, 720);
    ui::PaintOutput out;
    p.paint_all(canvas, out);
    const struct {
        const char16_t* word;
        ui::Color colour;
    } cases[] = {
        {u"$floor", ui::Color{118, 168, 230, 1}},    {u"add", ui::Color{232, 163, 61, 1}},
        {u"model", ui::Color{232, 163, 61, 1}},      {u"\"kit/floor.glb\"", ui::Color{217, 166, 232, 1}},
        {u"# a note", ui::Color{125, 130, 139, 1}},  {u"2", ui::Color{168, 212, 143, 1}},
    };
    for (const auto& c : cases) {
        const std::vector<ui::TextRun> found = runs_of(out, c.word, *p.rec.script_text);
        ASSERT_FALSE(found.empty()) << utf16_to_utf8(c.word) << " is not painted as a run of its own";
        EXPECT_EQ(found[0].color.r, c.colour.r) << utf16_to_utf8(c.word);
        EXPECT_EQ(found[0].color.g, c.colour.g) << utf16_to_utf8(c.word);
        EXPECT_EQ(found[0].color.b, c.colour.b) << utf16_to_utf8(c.word);
    }
    // "blorp" is no word of the language: it stays in the text's own colour.
    for (const ui::TextRun& r : out.runs)
        if (r.text.find(u"blorp") != std::u16string::npos) {
            EXPECT_FALSE(r.color.r == 232 && r.color.g == 163) << "an unknown word took the statement colour";
        }
}
