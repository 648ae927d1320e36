// The engine's part of closing the program: what the main window's destroy handler
// and the tray menu's exit command do with the download engine, in their order.
#pragma once

#include <cstdint>

class DownloadEngine;

// The helper process the exit command ends: ours, at the engine folder's path.
extern const char kEngineHelperName[];  // "MiniThunderPlatform.exe"
extern const char kEngineHelperPath[];  // "C:\talvo\download\MiniThunderPlatform.exe"

// Destroy handler: force-stop the task, then shut the engine down.
void stop_engine_on_destroy(DownloadEngine& engine, int32_t task_handle);

// Exit command: stop the task (force-stop it when the stop gives 0), shut the engine
// down, then end our helper process if it still runs (a process of the same name
// elsewhere is left alone).
void stop_engine_on_exit(DownloadEngine& engine, int32_t task_handle);
