// The data backup and data restore windows of the tools page.
#include "app/tool_windows.h"

void show_data_backup_window() {}
void show_data_restore_window() {}
