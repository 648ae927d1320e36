// Placeholders for windows and routines of later subsystems: they do nothing yet.
#include "app/tool_windows.h"

void show_data_backup_window() {}
void show_data_restore_window() {}
void show_system_backup_window() {}
void show_system_restore_window() {}
void refresh_image_catalogue() {}
