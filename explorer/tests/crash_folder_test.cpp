// Where the shell library's crash records go: a sandboxed (low-integrity)
// preview host may write under LocalLow only, so its records go there, beside
// its logs, instead of into LOCALAPPDATA where they could never be written.
#include "crash_capture/crash_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarnwick/platform/crash_report.h"
#include "tarnwick/viewer/user_store.h"

namespace te = tarnwick::explorer;

namespace {

// Sets LOCALAPPDATA (or removes it) for one case and puts it back after.
class LocalAppData {
public:
    explicit LocalAppData(const wchar_t* value) {
        wchar_t buffer[1024];
        const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 1024);
        if (n > 0 && n < 1024) saved_ = std::wstring(buffer, n);
        SetEnvironmentVariableW(L"LOCALAPPDATA", value);
    }
    ~LocalAppData() { SetEnvironmentVariableW(L"LOCALAPPDATA", saved_ ? saved_->c_str() : nullptr); }

private:
    std::optional<std::wstring> saved_;
};

}  // namespace

TEST(ShellCrashFolder, FollowsTheIntegrityOfTheProcess) {
    struct Case {
        const char* name;
        const wchar_t* local;
        const wchar_t* fallback_override;
        bool low;
        std::wstring expect;
    };
    const Case cases[] = {
        {"medium integrity", L"C:\\Users\\me\\AppData\\Local", nullptr, false,
         L"C:\\Users\\me\\AppData\\Local\\Tarnwick\\crash"},
        {"low integrity", L"C:\\Users\\me\\AppData\\Local", nullptr, true,
         L"C:\\Users\\me\\AppData\\LocalLow\\Tarnwick\\crash"},
        {"low integrity, the host's own LocalLow folder", L"C:\\Users\\me\\AppData\\Local", L"D:\\low", true,
         L"D:\\low\\Tarnwick\\crash"},
        {"no LOCALAPPDATA", nullptr, nullptr, false, L""},
        {"no LOCALAPPDATA, low integrity", nullptr, nullptr, true, L""},
    };
    for (const Case& c : cases) {
        LocalAppData local(c.local);
        tarnwick::dopus::set_fallback_store_root(c.fallback_override ? c.fallback_override : L"");
        EXPECT_EQ(te::shell_crash_folder(c.low), c.expect) << c.name;
    }
    tarnwick::dopus::set_fallback_store_root(L"");
    // Under wine the test runs at medium integrity or above.
    LocalAppData local(L"C:\\Users\\me\\AppData\\Local");
    EXPECT_FALSE(tarnwick::platform::process_is_low_integrity());
    EXPECT_EQ(te::shell_crash_folder(), te::shell_crash_folder(false));
}
