// The real program serving a real model: `tarnwick_view --serve --hidden
// --size 640x480 MODEL`, asked through `tarnwick_view --call` and through
// raw frames of the control channel, one table of requests run in order
// against one viewer; the activity ring the viewer writes is read back.
// Edit batches through the same pipe: applied rows, refused rows with
// their texts by line, undo and redo, a stale base and a dry run.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/platform/control_channel.h"
#include "samples.h"
#include "test_support.h"

namespace {

namespace tp = tarnwick::platform;
using tarnwick::narrow;
using tarnwick::widen;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string body_of(const tp::ControlAnswer& a) { return std::string(a.body.begin(), a.body.end()); }

// One serving viewer of a model, closed at the end.
class ServingViewer {
public:
    // An empty endpoint: the plain viewer of the model, without --serve
    // (its pipe is the hub's when it takes commands).
    ServingViewer(const std::filesystem::path& model, const std::string& endpoint)
        : endpoint_(endpoint), pipe_(tp::control_pipe_name(endpoint)) {
        const std::wstring program = widen(TW_VIEW_EXE);
        std::wstring line =
            endpoint.empty()
                ? tp::make_command_line(program, {model.wstring()})
                : tp::make_command_line(program, {L"--serve", L"--hidden", L"--size", L"640x480", L"--serve-name",
                                                  widen(endpoint), model.wstring()});
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return;
        CloseHandle(process.hThread);
        process_ = process.hProcess;
    }
    ~ServingViewer() {
        if (!process_) return;
        for (HWND w = FindWindowExW(nullptr, nullptr, L"TarnwickViewerFrame", nullptr); w;
             w = FindWindowExW(nullptr, w, L"TarnwickViewerFrame", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == GetProcessId(process_)) PostMessageW(w, WM_CLOSE, 0, 0);
        }
        if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) TerminateProcess(process_, 9);
        CloseHandle(process_);
    }
    bool started() const { return process_ != nullptr; }
    const std::string& pipe() const { return pipe_; }

    // `tarnwick_view --serve-name E --call WORDS...`.
    app_test::Run call(const std::vector<std::wstring>& words, const std::string& input = {}) const {
        std::vector<std::wstring> args = {L"--serve-name", widen(endpoint_), L"--call"};
        args.insert(args.end(), words.begin(), words.end());
        return app_test::run(widen(TW_VIEW_EXE), args, input, 120000);
    }

    // Waits until the viewer serves and shows the model; its status then.
    std::string wait_for_model() const {
        tp::ControlClient client;
        for (int i = 0; i < 600; ++i) {
            if (client.is_open() || client.connect(pipe_, 200)) {
                const tp::ControlResult r = client.status();
                const std::string text = r.ok ? body_of(r.answer) : std::string();
                if (text.find("\nmodel none\n") == std::string::npos && text.find("\nobjects 0\n") == std::string::npos &&
                    !text.empty())
                    return text;
            }
            Sleep(100);
        }
        return {};
    }

private:
    std::string endpoint_;
    std::string pipe_;
    HANDLE process_ = nullptr;
};

std::filesystem::path spider() {
    const std::filesystem::path dir = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    return dir.empty() ? dir : dir / "Spider_binary.stl";
}

