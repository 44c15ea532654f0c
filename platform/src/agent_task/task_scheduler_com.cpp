// The logon task's steps through the Task Scheduler 2.0 COM objects, and the
// public operations that run them with COM initialised.
#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

#include <cstdint>

#include "tarnwick/base/com_ptr.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/agent_task.h"

namespace tarnwick::platform {

namespace {

constexpr const wchar_t* TASK_NAME = L"Tarnwick Export Agent";
constexpr const wchar_t* DESCRIPTION =
    L"Runs the Tarnwick export agent, which saves images, sprite sheets and recordings on behalf of the Explorer "
    L"preview pane. The pane runs sandboxed and cannot write files itself.";

uint32_t hex(HRESULT hr) { return static_cast<uint32_t>(hr); }

// The logon trigger's interface, which this toolchain's taskschd.h lacks
// (it stops at the time and daily triggers): ITrigger's methods, then these
// four, in the system's order.
struct ILogonTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};
constexpr IID IID_ILogonTrigger = {0x72dade38, 0xfae4, 0x4b3e, {0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c}};

class Bstr {
public:
    explicit Bstr(const wchar_t* text) : text_(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return text_; }

private:
    BSTR text_;
};

struct Variant {
    VARIANT value;
    Variant() { VariantInit(&value); }
    explicit Variant(const wchar_t* text) {
        VariantInit(&value);
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = SysAllocString(text);
    }
    ~Variant() { VariantClear(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

class ComTaskScheduler final : public TaskScheduler {
public:
    HRESULT connect() override {
        if (service_) return S_OK;
        HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                      service_.put_void());
        if (FAILED(hr)) {
            TW_WARN("agent task: the Task Scheduler service object could not be created (0x{:08x})", hex(hr));
            service_.reset();
            return hr;
        }
        Variant server, user, domain, password;
        hr = service_->Connect(server.value, user.value, domain.value, password.value);
        if (FAILED(hr)) {
            TW_WARN("agent task: could not connect to the Task Scheduler (0x{:08x})", hex(hr));
            service_.reset();
        }
        return hr;
    }

    HRESULT open_folder(bool create) override {
        if (!service_) return E_UNEXPECTED;
        HRESULT hr = service_->GetFolder(Bstr(L"\\"), root_.put());
        if (FAILED(hr)) return hr;
        if (SUCCEEDED(service_->GetFolder(Bstr(L"\\Tarnwick"), folder_.put())) && folder_) return S_OK;
        if (!create) return S_FALSE;
        Variant no_descriptor;
        hr = root_->CreateFolder(Bstr(L"Tarnwick"), no_descriptor.value, folder_.put());
        if (FAILED(hr)) TW_WARN("agent task: the {} folder could not be created (0x{:08x})", "Tarnwick task", hex(hr));
        return hr;
    }

    TaskResult register_task(const std::wstring& program, const std::wstring& user) override {
        if (!service_ || !folder_) return {E_UNEXPECTED, TaskPart::Definition};
        ComPtr<ITaskDefinition> definition;
        HRESULT hr = service_->NewTask(0, definition.put());
        if (FAILED(hr)) return {hr, TaskPart::Definition};

        ComPtr<IRegistrationInfo> info;
        if (SUCCEEDED(definition->get_RegistrationInfo(info.put())) && info) {
            info->put_Author(Bstr(L"Tarnwick"));
            info->put_Description(Bstr(DESCRIPTION));
        }

        ComPtr<IPrincipal> principal;
        hr = definition->get_Principal(principal.put());
        if (FAILED(hr) || !principal) return {FAILED(hr) ? hr : E_POINTER, TaskPart::Principal};
        // The registration below names the interactive-token logon again,
        // and least privilege is a principal's level when none is set: a
        // principal that refuses these two is still this user's.
        principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN);
        principal->put_RunLevel(TASK_RUNLEVEL_LUA);

        ComPtr<ITaskSettings> settings;
        if (SUCCEEDED(definition->get_Settings(settings.put())) && settings) {
            settings->put_StartWhenAvailable(VARIANT_TRUE);
            settings->put_ExecutionTimeLimit(Bstr(L"PT0S"));
            settings->put_MultipleInstances(TASK_INSTANCES_IGNORE_NEW);
            settings->put_RestartCount(3);
            settings->put_RestartInterval(Bstr(L"PT1M"));
            settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
            settings->put_StopIfGoingOnBatteries(VARIANT_FALSE);
            settings->put_Hidden(VARIANT_FALSE);
        }

        ComPtr<ITriggerCollection> triggers;
        ComPtr<ITrigger> trigger;
        ComPtr<ILogonTrigger> logon;
        hr = definition->get_Triggers(triggers.put());
        if (SUCCEEDED(hr)) hr = triggers->Create(TASK_TRIGGER_LOGON, trigger.put());
        if (SUCCEEDED(hr)) hr = trigger->QueryInterface(IID_ILogonTrigger, logon.put_void());
        if (SUCCEEDED(hr)) hr = logon->put_Delay(Bstr(L"PT30S"));
        if (SUCCEEDED(hr)) hr = logon->put_UserId(Bstr(user.c_str()));
        if (FAILED(hr) || !logon) return {FAILED(hr) ? hr : E_POINTER, TaskPart::Trigger};

        ComPtr<IActionCollection> actions;
        ComPtr<IAction> action;
        ComPtr<IExecAction> exec;
        hr = definition->get_Actions(actions.put());
        if (SUCCEEDED(hr)) hr = actions->Create(TASK_ACTION_EXEC, action.put());
        if (SUCCEEDED(hr)) hr = action->QueryInterface(IID_IExecAction, exec.put_void());
        if (SUCCEEDED(hr)) hr = exec->put_Path(Bstr(program.c_str()));
        if (SUCCEEDED(hr)) hr = exec->put_Arguments(Bstr(L"--agent"));
        if (FAILED(hr) || !exec) return {FAILED(hr) ? hr : E_POINTER, TaskPart::Action};

        Variant account, password, descriptor(L"");
        hr = folder_->RegisterTaskDefinition(Bstr(TASK_NAME), definition.get(), TASK_CREATE_OR_UPDATE, account.value,
                                             password.value, TASK_LOGON_INTERACTIVE_TOKEN, descriptor.value,
                                             task_.put());
        if (FAILED(hr)) return {hr, TaskPart::Registration};
        return {};
    }

    HRESULT find_task() override {
        if (!folder_) return S_FALSE;
        return SUCCEEDED(folder_->GetTask(Bstr(TASK_NAME), task_.put())) && task_ ? S_OK : S_FALSE;
    }

    HRESULT run_task() override {
        if (!task_ && find_task() != S_OK) return E_UNEXPECTED;
        Variant no_parameters;
        ComPtr<IRunningTask> running;
        return task_->Run(no_parameters.value, running.put());
    }

    HRESULT stop_task() override {
        if (!task_ && find_task() != S_OK) return S_OK;
        return task_->Stop(0);
    }

    HRESULT delete_task() override {
        if (!folder_) return S_OK;
        task_.reset();
        return folder_->DeleteTask(Bstr(TASK_NAME), 0);
    }

    HRESULT delete_folder() override {
        if (!root_) return S_OK;
        folder_.reset();
        return root_->DeleteFolder(Bstr(L"Tarnwick"), 0);
    }

private:
    ComPtr<ITaskService> service_;
    ComPtr<ITaskFolder> root_;
    ComPtr<ITaskFolder> folder_;
    ComPtr<IRegisteredTask> task_;
};

// Runs `step` on the system's scheduler with COM initialised for this
// thread (and uninitialised after, when this call initialised it).
template <typename Step>
bool with_system_scheduler(Step step) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool result = false;
    {
        ComTaskScheduler scheduler;
        result = step(scheduler);
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return result;
}

}  // namespace

bool register_agent_task(const std::wstring& program, std::string* refusal) {
    if (program.empty()) {
        if (refusal) *refusal = "the program's own path could not be read";
        return false;
    }
    return with_system_scheduler(
        [&](TaskScheduler& s) { return register_agent_task(program, current_user_name(), s, refusal); });
}

bool agent_task_registered() {
    return with_system_scheduler([](TaskScheduler& s) { return agent_task_registered(s); });
}

bool start_agent_task() {
    return with_system_scheduler([](TaskScheduler& s) { return start_agent_task(s); });
}

bool stop_agent_task() {
    return with_system_scheduler([](TaskScheduler& s) { return stop_agent_task(s); });
}

bool remove_agent_task() {
    return with_system_scheduler([](TaskScheduler& s) { return remove_agent_task(s); });
}

}  // namespace tarnwick::platform
