// Crash reports: processes that install the reporter and die, the report's
// text, the folders, consent, pruning and the upload through a stand-in
// poster (no network here).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "meeting_test_support.h"
#include "tarnwick/platform/crash_report.h"
#include "test_support.h"

namespace tp = tarnwick::platform;
namespace fs = std::filesystem;
using meeting_test::Peer;
using meeting_test::PeerRun;

namespace {

// Sets an environment variable (or removes it, for nullopt) for one test.
class ScopedVariable {
public:
    // GetEnvironmentVariableW returns 0 for a variable that is not set, so old_ stays empty and
    // the destructor removes the variable again instead of leaving an empty one. On success n is
    // the length without the terminating null.
    ScopedVariable(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
        wchar_t buffer[1024];
        const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
        if (n > 0 && n < 1024) old_ = std::wstring(buffer, n);
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

private:
    // Only the pointer is kept, and the destructor uses it again, so the name must outlive this
    // object. The callers pass string literals.
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// A temporary profile: APPDATA, LOCALAPPDATA and PROGRAMDATA inside it.
struct Profile {
    // Member order matters in this struct. The paths are built from dir, the variables from the
    // paths. Destruction runs backwards, so the environment is restored before the temporary
    // folder goes.
    tw_test::TempDir dir;
    fs::path roaming = dir / "roaming";
    fs::path local = dir / "local";
    fs::path machine = dir / "machine";
    ScopedVariable appdata{L"APPDATA", roaming.wstring()};
    ScopedVariable localappdata{L"LOCALAPPDATA", local.wstring()};
    ScopedVariable programdata{L"PROGRAMDATA", machine.wstring()};
    // A member only so that its initializer creates the two folders during construction. The
    // machine folder is not made here; it appears when consent() writes a machine-wide file.
    bool made = fs::create_directories(roaming) && fs::create_directories(local);
    fs::path reports() const { return roaming / "Tarnwick" / "crash-reports"; }
    // Spelled through ".." like the path crash_reports_folder(true) builds from LOCALAPPDATA, so
    // it ends up beside local, inside the temporary profile.
    fs::path low_reports() const { return local / ".." / "LocalLow" / "Tarnwick" / "crash-reports"; }
    // Binary mode keeps bytes such as "\r\n" exactly as given. The temporary stream closes at the
    // end of its statement, so the file is complete before a test reads the consent.
    void consent(const std::string& bytes, bool machine_wide = false) const {
        const fs::path folder = machine_wide ? machine / "Tarnwick" : roaming / "Tarnwick";
        fs::create_directories(folder);
        std::ofstream(folder / "crash-consent.txt", std::ios::binary) << bytes;
    }
};

// With the error_code overload a missing folder yields an empty list instead of an exception, so
// tests can expect "no reports" where the folder was never made. Directory order is unspecified,
// hence the sort.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_text(const fs::path& path) {
    const auto bytes = tw_test::read_all(path);
    return std::string(bytes.begin(), bytes.end());
}

void write_report(const fs::path& folder, const std::string& name, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << text;
}

// A report of the calling code, as the filter would write it.
std::string report_here(DWORD code = EXCEPTION_ACCESS_VIOLATION) {
    CONTEXT context{};
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = code;
    record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
    EXCEPTION_POINTERS pointers{&record, &context};
    static char buffer[16384];
    const size_t n = tp::format_crash_report(buffer, sizeof buffer, &pointers);
    return std::string(buffer, n);
}

}  // namespace

// The top two bits of an exception code give its severity: 0xC0000005, the access violation, has
// 11, while 0x80000003, the breakpoint, has 10. The "outside" row covers the second condition,
// that the stack must touch the program.
TEST(CrashReport, ADyingProcessLeavesOneReportOnlyForSeriousExceptionsThroughItsModule) {
    const struct {
        const char* how;
        bool report;
    } cases[] = {
        {"access-violation", true},
        {"msvc-exception", true},
        {"breakpoint", false},  // severity bits 10: not a crash report
        {"outside", false},     // no frame of the stack lies in the program
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.how);
        // A new folder for each case, so the count of names below comes from one process alone.
        tw_test::TempDir dir;
        const fs::path reports = dir / "roaming" / "Tarnwick" / "crash-reports";
        fs::create_directories(dir / "roaming" / "Tarnwick");
        // Consent has to be on disk before the peer starts; without it the two cases that expect a
        // report would find none.
        std::ofstream(dir / "roaming" / "Tarnwick" / "crash-consent.txt") << "1";
        PeerRun run;
        // The iterator-range constructor widens char by char, which is enough for the ASCII
        // scenario names. The peer receives the scenario and then the folder.
        Peer peer(run, std::wstring(k.how, k.how + std::strlen(k.how)) + L" " + dir.path().wstring(),
                  L"crash_peer.exe");
        ASSERT_TRUE(peer.started());
        EXPECT_EQ(peer.exit_code(), 42);  // the previous filter ran
        // Checked for the cases without a report too: declining to write one must not break the
        // chain to the earlier filter.
        EXPECT_TRUE(fs::exists(dir / "previous-filter-ran"));
        const auto names = names_in(reports);
        // Must be an ASSERT, since names[0] is read below. A failure here leaves the whole test,
        // not just this case.
        ASSERT_EQ(names.size(), k.report ? 1u : 0u);
        if (!k.report) continue;
        // "<pid, ten digits>_<milliseconds since boot>.json"
        const std::string& name = names[0];
        // Ten digits, the underscore and ".json" make 16 characters, so a longer name has at least
        // one character left for the milliseconds.
        ASSERT_GT(name.size(), 16u);
        // Ten digits hold the largest DWORD, 4294967295, so a padded process id always has this
        // width.
        EXPECT_TRUE(std::all_of(name.begin(), name.begin() + 10, ::isdigit)) << name;
        EXPECT_EQ(name[10], '_');
        EXPECT_EQ(name.substr(name.size() - 5), ".json");
        const std::string text = read_text(reports / names[0]);
        // The version the programs show in their about window and start-up
        // lines, not the build system's own project number.
        EXPECT_EQ(text.rfind("{\"version\":\"1.1.3\",\"host\":\"crash_peer.exe\"", 0), 0u) << text;
        EXPECT_NE(text.find("\"gpu\":\"llvmpipe (LLVM 15.0.6, 256 bits)\",\"driver\":\"\",\"module\":\""),
                  std::string::npos);
        EXPECT_NE(text.find("\"file_ext\":\".glb\""), std::string::npos);
        EXPECT_NE(text.find("crash_peer.exe+0x"), std::string::npos);  // a stack line
        // The expected ending is 19 characters long. Finding it at the very end shows that the
        // object was closed and the report not cut short.
        EXPECT_EQ(text.substr(text.size() - 19), ",\"file_bytes\":1234}");
        // Neither the file's path nor its name travels.
        EXPECT_EQ(text.find("private"), std::string::npos);
        EXPECT_EQ(text.find("robot"), std::string::npos);
        // 16384 is also where send_crash_reports cuts a body, so a report below it is uploaded
        // whole.
        EXPECT_LT(text.size(), 16384u);
    }
}

