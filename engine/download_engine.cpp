// The download engine class: export calls, task records and progress texts.
#include "engine/download_engine.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/engine_files.h"
#include "base/system_library.h"
#include "engine/text_codecs.h"

const char kEngineLibraryPath[] = "C:\\talvo\\xldl.dll";

namespace {

// The default missing handler shows a task-modal error box with the message, then ends the process
// with status 1. So under this handler no engine call returns after a missing library or export.
void show_and_end(const std::string& message) {
    MessageBoxA(nullptr, message.c_str(), "错误", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    std::exit(1);
}

// g_library_mu guards all the state that follows: the handler, the library handle, the refusal
// flag, the export cache and the resolver.
std::mutex g_library_mu;
EngineMissingHandler g_missing_handler = show_and_end;
HMODULE g_library = nullptr;
// Set once the first load was refused or failed, so later exports never try loading again during
// the run. Each of them then reports as missing.
bool g_library_refused = false;
// Only exports that were found enter this cache. A missing export is looked up again, and reported
// again, at every call.
std::map<std::string, FARPROC> g_exports;
// When set, the resolver stands in for the library completely. Neither the cache nor the library
// is consulted, and its answers are not cached.
EngineExportResolver g_resolver = nullptr;

// Why the library was refused when its folder could not be made the program's alone
// (empty otherwise): said instead of the missing library's message.
std::string g_refusal;

// The library by its full path. Where the process keeps its library search to the
// system folder, what the library loads by name is looked for in its own folder and
// then in the system folder; elsewhere its own folder comes first in the usual search.
HMODULE load_engine_library() {
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
    const DWORD kOwnFolderThenSystemFolder = 0x00000100 | 0x00000800;
    // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes the library's own folder the start of
    // the search for the libraries it loads by name.
    return LoadLibraryExA(kEngineLibraryPath, nullptr,
                          dll_search_restricted() ? kOwnFolderThenSystemFolder : LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The export `name`, loading the library first when this is the first call of any
// export. nullptr (after the missing handler ran) when either cannot be found.
FARPROC engine_export(const char* name) {
    // The handler and message are copied out under the lock, and the handler runs after the lock
    // is released. A handler that calls back into the engine or into the setters would otherwise
    // try to lock the non-recursive mutex a second time.
    EngineMissingHandler report;
    std::string message;
    {
        std::lock_guard<std::mutex> lock(g_library_mu);
        if (g_resolver) {
            if (void* fn = g_resolver(name)) return reinterpret_cast<FARPROC>(fn);
            report = g_missing_handler;
            // Leaving the block releases the lock. The message stays empty, so the handler gets
            // the standard missing-export text.
            goto missing;
        }
        auto it = g_exports.find(name);
        if (it != g_exports.end()) return it->second;
        if (!g_library && !g_library_refused) {
            // Only the engine files the program carries are ever loaded: a file that
            // differs is written again, and the files are kept from being changed
            // while the program runs.
            if (secure_engine_files(&g_refusal)) g_library = load_engine_library();
            // A failed load after the files were accepted also sets the flag, but leaves g_refusal
            // empty.
            if (!g_library) g_library_refused = true;
        }
        FARPROC fn = g_library ? GetProcAddress(g_library, name) : nullptr;
        if (fn) {
            g_exports[name] = fn;
            return fn;
        }
        report = g_missing_handler;
        // g_refusal is non-empty only after a refusal. In that case every later export reports the
        // refusal reason instead of the missing-export text.
        message = g_refusal;
    }
missing:
    // set_engine_missing_handler never stores an empty handler, but report is still checked before
    // the call.
    if (report) report(message.empty() ? engine_missing_message(kEngineLibraryPath, name) : message);
    return nullptr;
}

template <typename Fn>
Fn export_as(const char* name) {
    // The cast goes through void* so that one function-pointer type can be turned into another.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(engine_export(name)));
}

typedef int32_t(WINAPI* NoArgFn)();
typedef int32_t(WINAPI* HandleFn)(int32_t);
typedef int32_t(WINAPI* ParamsFn)(TaskParams*);
typedef int32_t(WINAPI* CreateByUrlFn)(const wchar_t*, const wchar_t*, const wchar_t*, int32_t);
typedef int32_t(WINAPI* QueryFn)(int32_t, TaskInfo*);
typedef void(WINAPI* OneIntFn)(int32_t);
typedef void(WINAPI* TwoIntFn)(int32_t, int32_t);
typedef int32_t(WINAPI* ParseFn)(const wchar_t*, wchar_t*, int32_t);

int32_t call_no_arg(const char* name) {
    NoArgFn fn = export_as<NoArgFn>(name);
    // A call gives 0 when the export is missing and the installed handler returned.
    return fn ? fn() : 0;
}

int32_t call_handle(const char* name, int32_t handle) {
    HandleFn fn = export_as<HandleFn>(name);
    return fn ? fn(handle) : 0;
}

// Copies engine-text bytes (UTF-16LE with its zero unit) to the start of a field of
// `capacity` units before the zero unit; a longer text is cut at the capacity (the
// field always ends with a zero unit). Empty bytes leave the field all zero.
void put_field(EngineChar* field, size_t capacity, const std::string& utf16) {
    // For example, encode_utf16("ab") gives 6 bytes: n = 3, minus the zero unit leaves 2 units
    // copied, then field[2] = 0. Each capacity is one less than its array, so field[capacity] is
    // always the last slot.
    size_t n = utf16.size() / 2;
    // encode_utf16 gives no bytes for an empty text. The earlier memset then leaves the field
    // empty.
    if (n == 0) return;
    --n;  // the zero unit
    if (n > capacity) n = capacity;
    std::memcpy(field, utf16.data(), n * sizeof(EngineChar));
    field[n] = 0;
}

// An engine text for an export that needs a text even when it is empty.
std::string non_empty_engine_text(std::string utf16) {
    // Two zero bytes make one zero unit. as_wide then points at a terminated empty text instead of
    // the data of an empty string.
    if (utf16.empty()) utf16.assign(2, '\0');
    return utf16;
}

// Sound only for bytes that end with a zero unit, as encode_utf16 and non_empty_engine_text
// produce.
const wchar_t* as_wide(const std::string& utf16) { return reinterpret_cast<const wchar_t*>(utf16.data()); }

struct Unit {
    double divisor;
    const char* name;
};

// A value must exceed 1073741824 (or 1048576) by more than the tiny margin to take GB (or MB). So
// exactly 1048576 bytes stays in KB and gives "1024KB". Zero and negative values always take KB.
Unit unit_for(double x, bool speed) {
    if (x - 1073741824.0 > 0.0000001) return {1073741824.0, speed ? "GB/S" : "GB"};
    if (x - 1048576.0 > 0.0000001) return {1048576.0, speed ? "MB/S" : "MB"};
    return {1024.0, speed ? "KB/S" : "KB"};
}

}  // namespace

EngineMissingHandler set_engine_missing_handler(EngineMissingHandler handler) {
    std::lock_guard<std::mutex> lock(g_library_mu);
    EngineMissingHandler previous = g_missing_handler;
    // Passing an empty handler restores the default error box and exit.
    g_missing_handler = handler ? std::move(handler) : EngineMissingHandler(show_and_end);
    return previous;
}

EngineExportResolver set_engine_export_resolver(EngineExportResolver resolver) {
    std::lock_guard<std::mutex> lock(g_library_mu);
    EngineExportResolver previous = g_resolver;
    g_resolver = resolver;
    return previous;
}

std::string engine_missing_message(const std::string& library, const std::string& export_name) {
    return "无法找到指定DLL库文件“" + library + "”中的输出命令“" + export_name + "”";
}

void DownloadEngine::destroy() {}

DownloadEngine* DownloadEngine::assign() const { return new DownloadEngine(); }

std::string DownloadEngine::encode_utf16(const std::string& text) const { return ::encode_utf16(text); }
std::string DownloadEngine::decode_utf16(const std::string& bytes) const { return ::decode_utf16(bytes); }
std::string DownloadEngine::copy_array_bytes(const void* storage, size_t element_count) const {
    return ::copy_array_bytes(storage, element_count);
}
int64_t DownloadEngine::echo_int(int32_t value) const { return ::echo_int(value); }
std::string DownloadEngine::encode_url_utf8(const std::string& text) const { return ::encode_url_utf8(text); }
std::string DownloadEngine::decode_url_utf8(const std::string& text) const { return ::decode_url_utf8(text); }
int32_t DownloadEngine::parse_int_base(const std::string& text, std::optional<int32_t> base_type) const {
    return ::parse_int_base(text, base_type);
}

// Any value outside the enumerators falls through the switch and gives the empty text below.
std::string DownloadEngine::get_state_name(int32_t state) const {
    switch (static_cast<TaskState>(state)) {
        case TaskState::none: return "无项目";
        case TaskState::failed: return "错误";
        case TaskState::paused: return "暂停";
        case TaskState::downloading: return "下载";
        case TaskState::finished: return "完成";
        case TaskState::start_pending: return "开始等待";
        case TaskState::pause_pending: return "暂停等待";
    }
    return std::string();
}

std::string DownloadEngine::get_error_name(int32_t error_code) const {
    switch (static_cast<TaskError>(error_code)) {
        case TaskError::unspecified: return "未知错误";
        case TaskError::create_file_failed: return "创建文件失败";
        case TaskError::write_file_failed: return "写文件失败";
        case TaskError::read_file_failed: return "读文件失败";
        case TaskError::rename_failed: return "重命名失败";
        case TaskError::piece_check_failed: return "文件片校验失败";
        case TaskError::file_check_failed: return "文件全文校验失败";
        case TaskError::delete_file_failed: return "删除文件失败失败";
        case TaskError::invalid_address: return "无效的DOWN地址";
        case TaskError::bad_proxy_type: return "代理类型未知";
        case TaskError::proxy_auth_failed: return "代理认证失败";
        case TaskError::no_server_ip: return "http下载中无ip可用";
        case TaskError::task_timeout: return "任务超时";
        case TaskError::task_cancelled: return "任务取消";
        case TaskError::engine_process_crashed: return "MINITP崩溃";
        case TaskError::invalid_task_id: return "TaskId 非法";
    }
    return std::string();
}

int32_t DownloadEngine::init() { return call_no_arg("XL_Init"); }
int32_t DownloadEngine::init_async() { return call_no_arg("XL_InitAsyn"); }
int32_t DownloadEngine::uninit() { return call_no_arg("XL_UnInit"); }

int32_t DownloadEngine::create_task(const std::string& url, const std::optional<std::string>& file_name,
                                    const std::optional<std::string>& save_folder,
                                    const std::optional<std::string>& referrer_url,
                                    const std::optional<std::string>& cookies, std::optional<int32_t> resume,
                                    std::optional<int32_t> origin_only, std::optional<int32_t> no_auto_rename) {
    // The 34756-byte record is heap-allocated. The memset zeroes every reserved field, and every
    // text whose optional argument is absent.
    std::unique_ptr<TaskParams> params(new TaskParams());
    std::memset(params.get(), 0, sizeof(TaskParams));
    put_field(params->url, kTaskUrlUnits, encode_utf16(url));
    if (file_name) put_field(params->file_name, kTaskNameUnits, encode_utf16(*file_name));
    if (referrer_url) put_field(params->referrer_url, kTaskUrlUnits, encode_utf16(*referrer_url));
    if (save_folder) put_field(params->save_folder, kTaskNameUnits, encode_utf16(*save_folder));
    if (cookies) put_field(params->cookies, kTaskCookieUnits, encode_utf16(*cookies));
    params->reserved_ten = 10;
    // Absent flags go to the engine as 0.
    params->origin_only = origin_only.value_or(0);
    params->no_auto_rename = no_auto_rename.value_or(0);
    params->resume = resume.value_or(0);
    ParamsFn fn = export_as<ParamsFn>("XL_CreateTask");
    return fn ? fn(params.get()) : 0;
}

int32_t DownloadEngine::create_task_by_url(const std::string& url, const std::string& file_name,
                                           const std::string& save_folder, int32_t resume) {
    // The empty text gives no units: the engine then gets an empty text, not no text.
    const std::string u = non_empty_engine_text(encode_utf16(url));
    const std::string n = non_empty_engine_text(encode_utf16(file_name));
    const std::string f = non_empty_engine_text(encode_utf16(save_folder));
    CreateByUrlFn fn = export_as<CreateByUrlFn>("XL_CreateTaskByURL");
    return fn ? fn(as_wide(u), as_wide(f), as_wide(n), resume) : 0;
}

int32_t DownloadEngine::start_task(int32_t handle) { return call_handle("XL_StartTask", handle); }
int32_t DownloadEngine::stop_task(int32_t handle) { return call_handle("XL_StopTask", handle); }
int32_t DownloadEngine::force_stop_task(int32_t handle) { return call_handle("XL_ForceStopTask", handle); }
int32_t DownloadEngine::delete_task(int32_t handle) { return call_handle("XL_DeleteTask", handle); }

int32_t DownloadEngine::delete_temp_file(const std::string& file_name, const std::string& save_folder) {
    std::unique_ptr<TaskParams> params(new TaskParams());
    std::memset(params.get(), 0, sizeof(TaskParams));
    put_field(params->file_name, kTaskNameUnits, encode_utf16(file_name));
    put_field(params->save_folder, kTaskNameUnits, encode_utf16(save_folder));
    ParamsFn fn = export_as<ParamsFn>("XL_DelTempFile");
    return fn ? fn(params.get()) : 0;
}

void DownloadEngine::query_task_info(int32_t handle, std::string* state_name, std::string* error_name,
                                     std::string* file_name, std::string* total_size_text,
                                     std::string* downloaded_size_text, float* percent, int32_t* source_count,
                                     int32_t* active_source_count, std::string* origin_bytes_text,
                                     std::string* p2p_bytes_text, std::string* p2s_bytes_text,
                                     std::string* speed_text, std::string* p2p_speed_text,
                                     std::string* p2s_speed_text, int32_t* creating_file, int32_t* origin_usable,
                                     std::string* remaining_time_text) {
    std::unique_ptr<TaskInfo> info(new TaskInfo());
    std::memset(info.get(), 0, sizeof(TaskInfo));
    QueryFn fn = export_as<QueryFn>("XL_QueryTaskInfoEx");
    // An answer of 0 from the engine leaves every output untouched. So does a missing export whose
    // handler returned.
    if (!fn || fn(handle, info.get()) == 0) return;
    const TaskInfo& r = *info;
    if (state_name) *state_name = get_state_name(r.state);
    if (error_name) *error_name = get_error_name(r.error_code);
    // The field's 520 bytes; decoding stops at the first zero unit, never past them.
    if (file_name) *file_name = decode_utf16(copy_array_bytes(r.file_name, sizeof r.file_name));
    if (total_size_text) *total_size_text = format_size(r.total_size);
    if (downloaded_size_text) *downloaded_size_text = format_size(r.downloaded_size);
    // For example, a progress_fraction of 0.5 gives 50.
    if (percent) *percent = static_cast<float>(static_cast<double>(r.progress_fraction) * 100.0);
    if (source_count) *source_count = r.source_count;
    if (active_source_count) *active_source_count = r.active_source_count;
    if (origin_bytes_text) *origin_bytes_text = format_size(r.origin_bytes);
    if (p2p_bytes_text) *p2p_bytes_text = format_size(r.p2p_bytes);
    if (p2s_bytes_text) *p2s_bytes_text = format_size(r.p2s_bytes);
    if (speed_text) *speed_text = format_speed(r.speed);
    if (p2p_speed_text) *p2p_speed_text = format_speed(r.p2p_speed);
    if (p2s_speed_text) *p2s_speed_text = format_speed(r.p2s_speed);
    if (creating_file) *creating_file = r.creating_file;
    if (origin_usable) *origin_usable = r.origin_usable;
    // The remaining time is the bytes still missing (total minus downloaded) divided by the
    // overall speed.
    if (remaining_time_text) *remaining_time_text = format_remaining_time(r.total_size, r.downloaded_size, r.speed);
}

void DownloadEngine::set_speed_limit(int32_t limit) {
    OneIntFn fn = export_as<OneIntFn>("XL_SetSpeedLimit");
    if (fn) fn(limit);
}

void DownloadEngine::set_upload_speed_limit(int32_t a, int32_t b) {
    TwoIntFn fn = export_as<TwoIntFn>("XL_SetUploadSpeedLimit");
    if (fn) fn(a, b);
}

std::string DownloadEngine::parse_private_url(const std::string& url) {
    const std::string u = non_empty_engine_text(encode_utf16(url));
    // The buffer is zero-filled, so a buffer the engine leaves alone decodes to the empty text.
    EngineChar buffer[128] = {};  // 256 bytes
    ParseFn fn = export_as<ParseFn>("XL_ParseThunderPrivateUrl");
    if (fn) fn(as_wide(u), reinterpret_cast<wchar_t*>(buffer), 256);
    // All 256 bytes are handed over. decode_utf16 stops at the first zero unit.
    return decode_utf16(std::string(reinterpret_cast<const char*>(buffer), sizeof buffer));
}

std::string DownloadEngine::format_size(int64_t bytes) const {
    const double x = static_cast<double>(bytes);
    const Unit u = unit_for(x, false);
    // This rounds to two decimals, half away from zero. For example, 1572864 bytes is above
    // 1048576, so the unit is MB: scaled = 150, whole = 150, value = 1.5. The 1e-12 margin lets a
    // half that floating point stores slightly low still round up.
    const double scaled = x / u.divisor * 100.0;
    double whole = std::floor(std::fabs(scaled));
    if (std::fabs(scaled) - whole + 0.000000000001 >= 0.5) whole += 1.0;
    const double value = (scaled < 0 ? -whole : whole) / 100.0;
    char buf[64];
    // %.13g drops trailing zeros: 1.50 prints as "1.5" and 1024.00 as "1024". The comparison turns
    // -0.0 into 0, giving "0KB" rather than "-0KB".
    std::snprintf(buf, sizeof buf, "%.13g", value == 0.0 ? 0.0 : value);
    return std::string(buf) + u.name;
}

std::string DownloadEngine::format_speed(int32_t bytes_per_second) const {
    const double x = static_cast<double>(bytes_per_second);
    const Unit u = unit_for(x, true);
    char buf[64];
    // For example, 1536 bytes per second prints "1.50KB/S", and 512 prints "0.50KB/S".
    std::snprintf(buf, sizeof buf, "%.2f", x / u.divisor);
    return std::string(buf) + u.name;
}

std::string format_remaining_time(int64_t total_size, int64_t downloaded_size, int32_t speed) {
    // A speed of 0 returns before the division.
    if (speed == 0) return std::string();
    const double quotient = (static_cast<double>(total_size) - static_cast<double>(downloaded_size)) /
                            static_cast<double>(speed);
    // NaN fails both comparisons and also gives the empty text. Any value inside the range
    // truncates to a valid int32_t.
    if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) return std::string();
    // The cast cuts toward zero, so 12.9 seconds counts as 12.
    const int32_t seconds = static_cast<int32_t>(quotient);
    const int32_t hours = seconds / 3600;
    // Worked example: 3725 seconds gives hours = 1 and fmod(62.08, 60) = 2.08, so minutes = 2. The
    // rest is 3725 - 3600 - 120 = 5, giving "1：2：5" with no zero padding.
    const int32_t minutes = static_cast<int32_t>(std::fmod(seconds / 60.0, 60.0));
    const int32_t rest = seconds - hours * 3600 - minutes * 60;
    return std::to_string(hours) + "：" + std::to_string(minutes) + "：" + std::to_string(rest);
}
