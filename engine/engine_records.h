// The records that cross the download engine's library boundary, byte for byte:
// the task parameters handed to XL_CreateTask / XL_DelTempFile and the task
// information filled by XL_QueryTaskInfoEx, with the task states and error codes.
// Shared by the engine library, its helper process and the class over the engine.
#pragma once

#include <cstddef>
#include <cstdint>

// Texts inside the records are UTF-16LE code units.
typedef uint16_t EngineChar;

// Handed by pointer to XL_CreateTask and XL_DelTempFile. The class zeroes the whole record before
// filling it, so every reserved field reaches the engine as 0 unless a caller sets it.
struct TaskParams {
    int32_t reserved_head;
    // 2084 units include the zero unit. put_field writes at most kTaskUrlUnits units before it.
    EngineChar url[2084];
    EngineChar referrer_url[2084];
    EngineChar cookies[4096];
    EngineChar file_name[260];
    EngineChar reserved_name[260];
    EngineChar save_folder[260];
    int32_t reserved_handle;
    int32_t reserved_flag;
    uint8_t reserved_text_1[128];
    uint8_t reserved_text_2[128];
    int32_t origin_only;
    int32_t reserved_ten;
    int32_t no_auto_rename;
    int32_t resume;
    // This 16384-byte tail is most of the record's size. Shrinking it changes sizeof and breaks
    // the first assert below.
    int32_t reserved_tail[4096];
};

// These asserts pin the byte layout, so an added, moved or resized field stops the build. The
// offsets show there is no padding: url at 4 follows the 4-byte head, and referrer_url at 4 + 2084
// * 2 = 4172.
static_assert(sizeof(TaskParams) == 34756, "TaskParams is 34756 bytes");
static_assert(offsetof(TaskParams, url) == 4, "url");
static_assert(offsetof(TaskParams, referrer_url) == 4172, "referrer_url");
static_assert(offsetof(TaskParams, cookies) == 8340, "cookies");
static_assert(offsetof(TaskParams, file_name) == 16532, "file_name");
static_assert(offsetof(TaskParams, reserved_name) == 17052, "reserved_name");
static_assert(offsetof(TaskParams, save_folder) == 17572, "save_folder");
static_assert(offsetof(TaskParams, reserved_handle) == 18092, "reserved_handle");
static_assert(offsetof(TaskParams, reserved_flag) == 18096, "reserved_flag");
static_assert(offsetof(TaskParams, reserved_text_1) == 18100, "reserved_text_1");
static_assert(offsetof(TaskParams, reserved_text_2) == 18228, "reserved_text_2");
static_assert(offsetof(TaskParams, origin_only) == 18356, "origin_only");
static_assert(offsetof(TaskParams, reserved_ten) == 18360, "reserved_ten");
static_assert(offsetof(TaskParams, no_auto_rename) == 18364, "no_auto_rename");
static_assert(offsetof(TaskParams, resume) == 18368, "resume");
static_assert(offsetof(TaskParams, reserved_tail) == 18372, "reserved_tail");

// Capacities of the text fields in units, before the terminating zero unit.
constexpr size_t kTaskUrlUnits = 2083;
// Each capacity is its array length minus one (4096 - 1 here). That keeps one slot for the zero
// unit that put_field writes.
constexpr size_t kTaskCookieUnits = 4095;
constexpr size_t kTaskNameUnits = 259;