TEST(CrashReport, WithoutConsentNothingIsWrittenButThePreviousFilterRunsAndOldReportsArePruned) {
    tw_test::TempDir dir;
    const fs::path reports = dir / "roaming" / "Tarnwick" / "crash-reports";
    // Nine zeros and one digit give the ten-digit prefix. Of the seven reports the five with the
    // highest names stay, so 1 and 2 go. notes.txt neither counts towards the five nor is deleted.
    for (int i = 1; i <= 7; ++i) write_report(reports, "000000000" + std::to_string(i) + "_5.json", "{}");
    write_report(reports, "notes.txt", "kept");
    PeerRun run;
    Peer peer(run, L"access-violation " + dir.path().wstring(), L"crash_peer.exe");
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(peer.exit_code(), 42);
    EXPECT_TRUE(fs::exists(dir / "previous-filter-ran"));
    const std::vector<std::string> expected = {"0000000003_5.json", "0000000004_5.json", "0000000005_5.json",
                                               "0000000006_5.json", "0000000007_5.json", "notes.txt"};
    // The exact list also proves that the dying process added no report of its own.
    EXPECT_EQ(names_in(reports), expected);
}

// An uncaught exception of this C++ runtime ends in std::terminate, not in a
// structured exception: the reporter never sees it.
TEST(CrashReport, AnUncaughtExceptionOfThisRuntimeIsNoStructuredException) {
    tw_test::TempDir dir;
    fs::create_directories(dir / "roaming" / "Tarnwick");
    // Consent is given so that the empty folder at the end cannot be explained by a missing
    // choice.
    std::ofstream(dir / "roaming" / "Tarnwick" / "crash-consent.txt") << "1";
    PeerRun run;
    Peer peer(run, L"gcc-exception " + dir.path().wstring(), L"crash_peer.exe");
    ASSERT_TRUE(peer.started());
    // Not 42 as in the other tests: the process ends through std::terminate, so the test asks only
    // for a failing exit code.
    EXPECT_NE(peer.exit_code(), 0);
    EXPECT_TRUE(names_in(dir / "roaming" / "Tarnwick" / "crash-reports").empty());
}

