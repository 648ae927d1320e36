// RestartDialog: the countdown to the reinstall, shown modal after a download.
#pragma once

// Shows the dialog modal and returns when it has been closed.
void show_restart_dialog();
