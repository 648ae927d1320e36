// main() of the window tests: the UI kit is started on this thread, the state record
// is set up and MainWindow is loaded once, as at program start.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include "state/app_state.h"
#include "app/main_window.h"
#include "ui/kit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    OleInitialize(nullptr);
    if (!ui::startup()) {
        fprintf(stderr, "the UI kit did not start\n");
        return 2;
    }
    init_app_state();
    if (!load_main_window()) {
        fprintf(stderr, "no main window\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