TEST(CrashReport, TheReportEscapesItsTextsAndKeepsOnlyTheFileExtension) {
    tp::crash_note_gpu("llvm\tpipe \"x\"", "driver\\1\n");
    // A dot in a folder name is no extension, only the last suffix of scene.tar.gz counts, both
    // kinds of slash separate, and case is kept. The null row comes after ".obj" on purpose: it
    // must clear the extension noted before it.
    const struct {
        const wchar_t* path;
        const char* ext;
    } files[] = {
        {L"C:\\data\\old.models\\robot", ""},
        {L"D:\\scenes\\scene.tar.gz", ".gz"},
        {L"C:/forward/slashes/model.GLB", ".GLB"},
        {L"C:\\models\\\u00e9t\u00e9.obj", ".obj"},
        {nullptr, ""},
    };
    for (const auto& f : files) {
        tp::crash_note_current_file(f.path, 77);
        const std::string report = report_here();
        SCOPED_TRACE(report);
        EXPECT_NE(report.find(std::string("\"file_ext\":\"") + f.ext + "\","), std::string::npos);
        EXPECT_NE(report.find("\"gpu\":\"llvm\\u0009pipe \\\"x\\\"\",\"driver\":\"driver\\\\1\\n\","),
                  std::string::npos);
        EXPECT_NE(report.find("\"module\":\"platform_tests.exe\",\"offset\":\"0x"), std::string::npos);
        EXPECT_NE(report.find("\"windows\":\""), std::string::npos);
        EXPECT_EQ(report.find("robot"), std::string::npos);
    }
    // A buffer too small cuts the report short.
    CONTEXT context{};
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    EXCEPTION_POINTERS pointers{&record, &context};
    // The text fills all 20 bytes and the returned length equals the buffer size, so no terminator
    // can be relied on. The check below therefore names its length: {"version":" is 12 characters.
    char small[20];
    EXPECT_EQ(tp::format_crash_report(small, sizeof small, &pointers), sizeof small);
    EXPECT_EQ(std::string(small, 12), "{\"version\":\"");
    EXPECT_EQ(tp::format_crash_report(nullptr, 100, &pointers), 0u);
    EXPECT_EQ(tp::format_crash_report(small, 0, &pointers), 0u);
    // The GPU note outlives this test within the process, so it is emptied for those that follow.
    tp::crash_note_gpu("", "");
}