TEST(ServingViewer, AnswersItsControlCallsInOrder) {
    const std::filesystem::path model = spider();
    if (model.empty() || !std::filesystem::exists(model)) GTEST_SKIP() << "the assimp STL samples are not at hand";
    ServingViewer viewer(model, "serving-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(viewer.started());
    const std::string first = viewer.wait_for_model();
    ASSERT_FALSE(first.empty()) << "the viewer never showed the model";

    // The status in its order: every kind of line a fresh window without a
    // run or a capture has, and nothing else.
    const std::vector<std::string> status = lines_of(first);
    const char* heads[] = {"revision ", "model ",    "busy ",   "jobs running ", "run ",  "objects ",
                           "selected ", "pane ",     "camera ", "time ",         "undo "};
    ASSERT_EQ(status.size(), std::size(heads)) << first;
    for (size_t i = 0; i < status.size(); ++i) EXPECT_EQ(status[i].rfind(heads[i], 0), 0u) << status[i];
    // Showing the model was the window's first revision of its scene.
    const std::string revision = status[0].substr(std::string("revision ").size());
    EXPECT_EQ(status[0], "revision 1");
    EXPECT_NE(status[1].find("Spider_binary.stl"), std::string::npos) << status[1];
    EXPECT_EQ(status[2], "busy no");
    EXPECT_EQ(status[3], "jobs running 0");
    EXPECT_EQ(status[4], "run 0 files none");
    EXPECT_EQ(status[5], "objects 1");
    EXPECT_EQ(status[6], "selected none");
    EXPECT_EQ(status[8], "camera orbit");
    EXPECT_EQ(status[9], "time 0.000 stopped");
    EXPECT_EQ(status[10], "undo 0 redo 0");

    // Requests in order, each the --call words, the exit code, the first
    // line of what is printed and lines that must appear after it (or, with
    // `whole`, the whole rest).
    struct Row {
        std::vector<std::wstring> words;
        DWORD exit_code;
        std::string head;
        std::vector<std::string> lines;
        bool whole = false;
    };
    const std::string node = "#1";
    const std::string ok = "ok, revision " + revision;
    const Row rows[] = {
        // The printed status is the viewer's own text, line for line.
        {{L"status"}, 0, ok, status, true},
        {{L"list", L"objects"}, 0, ok, {node + " Spider_binary.stl model parent - shown"}, true},
        {{L"list", L"boxes"}, 0, ok, {}},
        {{L"list", L"cameras"}, 0, ok, {"no cameras"}, true},
        {{L"list", L"clips"}, 0, ok, {"no clips"}, true},
        {{L"list", L"bones"}, 0, ok, {"no bones"}, true},
        {{L"list", L"lights"}, 0, ok, {"group rig on", "group file on", "group glowing on"}},
        {{L"list", L"variants"}, 0, ok, {"-1 none"}, true},
        {{L"list", L"modes"}, 0, ok, {"0 shaded", "23 weights"}},
        {{L"list", L"floors"}, 0, ok, {"0 neutral", "12 carpet"}},
        {{L"list", L"digests"}, 0, ok, {}},
        {{L"list", L"frob"}, 2, "badrequest, revision " + revision, {"list objects, boxes, keys, animation, bones, cameras, clips, lights, "
                                                          "layers, drivers, motions, actors, envs, floors, variants, modes, "
                                                          "controls, digests or grammar"}, true},
        {{L"get", L"obj.#1.*"}, 0, ok,
         {"obj." + node + ".t = 0 0 0", "obj." + node + ".r = 0 0 0 1", "obj." + node + ".s = 1 1 1"}, true},
        {{L"get", L"no.such.*"}, 0, ok, {"no key matches"}, true},
        {{L"get", L"keys"}, 0, ok, {"no key matches"}, true},
        {{L"job", L"list"}, 0, ok, {"no jobs"}, true},
        {{L"job", L"wait", L"5", L"100"}, 2, "refused, revision " + revision, {"no job 5"}, true},
        {{L"job", L"cancel", L"5"}, 2, "refused, revision " + revision, {"no job 5"}, true},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const auto& w : row.words) shown += "[" + narrow(w) + "]";
        SCOPED_TRACE(shown);
        const app_test::Run r = viewer.call(row.words);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, row.exit_code) << r.output;
        const std::vector<std::string> got = lines_of(r.output);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], row.head);
        const std::vector<std::string> rest(got.begin() + 1, got.end());
        if (row.whole) {
            EXPECT_EQ(rest, row.lines) << r.output;
        } else {
            for (const std::string& line : row.lines)
                EXPECT_NE(std::find(rest.begin(), rest.end(), line), rest.end()) << line << "\n" << r.output;
        }
    }

    // get "*" holds the setup lines and the node's; every line is a
    // "key = value" line.
    const app_test::Run all = viewer.call({L"get", L"*"});
    ASSERT_EQ(all.exit_code, 0u) << all.output;
    const std::vector<std::string> all_lines = lines_of(all.output);
    ASSERT_GT(all_lines.size(), 10u);
    for (size_t i = 1; i < all_lines.size(); ++i) EXPECT_NE(all_lines[i].find(" = "), std::string::npos) << all_lines[i];
    EXPECT_NE(std::find(all_lines.begin(), all_lines.end(), "obj." + node + ".t = 0 0 0"), all_lines.end());

    // Raw frames on one connection: refusals a client cannot send through
    // --call, and a changed read that follows this connection's reads.
    tp::ControlClient raw;
    ASSERT_TRUE(raw.connect(viewer.pipe(), 5000));
    const struct {
        const char* what;
        uint32_t status;
        std::string body;
    } reads[] = {
        {" \t ", 8, "the read is empty"},
        {"get", 8, "get names at least one pattern"},
        {"get \"open", 8, "a quote is not closed"},
        {"changed", 0, "baseline at revision " + revision + "\n"},
        {"changed", 0, "unchanged\n"},
        {"status and more", 0, first},
        {"list", 8, "list objects, boxes, keys, animation, bones, cameras, clips, lights, layers, drivers, motions, "
                    "actors, envs, floors, variants, modes, controls, digests or grammar"},
        {"changed", 0, "unchanged\n"},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        const tp::ControlResult r = raw.get(read.what, 0, 0);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.answer.status, read.status);
        EXPECT_EQ(body_of(r.answer), read.body);
    }
    // A wait past the caller's own limit never reaches the window; one at
    // the limit on a job that does not exist is refused at once.
    const tp::ControlResult too_long = raw.job(0, 77, 600001);
    ASSERT_TRUE(too_long.ok);
    EXPECT_EQ(too_long.answer.status, 8u);
    const tp::ControlResult wait = raw.job(0, 77, 600000);
    ASSERT_TRUE(wait.ok);
    EXPECT_EQ(wait.answer.status, 2u);
    EXPECT_EQ(body_of(wait.answer), "no job 77");
    // Ten polls in a row.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(raw.status().ok);
    raw.close();

    // The activity ring: one entry per call, one "Read the status." for
    // the run of polls; the raw client's program connected and went.
    std::unique_ptr<tp::ActivityRing> ring;
    for (int i = 0; i < 50 && !ring; ++i) {
        ring = tp::ActivityRing::open(viewer.pipe());
        if (!ring) Sleep(100);
    }
    ASSERT_NE(ring, nullptr);
    Sleep(500);  // the disconnect notice reaches the window
    std::vector<tp::ActivityEntry> entries;
    for (uint64_t n = 1; n <= ring->head(); ++n) {
        tp::ActivityEntry e;
        if (ring->read(n, e)) entries.push_back(e);
    }
    ASSERT_FALSE(entries.empty());
    size_t statuses_at_end = 0;
    std::vector<std::string> tail;
    for (size_t i = entries.size() >= 4 ? entries.size() - 4 : 0; i < entries.size(); ++i) tail.push_back(entries[i].phrase);
    for (const std::string& phrase : tail) statuses_at_end += phrase == "Read the status." ? 1 : 0;
    EXPECT_EQ(statuses_at_end, 1u) << "one entry for ten polls";
    EXPECT_EQ(tail.back(), "A model disconnected.");
    EXPECT_EQ(tail[tail.size() - 2], "Read the status.");
    EXPECT_EQ(tail[tail.size() - 3], "Waited for job 77: no job 77.");
    // Every call got its own number, in order.
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_GT(entries[i].group, entries[i - 1].group) << entries[i].phrase;
    // A refusal is an entry of its own kind.
    const bool refused = std::any_of(entries.begin(), entries.end(), [](const tp::ActivityEntry& e) {
        return e.kind == 1 && e.phrase == "Refused: the read is empty.";
    });
    EXPECT_TRUE(refused);
}

