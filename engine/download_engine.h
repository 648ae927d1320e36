// The class over the download engine library "C:\talvo\xldl.dll": one instance lives
// in AppState for the whole run. Each operation maps to one export of the library
// (or turns the engine's answers into texts); no operation checks its arguments or
// interprets a result. The library is loaded at the first call of any export, after
// the engine files on disk have been checked against the ones the program carries,
// and each export is looked up at its own first call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/engine_records.h"

class DownloadEngine {
public:
    DownloadEngine() = default;
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    // The operations, in the order of the class's table.
    // Does nothing; the library stays loaded until the program ends.
    virtual void destroy();
    // A new object with the same table of operations.
    virtual DownloadEngine* assign() const;
    // The engine text codecs (engine/text_codecs.h): UTF-16 across the library
    // boundary, and the raw bytes of a record field.
    virtual std::string encode_utf16(const std::string& text) const;
    virtual std::string decode_utf16(const std::string& bytes) const;
    virtual std::string copy_array_bytes(const void* storage, size_t element_count) const;
    // The TaskState name of `state`; empty for a value outside the table.
    virtual std::string get_state_name(int32_t state) const;
    // The TaskError name of `error_code`; empty for a value outside the table.
    virtual std::string get_error_name(int32_t error_code) const;
    virtual int64_t echo_int(int32_t value) const;
    // Percent-escaped UTF-8 of a GB2312 text and back, through libiconv.
    virtual std::string encode_url_utf8(const std::string& text) const;
    virtual std::string decode_url_utf8(const std::string& text) const;
    virtual int32_t parse_int_base(const std::string& text, std::optional<int32_t> base_type = std::nullopt) const;
    virtual int32_t init();
    virtual int32_t init_async();
    virtual int32_t uninit();
    // Fills a TaskParams (reserved_ten 10) and returns XL_CreateTask's handle. A text
    // longer than its field is cut at the field's capacity.
    virtual int32_t create_task(const std::string& url, const std::optional<std::string>& file_name = std::nullopt,
                                const std::optional<std::string>& save_folder = std::nullopt,
                                const std::optional<std::string>& referrer_url = std::nullopt,
                                const std::optional<std::string>& cookies = std::nullopt,
                                std::optional<int32_t> resume = std::nullopt,
                                std::optional<int32_t> origin_only = std::nullopt,
                                std::optional<int32_t> no_auto_rename = std::nullopt);
    // XL_CreateTaskByURL(url, save_folder, file_name, resume): the export takes the
    // folder before the name.
    virtual int32_t create_task_by_url(const std::string& url, const std::string& file_name,
                                       const std::string& save_folder, int32_t resume);
    virtual int32_t start_task(int32_t handle);
    virtual int32_t stop_task(int32_t handle);
    virtual int32_t force_stop_task(int32_t handle);
    virtual int32_t delete_task(int32_t handle);
    // A TaskParams with the two texts alone (reserved_ten 0) to XL_DelTempFile.
    virtual int32_t delete_temp_file(const std::string& file_name, const std::string& save_folder);
    // Asks the engine for the task's TaskInfo and stores the seventeen outputs that
    // are given (nullptr: not wanted). When the engine answers 0, no output changes.
    virtual void query_task_info(int32_t handle, std::string* state_name = nullptr,
                                 std::string* error_name = nullptr, std::string* file_name = nullptr,
                                 std::string* total_size_text = nullptr, std::string* downloaded_size_text = nullptr,
                                 float* percent = nullptr, int32_t* source_count = nullptr,
                                 int32_t* active_source_count = nullptr, std::string* origin_bytes_text = nullptr,
                                 std::string* p2p_bytes_text = nullptr, std::string* p2s_bytes_text = nullptr,
                                 std::string* speed_text = nullptr, std::string* p2p_speed_text = nullptr,
                                 std::string* p2s_speed_text = nullptr, int32_t* creating_file = nullptr,
                                 int32_t* origin_usable = nullptr, std::string* remaining_time_text = nullptr);
    virtual void set_speed_limit(int32_t limit);
    virtual void set_upload_speed_limit(int32_t a, int32_t b);
    // The address a private link stands for, through XL_ParseThunderPrivateUrl; "" when
    // the engine leaves the 256-byte buffer untouched.
    virtual std::string parse_private_url(const std::string& url);
    // A byte count with its unit: "1024KB", "1MB", "1.5GB".
    virtual std::string format_size(int64_t bytes) const;
    // A byte rate with its unit and two decimals: "1.50KB/S".
    virtual std::string format_speed(int32_t bytes_per_second) const;

    virtual ~DownloadEngine() = default;
};

// The remaining time "h：m：s" of a task with these sizes and speed (bytes per
// second); empty when the speed is 0 or the time does not fit 32 bits.
std::string format_remaining_time(int64_t total_size, int64_t downloaded_size, int32_t speed);

// Where the engine library lives.
extern const char kEngineLibraryPath[];  // "C:\talvo\xldl.dll"

// What happens when the library or an export cannot be found: by default an error
// box with the text below filled in, then the program ends. Tests install their own
// (which returns; the operation then gives 0 or nothing). Returns the previous one.
using EngineMissingHandler = std::function<void(const std::string& message)>;
EngineMissingHandler set_engine_missing_handler(EngineMissingHandler handler);
// Tests stand in for the library with exports of their own: the resolver gives the
// export called `name` (nullptr: missing). nullptr puts the library back. Returns the
// previous resolver.
using EngineExportResolver = void* (*)(const char* name);
EngineExportResolver set_engine_export_resolver(EngineExportResolver resolver);

// "无法找到指定DLL库文件“<library>”中的输出命令“<export>”".
std::string engine_missing_message(const std::string& library, const std::string& export_name);