TEST(CrashReport, FoldersFollowTheApplicationDataVariables) {
    {
        // Each block restores its variables at its closing brace, so the next block starts from
        // the real environment.
        ScopedVariable appdata(L"APPDATA", L"C:\\Users\\u\\AppData\\Roaming");
        ScopedVariable local(L"LOCALAPPDATA", L"C:\\Users\\u\\AppData\\Local");
        EXPECT_EQ(tp::crash_data_folder(), L"C:\\Users\\u\\AppData\\Roaming\\Tarnwick");
        EXPECT_EQ(tp::crash_reports_folder(false), L"C:\\Users\\u\\AppData\\Roaming\\Tarnwick\\crash-reports");
        // A low-integrity process may write only under LocalLow.
        EXPECT_EQ(tp::crash_reports_folder(true), L"C:\\Users\\u\\AppData\\Local\\..\\LocalLow\\Tarnwick\\crash-reports");
        EXPECT_EQ(tp::crash_consent_path(), L"C:\\Users\\u\\AppData\\Roaming\\Tarnwick\\crash-consent.txt");
        const std::vector<std::wstring> both = {L"C:\\Users\\u\\AppData\\Roaming\\Tarnwick\\crash-reports",
                                                L"C:\\Users\\u\\AppData\\Local\\..\\LocalLow\\Tarnwick\\crash-reports"};
        EXPECT_EQ(tp::crash_report_folders(), both);
    }
    {
        // Without APPDATA the ordinary folder falls back to the LocalLow one. Both kinds are then
        // the same path, and the list names it once, so no folder is processed twice.
        ScopedVariable appdata(L"APPDATA", std::nullopt);
        ScopedVariable local(L"LOCALAPPDATA", L"C:\\Users\\u\\AppData\\Local");
        EXPECT_EQ(tp::crash_reports_folder(false), L"C:\\Users\\u\\AppData\\Local\\..\\LocalLow\\Tarnwick\\crash-reports");
        EXPECT_EQ(tp::crash_report_folders().size(), 1u);
    }
    {
        // With neither variable there is no place to write: the paths come back empty rather than
        // relative, and setting the choice reports failure.
        ScopedVariable appdata(L"APPDATA", std::nullopt);
        ScopedVariable local(L"LOCALAPPDATA", std::nullopt);
        EXPECT_TRUE(tp::crash_data_folder().empty());
        EXPECT_TRUE(tp::crash_reports_folder(false).empty());
        EXPECT_TRUE(tp::crash_consent_path().empty());
        EXPECT_TRUE(tp::crash_report_folders().empty());
        EXPECT_FALSE(tp::set_crash_consent(true));
    }
}

