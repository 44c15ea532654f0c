// A second process for the control-channel tests: a serving "viewer" whose
// handler posts every call to a window thread that answers it, as a viewer
// window would, or a pipe server that reads the impersonation level its
// client allows. Each run is tied to the test's run by a tag, like
// meeting_peer.
//
//   control_peer serve PIPE ANSWER_MS GRACE_MS TAG  serve until the run is done
//                                                   (exit 10: a handler ran after stop)
//   control_peer try-serve PIPE TAG                 exit code: what start returned
//   control_peer race-serve PIPE TAG                steps once ready, starts on the run's start
//                                                   event, steps again and serves until the run
//                                                   is done; exit code: what start returned
//   control_peer impersonate PIPE TAG               exit code: the client's impersonation level
#include <windows.h>
#include <shellapi.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "control_peer.h"
#include "meeting_peer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/wire/frames/frames.h"

namespace {

namespace tp = tarnwick::platform;
using namespace control_peer;

using tarnwick::narrow;

struct Steps {
    HANDLE step;
    HANDLE done;
    explicit Steps(const std::wstring& tag)
        : step(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, meeting_peer::step_name(tag).c_str())),
          done(OpenEventW(SYNCHRONIZE, FALSE, meeting_peer::done_name(tag).c_str())) {}
    void tell() const { ReleaseSemaphore(step, 1, nullptr); }
};

// The viewer: its window thread answers what the handler posted.
class Viewer {
public:
    Viewer(uint32_t answer_ms) : answer_ms_(answer_ms), window_([this] { run(); }) {}
    ~Viewer() {
        {
            std::lock_guard lock(lock_);
            closing_ = true;
        }
        wake_.notify_all();
        window_.join();
    }

    bool handle(const std::shared_ptr<tp::ControlCall>& call) {
        if (stopped_.load()) handler_after_stop_ = true;
        std::lock_guard lock(lock_);
        switch (call->request.kind) {
        case tp::ControlRequestKind::Hello: ++hellos_; return true;
        case tp::ControlRequestKind::CallerGone: ++gone_; return true;
        default: break;
        }
        ++requests_;
        if (call->request.text == REFUSE) return false;
        calls_.push_back(call);
        wake_.notify_all();
        return true;
    }

    void stop_server() {
        std::lock_guard lock(stop_lock_);
        server.stop();
        stopped_ = true;
    }

    tp::ControlServer server;
    std::mutex stop_lock_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> handler_after_stop_{false};

private:
    void run() {
        std::unique_lock lock(lock_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !calls_.empty(); });
            if (closing_) return;
            auto call = calls_.front();
            calls_.pop_front();
            lock.unlock();
            answer(call);
            lock.lock();
        }
    }

    void answer(const std::shared_ptr<tp::ControlCall>& call) {
        const tp::ControlRequest& r = call->request;
        if (r.text == SILENT || (r.kind == tp::ControlRequestKind::Job && r.job_id == SILENT_JOB)) {
            held_.push_back(call);
            return;
        }
        if (r.text == STOP) {
            held_.push_back(call);
            std::thread([this] {
                Sleep(200);
                stop_server();
            }).detach();
            return;
        }
        tp::ControlAnswer a;
        a.status = 0;
        a.sequence = 999;  // the server puts the request's own number in
        a.token = r.sequence;
        a.job_id = r.job_id;
        a.look_id = r.look_id;
        a.picture_width = r.width;
        a.picture_height = r.height;
        {
            std::lock_guard lock(lock_);
            a.aux0 = hellos_;
            a.aux1 = requests_;
            a.aux2 = late_dropped_;
        }
        if (r.text.rfind("big ", 0) == 0) {
            std::istringstream in(r.text.substr(4));
            uint64_t bytes = 0;
            uint32_t kind = 0;
            in >> bytes >> kind;
            a.body.resize(bytes);
            for (uint64_t i = 0; i < bytes; ++i) a.body[i] = big_byte(i);
            a.body_kind = kind;
        } else {
            const std::string text = describe(r);
            a.body.assign(text.begin(), text.end());
        }
        if (r.text == HELD) {
            // Held, the call is the window's to answer however late; the
            // answer says how long the server said it would wait.
            if (!call->hold()) return;
            const std::string told = "held, told " + std::to_string(call->wait_ms()) + " ms";
            a.body.assign(told.begin(), told.end());
            std::thread([this, call, a]() mutable {
                Sleep(answer_ms_ + 300);
                call->answer(std::move(a));
            }).detach();
            return;
        }
        if (r.text == LATE) {
            std::thread([this, call, a]() mutable {
                Sleep(answer_ms_ + 300);
                if (!call->answer(std::move(a))) {
                    std::lock_guard lock(lock_);
                    ++late_dropped_;
                }
            }).detach();
            return;
        }
        call->answer(std::move(a));
    }

    const uint32_t answer_ms_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<tp::ControlCall>> calls_;
    std::vector<std::shared_ptr<tp::ControlCall>> held_;
    uint32_t hellos_ = 0;
    uint32_t gone_ = 0;
    uint32_t requests_ = 0;
    uint32_t late_dropped_ = 0;
    bool closing_ = false;
    std::thread window_;
};