// Filled by XL_QueryTaskInfoEx into a record the class zeroed first. Only the named fields are
// read.
struct TaskInfo {
    int32_t state;       // TaskState
    int32_t error_code;  // TaskError
    // 260 units are 520 bytes. query_task_info copies them all and decodes up to the first zero
    // unit.
    EngineChar file_name[260];
    EngineChar reserved_name[260];
    // Offset 1048 = 8 + 520 + 520 is already a multiple of 8, so the 64-bit sizes need no padding.
    int64_t total_size;
    int64_t downloaded_size;
    // query_task_info multiplies this by 100 for its percent output.
    float progress_fraction;
    int32_t reserved_1;
    int32_t source_count;
    int32_t active_source_count;
    uint8_t reserved_2[16];
    int64_t reserved_3;
    int64_t p2p_bytes;
    int64_t reserved_4;
    int64_t origin_bytes;
    int64_t p2s_bytes;
    int64_t reserved_5;
    int64_t reserved_6;
    // Speeds are 32-bit bytes per second. format_speed and format_remaining_time take them as
    // such.
    int32_t speed;
    int32_t p2s_speed;
    int32_t p2p_speed;
    int32_t origin_usable;
    int32_t reserved_7;
    int32_t creating_file;
    uint8_t reserved_tail[512];
};

// The same guard as for TaskParams: for example, p2p_bytes at 1104 follows the 16 reserved bytes
// at 1080 and the int64_t at 1096.
static_assert(sizeof(TaskInfo) == 1688, "TaskInfo is 1688 bytes");
static_assert(offsetof(TaskInfo, error_code) == 4, "error_code");
static_assert(offsetof(TaskInfo, file_name) == 8, "file_name");
static_assert(offsetof(TaskInfo, reserved_name) == 528, "reserved_name");
static_assert(offsetof(TaskInfo, total_size) == 1048, "total_size");
static_assert(offsetof(TaskInfo, downloaded_size) == 1056, "downloaded_size");
static_assert(offsetof(TaskInfo, progress_fraction) == 1064, "progress_fraction");
static_assert(offsetof(TaskInfo, reserved_1) == 1068, "reserved_1");
static_assert(offsetof(TaskInfo, source_count) == 1072, "source_count");
static_assert(offsetof(TaskInfo, active_source_count) == 1076, "active_source_count");
static_assert(offsetof(TaskInfo, reserved_2) == 1080, "reserved_2");
static_assert(offsetof(TaskInfo, reserved_3) == 1096, "reserved_3");
static_assert(offsetof(TaskInfo, p2p_bytes) == 1104, "p2p_bytes");
static_assert(offsetof(TaskInfo, reserved_4) == 1112, "reserved_4");
static_assert(offsetof(TaskInfo, origin_bytes) == 1120, "origin_bytes");
static_assert(offsetof(TaskInfo, p2s_bytes) == 1128, "p2s_bytes");
static_assert(offsetof(TaskInfo, reserved_5) == 1136, "reserved_5");
static_assert(offsetof(TaskInfo, reserved_6) == 1144, "reserved_6");
static_assert(offsetof(TaskInfo, speed) == 1152, "speed");
static_assert(offsetof(TaskInfo, p2s_speed) == 1156, "p2s_speed");
static_assert(offsetof(TaskInfo, p2p_speed) == 1160, "p2p_speed");
static_assert(offsetof(TaskInfo, origin_usable) == 1164, "origin_usable");
static_assert(offsetof(TaskInfo, reserved_7) == 1168, "reserved_7");
static_assert(offsetof(TaskInfo, creating_file) == 1172, "creating_file");
static_assert(offsetof(TaskInfo, reserved_tail) == 1176, "reserved_tail");

// get_state_name has a name for each of these seven values. Any other value gives the empty text.
enum class TaskState : int32_t {
    none = 0,
    failed = 1,
    paused = 2,
    downloading = 3,
    finished = 4,
    start_pending = 5,
    pause_pending = 6,
};

// The codes are not contiguous. Values such as 8–9, 11–19, 22–29 and 31–39 have no enumerator, and
// get_error_name gives the empty text for them.
enum class TaskError : int32_t {
    unspecified = 0,
    create_file_failed = 1,
    write_file_failed = 2,
    read_file_failed = 3,
    rename_failed = 4,
    piece_check_failed = 5,
    file_check_failed = 6,
    delete_file_failed = 7,
    invalid_address = 10,
    bad_proxy_type = 20,
    proxy_auth_failed = 21,
    no_server_ip = 30,
    task_timeout = 40,
    task_cancelled = 41,
    engine_process_crashed = 42,
    invalid_task_id = 43,
};