TEST(CrashConsent, TheUsersOwnChoiceDecidesAndTheMachineFileIsOnlyADefault) {
    // nullopt means the file is not created at all, while "" creates an empty one, which counts as
    // a no. A line break after the 1 is accepted, a space before it is not.
    const struct {
        const char* name;
        std::optional<std::string> own;
        std::optional<std::string> machine;
        bool consent;
    } cases[] = {
        {"own yes", "1", std::nullopt, true},
        {"own yes with a line break", "1\r\n", std::nullopt, true},
        {"own with a space first", " 1", std::nullopt, false},
        {"own empty", "", std::nullopt, false},
        {"own no over a machine yes", "0", "1", false},
        {"nothing at all", std::nullopt, std::nullopt, false},
        // The test's machine folder is owned by this user, as any folder a
        // user makes under PROGRAMDATA would be: it says nothing.
        {"machine yes in a folder of this user", std::nullopt, "1", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Profile p;
        if (k.own) p.consent(*k.own);
        if (k.machine) p.consent(*k.machine, true);
        EXPECT_EQ(tp::crash_consent_given(), k.consent);
    }
}

TEST(CrashConsent, SettingTheChoiceWritesTheUsersFileAndIsTheEffectiveState) {
    Profile p;
    // This creates only the machine folder, so set_crash_consent must make the user's Tarnwick
    // folder itself. The machine-wide yes stays in place while the user's no is checked.
    p.consent("1", true);
    EXPECT_TRUE(tp::set_crash_consent(true));
    EXPECT_EQ(read_text(p.roaming / "Tarnwick" / "crash-consent.txt"), "1");
    EXPECT_TRUE(tp::crash_consent_given());
    EXPECT_TRUE(tp::set_crash_consent(false));
    EXPECT_EQ(read_text(p.roaming / "Tarnwick" / "crash-consent.txt"), "0");
    EXPECT_FALSE(tp::crash_consent_given());
}

namespace {

// fake_poster is a free function without state of its own, so the bodies it receives and the
// status it returns pass through these two globals. Each body is copied, as the caller's buffer
// may not outlive the call.
std::vector<std::string> g_posted;
uint32_t g_answer = 0;

uint32_t fake_poster(const uint8_t* body, size_t length) {
    g_posted.emplace_back(reinterpret_cast<const char*>(body), length);
    return g_answer;
}

}  // namespace

TEST(CrashUpload, OnlyReportsTheEndpointAcceptedAreDeleted) {
    tp::set_crash_poster(fake_poster);
    const struct {
        // The status the poster returns; 0 stands for no answer, as post_crash_report returns it.
        // Of the values tried, only 200 and 204 let a report be deleted.
        uint32_t answer;
        bool deleted;
    } cases[] = {{200, true}, {204, true}, {500, false}, {404, false}, {0, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer);
        Profile p;
        p.consent("1");
        write_report(p.reports(), "0000000001_10.json", "{\"a\":1}");
        write_report(p.low_reports(), "0000000002_20.json", "{\"b\":2}");
        write_report(p.reports(), "0000000003_30.json", std::string(20000, 'z'));
        write_report(p.reports(), "readme.txt", "not a report");
        g_posted.clear();
        g_answer = k.answer;
        tp::send_crash_reports();
        // Both folders, each in name order, each report once, cut to 16 KiB.
        ASSERT_EQ(g_posted.size(), 3u);
        // The roaming folder is sent first, so report 3 precedes report 2 from LocalLow. All three
        // are posted under failing answers too: one refusal does not stop the rest.
        EXPECT_EQ(g_posted[0], "{\"a\":1}");
        // The file has 20000 bytes and only its first 16384 are sent. Once accepted, the whole
        // file is deleted all the same.
        EXPECT_EQ(g_posted[1], std::string(16384, 'z'));
        EXPECT_EQ(g_posted[2], "{\"b\":2}");
        const std::vector<std::string> left =
            k.deleted ? std::vector<std::string>{"readme.txt"}
                      : std::vector<std::string>{"0000000001_10.json", "0000000003_30.json", "readme.txt"};
        EXPECT_EQ(names_in(p.reports()), left);
        EXPECT_EQ(names_in(p.low_reports()).size(), k.deleted ? 0u : 1u);
    }
    {
        Profile p;  // no consent: nothing is sent
        write_report(p.reports(), "0000000001_10.json", "{}");
        g_posted.clear();
        tp::send_crash_reports();
        EXPECT_TRUE(g_posted.empty());
    }
    tp::set_crash_poster(nullptr);
}

// A name that never resolves: no answer, and WinHTTP stays loaded after the
// post, since it ends the closed session and the lookup on threads of its
// own (a library freed at once crashed the process at its end).
TEST(CrashUpload, ThePostOverWinHttpReportsThatNoAnswerCame) {
    const std::string body = "{\"version\":\"x\"}";
    EXPECT_EQ(tp::post_crash_report(reinterpret_cast<const uint8_t*>(body.data()), body.size(), L"tarnwick.invalid"),
              0u);
    // GetModuleHandleW finds only modules already loaded and does not load any, so this shows what
    // the post left behind. It must stay ahead of load_winhttp, which would bring the library in
    // itself.
    EXPECT_NE(GetModuleHandleW(L"winhttp.dll"), nullptr);
    tp::WinHttpTable table;
    ASSERT_TRUE(tp::load_winhttp(table));
    EXPECT_TRUE(table.module && table.open && table.close_handle);
}

TEST(CrashReport, InstallingPrunesTheFolderAndUninstallingPutsThePreviousFilterBack) {
    Profile p;
    // Seven files and no consent file: r0 and r1 are pruned, which leaves five with r2 in front.
    for (const char* name : {"r0.json", "r1.json", "r2.json", "r3.json", "r4.json", "r5.json", "r6.json"})
        write_report(p.reports(), name, "{}");
    // Setting a filter is how the current one is learnt, as the call returns the filter it
    // replaces. The next line puts it straight back.
    auto before = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(before);
    tp::install_crash_reporter();
    EXPECT_EQ(names_in(p.reports()).size(), 5u);
    EXPECT_EQ(names_in(p.reports()).front(), "r2.json");
    tp::uninstall_crash_reporter();
    // The return value is the filter in force after uninstalling, which must be the one found at
    // the start. Passing the same filter leaves the process unchanged.
    EXPECT_EQ(SetUnhandledExceptionFilter(before), before);
}
