// The global state record.
#include "state/app_state.h"

namespace {
AppState* g_state = nullptr;

template <typename T>
void release(T& value) {
    T().swap(value);
}
}  // namespace

AppState& app() { return *g_state; }

void init_app_state() {
    if (!g_state) g_state = new AppState();
    *g_state = AppState();
    g_state->engine.reset(new DownloadEngine());
}

void free_app_state() {
    if (!g_state) return;
    AppState& s = *g_state;
    release(s.site_url);
    release(s.version_text);
    release(s.product_name);
    release(s.data_folder);
    s.system_info = SystemInfo();
    s.list_icons.destroy();
    if (s.engine) s.engine->destroy();
    s.engine.reset();
    release(s.selected_section);
    release(s.section_names);
    release(s.reinstall_backup_files);
    release(s.fixed_drives);
    release(s.restore_files);
    release(s.backup_files);
    // The record itself stays: a worker thread still running at exit may read it.
}