std::filesystem::path draco_box() {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    return dir.empty() ? dir : dir / "Box" / "glTF_Binary" / "Box_Draco.glb";
}

// The batch table against one serving viewer of `model`.
void check_edit_batches(const std::filesystem::path& model, const std::string& endpoint) {
    ServingViewer viewer(model, endpoint);
    ASSERT_TRUE(viewer.started());
    ASSERT_FALSE(viewer.wait_for_model().empty()) << "the viewer never showed the model";

    const auto revision = [&] {
        const app_test::Run r = viewer.call({L"status"});
        const std::vector<std::string> lines = lines_of(r.output);
        return lines.size() > 1 ? lines[1] : std::string();
    };
    // The scene text without the first line, which carries the revision.
    const auto get_all = [&] {
        const std::string out = viewer.call({L"get", L"*"}).output;
        return out.substr(std::min(out.size(), out.find('\n') + 1));
    };
    const std::string original = get_all();
    const std::string first = revision();
    ASSERT_EQ(first, "revision 1");

    // Each row: the batch (read from standard input), further --call words,
    // the exit code, the first printed line and the rest of the output;
    // `moves` says whether the scene text may change.
    struct Row {
        std::string body;
        std::vector<std::wstring> words;
        DWORD exit_code;
        std::string head;
        std::vector<std::string> rest;
        bool moves;
    };
    const Row rows[] = {
        {"obj.#1.t = 0 1 0\nobj.#1.r = 0 0.7071068 0 0.7071068\n", {}, 0, "ok, revision 2, applied 2", {}, true},
        // Refused: nothing changes and the revision stays.
        {"obj.#1.t = 0 0 0\nobj.#1.s = 0 1 1\nfrob\nobj.#4.t = 1 1 1\n", {}, 2, "refused, revision 2, refused 3",
         {"line 3: no verb is called frob", "line 2: a scale of zero cannot be undone by a scale", "line 4: no node is #4"},
         false},
        {"remove #1\n", {}, 2, "refused, revision 2, refused 1", {"line 1: the opened file is closed, not removed"}, false},
        {"tone.gamma = 1 2 3\n", {}, 2, "refused, revision 2, refused 1", {}, false},
        {"set tone.NoSuchControl = 1\n", {}, 2, "refused, revision 2, refused 1",
         {"line 1: no control on tone is called NoSuchControl"}, false},
        {"set tone.Gamma = 9\n", {}, 2, "refused, revision 2, refused 1", {"line 1: Gamma takes 1 to 3"}, false},
        {"add light point\n", {}, 2, "refused, revision 2, refused 1", {"line 1: no verb is called add"}, false},
        {"undo\nobj.#1.t = 0 0 0\n", {}, 2, "refused, revision 2, refused 1",
         {"line 1: undo and redo stand in a batch of their own"}, false},
        {"\n# nothing\n", {}, 2, "badrequest, revision 2", {"the batch holds no lines"}, false},
        // A stale base and a dry run change nothing.
        {"obj.#1.t = 5 5 5\n", {L"--base", L"1"}, 2, "stale, revision 2", {"the scene is at revision 2"}, false},
        {"obj.#1.t = 5 5 5\n", {L"--dry-run"}, 0, "ok, revision 2", {"would apply 1 lines"}, false},
        {"obj.#1.t = 0 2 0\ntone.gamma = 1.8\n", {L"--base", L"2"}, 0, "ok, revision 3, applied 2", {}, true},
        // A card control through the panel.
        {"set tone.Gamma = 1.9\n", {}, 0, "ok, revision 4, applied 1", {}, true},
    };
    std::string scene = original;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        std::vector<std::wstring> words = {L"apply", L"-"};
        words.insert(words.end(), row.words.begin(), row.words.end());
        const app_test::Run r = viewer.call(words, row.body);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, row.exit_code) << r.output;
        const std::vector<std::string> got = lines_of(r.output);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], row.head) << r.output;
        if (!row.rest.empty()) {
            EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), row.rest) << r.output;
        }
        const std::string now = get_all();
        if (row.moves) {
            EXPECT_NE(now, scene);
        } else {
            EXPECT_EQ(now, scene) << "a batch that changed nothing changed the scene text";
        }
        scene = now;
    }
    EXPECT_NE(scene.find("obj.#1.t = 0 2 0"), std::string::npos) << scene;
    EXPECT_NE(scene.find("tone.gamma = 1.89999998"), std::string::npos) << scene;

    // Undo and redo through the pipe give the scene texts back byte for
    // byte, the revision moving by one each time.
    const std::string edited = scene;
    const app_test::Run after_first = viewer.call({L"apply", L"-"}, "undo\nundo\n");
    EXPECT_EQ(lines_of(after_first.output)[0], "ok, revision 6, applied 2") << after_first.output;
    const std::string middle = get_all();
    EXPECT_NE(middle.find("obj.#1.t = 0 1 0"), std::string::npos) << middle;
    const app_test::Run back = viewer.call({L"apply", L"-"}, "undo\n");
    EXPECT_EQ(lines_of(back.output)[0], "ok, revision 7, applied 1") << back.output;
    EXPECT_EQ(get_all(), original);
    const app_test::Run nothing = viewer.call({L"apply", L"-"}, "undo\n");
    EXPECT_EQ(nothing.exit_code, 2u);
    EXPECT_EQ(lines_of(nothing.output), (std::vector<std::string>{"refused, revision 7, refused 1", "line 1: nothing to undo"}));
    const app_test::Run again = viewer.call({L"apply", L"-"}, "redo\nredo\nredo\n");
    EXPECT_EQ(lines_of(again.output)[0], "ok, revision 10, applied 3") << again.output;
    EXPECT_EQ(get_all(), edited);
    EXPECT_EQ(revision(), "revision 10");

    // A script file run as a job: its lines as one step; a script with a
    // bad line ends its job failed and changes nothing.
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string stem = "serving-edit-" + std::to_string(GetCurrentProcessId());
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::filesystem::path path = folder / (stem + name);
        FILE* f = _wfopen(path.c_str(), L"wb");
        if (f) std::fwrite(text.data(), 1, text.size(), f), std::fclose(f);
        return path;
    };
    const std::filesystem::path good = write("-good.twds", "twd 1.0\nobj.#1.t = 0 3 0\nturn #1 0 90 0\n");
    const std::filesystem::path bad = write("-bad.twds", "twd 1.0\nobj.#1.t = 0 4 0\nobj.#1.s = 0 0 0\n");
    // The run's job, waited for.
    const auto run_script = [&](const std::filesystem::path& file) {
        const app_test::Run started = viewer.call({L"apply", L"-"}, "script run \"" + narrow(file.wstring()) + "\"\n");
        const size_t at = started.output.find(", job ");
        if (at == std::string::npos) return started;
        const std::string id = started.output.substr(at + 6, started.output.find('\n') - at - 6);
        return viewer.call({L"job", L"wait", widen(id)});
    };
    const app_test::Run ran = run_script(good);
    EXPECT_EQ(ran.exit_code, 0u) << ran.output;
    EXPECT_NE(ran.output.find(" script: 2 lines"), std::string::npos) << ran.output;
    const std::string scripted = get_all();
    EXPECT_NE(scripted.find("obj.#1.t = 0 3 0"), std::string::npos) << scripted;
    const app_test::Run failed = run_script(bad);
    EXPECT_EQ(failed.exit_code, 2u) << failed.output;
    EXPECT_NE(failed.output.find("line 3: a scale of zero cannot be undone by a scale"), std::string::npos)
        << failed.output;
    EXPECT_EQ(get_all(), scripted);
    std::filesystem::remove(good);
    std::filesystem::remove(bad);
}

