// The engine's part of closing the program: what the main window's destroy handler
// and the tray menu's exit command do with the download engine, in their order.
#pragma once

#include <cstdint>

class DownloadEngine;

// The engine's helper process: its file name and the file it is started from (by
// every running copy of the program).
extern const char kEngineHelperName[];  // "MiniThunderPlatform.exe"
extern const char kEngineHelperPath[];  // "C:\talvo\download\MiniThunderPlatform.exe"

// Destroy handler: force-stop the task, then shut the engine down.
void stop_engine_on_destroy(DownloadEngine& engine, int32_t task_handle);

// Exit command: stop the task (force-stop it when the stop gives 0), then shut the
// engine down, which ends the helper process this copy started, by its own handle.
// No process is ended by its name: the helper of another running copy of the
// program, started from the same file, is left alone.
void stop_engine_on_exit(DownloadEngine& engine, int32_t task_handle);
