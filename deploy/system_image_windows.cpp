// The system backup and system restore windows of the tools page.
#include "app/tool_windows.h"

void show_system_backup_window() {}
void show_system_restore_window() {}
