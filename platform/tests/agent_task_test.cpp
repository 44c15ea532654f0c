// The logon task: the decisions around its steps with a stand-in scheduler,
// and the real Task Scheduler path, whose failure under wine (no logon
// trigger there) must be reported rather than hidden.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "meeting_test_support.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/agent_task.h"

namespace tp = tarnwick::platform;
using tp::TaskPart;
using tp::TaskResult;

namespace {

// Every warning logged from here on.
class Warnings final : public tarnwick::LogSink {
public:
    // The log takes ownership of the sink, so only a raw pointer is kept here. The static
    // initialiser runs once, on the first call: one sink is added however many tests ask for it,
    // and nothing logged earlier is seen.
    static Warnings& get() {
        static Warnings* sink = [] {
            auto owned = std::make_unique<Warnings>();
            Warnings* raw = owned.get();
            tarnwick::add_log_sink(std::move(owned));
            return raw;
        }();
        return *sink;
    }
    void write(const tarnwick::LogRecord& record) override {
        if (record.level < tarnwick::log_warn) return;
        std::lock_guard guard(lock_);
        lines_.push_back(record.text);
    }
    std::vector<std::string> take() {
        std::lock_guard guard(lock_);
        // Leaves the list empty, so a second take returns just what came in between. Tests call it
        // before acting to discard leftovers and again afterwards to read the result.
        return std::exchange(lines_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// A scheduler that records the steps asked of it and answers as told.
struct FakeScheduler final : tp::TaskScheduler {
    HRESULT connect_hr = S_OK;
    HRESULT folder_hr = S_OK;  // S_FALSE: missing
    TaskResult register_result;
    HRESULT find_hr = S_OK;
    HRESULT run_hr = S_OK;
    HRESULT stop_hr = S_OK;
    HRESULT delete_hr = S_OK;
    std::vector<std::string> steps;
    std::wstring program, user;

    HRESULT connect() override { return note("connect", connect_hr); }
    // The create flag goes into the step's name: registering must show as "folder+", while query,
    // start, stop and remove must show as "folder", so a lookup that creates the folder fails the
    // comparison.
    HRESULT open_folder(bool create) override { return note(create ? "folder+" : "folder", folder_hr); }
    TaskResult register_task(const std::wstring& p, const std::wstring& u) override {
        steps.push_back("register");
        program = p;
        user = u;
        return register_result;
    }
    HRESULT find_task() override { return note("find", find_hr); }
    HRESULT run_task() override { return note("run", run_hr); }
    HRESULT stop_task() override { return note("stop", stop_hr); }
    HRESULT delete_task() override { return note("delete", delete_hr); }
    HRESULT delete_folder() override { return note("delete folder", S_OK); }

    // Records before answering, so a step that fails is listed too and the last entry shows where
    // an operation gave up.
    HRESULT note(const char* step, HRESULT hr) {
        steps.push_back(step);
        return hr;
    }
};

using Steps = std::vector<std::string>;

bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

// Each row fixes the scheduler's answers and the exact steps that must follow. A failed trigger,
// action or principal must be followed by "delete", since a task lacking that part may not stay
// behind; a refused registration ends at "register". For example, {E_NOTIMPL, Trigger} gives
// connect, folder+, register, delete and a warning with 0x80004001.
TEST(AgentTask, RegistrationRunsTheTaskAndRefusesHalfMadeOnes) {
    const HRESULT not_implemented = E_NOTIMPL;
    const struct {
        const char* name;
        std::wstring program;
        std::wstring user;
        TaskResult registered;
        // Does not decide the result: with E_ACCESSDENIED the row still expects true, plus a
        // warning, because the task is registered and starts at the next logon.
        HRESULT run;
        bool result;
        Steps steps;
        const char* warning;  // empty: none
    } cases[] = {
        {"a whole task", L"C:\\Tarnwick\\tarnwick_view.exe", L"ana", {}, S_OK, true,
         {"connect", "folder+", "register", "run"}, ""},
        {"a task that will start at the next logon", L"C:\\t.exe", L"ana", {}, E_ACCESSDENIED, true,
         {"connect", "folder+", "register", "run"}, "registered but could not be started now (0x80070005)"},
        {"no program", L"", L"ana", {}, S_OK, false, {}, ""},
        {"no user name", L"C:\\t.exe", L"", {}, S_OK, false, {}, "a logon trigger without a user is not registered"},
        {"no logon trigger", L"C:\\t.exe", L"ana", {not_implemented, TaskPart::Trigger}, S_OK, false,
         {"connect", "folder+", "register", "delete"}, "the logon task's logon trigger could not be made (0x80004001)"},
        {"no action", L"C:\\t.exe", L"ana", {E_FAIL, TaskPart::Action}, S_OK, false,
         {"connect", "folder+", "register", "delete"}, "the logon task's action could not be made"},
        {"no principal", L"C:\\t.exe", L"ana", {E_FAIL, TaskPart::Principal}, S_OK, false,
         {"connect", "folder+", "register", "delete"}, "the logon task's principal could not be made"},
        {"a refused registration", L"C:\\t.exe", L"ana", {E_ACCESSDENIED, TaskPart::Registration}, S_OK, false,
         {"connect", "folder+", "register"}, "the logon task could not be registered (0x80070005)"},
    };
    // Also installs the sink if no test has done so yet; without it the first row's warnings would
    // go unseen.
    Warnings::get().take();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeScheduler s;
        s.register_result = k.registered;
        s.run_hr = k.run;
        std::string refusal;
        EXPECT_EQ(tp::register_agent_task(k.program, k.user, s, &refusal), k.result);
        // Compares order and length, so an extra step fails as surely as a missing one. An empty
        // list means the arguments were refused before connecting.
        EXPECT_EQ(s.steps, k.steps);
        // What the console says when nothing was registered: the reason, as the log has it.
        if (k.result) EXPECT_TRUE(refusal.empty()) << refusal;
        else if (k.steps.size() > 1) EXPECT_NE(refusal.find(k.warning), std::string::npos) << refusal;
        else EXPECT_FALSE(refusal.empty());
        const auto warnings = Warnings::get().take();
        // A refusal need not be logged: the row without a program expects a reason in refusal yet
        // no warning. The list may be empty when this check fails, hence the guard before
        // warnings[0]; in the else branch a failure means there is an entry to print.
        if (*k.warning) EXPECT_TRUE(mentions(warnings, k.warning)) << (warnings.empty() ? "" : warnings[0]);
        else EXPECT_TRUE(warnings.empty()) << warnings[0];
        if (k.result) {
            EXPECT_EQ(s.program, k.program);
            EXPECT_EQ(s.user, k.user);
        }
    }
}

// Stop and remove succeed when the folder or the task is already missing, whereas start needs the
// task and returns false. Remove first goes through the steps of stop, then connects and opens the
// folder afresh before deleting, which is why those two steps appear twice in its rows.
TEST(AgentTask, QueryStartStopAndRemoveFollowWhatExists) {
    // The HRESULT form of ERROR_FILE_NOT_FOUND. As delete_task's answer it counts as removed, and
    // the folder is still deleted; E_ACCESSDENIED in the same place gives false and leaves the
    // folder alone.
    const HRESULT not_found = HRESULT(0x80070002);
    const struct {
        const char* name;
        bool (*operation)(tp::TaskScheduler&);
        HRESULT folder;
        HRESULT find;
        HRESULT stop;
        HRESULT remove;
        bool result;
        Steps steps;
    } cases[] = {
        {"query, registered", tp::agent_task_registered, S_OK, S_OK, S_OK, S_OK, true, {"connect", "folder", "find"}},
        {"query, no folder", tp::agent_task_registered, S_FALSE, S_OK, S_OK, S_OK, false, {"connect", "folder"}},
        {"start", tp::start_agent_task, S_OK, S_OK, S_OK, S_OK, true, {"connect", "folder", "find", "run"}},
        {"start, no task", tp::start_agent_task, S_OK, S_FALSE, S_OK, S_OK, false, {"connect", "folder", "find"}},
        {"stop", tp::stop_agent_task, S_OK, S_OK, S_OK, S_OK, true, {"connect", "folder", "find", "stop"}},
        {"stop, folder without the task", tp::stop_agent_task, S_OK, S_FALSE, S_OK, S_OK, true,
         {"connect", "folder", "find"}},
        {"stop refused", tp::stop_agent_task, S_OK, S_OK, E_ACCESSDENIED, S_OK, false,
         {"connect", "folder", "find", "stop"}},
        {"remove", tp::remove_agent_task, S_OK, S_OK, S_OK, S_OK, true,
         {"connect", "folder", "find", "stop", "connect", "folder", "delete", "delete folder"}},
        {"remove, never registered", tp::remove_agent_task, S_FALSE, S_FALSE, S_OK, S_OK, true,
         {"connect", "folder", "connect", "folder"}},
        {"remove, task already gone", tp::remove_agent_task, S_OK, S_FALSE, S_OK, not_found, true,
         {"connect", "folder", "find", "connect", "folder", "delete", "delete folder"}},
        {"remove refused", tp::remove_agent_task, S_OK, S_OK, S_OK, E_ACCESSDENIED, false,
         {"connect", "folder", "find", "stop", "connect", "folder", "delete"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeScheduler s;
        s.folder_hr = k.folder;
        s.find_hr = k.find;
        s.stop_hr = k.stop;
        s.delete_hr = k.remove;
        EXPECT_EQ(k.operation(s), k.result);
        EXPECT_EQ(s.steps, k.steps);
    }
    // No connection is not the same as no task: stop and remove return true when nothing is there,
    // but must return false when that cannot be found out.
    FakeScheduler offline;
    offline.connect_hr = E_FAIL;
    EXPECT_FALSE(tp::stop_agent_task(offline));
    EXPECT_FALSE(tp::remove_agent_task(offline));
    EXPECT_FALSE(tp::register_agent_task(L"C:\\t.exe", L"ana", offline));
}

// Through the real Task Scheduler. Where it registers (Windows), the task
// is removed again; its program is a peer that exits at once on --agent.
// Where the logon trigger is missing (wine), the failure must show as false
// with a warning, and no task may be left.
TEST(AgentTask, TheSystemSchedulerRegistersTheTaskOrSaysWhyNot) {
    ASSERT_FALSE(tp::current_user_name().empty());
    Warnings::get().take();
    const bool registered = tp::register_agent_task(meeting_test::peer_path(L"control_peer.exe"));
    const auto warnings = Warnings::get().take();
    if (registered) {
        EXPECT_TRUE(tp::agent_task_registered());
        EXPECT_TRUE(tp::remove_agent_task());
    } else {
        ASSERT_FALSE(warnings.empty());
        EXPECT_TRUE(mentions(warnings, "agent task: ")) << warnings[0];
        std::string all;
        for (const auto& w : warnings) all += w + "\n";
        // Either branch can pass, so the reason is printed to keep a refusal visible in the test
        // output.
        std::printf("the system scheduler refused the logon task:\n%s", all.c_str());
    }
    EXPECT_FALSE(tp::agent_task_registered());
    // Removing again with nothing registered must still succeed, so callers need not query first.
    EXPECT_TRUE(tp::remove_agent_task());
}