TEST(ServingViewer, AppliesEditBatchesAllOrNothing) {
    const std::filesystem::path models[] = {spider(), draco_box()};
    size_t tried = 0;
    for (const std::filesystem::path& model : models) {
        if (model.empty() || !std::filesystem::exists(model)) continue;
        SCOPED_TRACE(model.filename().string());
        check_edit_batches(model, "editing-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(tried++));
    }
    if (tried == 0) GTEST_SKIP() << "neither the assimp nor the draco samples are at hand";
// A word of an edit line that names a file: quoted, each backslash doubled.
std::string quoted(const std::string& path) {
    std::string out = "\"";
    for (const char c : path) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string text_of(const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = tw_test::read_all(file);
    return std::string(bytes.begin(), bytes.end());
}

void write_text(const std::filesystem::path& file, const std::string& text) {
    tw_test::write_all(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// The environment variable set for the viewer started under it, put back
// afterwards.
class EnvironmentValue {
public:
    EnvironmentValue(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[32768];
        const DWORD got = GetEnvironmentVariableW(name, old, 32768);
        had_ = got > 0 && got < 32768;
        if (had_) old_.assign(old, got);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~EnvironmentValue() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

// The file verbs through the pipe: `destination` reads only regular disk
// files within its limit, from one handle, and refuses pipes, devices and
// oversized files with the same text; `journal start`/`stop` write the
// scene as a script under a free name in the export folder; a window that
// closes with a journal running ends it.
TEST(ServingViewer, DestinationAndJournalWorkOnFilesOnly) {
    const std::filesystem::path model = spider();
    if (model.empty() || !std::filesystem::exists(model)) GTEST_SKIP() << "the assimp STL samples are not at hand";
    tw_test::TempDir profile;
    const std::filesystem::path exports = profile / "Documents" / "Tarnwick";
    const std::filesystem::path models = profile / "models";
    std::filesystem::create_directories(exports);
    std::filesystem::create_directories(models);
    std::filesystem::copy_file(model, models / "Spider_binary.stl");
    write_text(models / "shots.ini", "version = 1\n\nname = Hero\n\nname = Side\n");
    write_text(models / "empty.ini", "version = 1\n");
    // Past the destination's limit, though every line of it would parse.
    std::string big = "version = 1\n\nname = Big\n";
    while (big.size() <= 512 * 1024) big += "# " + std::string(70, 'x') + "\n";
    write_text(models / "big.ini", big);
    // A journal of that name exists already and is never written over.
    write_text(exports / "journal.twds", "keep\n");

    const EnvironmentValue home(L"USERPROFILE", profile.path().wstring());
    std::unique_ptr<ServingViewer> viewer = std::make_unique<ServingViewer>(
        models / "Spider_binary.stl", "files-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(viewer->started());
    ASSERT_FALSE(viewer->wait_for_model().empty()) << "the viewer never showed the model";
    tp::ControlClient raw;
    ASSERT_TRUE(raw.connect(viewer->pipe(), 5000));

    const std::string pipe_path = "\\\\?\\pipe\\" + viewer->pipe().substr(std::string("\\\\.\\pipe\\").size());
    struct Row {
        std::string lines;
        uint32_t status;
        std::string body;  // with a job, only its first words ("job <id> " is left out)
        uint32_t job_status = 0;
        std::string job_text;  // what follows "job <id> <name>: "
    };
    const std::string could_not = "the file could not be read";
    const Row rows[] = {
        {"destination", 2, "line 1: destination <file>"},
        {"destination a b", 2, "line 1: destination <file>"},
        {"destination shots.ini\njournal stop", 2, "line 1: destination stands in a batch of its own"},
        // A bare name is taken in the shown file's folder; so is a drive
        // letter and a colon without a slash.
        {"destination shots.ini", 0, "destination shots.ini", 0, "Hero"},
        {"destination " + quoted(models.root_name().string() + "shots.ini"), 0, "destination shots.ini", 0, "Hero"},
        {"destination " + quoted((models / "empty.ini").string()), 0, "destination empty.ini", 9,
         "the file holds no shot template"},
        {"destination big.ini", 0, "destination big.ini", 9, could_not},
        {"destination missing.ini", 0, "destination missing.ini", 9, could_not},
        // The viewer's own pipe, by the device form and by the form that
        // opens it through the object namespace, and two devices.
        {"destination " + quoted(viewer->pipe()), 0, "destination ", 9, could_not},
        {"destination " + quoted(pipe_path), 0, "destination ", 9, could_not},
        {"destination " + quoted("\\\\.\\NUL"), 0, "destination NUL", 9, could_not},
        {"destination " + quoted("\\\\?\\GLOBALROOT\\Device\\Null"), 0, "destination Null", 9, could_not},

        {"journal", 2, "line 1: journal start [<stem>] | journal stop"},
        {"journal begin", 2, "line 1: journal start [<stem>] | journal stop"},
        {"journal stop", 2, "line 1: no journal is running; journal start begins one"},
        {"journal start a/b", 2, "line 1: a/b is not a file name: no folder, drive, colon, wildcard or leading dot"},
        {"journal start .hidden", 2,
         "line 1: .hidden is not a file name: no folder, drive, colon, wildcard or leading dot"},
        {"journal start\nstatus", 2, "line 1: journal stands in a batch of its own"},
        {"journal start", 0, "journal journal.twds in the export folder\n"},
        {"journal start other", 2, "line 1: a journal is running; journal stop ends it"},
        {"journal stop", 0, "journal", 0, "wrote " + (exports / "journal_1.twds").string()},
        {"journal start night", 0, "journal night.twds in the export folder\n"},
        {"journal stop", 0, "journal", 0, "wrote " + (exports / "night.twds").string()},
        {"journal start closing", 0, "journal closing.twds in the export folder\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        const tp::ControlResult r = raw.apply(row.lines, 0, 0);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.answer.status, row.status) << body_of(r.answer);
        if (row.job_text.empty()) {
            EXPECT_EQ(body_of(r.answer), row.body);
            continue;
        }
        const std::string id = std::to_string(r.answer.job_id);
        ASSERT_NE(r.answer.job_id, 0u) << body_of(r.answer);
        EXPECT_EQ(body_of(r.answer).rfind("job " + id + " " + row.body, 0), 0u) << body_of(r.answer);
        const tp::ControlResult done = raw.job(0, r.answer.job_id, 30000);
        ASSERT_TRUE(done.ok);
        const std::string name = row.lines.rfind("journal", 0) == 0 ? "journal" : "destination";
        EXPECT_EQ(done.answer.status, row.job_status);
        EXPECT_EQ(body_of(done.answer), "job " + id + " " + name + ": " + row.job_text);
    }

    EXPECT_EQ(text_of(exports / "journal.twds"), "keep\n");
    for (const char* name : {"journal_1.twds", "night.twds"}) {
        SCOPED_TRACE(name);
        const std::string journal = text_of(exports / name);
        const std::vector<std::string> lines = lines_of(journal);
        ASSERT_FALSE(lines.empty());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "twd 1.0");
        EXPECT_EQ(lines[1], "# Spider_binary.stl, as Tarnwick held it") << journal;
        EXPECT_NE(journal.find("open " + quoted((models / "Spider_binary.stl").string()) + " replace\n"),
                  std::string::npos)
            << journal;
        EXPECT_NE(journal.find("\n# the journal: each step taken since\n"), std::string::npos) << journal;
        EXPECT_EQ(journal.find("# step "), std::string::npos) << journal;
        EXPECT_EQ(lines.back(), "# the journal ends") << journal;
    }
    raw.close();
    // Closed with a journal running: the writer still ends it.
    viewer.reset();
    std::string closing;
    for (int i = 0; i < 100 && closing.find("# the journal ends\n") == std::string::npos; ++i) {
        closing = std::filesystem::exists(exports / "closing.twds") ? text_of(exports / "closing.twds") : "";
        if (closing.find("# the journal ends\n") == std::string::npos) Sleep(100);
    }
    EXPECT_EQ(closing.substr(closing.size() - std::min<size_t>(closing.size(), 19)), "# the journal ends\n")
        << closing;
}

// With take_commands at 1 the hub pipe serves the process's window; a
// second process finds the name held, never takes it for its own, and the
// first window keeps answering on it.
TEST(ControlHub, TheHubPipeServesTheWindowOfTheProcessThatHoldsIt) {
    const std::filesystem::path model = spider();
    if (model.empty() || !std::filesystem::exists(model)) GTEST_SKIP() << "the assimp STL samples are not at hand";
    tw_test::TempDir profile;
    std::filesystem::create_directories(profile / "roaming" / "Tarnwick");
    std::filesystem::create_directories(profile / "local" / "x");
    write_text(profile / "roaming" / "Tarnwick" / "viewer.ini", "take_commands = 1\nsaved = 1\n");
    const EnvironmentValue roaming(L"APPDATA", (profile / "roaming").wstring());
    const EnvironmentValue local(L"LOCALAPPDATA", (profile / "local" / "x").wstring());
    const std::string hub = tp::control_pipe_name("");

    auto status_on_hub = [&hub]() -> std::string {
        for (int i = 0; i < 300; ++i) {
            tp::ControlClient client;
            if (client.connect(hub, 200)) {
                const tp::ControlResult r = client.status();
                const std::string text = r.ok ? body_of(r.answer) : std::string();
                if (text.find("\nmodel none\n") == std::string::npos && !text.empty()) return text;
            }
            Sleep(100);
        }
        return {};
    };
    auto model_line = [](const std::string& status) {
        for (const std::string& line : lines_of(status))
            if (line.rfind("model ", 0) == 0) return line;
        return std::string();
    };

    ServingViewer first(model, "");
    ASSERT_TRUE(first.started());
    const std::string before = status_on_hub();
    ASSERT_FALSE(before.empty()) << "the hub pipe never answered";
    EXPECT_NE(model_line(before).find("Spider_binary.stl"), std::string::npos) << before;

    const std::filesystem::path other = model.parent_path() / "Spider_ascii.stl";
    ASSERT_TRUE(std::filesystem::exists(other));
    ServingViewer second(other, "");
    ASSERT_TRUE(second.started());
    // The second process tries for about a second and gives up; calls on
    // the hub pipe still reach the first window.
    Sleep(4000);
    for (int i = 0; i < 3; ++i) {
        const std::string now = status_on_hub();
        EXPECT_NE(model_line(now).find("Spider_binary.stl"), std::string::npos) << now;
    }
    // Turned off in viewer.ini: the watcher sees it and the pipe goes.
    write_text(profile / "roaming" / "Tarnwick" / "viewer.ini", "take_commands = 0\nsaved = 1\n");
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        tp::ControlClient client;
        gone = !client.connect(hub, 200);
        if (!gone) Sleep(100);
    }
    EXPECT_TRUE(gone) << "the hub pipe was still served";
}

}  // namespace
