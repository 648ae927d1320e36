// The main road on the main window: the check sequences of the two check pages and
// the catalogue load of the refresh button.
#include "app/check_sequences.h"
#include "app/tool_windows.h"

void run_reinstall_hardware_check() {}
void run_tools_hardware_check() {}
void refresh_image_catalogue() {}
