// The helper process's tasks: each created task, by handle, with its progress, and the
// runs that start and stop its transfer (transfer.h). The table's lock guards the map;
// each task's own lock guards its progress.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "engine/engine_records.h"
#include "engine/xldl/internet.h"
#include "engine/xldl/task.h"

class TaskTable {
public:
    TaskTable();
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;

    // A new task for the record's URL, folder and name; 0 when the record holds no
    // usable URL, folder or name.
    int32_t create(const TaskParams& params);
    // Starts (or restarts) the transfer; 0 for an unknown task.
    int32_t start(int32_t handle);
    // Ends the transfer. A plain stop waits for it to close its file and gives 0 when
    // it did not end within a few seconds; a forced one abandons the connection at
    // once. 0 for an unknown task.
    int32_t stop(int32_t handle, bool force);
    // Ends the transfer and forgets the task (its temporary file stays).
    int32_t remove(int32_t handle);
    // Fills `info` from memory; 0 for an unknown task.
    int32_t query(int32_t handle, TaskInfo* info);
    void set_speed_limit(int32_t kb_per_second) { speed_limit_kb_ = kb_per_second; }
    // Stops every task, waiting a bounded time for each to close its file.
    void stop_all();

private:
    std::shared_ptr<Task> find(int32_t handle);

    std::mutex mu_;
    std::map<int32_t, std::shared_ptr<Task>> tasks_;  // under mu_
    int32_t next_handle_ = 1;                          // under mu_
    InternetHandle session_;  // the WinInet session shared by all transfers
    std::atomic<int32_t> speed_limit_kb_{0};
};
