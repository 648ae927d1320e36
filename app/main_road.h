// The main road on the main window: the two check pages, the pre-install backup,
// the catalogue list, the install click and the image download.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/user_data_copy.h"
#include "engine/engine_records.h"

// Click of the backup-options page's start button: starts the backup worker.
void on_reinstall_backup_start_click();
// Click of a cell of the catalogue list (row and column from 1).
void on_catalogue_cell_click(int row, int column);
// Runs the download of the selected catalogue entry and hands over to the restart.
void start_image_download();
// Tick of the progress timer while a download runs.
void on_download_progress_tick();
// A change of the main window's page: leaving the download page takes down its tip.
void on_main_page_change(int page);

// The check sequences that the home start button and the tools navigation button
// run once their pages are shown and reset.
void run_reinstall_hardware_check();
void run_tools_hardware_check();
// The catalogue load of the catalogue page's refresh button.
void refresh_image_catalogue();

// What a tick of the download page makes of the task's state.
enum class DownloadVerdict { running, finished, failed };
// Ticks (seconds) in a row that a task may stay paused before it is given up.
constexpr int kPausedTicksAllowed = 10;
// A finished task ends the wait, and so does a failed one; a paused one does not go on
// by itself, so it fails at its kPausedTicksAllowed-th paused tick in a row.
// `paused_ticks` counts those ticks so far and is brought up to date.
DownloadVerdict judge_download_tick(TaskState state, int* paused_ticks);

// The download page's percentage: two decimals, halves away from zero, then "%". A
// percentage that is no number counts as 0; one below 0 or above 100 (infinite
// included) is held to 0 or 100.
std::string download_percent_text(double percent);
// The download page's bar position for the same percentage, held the same way, cut
// toward zero.
int download_bar_position(double percent);

// What the pre-install backup could not take, as told to the user: how many files it
// could not copy ("有N个文件未能备份（文件被占用或无法访问），其余文件已备份。", the
// rest said to be backed up only when every folder could be read), how many folders
// it could not read, on a line of its own (`unread_folders_line`), then their names
// below (`failed_names_text`); empty when there are none.
std::wstring backup_failure_text(const LeftBehind& left);
