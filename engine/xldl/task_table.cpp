// The task table of the engine's helper process.
#include "engine/xldl/task_table.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/xldl/transfer.h"
#include "engine/xldl/wide_text.h"

namespace {

constexpr DWORD kStopWaitMs = 5000;      // how long a plain stop waits for the transfer
constexpr DWORD kStopAllWaitMs = 10000;  // how long stop_all waits for all of them

// The partner identifier of "id.dat" beside the helper ("id=" line), which the engine
// names in its requests; empty when the file is missing or holds none.
std::wstring partner_id() {
    wchar_t exe[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n);
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::wstring();
    path = path.substr(0, slash + 1) + L"id.dat";
    Handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return std::wstring();
    char buf[512];
    DWORD got = 0;
    if (!ReadFile(f.get(), buf, sizeof buf, &got, nullptr)) return std::wstring();
    const std::string text(buf, got);
    const size_t at = text.find("\nid=");
    if (at == std::string::npos) return std::wstring();
    std::wstring id;
    for (size_t i = at + 4; i < text.size() && text[i] >= '0' && text[i] <= '9' && id.size() < 16; ++i)
        id.push_back(static_cast<wchar_t>(text[i]));
    return id;
}

// Whether Windows takes the name for a device, whatever its extension: CON, PRN, AUX,
// NUL, COM1 to COM9 and LPT1 to LPT9 (the digits ¹ ² ³ too), in any case, before the
// first dot and any blanks before it. Opening such a name opens the device (a serial
// port may block for ever), not a file.
bool is_device_name(const std::wstring& name) {
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    base = lower_head(base, base.size());
    if (base == L"con" || base == L"prn" || base == L"aux" || base == L"nul") return true;
    if (base.size() != 4 || (base.compare(0, 3, L"com") != 0 && base.compare(0, 3, L"lpt") != 0)) return false;
    const wchar_t digit = base[3];
    return (digit >= L'1' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// A file name that saves as itself: no folder or device separators, and not a name
// Windows changes (it drops a trailing dot or blank, so "a." and "a " would both write
// "a"), takes for a folder ("." and "..") or for a device.
bool is_task_file_name(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    if (name.back() == L'.' || name.back() == L' ') return false;
    if (is_device_name(name)) return false;
    return name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

// The task's progress as the engine's record gives it; under the task's lock.
void fill_info(const Task& task, TaskInfo* info) {
    std::memset(info, 0, sizeof *info);
    info->state = static_cast<int32_t>(task.state);
    info->error_code = task.state == TaskState::failed ? static_cast<int32_t>(task.error) : 0;
    for (size_t i = 0; i < task.name.size() && i < kTaskNameUnits; ++i)
        info->file_name[i] = static_cast<EngineChar>(task.name[i]);
    info->total_size = task.total;
    info->downloaded_size = task.downloaded;
    info->progress_fraction =
        task.state == TaskState::finished ? 1.0f
        : task.total_known && task.total > 0
            ? static_cast<float>(static_cast<double>(task.downloaded) / static_cast<double>(task.total))
            : 0.0f;
    const bool active = task.state == TaskState::downloading || task.state == TaskState::start_pending;
    info->source_count = active && task.connected ? 1 : 0;
    info->active_source_count = active && task.receiving ? 1 : 0;
    info->origin_bytes = task.origin_bytes;
    info->speed = task.state == TaskState::downloading ? task.speed() : 0;
    info->origin_usable = task.connected ? 1 : 0;
    info->creating_file = task.creating_file ? 1 : 0;
}

}  // namespace

TaskTable::TaskTable() {
    std::wstring agent = L"Mozilla/4.0 (compatible; Qelmo engine";
    const std::wstring partner = partner_id();
    if (!partner.empty()) agent += L"; partner " + partner;
    agent += L")";
    session_.reset(InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (session_) {
        set_timeouts(session_.get(), timing_from_environment());
        // Several tasks may fetch from the same server at once.
        DWORD v = 16;
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &v, sizeof v);
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &v, sizeof v);
    }
}

std::shared_ptr<Task> TaskTable::find(int32_t handle) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = tasks_.find(handle);
    return it == tasks_.end() ? nullptr : it->second;
}

int32_t TaskTable::create(const TaskParams& params) {
    auto task = std::make_shared<Task>();
    task->url = field_text(params.url, kTaskUrlUnits + 1);
    task->referrer = field_text(params.referrer_url, kTaskUrlUnits + 1);
    task->cookies = field_text(params.cookies, kTaskCookieUnits + 1);
    task->folder = field_text(params.save_folder, kTaskNameUnits + 1);
    task->name = field_text(params.file_name, kTaskNameUnits + 1);
    task->resume = params.resume != 0;
    if (task->url.empty() || task->folder.empty() || task->name.empty()) return 0;
    if (!is_task_file_name(task->name)) return 0;
    std::lock_guard<std::mutex> lock(mu_);
    task->handle = next_handle_++;
    tasks_[task->handle] = task;
    return task->handle;
}

int32_t TaskTable::start(int32_t handle) {
    std::shared_ptr<Task> task = find(handle);
    if (!task || !session_) return 0;
    std::shared_ptr<Run> previous;
    auto run = std::make_shared<Run>();
    {
        std::lock_guard<std::mutex> lock(task->mu);
        if (task->run && WaitForSingleObject(task->run->done_event.get(), 0) == WAIT_TIMEOUT && !task->run->stopped)
            return 1;  // already running
        previous = task->run;
        task->run = run;
        task->state = TaskState::start_pending;
        task->error = TaskError::unspecified;
        task->meter.clear();
    }
    try {
        std::thread(Transfer(task, run, previous, session_.get(), &speed_limit_kb_)).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(task->mu);
        task->state = TaskState::failed;
        return 0;
    }
    return 1;
}

int32_t TaskTable::stop(int32_t handle, bool force) {
    std::shared_ptr<Task> task = find(handle);
    if (!task) return 0;
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(task->mu);
        run = task->run;
        if (!run || run->done()) return 1;
        run->stop();
        task->state = force ? TaskState::paused : TaskState::pause_pending;
        task->receiving = false;
    }
    if (force) {
        run->close_request();
        return 1;
    }
    return WaitForSingleObject(run->done_event.get(), kStopWaitMs) == WAIT_OBJECT_0 ? 1 : 0;
}

int32_t TaskTable::remove(int32_t handle) {
    if (!stop(handle, true)) return 0;
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.erase(handle);
    return 1;
}

int32_t TaskTable::query(int32_t handle, TaskInfo* info) {
    std::shared_ptr<Task> task = find(handle);
    if (!task) return 0;
    std::lock_guard<std::mutex> lock(task->mu);
    fill_info(*task, info);
    return 1;
}

void TaskTable::stop_all() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& t : tasks_) {
            std::lock_guard<std::mutex> task_lock(t.second->mu);
            std::shared_ptr<Run> run = t.second->run;
            if (!run || run->done()) continue;
            run->stop();
            t.second->state = TaskState::pause_pending;
            runs.push_back(run);
        }
    }
    const DWORD started = now_ms();
    for (auto& run : runs) {
        const DWORD spent = elapsed_ms(started, now_ms());
        if (spent >= kStopAllWaitMs ||
            WaitForSingleObject(run->done_event.get(), kStopAllWaitMs - spent) != WAIT_OBJECT_0)
            run->close_request();
    }
}
