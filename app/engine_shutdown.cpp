// Engine steps of the destroy handler and the exit command.
#include "app/engine_shutdown.h"

#include "engine/download_engine.h"

const char kEngineHelperName[] = "MiniThunderPlatform.exe";
const char kEngineHelperPath[] = "C:\\talvo\\download\\MiniThunderPlatform.exe";

void stop_engine_on_destroy(DownloadEngine& engine, int32_t task_handle) {
    engine.force_stop_task(task_handle);
    engine.uninit();
}

void stop_engine_on_exit(DownloadEngine& engine, int32_t task_handle) {
    if (engine.stop_task(task_handle) == 0) engine.force_stop_task(task_handle);
    // Ends the helper this copy started, through the process handle the library holds
    // (ended by force when it does not end by itself). No process is looked up by its
    // name: another copy of the program runs its helper from the same file.
    engine.uninit();
}
