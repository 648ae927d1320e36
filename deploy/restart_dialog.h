// RestartDialog: the countdown to the reinstall, shown modal after a download.
#pragma once

#include <functional>

// Shows the dialog modal and returns when it has been closed. `on_closed` runs when
// the dialog closes itself (a cancel, or a cancel that waited for a deployment to be
// taken back), before the dialog's window goes.
void show_restart_dialog(std::function<void()> on_closed = {});

// Tests of the download put their own opener in place of the dialog (nullptr puts
// the dialog back). Returns the previous one.
using RestartDialogOpener = void (*)();
RestartDialogOpener set_restart_dialog_opener(RestartDialogOpener opener);
