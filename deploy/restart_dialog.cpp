// RestartDialog.
#include "deploy/restart_dialog.h"

void show_restart_dialog() {}
