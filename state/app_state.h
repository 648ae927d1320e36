// The program's whole run-time state: one record for the life of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/download_engine.h"
#include "state/system_info.h"
#include "ui/image_group.h"

enum BusyState : int32_t {
    idle = 0,         // all navigation allowed
    job_running = 1,  // a check sequence or the pre-install backup runs
    downloading = 2,  // an image download has been started
};

enum MainPage : int32_t {
    home = 1,
    reinstall_check = 2,
    backup_options = 3,
    catalogue = 4,
    download = 5,
    tools_check = 6,
    tools = 7,
};

// A number that worker threads write and the UI thread reads: every read and write is
// whole (atomic). Copies take the value, so the record stays copyable.
class SharedNumber {
public:
    SharedNumber(int32_t value = 0) : value_(value) {}
    SharedNumber(const SharedNumber& other) : value_(other.load()) {}
    SharedNumber& operator=(const SharedNumber& other) {
        value_.store(other.load());
        return *this;
    }
    SharedNumber& operator=(int32_t value) {
        value_.store(value);
        return *this;
    }
    int32_t load() const { return value_.load(); }
    operator int32_t() const { return load(); }

private:
    std::atomic<int32_t> value_;
};

struct AppState {
    std::string site_url;      // scheme and host, no path, no trailing "/"
    std::string version_text;  // "2.2.1"
    std::string product_name;  // "Qelmo一键重装系统"
    std::string data_folder;   // e.g. "E:\merrin", set once at start-up
    SystemInfo system_info;
    ImageGroup list_icons;     // the catalogue rows' picture, index 1
    std::unique_ptr<DownloadEngine> engine;
    int32_t task_handle = 0;   // the last task created; 0 before any download
    std::string selected_section;
    std::vector<std::string> section_names;
    SharedNumber busy_state = BusyState::idle;  // BusyState; set by workers too
    int32_t restart_countdown = 0;
    // The files of the category being copied, as wide paths: a user's file may have
    // a name outside code page 936.
    std::vector<std::wstring> reinstall_backup_files;
    std::vector<std::string> fixed_drives;
    std::vector<std::wstring> restore_files;
    std::vector<std::wstring> backup_files;
};

// The one state record. Valid between init_app_state and free_app_state.
AppState& app();

// Sets up the record in its start values; runs before any window exists.
void init_app_state();
// Releases everything the record holds; runs once when the program ends.
void free_app_state();