int serve(const std::string& pipe, uint32_t answer_ms, uint32_t grace_ms, const Steps& steps) {
    Viewer viewer(answer_ms);
    tp::ControlServerLimits limits;
    limits.answer_ms = answer_ms;
    limits.job_grace_ms = grace_ms;
    const int started =
        viewer.server.start(pipe, [&viewer](const std::shared_ptr<tp::ControlCall>& c) { return viewer.handle(c); },
                            limits);
    steps.tell();
    if (started != 0) return 20 + started;
    WaitForSingleObject(steps.done, 60000);
    viewer.stop_server();
    return viewer.handler_after_stop_ ? EXIT_HANDLER_AFTER_STOP : 0;
}

int try_serve(const std::string& pipe, const Steps& steps) {
    tp::ControlServer server;
    const int started = server.start(pipe, [](const std::shared_ptr<tp::ControlCall>&) { return false; });
    steps.tell();
    return started;
}

int race_serve(const std::string& pipe, const std::wstring& tag, const Steps& steps) {
    const tarnwick::EventHandle go(OpenEventW(SYNCHRONIZE, FALSE, meeting_peer::start_name(tag).c_str()));
    if (!go) return 3;
    steps.tell();
    if (WaitForSingleObject(go.get(), 20000) != WAIT_OBJECT_0) return 4;
    tp::ControlServer server;
    const int started = server.start(pipe, [](const std::shared_ptr<tp::ControlCall>&) { return false; });
    steps.tell();
    WaitForSingleObject(steps.done, 20000);
    return started;
}

// Serves one connection by hand: reads the hello, looks at the token the
// client lets it impersonate, and accepts.
int impersonate(const std::string& pipe_name, const Steps& steps) {
    const std::wstring wide(pipe_name.begin(), pipe_name.end());
    HANDLE pipe = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                                   4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 30;
    steps.tell();
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 31;
    uint8_t hello[128];
    DWORD got = 0;
    if (!ReadFile(pipe, hello, sizeof hello, &got, nullptr)) return 32;
    int level = 40;
    if (ImpersonateNamedPipeClient(pipe)) {
        HANDLE token = nullptr;
        if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
            SECURITY_IMPERSONATION_LEVEL value{};
            DWORD size = 0;
            if (GetTokenInformation(token, TokenImpersonationLevel, &value, sizeof value, &size)) level = int(value);
            CloseHandle(token);
        }
        RevertToSelf();
    }
    const auto ack = tarnwick::wire::encode_hello_ack(true, 0);
    DWORD written = 0;
    WriteFile(pipe, ack.data(), DWORD(ack.size()), &written, nullptr);
    WaitForSingleObject(steps.done, 20000);
    CloseHandle(pipe);
    return level;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 4) return 2;
    const std::wstring verb = argv[1];
    const Steps steps(argv[argc - 1]);
    if (!steps.step || !steps.done) return 3;
    const std::string pipe = narrow(argv[2]);
    if (verb == L"serve" && argc == 6) return serve(pipe, uint32_t(_wtoi(argv[3])), uint32_t(_wtoi(argv[4])), steps);
    if (verb == L"try-serve") return try_serve(pipe, steps);
    if (verb == L"race-serve") return race_serve(pipe, argv[argc - 1], steps);
    if (verb == L"impersonate") return impersonate(pipe, steps);
    return 2;
}
