// Engine steps of the destroy handler and the exit command.
#include "app/engine_shutdown.h"

#include "base/processes.h"
#include "engine/download_engine.h"

const char kEngineHelperName[] = "MiniThunderPlatform.exe";
const char kEngineHelperPath[] = "C:\\talvo\\download\\MiniThunderPlatform.exe";

void stop_engine_on_destroy(DownloadEngine& engine, int32_t task_handle) {
    engine.force_stop_task(task_handle);
    engine.uninit();
}

void stop_engine_on_exit(DownloadEngine& engine, int32_t task_handle) {
    if (engine.stop_task(task_handle) == 0) engine.force_stop_task(task_handle);
    engine.uninit();
    const int32_t pid = find_process_id(kEngineHelperName, false, std::string(kEngineHelperPath));
    terminate_process(pid);
}
