// RestartDialog: the countdown to the reinstall, shown modal after a download.
#pragma once

// Shows the dialog modal and returns when it has been closed.
void show_restart_dialog();

// Tests of the download put their own opener in place of the dialog (nullptr puts
// the dialog back). Returns the previous one.
using RestartDialogOpener = void (*)();
RestartDialogOpener set_restart_dialog_opener(RestartDialogOpener opener);
