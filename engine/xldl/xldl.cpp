// The download engine library, xldl.dll. Its exports (stdcall on 32-bit Windows) keep
// no transfer of their own: XL_Init starts the helper process
// "download\MiniThunderPlatform.exe" beside the library and every task operation is
// one exchange with it over the private channel (engine_channel.h). The library
// remembers the last information of every task it created, so that when the helper
// dies its tasks read as failed with error 42 instead of disappearing.
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/handles.h"
#include "base/pipe_io.h"
#include "engine/engine_records.h"
#include "engine/xldl/engine_channel.h"
#include "engine/xldl/wide_text.h"

#define XL_EXPORT extern "C" __declspec(dllexport)

namespace {

HMODULE g_module = nullptr;
CRITICAL_SECTION g_lock;

struct Helper {
    Handle process;
    Handle to_helper;      // our write end
    Handle from_helper;    // our read end
    bool crashed = false;  // it ended without being asked to
};
Helper g_helper;
// The last information the helper gave for each task it created in this run.
std::map<int32_t, TaskInfo> g_tasks;

std::wstring module_folder() {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring p(path, n);
    size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

void drop_helper() {
    g_helper.to_helper.reset();
    g_helper.from_helper.reset();
    g_helper.process.reset();
}

bool helper_running() {
    return g_helper.process && WaitForSingleObject(g_helper.process.get(), 0) == WAIT_TIMEOUT;
}

// The helper has gone without being asked to, or its channel has broken: every task
// it ran has failed. A helper that still runs without its channel is of no more use
// and is ended, through its own handle, before the handle is let go.
void helper_crashed() {
    if (helper_running()) TerminateProcess(g_helper.process.get(), 1);
    drop_helper();
    g_helper.crashed = true;
    for (auto& t : g_tasks) {
        TaskInfo& info = t.second;
        if (info.state != static_cast<int32_t>(TaskState::finished)) {
            info.state = static_cast<int32_t>(TaskState::failed);
            info.error_code = static_cast<int32_t>(TaskError::engine_process_crashed);
        }
        info.speed = 0;
        info.active_source_count = 0;
        info.source_count = 0;
    }
}

// One exchange with the helper; false when the helper is not there (it then counts
// as crashed when it had not been shut down).
bool exchange(EngineOp op, int32_t handle, int32_t a, const void* payload, uint32_t payload_size,
              int32_t* result, std::vector<char>* answer_payload = nullptr) {
    if (!g_helper.process) return false;
    EngineRequest req = {static_cast<uint32_t>(op), handle, a, 0, payload_size};
    EngineAnswer ans = {};
    if (!write_all(g_helper.to_helper.get(), &req, sizeof req) ||
        (payload_size && !write_all(g_helper.to_helper.get(), payload, payload_size)) ||
        !read_all(g_helper.from_helper.get(), &ans, sizeof ans) || ans.payload_size > kEngineMaxPayload) {
        helper_crashed();
        return false;
    }
    std::vector<char> body(ans.payload_size);
    if (ans.payload_size && !read_all(g_helper.from_helper.get(), body.data(), ans.payload_size)) {
        helper_crashed();
        return false;
    }
    if (answer_payload) answer_payload->swap(body);
    *result = ans.result;
    return true;
}

// Starts the helper process with the two pipes as its standard handles.
bool start_helper() {
    if (helper_running()) return true;
    drop_helper();
    const std::wstring exe = module_folder() + L"download\\MiniThunderPlatform.exe";

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    Handle child_in, to_helper, from_helper, child_out;
    if (!CreatePipe(child_in.put(), to_helper.put(), &inherit, 1 << 16)) return false;
    if (!CreatePipe(from_helper.put(), child_out.put(), &inherit, 1 << 16)) return false;
    // Only the helper's ends are passed on.
    SetHandleInformation(to_helper.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_helper.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = child_in.get();
    si.hStdOutput = child_out.get();
    si.hStdError = nullptr;
    PROCESS_INFORMATION pi = {};
    std::wstring command = L"\"" + exe + L"\"";
    std::vector<wchar_t> cmd(command.begin(), command.end());
    cmd.push_back(0);
    const std::wstring folder = module_folder() + L"download";
    BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             folder.c_str(), &si, &pi);
    child_in.reset();
    child_out.reset();
    if (!ok) return false;
    Handle thread(pi.hThread);  // not needed
    g_helper.process.reset(pi.hProcess);
    g_helper.to_helper = std::move(to_helper);
    g_helper.from_helper = std::move(from_helper);
    g_helper.crashed = false;
    g_tasks.clear();
    return true;
}

int32_t simple_op(EngineOp op, int32_t handle, int32_t a = 0) {
    ScopedLock lock(g_lock);
    int32_t result = 0;
    if (!exchange(op, handle, a, nullptr, 0, &result)) return 0;
    return result;
}

int32_t create_task(const TaskParams& params) {
    ScopedLock lock(g_lock);
    int32_t handle = 0;
    if (!exchange(EngineOp::create_task, 0, 0, &params, sizeof params, &handle) || handle == 0) return 0;
    TaskInfo info = {};
    std::memcpy(info.file_name, params.file_name, sizeof info.file_name);
    info.file_name[kTaskNameUnits] = 0;
    g_tasks[handle] = info;
    return handle;
}

size_t text_units(const wchar_t* s, size_t limit) {
    size_t n = 0;
    while (s && n < limit && s[n]) ++n;
    return n;
}

// Copies a text into a record field; false when it does not fit.
bool put_text(EngineChar* field, size_t capacity, const wchar_t* text) {
    const size_t n = text_units(text, capacity + 1);
    if (n > capacity) return false;
    for (size_t i = 0; i < n; ++i) field[i] = static_cast<EngineChar>(text[i]);
    field[n] = 0;
    return true;
}

int base64_value(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return c - L'A';
    if (c >= L'a' && c <= L'z') return c - L'a' + 26;
    if (c >= L'0' && c <= L'9') return c - L'0' + 52;
    if (c == L'+' || c == L'-') return 62;
    if (c == L'/' || c == L'_') return 63;
    return -1;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        InitializeCriticalSection(&g_lock);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// Starts the helper and waits until it answers; non-zero when the engine is ready.
XL_EXPORT int32_t WINAPI XL_Init() {
    ScopedLock lock(g_lock);
    if (!start_helper()) return 0;
    int32_t hello = 0;
    if (!exchange(EngineOp::hello, 0, 0, nullptr, 0, &hello) || hello != kEngineHello) {
        if (g_helper.process) TerminateProcess(g_helper.process.get(), 1);
        drop_helper();
        return 0;
    }
    return 1;
}

// Starts the helper without waiting for it; non-zero when it was started.
XL_EXPORT int32_t WINAPI XL_InitAsyn() {
    ScopedLock lock(g_lock);
    return start_helper() ? 1 : 0;
}

// Stops every task and ends the helper process. Always non-zero.
XL_EXPORT int32_t WINAPI XL_UnInit() {
    ScopedLock lock(g_lock);
    if (g_helper.process) {
        int32_t ignored = 0;
        const bool answered = exchange(EngineOp::shut_down, 0, 0, nullptr, 0, &ignored);
        if (g_helper.process) {
            if (!answered || WaitForSingleObject(g_helper.process.get(), 15000) != WAIT_OBJECT_0) {
                TerminateProcess(g_helper.process.get(), 1);
                WaitForSingleObject(g_helper.process.get(), 5000);
            }
        }
    }
    drop_helper();
    g_helper.crashed = false;
    g_tasks.clear();
    return 1;
}

XL_EXPORT int32_t WINAPI XL_CreateTask(TaskParams* params) {
    if (!params) return 0;
    return create_task(*params);
}

XL_EXPORT int32_t WINAPI XL_CreateTaskByURL(const wchar_t* url, const wchar_t* save_folder, const wchar_t* file_name,
                                            int32_t resume) {
    TaskParams* params = new TaskParams();
    std::memset(params, 0, sizeof *params);
    int32_t handle = 0;
    if (put_text(params->url, kTaskUrlUnits, url) && put_text(params->save_folder, kTaskNameUnits, save_folder) &&
        put_text(params->file_name, kTaskNameUnits, file_name)) {
        params->resume = resume;
        params->reserved_ten = 10;
        handle = create_task(*params);
    }
    delete params;
    return handle;
}

XL_EXPORT int32_t WINAPI XL_StartTask(int32_t handle) { return simple_op(EngineOp::start_task, handle); }
XL_EXPORT int32_t WINAPI XL_StopTask(int32_t handle) { return simple_op(EngineOp::stop_task, handle); }
XL_EXPORT int32_t WINAPI XL_ForceStopTask(int32_t handle) { return simple_op(EngineOp::force_stop_task, handle); }

XL_EXPORT int32_t WINAPI XL_DeleteTask(int32_t handle) {
    ScopedLock lock(g_lock);
    int32_t result = 0;
    if (!exchange(EngineOp::delete_task, handle, 0, nullptr, 0, &result)) return 0;
    if (result) g_tasks.erase(handle);
    return result;
}

// Removes the temporary files of `file_name` in `save_folder`; non-zero when none is
// left. A task that still runs keeps its file open, and then this fails.
XL_EXPORT int32_t WINAPI XL_DelTempFile(TaskParams* params) {
    if (!params) return 0;
    const std::wstring folder = field_text(params->save_folder, 260);
    const std::wstring name = field_text(params->file_name, 260);
    if (folder.empty() || name.empty()) return 0;
    std::wstring base = folder;
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += name;
    bool ok = true;
    for (const wchar_t* suffix : {kTempSuffix, kTempInfoSuffix}) {
        const std::wstring path = base + suffix;
        if (!DeleteFileW(path.c_str()) && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) ok = false;
    }
    return ok ? 1 : 0;
}

// Fills `info` with the task's state; 0 (and `info` untouched) for a task this
// engine does not know. Answered from the helper's memory; when the helper has died,
// from the library's own copy, with the task failed.
XL_EXPORT int32_t WINAPI XL_QueryTaskInfoEx(int32_t handle, TaskInfo* info) {
    if (!info) return 0;
    ScopedLock lock(g_lock);
    auto known = g_tasks.find(handle);
    if (g_helper.process) {
        int32_t result = 0;
        std::vector<char> answer;
        if (exchange(EngineOp::query_task, handle, 0, nullptr, 0, &result, &answer)) {
            if (!result || answer.size() != sizeof(TaskInfo)) return 0;
            std::memcpy(info, answer.data(), sizeof(TaskInfo));
            g_tasks[handle] = *info;
            return 1;
        }
        known = g_tasks.find(handle);
    }
    if (!g_helper.crashed || known == g_tasks.end()) return 0;
    *info = known->second;
    return 1;
}

// Limits each task's download rate to `kb_per_second` KB/s; 0 or less lifts the limit.
XL_EXPORT void WINAPI XL_SetSpeedLimit(int32_t kb_per_second) { simple_op(EngineOp::set_speed_limit, 0, kb_per_second); }

// The engine uploads nothing: the limits are accepted and have no effect.
XL_EXPORT void WINAPI XL_SetUploadSpeedLimit(int32_t, int32_t) {}

// Turns a "thunder://" link (base64 of "AA" + address + "ZZ") into the address it
// carries, as UTF-16 with a zero unit, into `buffer` of `buffer_bytes` bytes. Non-zero
// when the link was understood and the address fitted; the buffer is untouched
// otherwise.
XL_EXPORT int32_t WINAPI XL_ParseThunderPrivateUrl(const wchar_t* url, wchar_t* buffer, int32_t buffer_bytes) {
    if (!url || !buffer || buffer_bytes < 2) return 0;
    static const wchar_t kScheme[] = L"thunder://";
    for (size_t i = 0; i < 10; ++i) {
        wchar_t c = url[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != kScheme[i]) return 0;
    }
    std::string bytes;
    int bits = 0;
    unsigned value = 0;
    for (const wchar_t* p = url + 10; *p && *p != L'/' ; ++p) {
        if (*p == L'=') break;
        const int v = base64_value(*p);
        if (v < 0) return 0;
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    if (bytes.size() < 4 || bytes.compare(0, 2, "AA") != 0 || bytes.compare(bytes.size() - 2, 2, "ZZ") != 0) return 0;
    const std::string inner = bytes.substr(2, bytes.size() - 4);
    if (inner.empty()) return 0;
    const int units = MultiByteToWideChar(936, 0, inner.data(), static_cast<int>(inner.size()), nullptr, 0);
    if (units <= 0 || (units + 1) * 2 > buffer_bytes) return 0;
    std::vector<wchar_t> out(units + 1, 0);
    MultiByteToWideChar(936, 0, inner.data(), static_cast<int>(inner.size()), out.data(), units);
    std::memcpy(buffer, out.data(), out.size() * sizeof(wchar_t));
    return 1;
}
